// The turn of a picture concealed as a whole (every lens drawn from lost
// references, or a file that holds every lens). Such a picture still shows
// the scene where the decoder could draw it, in blocks of its own; elsewhere
// it shows an earlier instant, moved a little by its own motion. The turn its
// matches give blends the two motions, and the closing of its run cannot undo
// that: the pictures on both sides are measured through the same blocks. Where
// the picture before, turned by that turn, shows what this one shows, the
// picture is whole; the turn is refined there, on the two pictures'
// brightness directly, which leaves the concealed blocks out.
#pragma once

#include <Eigen/Core>
#include <opencv2/core.hpp>

namespace vslam::camera {
class base;
}

namespace slam_stabilizer {

// Blocks whose mean difference is at most this many times the band's median
// block difference: whole. A block that moved with the earlier instant
// differs by its displacement over the scene's texture, several times what
// the coding noise and a blended turn leave on whole blocks.
constexpr double kWholeBlockShare = 1.5;
// Whole blocks, the turn refined, differ by less than this share of what the
// picture before differs from itself one pixel along; pictures that do not
// show one scene do not.
constexpr double kAgreementShare = 0.5;
// Too little of the band whole to measure a turn on: the measured turn stands.
constexpr double kFewestWholeShare = 0.25;
// A refinement that moves the turn further than this left the basin of the
// measured motion: the measured turn stands.
constexpr double kLargestRefinementDegrees = 0.5;

// Refines `turn` (the current picture's bearings = turn * the previous one's,
// through `camera`) on the part of `current` that `previous` turned by it
// shows; both pictures as fed (8-bit, of the equirectangular camera's size).
// False, `turn` untouched, when they are not, when too little agrees or when
// the refinement does not settle near `turn`; `whole_share` gets the share
// of the band found to agree.
bool RefineOnWholePart(const cv::Mat& previous, const cv::Mat& current, const vslam::camera::base& camera,
                       Eigen::Matrix3d& turn, double* whole_share = nullptr);

}  // namespace slam_stabilizer
