/*
 * Implements the camera whose distortion is a single division coefficient, which lets
 * undistort_point work in closed form without iteration. Construction from YAML reads a yaml_keys
 * struct and delegates to the full constructor, which stores the intrinsics, builds the camera
 * matrices and computes the image bounds. Bearing conversions go through the shared pinhole
 * struct, while both reprojection methods do their own projection and accept points lying exactly
 * on the bounds. Pixels passed to the bearing conversion must already be undistorted.
 */
#include "vslam/camera/radial_division.h"

#include <iostream>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace vslam {
namespace camera {

// Base receives both the focal-length-times-baseline product and the baseline derived from it: 40
// with fx = 500 gives 0.08. Hence fx must not be zero.
radial_division::radial_division(const std::string& name, setup_type_t setup_type, color_order_t color_order,
                                 unsigned int cols, unsigned int rows, double fps, double fx, double fy, double cx,
                                 double cy, double distortion, double focal_x_baseline, double depth_thr)
    : base(name, setup_type, model_type_t::RadialDivision, color_order, cols, rows, fps, focal_x_baseline,
           focal_x_baseline / fx, depth_thr, 72, 72),
      fx_(fx), fy_(fy), cx_(cx), cy_(cy), fx_inv_(1.0 / fx), fy_inv_(1.0 / fy), distortion_(distortion) {
    cv_cam_matrix_ = (cv::Mat_<float>(3, 3) << fx_, 0, cx_, 0, fy_, cy_, 0, 0, 1);
    eigen_cam_matrix_ << fx_, 0, cx_, 0, fy_, cy_, 0, 0, 1;
    spdlog::debug("CONSTRUCT: camera::radial_division");
    // Comes last because the computation needs the size held by base and the intrinsics set above.
    // The qualified name makes the call bypass virtual dispatch, which suits a constructor.
    set_image_bounds(radial_division::compute_image_bounds());
}

radial_division::radial_division(const YAML::Node& yaml_node) : radial_division(read_yaml_keys(yaml_node)) {}

radial_division::radial_division(const yaml_keys& k)
    : radial_division(k.name, k.setup_type, k.color_order, k.cols, k.rows, k.fps, k.fx, k.fy, k.cx, k.cy,
                      k.distortion, k.focal_x_baseline, k.depth_thr) {}

// Values are matched to yaml_keys by position, so this list must follow the struct's field order.
// Braced initialisation also evaluates in that order, which decides which missing required key
// throws first. Without their keys, the depth threshold becomes 40 and the focal baseline 0.
radial_division::yaml_keys radial_division::read_yaml_keys(const YAML::Node& n) {
    return yaml_keys{load_color_order(n),
                     load_setup_type(n),
                     optional_yaml_value(n, "depth_threshold", 40.0),
                     optional_yaml_value(n, "focal_x_baseline", 0.0),
                     n["distortion"].as<double>(),
                     n["cy"].as<double>(),
                     n["cx"].as<double>(),
                     n["fy"].as<double>(),
                     n["fx"].as<double>(),
                     n["fps"].as<double>(),
                     n["rows"].as<unsigned int>(),
                     n["cols"].as<unsigned int>(),
                     n["name"].as<std::string>()};
}

radial_division::~radial_division() {
    spdlog::debug("DESTRUCT: camera::radial_division");
}

void radial_division::show_parameters() const {
    show_common_parameters();
    std::cout << "  - fx: " << fx_ << std::endl;
    std::cout << "  - fy: " << fy_ << std::endl;
    std::cout << "  - cx: " << cx_ << std::endl;
    std::cout << "  - cy: " << cy_ << std::endl;
    std::cout << "  - distortion: " << distortion_ << std::endl;
    std::cout << "  - min x: " << img_bounds_.min_x_ << std::endl;
    std::cout << "  - max x: " << img_bounds_.max_x_ << std::endl;
    std::cout << "  - min y: " << img_bounds_.min_y_ << std::endl;
    std::cout << "  - max y: " << img_bounds_.max_y_ << std::endl;
}

image_bounds radial_division::compute_image_bounds() const {
    spdlog::debug("compute image bounds");
    // Zero distortion leaves each pixel where it is, so the bounds are exactly the image size and
    // the corners need no work.
    if (distortion_ == 0.0) {
        return {0.0f, static_cast<float>(cols_), 0.0f, static_cast<float>(rows_)};
    }
    std::vector<cv::KeyPoint> k = image_corner_keypoints(cols_, rows_);
    for (auto& keypt : k) {
        keypt.pt = radial_division::undistort_point(keypt.pt);
    }
    // Corners are ordered top left, top right, bottom left, bottom right. Indices 0 and 2
    // therefore form the left edge, 1 and 3 the right, 0 and 1 the top, 2 and 3 the bottom.
    return {std::min(k[0].pt.x, k[2].pt.x), std::max(k[1].pt.x, k[3].pt.x), std::min(k[0].pt.y, k[1].pt.y),
            std::max(k[2].pt.y, k[3].pt.y)};
}

// Divides the normalized offset from the principal point by 1 + distortion * r². With fx = fy =
// 500, cx = 320, cy = 240 and distortion -0.2, pixel (570, 240) has r² = 0.25, so scale is 1 /
// 0.95 and the result is about (583.16, 240). The denominator must stay above zero; at -0.2 it
// reaches zero when r² = 5. The principal point itself never moves.
cv::Point2f radial_division::undistort_point(const cv::Point2f& dist_pt) const {
    const double xd = (dist_pt.x - cx_) / fx_;
    const double yd = (dist_pt.y - cy_) / fy_;
    const double scale = 1.0 / (1.0 + distortion_ * (xd * xd + yd * yd));
    return {static_cast<float>(xd * scale * fx_ + cx_), static_cast<float>(yd * scale * fy_ + cy_)};
}

Eigen::Vector3d radial_division::convert_point_to_bearing(const cv::Point2f& undist_pt) const {
    return pinhole_().point_to_bearing(undist_pt);
}

cv::Point2f radial_division::convert_bearing_to_point(const Eigen::Vector3d& bearing) const {
    return pinhole_().bearing_to_point(bearing);
}

// Counts the border as inside, unlike pinhole::strictly_inside. Replacing the reprojection methods
// below with the pinhole ones would therefore start rejecting points exactly on the bounds.
bool radial_division::inside_inclusive(double x, double y) const {
    return img_bounds_.min_x_ <= x && x <= img_bounds_.max_x_ && img_bounds_.min_y_ <= y && y <= img_bounds_.max_y_;
}

bool radial_division::reproject_to_image(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                                         const Eigen::Vector3d& pos_w, Eigen::Vector2d& reproj,
                                         float& x_right) const {
    const Eigen::Vector3d q = rot_cw * pos_w + trans_cw;
    // Points at or behind the camera plane leave reproj and x_right untouched, and this also keeps
    // the divisions below away from zero depth.
    if (q(2) <= 0.0) {
        return false;
    }
    reproj(0) = q(0) * fx_ / q(2) + cx_;
    reproj(1) = q(1) * fy_ / q(2) + cy_;
    // Subtracts the disparity, which shrinks with depth: a product of 40 shifts the column by 20
    // pixels at depth 2 and by 4 at depth 10.
    x_right = static_cast<float>(reproj(0) - focal_x_baseline_ / q(2));
    return inside_inclusive(reproj(0), reproj(1));
}

bool radial_division::reproject_to_bearing(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                                           const Eigen::Vector3d& pos_w, Eigen::Vector3d& reproj) const {
    reproj = rot_cw * pos_w + trans_cw;
    if (reproj(2) <= 0.0) {
        return false;
    }
    const double u = reproj(0) * fx_ / reproj(2) + cx_;
    const double v = reproj(1) * fy_ / reproj(2) + cy_;
    // Returning here leaves reproj as the unnormalized camera-frame position, so it is a unit
    // bearing only when the method returns true. The pinhole version normalizes before its bounds
    // test instead.
    if (!inside_inclusive(u, v)) {
        return false;
    }
    if (reproj.squaredNorm() > 0.0) {
        reproj.normalize();
    }
    return true;
}

// Extends the common fields with the model's own, under the same key names that read_yaml_keys
// uses.
nlohmann::json radial_division::to_json() const {
    nlohmann::json json = common_json();
    json["fx"] = fx_;
    json["fy"] = fy_;
    json["cx"] = cx_;
    json["cy"] = cy_;
    json["distortion"] = distortion_;
    return json;
}

} // namespace camera
} // namespace vslam
