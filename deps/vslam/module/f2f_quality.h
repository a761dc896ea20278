#pragma once

namespace vslam {
namespace module {

// How well a frame's frame-to-frame rotation is supported: the matches it was measured from
// and those that agree with it (nothing measured: the rotation is the identity by default).
struct f2f_quality {
    bool measured = false;
    unsigned int num_matches = 0;
    unsigned int num_inliers = 0;
};

} // namespace module
} // namespace vslam
