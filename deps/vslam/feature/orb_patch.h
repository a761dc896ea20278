#pragma once

#include <array>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

namespace vslam {
namespace feature {

// The 31 x 31 patch around a keypoint: its circular extent for the orientation and the rotated
// binary test set for the descriptor.
class orb_patch {
public:
    orb_patch();

    // Intensity-centroid angle in degrees, [0, 360), on the level image.
    float orientation(const cv::Mat& image, const cv::KeyPoint& keypt) const;
    // 32 bytes of tests on the blurred level image, rotated by the keypoint's angle.
    void describe(const cv::Mat& blurred, const cv::KeyPoint& keypt, uchar* desc) const;

    // entry v: the largest horizontal offset of row v inside the disc of radius 15
    const std::array<int, 16>& u_max() const { return u_max_; }

    struct point_pair {
        signed char x1, y1, x2, y2;
    };
    // The 256 test pairs of OpenCV's ORB descriptor in bit order, coordinates in -13 ... 12.
    static const std::array<point_pair, 256>& pattern();

private:
    std::array<int, 16> u_max_{};
    // Per row v of the disc, the weights of the 32 texels read around the centre column (u from
    // -15 to 0, then from 0 to 15; the second u = 0 and the texels outside the disc weigh 0): u
    // for the first moment along the row, v for the one across.
    std::array<std::array<short, 32>, 16> row_u_{};
    std::array<std::array<short, 32>, 16> row_v_{};
};

} // namespace feature
} // namespace vslam
