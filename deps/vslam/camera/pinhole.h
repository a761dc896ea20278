/*
 * Holds the distortion-free projection maths that perspective and radial_division build on from
 * their four intrinsics. Points go from world to camera frame with rot_cw and trans_cw, are
 * divided by depth, then scaled and shifted into pixels. The struct keeps no bounds or baseline of
 * its own, so the reprojection methods receive them from the caller.
 */
#pragma once

#include <cmath>

#include <Eigen/Core>
#include <opencv2/core/types.hpp>

#include "vslam/camera/base.h"

namespace vslam {
namespace camera {

// Pinhole formulas on undistorted pixels shared by the perspective-family models.
struct pinhole {
    double fx, fy, cx, cy;

    // Inverts the projection at depth 1 and scales to unit length. With fx = fy = 500, cx = 320
    // and cy = 240, pixel (820, 240) gives (1, 0, 1) and then about (0.707, 0, 0.707).
    Eigen::Vector3d point_to_bearing(const cv::Point2f& undist_pt) const {
        const double xn = (undist_pt.x - cx) / fx;
        const double yn = (undist_pt.y - cy) / fy;
        const double l = std::sqrt(xn * xn + yn * yn + 1.0);
        return {xn / l, yn / l, 1.0 / l};
    }

    // The z component must not be zero. Its sign is not checked, so a ray and its exact opposite
    // give the same pixel.
    cv::Point2f bearing_to_point(const Eigen::Vector3d& bearing) const {
        const double u = bearing(0) / bearing(2) * fx + cx;
        const double v = bearing(1) / bearing(2) * fy + cy;
        return {static_cast<float>(u), static_cast<float>(v)};
    }

    // Points on the border are outside: for bounds 0 to 640, both x = 0 and x = 640 fail. A NaN
    // coordinate fails too, since comparisons with it are false.
    static bool strictly_inside(const image_bounds& b, double x, double y) {
        return b.min_x_ < x && x < b.max_x_ && b.min_y_ < y && y < b.max_y_;
    }

    // Strict bound test; outputs untouched behind the camera.
    bool reproject_to_image(const image_bounds& bounds, double focal_x_baseline, const Eigen::Matrix3d& rot_cw,
                            const Eigen::Vector3d& trans_cw, const Eigen::Vector3d& pos_w, Eigen::Vector2d& reproj,
                            float& x_right) const {
        const Eigen::Vector3d pos_c = rot_cw * pos_w + trans_cw;
        if (pos_c(2) <= 0.0) {
            return false;
        }
        const double z_inv = 1.0 / pos_c(2);
        reproj(0) = pos_c(0) * fx * z_inv + cx;
        reproj(1) = pos_c(1) * fy * z_inv + cy;
        // The right-image column is the left one shifted by disparity. With focal_x_baseline = 40
        // and depth 2 the shift is 20 pixels; with 0 both columns coincide. Outputs are already
        // written when the bounds test below returns false.
        x_right = static_cast<float>(reproj(0) - focal_x_baseline * z_inv);
        return strictly_inside(bounds, reproj(0), reproj(1));
    }

    bool reproject_to_bearing(const image_bounds& bounds, const Eigen::Matrix3d& rot_cw,
                              const Eigen::Vector3d& trans_cw, const Eigen::Vector3d& pos_w,
                              Eigen::Vector3d& reproj) const {
        // The output doubles as working storage, so behind the camera it is left holding the
        // unnormalized camera-frame position.
        reproj = rot_cw * pos_w + trans_cw;
        if (reproj(2) <= 0.0) {
            return false;
        }
        const double z_inv = 1.0 / reproj(2);
        const double x = reproj(0) * fx * z_inv + cx;
        const double y = reproj(1) * fy * z_inv + cy;
        // Depth is positive here, so the guard matters only when the squares of tiny components
        // underflow to zero. Normalizing happens before the bounds test, so a point outside the
        // image still yields a unit bearing.
        if (reproj.squaredNorm() > 0.0) {
            reproj.normalize();
        }
        return strictly_inside(bounds, x, y);
    }
};

// Corner keypoints (0,0), (cols,0), (0,rows), (cols,rows) as the bounds computations use them.
std::vector<cv::KeyPoint> image_corner_keypoints(unsigned int cols, unsigned int rows);
// Bounds spanned by the four undistorted corners in the order above.
image_bounds bounds_from_corners(const std::vector<cv::KeyPoint>& corners);

} // namespace camera
} // namespace vslam
