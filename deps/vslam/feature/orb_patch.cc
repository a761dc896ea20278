/*
 * Computes a keypoint's angle from the intensity moments of a disc around it, and its 256-bit
 * descriptor from brightness comparisons at pattern points rotated by that angle. The constructor
 * prepares the disc's row extents and weights that orientation reads. The keypoint's angle must be
 * set before describe runs, since describe takes it from there. Neither method checks the image
 * borders, so keypoints must lie far enough inside the image.
 */
#include "vslam/feature/orb_patch.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <opencv2/core/hal/intrin.hpp>

#include "vslam/feature/trigonometric.h"

namespace vslam {
namespace feature {

namespace {

// The 16-row and 32-weight tables and the two 16-byte loads per row in orientation are sized for
// this radius and must change with it.
constexpr int half_patch = 15;

// The pattern's points as floats, first points of all pairs and then second points, for
// rotating four at a time.
struct pattern_points {
    alignas(16) std::array<float, 512> x;
    alignas(16) std::array<float, 512> y;
};

// Built once, on first use. Pair i has its first point at index i and its second at 256 + i, the
// layout describe relies on.
const pattern_points& points_of_pattern() {
    static const pattern_points points = [] {
        pattern_points p{};
        const auto& pairs = orb_patch::pattern();
        for (std::size_t i = 0; i < 256; ++i) {
            p.x[i] = pairs[i].x1;
            p.y[i] = pairs[i].y1;
            p.x[256 + i] = pairs[i].x2;
            p.y[256 + i] = pairs[i].y2;
        }
        return p;
    }();
    return points;
}

} // namespace

orb_patch::orb_patch() {
    // Both bounds come to 11, where the disc's edge crosses the diagonal. Rows 0 to 11 are rounded
    // from the circle equation and the steeper rows are mirrored from them.
    const int v_max = static_cast<int>(std::floor(half_patch * std::sqrt(2.0) / 2.0 + 1.0));
    const int v_min = static_cast<int>(std::ceil(half_patch * std::sqrt(2.0) / 2.0));
    for (int v = 0; v <= v_max; ++v) {
        u_max_[v] = static_cast<int>(std::round(std::sqrt(static_cast<double>(half_patch * half_patch - v * v))));
    }
    // Mirrors the extents across the diagonal so that the disc is symmetric in u and v, which
    // rounding each row alone would not ensure. Rows 0 to 3 reach 15 and row 4 reaches 14, so w
    // stops at 3 and row 15 gets extent 3; row 14 then gets 6.
    for (int v = half_patch, w = 0; v >= v_min; --v) {
        while (u_max_[w] == u_max_[w + 1]) {
            ++w;
        }
        u_max_[v] = w;
        ++w;
    }
    for (int v = 0; v <= half_patch; ++v) {
        const int d = v == 0 ? half_patch : u_max_[v];
        for (int k = 0; k < 32; ++k) {
            const bool second = k >= 16;
            const int u = second ? k - 16 : k - half_patch;
            // The centre column is loaded twice, at k = 15 and k = 16, and must count once, or
            // row_v_ would weigh it double. Row 15, with extent 3, has non-zero row_v_ weights at
            // k = 12 to 15 and 17 to 19.
            const bool inside = std::abs(u) <= d && !(second && u == 0);
            row_u_[v][k] = static_cast<short>(inside ? u : 0);
            row_v_[v][k] = static_cast<short>(inside ? v : 0);
        }
    }
}

const std::array<orb_patch::point_pair, 256>& orb_patch::pattern() {
    static const std::array<point_pair, 256> pairs = {{
#include "vslam/feature/orb_pattern.inc"
    }};
    return pairs;
}

float orb_patch::orientation(const cv::Mat& image, const cv::KeyPoint& keypt) const {
    const uchar* center = &image.at<uchar>(cvRound(keypt.pt.y), cvRound(keypt.pt.x));
    const int step = static_cast<int>(image.step1());
    int m_01 = 0, m_10 = 0;
#if CV_SIMD128
    // The rows' texels in 16-bit lanes, weighed in pairs; the sums are those of the loop below.
    cv::v_int32x4 moment_u = cv::v_setzero_s32(), moment_v = cv::v_setzero_s32();
    const auto widen = [](const uchar* p, cv::v_int16x8& low, cv::v_int16x8& high) {
        cv::v_uint16x8 a, b;
        cv::v_expand(cv::v_load(p), a, b);
        low = cv::v_reinterpret_as_s16(a);
        high = cv::v_reinterpret_as_s16(b);
    };
    const auto weights = [](const std::array<short, 32>& w, int i) { return cv::v_load(w.data() + 8 * i); };
    for (int v = 0; v <= half_patch; ++v) {
        cv::v_int16x8 plus[4], minus[4];
        // Two 16-byte loads cover columns -15 to 0 and 0 to 15, so nothing beyond the 31-pixel
        // patch is read, but all of it must lie inside the image, even the corners outside the
        // disc.
        widen(center + v * step - half_patch, plus[0], plus[1]);
        widen(center + v * step, plus[2], plus[3]);
        // Row 0 has no mirror row; adding it to itself would double its share of moment_u, and its
        // v weight is 0.
        if (v == 0) {
            for (int i = 0; i < 4; ++i) {
                moment_u += cv::v_dotprod(plus[i], weights(row_u_[0], i));
            }
            continue;
        }
        widen(center - v * step - half_patch, minus[0], minus[1]);
        widen(center - v * step, minus[2], minus[3]);
        for (int i = 0; i < 4; ++i) {
            // Rows v and -v share their u weights, so their texels are added, while their v
            // weights have opposite signs, so they are subtracted. Sums stay within 510, which
            // fits the 16-bit lanes.
            moment_u += cv::v_dotprod(plus[i] + minus[i], weights(row_u_[v], i));
            moment_v += cv::v_dotprod(plus[i] - minus[i], weights(row_v_[v], i));
        }
    }
    m_10 = cv::v_reduce_sum(moment_u);
    m_01 = cv::v_reduce_sum(moment_v);
#else
    for (int u = -half_patch; u <= half_patch; ++u) {
        m_10 += u * center[u];
    }
    for (int v = 1; v <= half_patch; ++v) {
        int v_sum = 0;
        const int d = u_max_[v];
        for (int u = -d; u <= d; ++u) {
            const int val_plus = center[u + v * step];
            const int val_minus = center[u - v * step];
            v_sum += val_plus - val_minus;
            m_10 += u * (val_plus + val_minus);
        }
        m_01 += v * v_sum;
    }
#endif
    return cv::fastAtan2(static_cast<float>(m_01), static_cast<float>(m_10));
}

void orb_patch::describe(const cv::Mat& blurred, const cv::KeyPoint& keypt, uchar* desc) const {
    const float angle = static_cast<float>(keypt.angle * M_PI / 180.0);
    const float a = fast_cos(angle);
    // The sine, taken as the cosine of 90 degrees minus the angle.
    const float b = fast_cos(1.5707964f - angle);
    const uchar* center = &blurred.at<uchar>(cvRound(keypt.pt.y), cvRound(keypt.pt.x));
    const int step = static_cast<int>(blurred.step1());

    // Pixel offsets of the rotated points: row round(x b + y a), column round(x a - y b), ties to even.
    const pattern_points& points = points_of_pattern();
    alignas(16) std::array<int, 512> offsets;
    const cv::v_float32x4 va = cv::v_setall_f32(a), vb = cv::v_setall_f32(b);
    const cv::v_int32x4 vstep = cv::v_setall_s32(step);
    for (std::size_t i = 0; i < 512; i += 4) {
        const cv::v_float32x4 vx = cv::v_load_aligned(&points.x[i]);
        const cv::v_float32x4 vy = cv::v_load_aligned(&points.y[i]);
        // At 90 degrees a is about 0 and b about 1, so the point (5, 0) lands at row 5, column 0,
        // an offset of 5 * step. Rotation can carry a point about 18 pixels from the centre along
        // an axis, further than the 15 that orientation reads.
        const cv::v_int32x4 row = cv::v_round(vx * vb + vy * va);
        const cv::v_int32x4 col = cv::v_round(vx * va - vy * vb);
        cv::v_store_aligned(&offsets[i], row * vstep + col);
    }

    for (int byte = 0; byte < 32; ++byte) {
        const int* first = &offsets[8 * byte];
        const int* second = &offsets[256 + 8 * byte];
        int bits = 0;
        for (int j = 0; j < 8; ++j) {
            // Pair 8 * byte + j sets bit j when its first point is strictly darker; equal texels
            // leave it 0.
            bits |= (center[first[j]] < center[second[j]]) << j;
        }
        desc[byte] = static_cast<uchar>(bits);
    }
}

} // namespace feature
} // namespace vslam
