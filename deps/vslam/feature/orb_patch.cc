#include "vslam/feature/orb_patch.h"

#include <cmath>
#include <cstdint>
#include <random>

#include "vslam/feature/trigonometric.h"

namespace vslam {
namespace feature {

namespace {

constexpr int half_patch = 15;

// Offsets drawn from an isotropic Gaussian (sigma 31 / 5) and kept inside the sampling window;
// the generator's raw output is specified by the standard, so every build gets the same pairs.
std::array<orb_patch::point_pair, 256> generate_pattern() {
    std::mt19937 rng(0x5a17u);
    const auto uniform = [&rng]() { return (static_cast<double>(rng()) + 0.5) / 4294967296.0; };
    const auto offset = [&]() {
        for (;;) {
            const double g = std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * M_PI * uniform());
            const long v = std::lround(g * 31.0 / 5.0);
            if (v >= -13 && v <= 12) {
                return static_cast<signed char>(v);
            }
        }
    };
    std::array<orb_patch::point_pair, 256> pairs{};
    for (auto& p : pairs) {
        do {
            p = {offset(), offset(), offset(), offset()};
        } while (p.x1 == p.x2 && p.y1 == p.y2);
    }
    return pairs;
}

} // namespace

orb_patch::orb_patch() {
    const int v_max = static_cast<int>(std::floor(half_patch * std::sqrt(2.0) / 2.0 + 1.0));
    const int v_min = static_cast<int>(std::ceil(half_patch * std::sqrt(2.0) / 2.0));
    for (int v = 0; v <= v_max; ++v) {
        u_max_[v] = static_cast<int>(std::round(std::sqrt(static_cast<double>(half_patch * half_patch - v * v))));
    }
    for (int v = half_patch, w = 0; v >= v_min; --v) {
        while (u_max_[w] == u_max_[w + 1]) {
            ++w;
        }
        u_max_[v] = w;
        ++w;
    }
}

const std::array<orb_patch::point_pair, 256>& orb_patch::pattern() {
    static const std::array<point_pair, 256> pairs = generate_pattern();
    return pairs;
}

float orb_patch::orientation(const cv::Mat& image, const cv::KeyPoint& keypt) const {
    const uchar* center = &image.at<uchar>(cvRound(keypt.pt.y), cvRound(keypt.pt.x));
    const int step = static_cast<int>(image.step1());
    int m_01 = 0, m_10 = 0;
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
    return cv::fastAtan2(static_cast<float>(m_01), static_cast<float>(m_10));
}

void orb_patch::describe(const cv::Mat& blurred, const cv::KeyPoint& keypt, uchar* desc) const {
    const float angle = static_cast<float>(keypt.angle * M_PI / 180.0);
    const float a = fast_cos(angle);
    const float b = fast_cos(1.5707964f - angle);
    const uchar* center = &blurred.at<uchar>(cvRound(keypt.pt.y), cvRound(keypt.pt.x));
    const int step = static_cast<int>(blurred.step1());
    const auto value = [&](int x, int y) {
        return center[cvRound(x * b + y * a) * step + cvRound(x * a - y * b)];
    };
    const auto& pairs = pattern();
    for (int byte = 0; byte < 32; ++byte) {
        const point_pair* p = &pairs[8 * byte];
        int bits = 0;
        for (int j = 0; j < 8; ++j) {
            bits |= (value(p[j].x1, p[j].y1) < value(p[j].x2, p[j].y2)) << j;
        }
        desc[byte] = static_cast<uchar>(bits);
    }
}

} // namespace feature
} // namespace vslam
