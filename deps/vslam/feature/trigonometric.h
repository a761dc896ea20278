#pragma once

#include <cmath>

namespace vslam {
namespace feature {

// Polynomial cosine approximation shared by the ORB orientation and the PnP tolerances.
inline float fast_cos(float x) {
    const float k = std::floor(x * 0.15915494f);
    const float r = std::abs(x - k * 6.2831855f);
    float q;
    if (r < 1.5707964f) {
        q = r * r;
        return 0.99940306f + q * (q * 0.03679168f - 0.49558073f);
    }
    if (r < 4.712389f) {
        q = r < 3.1415927f ? (3.1415927f - r) * (3.1415927f - r) : (r - 3.1415927f) * (r - 3.1415927f);
        return -0.99940306f - q * (q * 0.03679168f - 0.49558073f);
    }
    q = (6.2831855f - r) * (6.2831855f - r);
    return 0.99940306f + q * (q * 0.03679168f - 0.49558073f);
}

} // namespace feature
} // namespace vslam
