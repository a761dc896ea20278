#pragma once

namespace vslam {
namespace match {

// a - b wrapped into (-180, 180], degrees.
float signed_angle_difference(float angle_1, float angle_2);

// Settings every matcher but the fuse matcher reads.
class base {
public:
    base(float lowe_ratio, bool check_orientation) : lowe_ratio_(lowe_ratio), check_orientation_(check_orientation) {}
    virtual ~base() = default;

protected:
    // Orientation check: the keypoint angles differ by at most 30 degrees.
    bool orientations_agree(float angle_1, float angle_2) const;

    const float lowe_ratio_;
    const bool check_orientation_;
};

} // namespace match
} // namespace vslam
