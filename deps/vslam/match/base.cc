/*
 * Compares keypoint angles across the 0/360 degree seam for the matchers' orientation check.
 */
#include "vslam/match/base.h"

#include <cmath>

namespace vslam {
namespace match {

float signed_angle_difference(float angle_1, float angle_2) {
    float diff = angle_1 - angle_2;
    // 10 - 350 gives -340, which wraps to 20. One turn is enough for angles in [0, 360).
    if (diff <= -180.0f) {
        diff = static_cast<float>(diff + 360.0);
    }
    if (diff > 180.0f) {
        diff = static_cast<float>(diff - 360.0);
    }
    return diff;
}

bool base::orientations_agree(float angle_1, float angle_2) const {
    return !check_orientation_ ||
           static_cast<float>(std::abs(static_cast<double>(signed_angle_difference(angle_1, angle_2)))) <= 30.0f;
}

} // namespace match
} // namespace vslam
