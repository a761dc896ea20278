#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "vslam/wordtree/cpu.h"

namespace wordtree {

// The distance from one feature, copied into an aligned zero-padded buffer, to node descriptors
// of the vocabulary: words of a register type compared over the aligned descriptor size.
template <typename Register, typename Distance, int Alignment>
class Lx {
public:
    using distance_type = Distance;

    Lx(int num_words, int desc_size, int aligned_desc_size)
        : num_words_(num_words), desc_size_(desc_size), aligned_desc_size_(aligned_desc_size) {
        // Whole register words of the aligned size, and never less than the descriptor itself.
        const std::size_t bytes =
            std::max(static_cast<std::size_t>(aligned_desc_size) / sizeof(Register) * sizeof(Register),
                     static_cast<std::size_t>(desc_size));
        const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + Alignment - 1) / Alignment * Alignment;
        buffer_.reset(static_cast<std::uint8_t*>(std::aligned_alloc(Alignment, rounded)));
        std::memset(buffer_.get(), 0, rounded);
    }
    virtual ~Lx() = default;
    Lx(const Lx&) = delete;
    Lx& operator=(const Lx&) = delete;

    // Copies the descriptor's bytes to the start of the buffer; the padding stays zero.
    void set_feature(const std::uint8_t* desc) { std::memcpy(buffer_.get(), desc, static_cast<std::size_t>(desc_size_)); }
    virtual Distance distanceTo(const std::uint8_t* node) const = 0;

protected:
    const Register* feature() const { return reinterpret_cast<const Register*>(buffer_.get()); }

    const int num_words_;
    const int desc_size_;
    const int aligned_desc_size_;

private:
    struct aligned_free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, aligned_free> buffer_;
};

using hamming_lx = Lx<std::uint64_t, std::uint64_t, 8>;

// The words of the AVX and SSE functors: one register of eight or four floats.
struct alignas(32) avx_word {
    float lanes[8];
};
struct alignas(16) sse_word {
    float lanes[4];
};


// Hamming distances: the set bits of (feature XOR node), counted a byte at a time by table.
class L1_x32 : public Lx<std::uint32_t, std::uint32_t, 8> {
public:
    L1_x32(int desc_size, int aligned_desc_size) : Lx(aligned_desc_size / 4, desc_size, aligned_desc_size) {}
    std::uint32_t distanceTo(const std::uint8_t* node) const override;
};

class L1_x64 : public hamming_lx {
public:
    L1_x64(int desc_size, int aligned_desc_size) : Lx(aligned_desc_size / 8, desc_size, aligned_desc_size) {}
    std::uint64_t distanceTo(const std::uint8_t* node) const override;

protected:
    L1_x64(int num_words, int desc_size, int aligned_desc_size) : Lx(num_words, desc_size, aligned_desc_size) {}
};

class L1_32bytes : public L1_x64 {
public:
    L1_32bytes(int desc_size, int aligned_desc_size) : L1_x64(4, desc_size, aligned_desc_size) {}
};

class L1_61bytes : public L1_x64 {
public:
    L1_61bytes(int desc_size, int aligned_desc_size) : L1_x64(8, desc_size, aligned_desc_size) {}
};

// Squared Euclidean distances of float descriptors (no square root: only compared).
class L2_avx_generic : public Lx<avx_word, float, 32> {
public:
    L2_avx_generic(int desc_size, int aligned_desc_size) : Lx(aligned_desc_size / 32, desc_size, aligned_desc_size) {}
    float distanceTo(const std::uint8_t* node) const override;

protected:
    L2_avx_generic(int num_words, int desc_size, int aligned_desc_size) : Lx(num_words, desc_size, aligned_desc_size) {}
};

class L2_avx_8w : public L2_avx_generic {
public:
    L2_avx_8w(int desc_size, int aligned_desc_size) : L2_avx_generic(8, desc_size, aligned_desc_size) {}
};

class L2_se3_generic : public Lx<sse_word, float, 16> {
public:
    L2_se3_generic(int desc_size, int aligned_desc_size) : Lx(aligned_desc_size / 16, desc_size, aligned_desc_size) {}
    float distanceTo(const std::uint8_t* node) const override;

protected:
    L2_se3_generic(int num_words, int desc_size, int aligned_desc_size) : Lx(num_words, desc_size, aligned_desc_size) {}
};

class L2_sse3_16w : public L2_se3_generic {
public:
    L2_sse3_16w(int desc_size, int aligned_desc_size) : L2_se3_generic(16, desc_size, aligned_desc_size) {}
};

class L2_generic : public Lx<float, float, 4> {
public:
    L2_generic(int desc_size, int aligned_desc_size) : Lx(aligned_desc_size / 4, desc_size, aligned_desc_size) {}
    float distanceTo(const std::uint8_t* node) const override;
};

// Builds the distance functor for descriptors of the type (an OpenCV matrix type code), size and
// alignment on that processor and hands it to visit(functor, starting best distance): bit strings
// by 64-bit mode and size, floats by AVX, then SSE, when the alignment allows their aligned
// loads. Throws for a type that is neither bit strings (0) nor floats (5).
template <typename Visitor>
void choose_distance(int desc_type, int desc_size, int aligned_desc_size, int alignment, const cpu& host,
                     Visitor&& visit) {
    if (desc_type == 0) {
        constexpr std::uint32_t start = 4294967295u;
        if (!host.x64) {
            L1_x32 d(desc_size, aligned_desc_size);
            visit(d, start);
        }
        else if (desc_size == 32) {
            L1_32bytes d(desc_size, aligned_desc_size);
            visit(d, start);
        }
        else if (desc_size == 61 && alignment % 8 == 0) {
            L1_61bytes d(desc_size, aligned_desc_size);
            visit(d, start);
        }
        else {
            L1_x64 d(desc_size, aligned_desc_size);
            visit(d, start);
        }
        return;
    }
    if (desc_type != 5) {
        throw std::runtime_error("Vocabulary::transform invalid feature type. Should be CV_8UC1 or CV_32FC1");
    }
    constexpr float start = 4294967296.0f;
    if (host.avx && host.os_avx && alignment % 32 == 0) {
        if (desc_size == 256) {
            L2_avx_8w d(desc_size, aligned_desc_size);
            visit(d, start);
        }
        else {
            L2_avx_generic d(desc_size, aligned_desc_size);
            visit(d, start);
        }
    }
    else if (host.sse && alignment % 16 == 0) {
        if (desc_size == 256) {
            L2_sse3_16w d(desc_size, aligned_desc_size);
            visit(d, start);
        }
        else {
            L2_se3_generic d(desc_size, aligned_desc_size);
            visit(d, start);
        }
    }
    else {
        L2_generic d(desc_size, aligned_desc_size);
        visit(d, start);
    }
}

} // namespace wordtree
