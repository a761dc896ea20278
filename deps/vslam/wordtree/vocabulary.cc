/*
 * Loads a vocabulary tree from a stream and turns rows of feature descriptors into weighted words.
 * fromStream checks the signature, the parameter block and the node data in that order, and walks
 * the tree last because the walk relies on the sizes and offsets already checked. transform sends
 * each row from block 0 down to a leaf through descend, which has no bounds checks of its own and
 * leans on that validation. A fromStream that throws leaves the vocabulary empty.
 */
#include "vslam/wordtree/vocabulary.h"

#include "vslam/wordtree/distance.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <vector>

namespace wordtree {

namespace {

constexpr std::uint64_t max_node_data_size = std::uint64_t(1) << 31;
constexpr std::int32_t max_alignment = 4096;
// Set in a child entry's first word when the child is a leaf; the other 31 bits are then the word
// id, so 0x80000005 is word 5. Without the bit the value is a block index.
constexpr std::uint32_t leaf_bit = 0x80000000u;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("Vocabulary::fromStream " + what);
}

template <typename T>
T read_le(const std::uint8_t* p) {
    // Copying the bytes lets p have any alignment, which a cast to T* would not.
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

} // namespace

// The node data comes from std::aligned_alloc, so it has to go back through free; the default
// delete[] would not match.
void Vocabulary::aligned_free::operator()(std::uint8_t* p) const {
    std::free(p);
}

Vocabulary::~Vocabulary() = default;

void Vocabulary::readFromFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // This throws before fromStream drops the old data, so a vocabulary loaded earlier survives a
    // path that cannot be opened.
    if (!file.is_open()) {
        throw std::runtime_error("Vocabulary::readFromFile could not open:" + path);
    }
    fromStream(file);
}

void Vocabulary::fromStream(std::istream& stream) {
    data_.reset();
    std::uint8_t head[8];
    if (!stream.read(reinterpret_cast<char*>(head), sizeof(head)) || read_le<std::uint64_t>(head) != signature) {
        fail("invalid signature");
    }
    parameters params;
    if (!stream.read(reinterpret_cast<char*>(&params), sizeof(params))) {
        fail("truncated parameter block");
    }
    // validate_parameters reads the member, so the block is stored before it is checked. If the
    // check throws, data_ is already null and empty() stays true.
    params_ = params;
    validate_parameters();

    // The stream must hold the promised node data before anything is allocated for it.
    const std::streampos here = stream.tellg();
    // A stream that cannot tell its position skips this check; the read further down still catches
    // missing data.
    if (here != std::streampos(-1)) {
        stream.seekg(0, std::ios::end);
        const std::streampos end = stream.tellg();
        stream.seekg(here);
        if (end < here || static_cast<std::uint64_t>(end - here) < params_.node_data_size) {
            fail("truncated node data");
        }
    }
    const auto alignment = static_cast<std::size_t>(params_.alignment);
    const std::size_t alloc_size = (params_.node_data_size + alignment - 1) / alignment * alignment;
    std::unique_ptr<std::uint8_t[], aligned_free> data(
        static_cast<std::uint8_t*>(std::aligned_alloc(std::max<std::size_t>(alignment, sizeof(void*)), alloc_size)));
    if (!data) {
        fail("Could not allocate data");
    }
    if (!stream.read(reinterpret_cast<char*>(data.get()), static_cast<std::streamsize>(params_.node_data_size))) {
        fail("truncated node data");
    }
    // validate_tree reads the blocks through data_, so the buffer is installed first and dropped
    // again if the walk throws.
    data_ = std::move(data);
    // Bits needed for one child position: k = 10 gives ceil(3.32) = 4, enough for positions 0 to
    // 9.
    level_shift_ = static_cast<unsigned int>(std::ceil(std::log2(static_cast<double>(params_.k))));
    try {
        validate_tree();
    } catch (...) {
        data_.reset();
        throw;
    }
}

void Vocabulary::validate_parameters() const {
    const auto& p = params_;
    if (p.alignment <= 0 || p.alignment > max_alignment || (p.alignment & (p.alignment - 1)) != 0) {
        fail("invalid alignment");
    }
    const auto alignment = static_cast<std::uint64_t>(p.alignment);
    // Type 5 is OpenCV's CV_32F, whose descriptors must be whole 4-byte floats.
    if (p.desc_size <= 0 || (p.desc_type == 5 && p.desc_size % 4 != 0)) {
        fail("invalid descriptor size");
    }
    if (p.aligned_desc_size < static_cast<std::uint64_t>(p.desc_size) || p.aligned_desc_size % alignment != 0 ||
        p.aligned_desc_size > 65536) {
        fail("invalid aligned descriptor size");
    }
    // A block stores its child count in 16 bits, hence the upper limit.
    if (p.k == 0 || p.k > 65535) {
        fail("invalid branching factor");
    }
    if (p.block_size == 0 || p.block_size > (std::uint64_t(1) << 24) || p.block_size % alignment != 0) {
        fail("invalid block size");
    }
    // The first two bytes of a block are the child count, so descriptors start at 2 or later. The
    // offset is compared with block_size before the subtraction, which is unsigned and would wrap;
    // the limits above keep the product far below 64 bits.
    if (p.child_desc_offset < 2 || p.child_desc_offset % alignment != 0 ||
        p.child_desc_offset > p.block_size ||
        p.aligned_desc_size * p.k > p.block_size - p.child_desc_offset) {
        fail("child descriptors outside the block");
    }
    // Each child entry takes 8 bytes, an id and a float weight, so k = 10 needs 80 bytes after the
    // offset.
    if (p.child_entry_offset < 2 || p.child_entry_offset % 4 != 0 || p.child_entry_offset > p.block_size ||
        std::uint64_t(8) * p.k > p.block_size - p.child_entry_offset) {
        fail("child entries outside the block");
    }
    if (p.node_data_size == 0) {
        fail("no node data");
    }
    if (p.node_data_size > max_node_data_size || p.node_data_size % p.block_size != 0) {
        fail("invalid node data size");
    }
}

// Walks the blocks depth first with an explicit stack, so a deep file cannot exhaust the call
// stack. Each block may be reached once only, which rules out cycles and shared children and
// bounds the walk by the number of blocks.
void Vocabulary::validate_tree() const {
    const std::uint64_t num_blocks = params_.node_data_size / params_.block_size;
    std::vector<bool> visited(num_blocks, false);
    // (block, depth)
    std::vector<std::pair<std::uint32_t, unsigned int>> stack = {{0, 0}};
    visited[0] = true;
    while (!stack.empty()) {
        const auto [block, depth] = stack.back();
        stack.pop_back();
        const std::uint8_t* b = data_.get() + block * params_.block_size;
        const auto n = read_le<std::uint16_t>(b);
        if (n == 0 || n > params_.k) {
            fail("block without children or with more than k");
        }
        for (std::uint16_t j = 0; j < n; ++j) {
            const auto entry = read_le<std::uint32_t>(b + params_.child_entry_offset + 8u * j);
            if (entry & leaf_bit) {
                continue;
            }
            const std::uint32_t child = entry & ~leaf_bit;
            if (child >= num_blocks || child == 0 || visited[child]) {
                fail("child index outside the tree");
            }
            // Node ids hold depth x level-shift bits; deeper trees would wrap them.
            if (static_cast<std::uint64_t>(depth + 1) * level_shift_ > 32) {
                fail("tree too deep for its node ids");
            }
            visited[child] = true;
            stack.emplace_back(child, depth + 1);
        }
    }
}

// Takes each row down the nearest child at every block until an entry has the leaf bit. Both
// outputs are cleared first. A row is filed in feature_vector once: on reaching the given level,
// or at its leaf if that comes earlier.
template <typename Functor>
void Vocabulary::descend(const cv::Mat& features, unsigned int level, BowVector& bow_vector,
                         FeatureVector& feature_vector, Functor& distance,
                         typename Functor::distance_type start) const {
    bow_vector.clear();
    feature_vector.clear();
    for (int row = 0; row < features.rows; ++row) {
        distance.set_feature(features.ptr(row));
        std::uint32_t block = 0;
        unsigned int depth = 0;
        std::uint32_t node_id = 0;
        while (true) {
            const std::uint8_t* b = data_.get() + block * params_.block_size;
            const auto n = read_le<std::uint16_t>(b);
            auto best_distance = start;
            unsigned int best = 0;
            for (unsigned int j = 0; j < n; ++j) {
                const auto d = distance.distanceTo(b + params_.child_desc_offset + j * params_.aligned_desc_size);
                // The strict comparison keeps the earliest child on a tie, and child 0 if no
                // distance is below start.
                if (d < best_distance) {
                    best_distance = d;
                    best = j;
                }
            }
            if (depth == level) {
                feature_vector[node_id].push_back(static_cast<unsigned int>(row));
            }
            const std::uint8_t* entry = b + params_.child_entry_offset + 8u * best;
            const auto child = read_le<std::uint32_t>(entry);
            if (child & leaf_bit) {
                // Rows that end at the same word add up their weights.
                bow_vector[child & ~leaf_bit] += read_le<float>(entry + 4);
                if (depth < level) {
                    feature_vector[node_id].push_back(static_cast<unsigned int>(row));
                }
                break;
            }
            block = child;
            // The id is the path of child positions: with a shift of 4, child 3 and then child 5
            // give (3 << 4) | 5 = 53.
            node_id = (node_id << level_shift_) | best;
            ++depth;
        }
    }
}

const cpu& Vocabulary::detected_cpu() const {
    // cpu_ is assigned only after detection has finished; if that throws, call_once leaves the
    // flag unset and the next call tries again.
    std::call_once(cpu_once_, [this] {
        auto host = std::make_shared<cpu>();
        host->detect();
        cpu_ = std::move(host);
    });
    return *cpu_;
}

void Vocabulary::transform(const cv::Mat& features, unsigned int level, BowVector& bow_vector,
                           FeatureVector& feature_vector) const {
    if (features.rows == 0) {
        return;
    }
    if ((features.flags & 0xfff) != params_.desc_type) {
        throw std::runtime_error("Vocabulary::transform features are of different type than vocabulary");
    }
    // The step of the last dimension is the size of one element, so 128 CV_32F columns make 128 *
    // 4 = 512 bytes to compare with desc_size.
    const std::size_t elem_size = features.dims > 0 ? features.step.p[features.dims - 1] : 0;
    if (static_cast<std::size_t>(features.cols) * elem_size != static_cast<std::size_t>(params_.desc_size)) {
        throw std::runtime_error("Vocabulary::transform features are of different size than the vocabulary ones");
    }
    if (empty()) {
        throw std::runtime_error("Vocabulary::transform no vocabulary loaded");
    }
    // The generic lambda lets descend be instantiated for whichever functor type is chosen.
    choose_distance(params_.desc_type, params_.desc_size, static_cast<int>(params_.aligned_desc_size),
                    params_.alignment, detected_cpu(), [&](auto& distance, auto start) {
                        descend(features, level, bow_vector, feature_vector, distance, start);
                    });
    double sum = 0.0;
    for (const auto& word : bow_vector) {
        sum += word.second * word.second;
    }
    // Scales the weights to unit Euclidean length: 3 and 4 sum to 25 and become 0.6 and 0.8. A
    // zero sum is left alone to avoid dividing by zero.
    if (sum > 0.0) {
        const double inv = 1.0 / std::sqrt(sum);
        for (auto& word : bow_vector) {
            word.second *= inv;
        }
    }
}

} // namespace wordtree
