/*
 * Trains a bag-of-words vocabulary by hierarchical k-means over 256-bit descriptors and writes it
 * as a binary file for wordtree::Vocabulary. The rows of the input matrices are flattened into one
 * list, which tree_writer::build splits recursively with cluster, giving one fixed-size block per
 * inner node and one leaf per word. The file is written twice: first with equal weights, so that
 * it can be read back and run over each image, then with weights taken from how many images reach
 * each word. Blocks refer to each other by index, so their order must not change after build.
 */
#include "vocabulary_trainer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "vslam/match/hamming.h"
#include "vslam/wordtree/vocabulary.h"

namespace vslam {
namespace tools {

namespace {

constexpr std::size_t desc_size = 32;
// Also the length of the block header: the 2-byte child count is padded to 8 bytes, so the first
// centre starts at offset 8.
constexpr std::size_t alignment = 8;
using descriptor = std::array<std::uint8_t, desc_size>;

unsigned int hamming(const descriptor& a, const descriptor& b) {
    return vslam::match::hamming_distance(a.data(), b.data());
}

// Bitwise majority of the members; ties give 0. Counted per byte value first: 32 increments a
// member instead of 256 bit tests.
descriptor majority(const std::vector<descriptor>& all, const std::vector<std::size_t>& members) {
    std::vector<std::array<unsigned int, 256>> values(desc_size);
    for (auto& v : values) {
        v.fill(0);
    }
    for (const std::size_t m : members) {
        for (std::size_t byte = 0; byte < desc_size; ++byte) {
            ++values[byte][all[m][byte]];
        }
    }
    descriptor centre{};
    for (std::size_t byte = 0; byte < desc_size; ++byte) {
        for (unsigned int bit = 0; bit < 8; ++bit) {
            std::size_t ones = 0;
            for (unsigned int value = 0; value < 256; ++value) {
                if ((value >> bit) & 1u) {
                    ones += values[byte][value];
                }
            }
            // Strictly more than half: of 10 members, 6 ones set the bit (12 > 10) and 5 leave it
            // 0 (10 > 10 fails).
            if (2 * ones > members.size()) {
                centre[byte] |= static_cast<std::uint8_t>(1u << bit);
            }
        }
    }
    return centre;
}

// Runs body(begin, end) over [0, n) in contiguous slices on a few threads; each index is handled
// by exactly one call, so results written per index do not depend on the number of threads.
template <typename Body>
void parallel_slices(std::size_t n, const Body& body) {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    const std::size_t threads = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), 8);
    if (n < 4096 || threads == 1) {
        body(std::size_t{0}, n);
        return;
    }
    std::vector<std::thread> workers;
    // Rounded up so that no more than the chosen number of slices covers the range: 4097 items on
    // 8 threads give seven slices of 513 and a last one of 506.
    const std::size_t slice = (n + threads - 1) / threads;
    for (std::size_t begin = 0; begin < n; begin += slice) {
        workers.emplace_back([&body, begin, end = std::min(n, begin + slice)] { body(begin, end); });
    }
    // The workers hold body by reference, so they must end before this function returns.
    for (auto& w : workers) {
        w.join();
    }
}

// Grows the tree depth first. block_size and child_entry_offset must be set before build, which
// lays out its blocks by them. all and settings are references and must outlive the writer. rng is
// drawn from only on the calling thread, so the tree does not depend on the thread count.
struct tree_writer {
    const std::vector<descriptor>& all;
    const vocabulary_training& settings;
    std::mt19937 rng;
    std::size_t block_size = 0;
    std::size_t child_desc_offset = alignment;
    std::size_t child_entry_offset = 0;
    std::vector<std::vector<std::uint8_t>> blocks;
    // (block, child) of every leaf, in word-id order
    std::vector<std::pair<std::size_t, unsigned int>> leaves;

    // k clusters of the members (k-means++ seeding, majority centres).
    std::vector<std::vector<std::size_t>> cluster(const std::vector<std::size_t>& members, unsigned int k,
                                                  std::vector<descriptor>& centres) {
        centres.clear();
        // Needs at least one member, since size() - 1 would wrap round on an empty list.
        centres.push_back(all[members[std::uniform_int_distribution<std::size_t>(0, members.size() - 1)(rng)]]);
        std::vector<double> dist(members.size());
        while (centres.size() < k) {
            parallel_slices(members.size(), [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) {
                    // One more than the largest possible distance of 256 bits, so the first centre
                    // compared replaces it.
                    unsigned int best = 257;
                    for (const auto& c : centres) {
                        best = std::min(best, hamming(all[members[i]], c));
                    }
                    dist[i] = static_cast<double>(best) * best;
                }
            });
            double total = 0.0;
            for (const double d : dist) {
                total += d;
            }
            // Each member already equals a centre: there are fewer distinct descriptors than k,
            // and the node gets fewer children.
            if (total == 0.0) {
                break;
            }
            double pick = std::uniform_real_distribution<double>(0.0, total)(rng);
            std::size_t chosen = 0;
            // Picks a member with probability proportional to its squared distance. With distances
            // 0, 4, 9 and pick 5, the walk passes the first, subtracts 4 at the second and stops
            // at the third. The size check keeps rounding from running past the end.
            while (chosen + 1 < members.size() && pick > dist[chosen]) {
                pick -= dist[chosen++];
            }
            centres.push_back(all[members[chosen]]);
        }
        std::vector<std::vector<std::size_t>> groups;
        std::vector<std::size_t> nearest(members.size());
        // Assigns once more than it updates: the last pass leaves before the centres move, so the
        // returned groups match the returned centres.
        for (unsigned int it = 0; it <= settings.kmeans_iterations; ++it) {
            parallel_slices(members.size(), [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) {
                    std::size_t best = 0;
                    unsigned int best_d = 257;
                    for (std::size_t c = 0; c < centres.size(); ++c) {
                        const unsigned int d = hamming(all[members[i]], centres[c]);
                        // On a tie the lower centre index wins, which keeps the assignment
                        // repeatable.
                        if (d < best_d) {
                            best_d = d;
                            best = c;
                        }
                    }
                    nearest[i] = best;
                }
            });
            groups.assign(centres.size(), {});
            for (std::size_t i = 0; i < members.size(); ++i) {
                groups[nearest[i]].push_back(members[i]);
            }
            if (it == settings.kmeans_iterations) {
                break;
            }
            for (std::size_t c = 0; c < centres.size(); ++c) {
                // A centre without members has no majority to take; it stays put and may win
                // members in a later pass.
                if (!groups[c].empty()) {
                    centres[c] = majority(all, groups[c]);
                }
            }
        }
        // Drop empty clusters.
        std::vector<std::vector<std::size_t>> kept;
        std::vector<descriptor> kept_centres;
        for (std::size_t c = 0; c < centres.size(); ++c) {
            if (!groups[c].empty()) {
                kept.push_back(std::move(groups[c]));
                kept_centres.push_back(centres[c]);
            }
        }
        centres = std::move(kept_centres);
        return kept;
    }

    // Builds the block of the node whose members are given; returns its index.
    std::size_t build(const std::vector<std::size_t>& members, unsigned int depth) {
        // An index rather than a reference, because the recursion below appends to blocks and may
        // move its elements. The root is block 0.
        const std::size_t index = blocks.size();
        blocks.emplace_back(block_size, 0);
        std::vector<descriptor> centres;
        // Asking for no more clusters than members or than the branching factor keeps the children
        // within the slots of the block.
        const auto groups = cluster(members, std::min<unsigned int>(settings.branching_factor,
                                                                     static_cast<unsigned int>(members.size())),
                                    centres);
        const auto n = static_cast<std::uint16_t>(groups.size());
        std::memcpy(blocks[index].data(), &n, 2);
        for (std::size_t j = 0; j < groups.size(); ++j) {
            std::memcpy(blocks[index].data() + child_desc_offset + j * desc_size, centres[j].data(), desc_size);
            std::uint32_t entry;
            // A child becomes a word at the depth limit or when it holds a single descriptor. The
            // top bit marks a leaf and the rest is the word id, so word 5 is stored as 0x80000005.
            // Identical descriptors cannot be split, so for them only the depth limit ends the
            // recursion.
            if (depth + 1 >= settings.levels || groups[j].size() < 2) {
                entry = 0x80000000u | static_cast<std::uint32_t>(leaves.size());
                leaves.emplace_back(index, static_cast<unsigned int>(j));
            } else {
                entry = static_cast<std::uint32_t>(build(groups[j], depth + 1));
            }
            // Each entry takes 8 bytes: this id or block index, then a 4-byte float weight. Leaf
            // weights are filled in by train_vocabulary; those of inner children stay 0.
            std::memcpy(blocks[index].data() + child_entry_offset + 8 * j, &entry, 4);
        }
        return index;
    }
};

wordtree::Vocabulary::parameters make_parameters(std::size_t block_size, std::size_t child_entry_offset,
                                                 std::size_t num_blocks, unsigned int k) {
    wordtree::Vocabulary::parameters p{};
    p.alignment = static_cast<std::int32_t>(alignment);
    p.aligned_desc_size = desc_size;
    p.block_size = block_size;
    p.child_desc_offset = alignment;
    p.child_entry_offset = child_entry_offset;
    p.node_data_size = block_size * num_blocks;
    p.desc_type = 0;
    p.desc_size = static_cast<std::int32_t>(desc_size);
    p.k = k;
    return p;
}

// Writes signature, parameters and blocks back to back in the machine's own byte order and struct
// layout. An existing file is replaced, which lets the second call overwrite the provisional one.
bool write_file(const std::string& path, const wordtree::Vocabulary::parameters& params,
                const std::vector<std::vector<std::uint8_t>>& blocks) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::uint64_t signature = wordtree::Vocabulary::signature;
    out.write(reinterpret_cast<const char*>(&signature), sizeof(signature));
    out.write(reinterpret_cast<const char*>(&params), sizeof(params));
    for (const auto& block : blocks) {
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
    // Closing first flushes the buffer, so a late write error still shows in the returned state.
    out.close();
    return static_cast<bool>(out);
}

} // namespace

// Returns false before touching the path when there are no descriptors or the branching factor is
// below 2, and also when either write fails.
bool train_vocabulary(const std::vector<cv::Mat>& descriptors_per_image, const vocabulary_training& settings,
                      const std::string& path) {
    std::vector<descriptor> all;
    for (const auto& mat : descriptors_per_image) {
        for (int r = 0; r < mat.rows; ++r) {
            descriptor d;
            std::memcpy(d.data(), mat.ptr(r), desc_size);
            all.push_back(d);
        }
    }
    if (all.empty() || settings.branching_factor < 2) {
        return false;
    }
    tree_writer writer{all, settings, std::mt19937(settings.seed)};
    const unsigned int k = settings.branching_factor;
    writer.child_entry_offset = alignment + k * desc_size;
    // Rounded up to a multiple of 8. For k = 10 the entries start at 8 + 320 = 328 and the block
    // takes 328 + 80 = 408 bytes.
    writer.block_size = (writer.child_entry_offset + 8 * k + alignment - 1) / alignment * alignment;
    std::vector<std::size_t> members(all.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        members[i] = i;
    }
    writer.build(members, 0);

    // Provisional file with unit weights, to find which words each image reaches.
    const auto params = make_parameters(writer.block_size, writer.child_entry_offset, writer.blocks.size(), k);
    for (const auto& leaf : writer.leaves) {
        const float one = 1.0f;
        std::memcpy(writer.blocks[leaf.first].data() + writer.child_entry_offset + 8 * leaf.second + 4, &one, 4);
    }
    if (!write_file(path, params, writer.blocks)) {
        return false;
    }
    wordtree::Vocabulary provisional;
    provisional.readFromFile(path);
    std::vector<unsigned int> documents(writer.leaves.size(), 0);
    for (const auto& mat : descriptors_per_image) {
        wordtree::BowVector bow;
        wordtree::FeatureVector feat;
        provisional.transform(mat, 4, bow, feat);
        for (const auto& word : bow) {
            // The word id indexes documents directly, so it must be the number build gave the
            // leaf; at() throws on one out of range.
            ++documents.at(word.first);
        }
    }
    const auto num_images = static_cast<double>(descriptors_per_image.size());
    for (std::size_t w = 0; w < writer.leaves.size(); ++w) {
        // A word reached by 50 of 200 images weighs ln 4, about 1.39; one reached by all of them
        // weighs 0. Words no image reached also get 0, which avoids dividing by zero.
        const float idf = documents[w] > 0 ? static_cast<float>(std::log(num_images / documents[w])) : 0.0f;
        const auto& leaf = writer.leaves[w];
        // The + 4 skips the id half of the entry: for k = 10, the weight of child 2 lies at 328 +
        // 16 + 4 = 348.
        std::memcpy(writer.blocks[leaf.first].data() + writer.child_entry_offset + 8 * leaf.second + 4, &idf, 4);
    }
    return write_file(path, params, writer.blocks);
}

} // namespace tools
} // namespace vslam
