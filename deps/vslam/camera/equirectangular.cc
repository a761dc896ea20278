/*
 * Models a full panorama in which the image width spans a 360 degree turn and the height 180
 * degrees from top to bottom. Pixels become longitude and latitude, then a unit bearing with x
 * right, y down and z towards the image centre; projection inverts this. There is no lens
 * distortion, so the undistort functions return their input.
 */
#include "vslam/camera/equirectangular.h"

#include <cmath>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace vslam {
namespace camera {

namespace {
constexpr double two_pi = 6.283185307179586;
constexpr double pi = 3.141592653589793;
} // namespace

// Both baselines and the depth threshold are 0, and the grid is 72 x 72 cells. The virtual call to
// compute_image_bounds resolves to this class's version here, and it needs only cols_ and rows_,
// which base has already set.
equirectangular::equirectangular(const std::string& name, color_order_t color_order, unsigned int cols,
                                 unsigned int rows, double fps)
    : base(name, setup_type_t::Monocular, model_type_t::Equirectangular, color_order, cols, rows, fps, 0.0, 0.0,
           0.0, 72, 72) {
    spdlog::debug("CONSTRUCT: camera::equirectangular");
    set_image_bounds(compute_image_bounds());
}

// The keys are all read before base is constructed, so a bad key throws before any camera exists.
equirectangular::equirectangular(const YAML::Node& yaml_node) : equirectangular(read_yaml_keys(yaml_node)) {}

equirectangular::equirectangular(const yaml_keys& keys)
    : equirectangular(keys.name, keys.color_order, keys.cols, keys.rows, keys.fps) {}

// Only the colour order may be missing. The model and setup keys are not consulted, as the
// constructor fixes both.
equirectangular::yaml_keys equirectangular::read_yaml_keys(const YAML::Node& yaml_node) {
    // Braced initialisation evaluates in order: colour order, fps, rows, cols, name.
    return yaml_keys{load_color_order(yaml_node), yaml_node["fps"].as<double>(), yaml_node["rows"].as<unsigned int>(),
                     yaml_node["cols"].as<unsigned int>(), yaml_node["name"].as<std::string>()};
}

equirectangular::~equirectangular() {
    spdlog::debug("DESTRUCT: camera::equirectangular");
}

void equirectangular::show_parameters() const {
    show_common_parameters();
}

image_bounds equirectangular::compute_image_bounds() const {
    spdlog::debug("compute image bounds");
    return {0.0f, static_cast<float>(cols_), 0.0f, static_cast<float>(rows_)};
}

cv::Point2f equirectangular::undistort_point(const cv::Point2f& dist_pt) const {
    return dist_pt;
}

// At 1920 x 960, pixel (1440, 480) gives xn 0.75 and yn 0.5, so lon is pi/2, lat is 0 and the
// bearing is (1, 0, 0). The left and right edges both map to straight behind.
Eigen::Vector3d equirectangular::convert_point_to_bearing(const cv::Point2f& undist_pt) const {
    const double xn = static_cast<double>(undist_pt.x / static_cast<float>(cols_));
    const double yn = static_cast<double>(undist_pt.y / static_cast<float>(rows_));
    const double lon = (xn - 0.5) * two_pi;
    const double lat = -(yn - 0.5) * pi;
    return {std::sin(lon) * std::cos(lat), -std::sin(lat), std::cos(lon) * std::cos(lat)};
}

// The bearing must have unit length: atan2 ignores scale, but asin does not and yields NaN beyond
// 1.
cv::Point2f equirectangular::convert_bearing_to_point(const Eigen::Vector3d& bearing) const {
    const double u = (std::atan2(bearing(0), bearing(2)) / two_pi + 0.5) * cols_;
    const double v = (0.5 + std::asin(bearing(1)) / pi) * rows_;
    return {static_cast<float>(u), static_cast<float>(v)};
}

bool equirectangular::reproject_to_image(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                                         const Eigen::Vector3d& pos_w, Eigen::Vector2d& reproj,
                                         float& x_right) const {
    Eigen::Vector3d bearing = rot_cw * pos_w + trans_cw;
    // A point at the camera centre has no direction and stays zero, which projects to the image
    // centre.
    if (bearing.squaredNorm() > 0.0) {
        bearing.normalize();
    }
    reproj(0) = (std::atan2(bearing(0), bearing(2)) / two_pi + 0.5) * cols_;
    reproj(1) = (0.5 + std::asin(bearing(1)) / pi) * rows_;
    x_right = 0.0f;
    // Every direction has a place in the panorama, so no point is rejected, not even one behind
    // the camera.
    return true;
}

bool equirectangular::reproject_to_bearing(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                                           const Eigen::Vector3d& pos_w, Eigen::Vector3d& reproj) const {
    reproj = rot_cw * pos_w + trans_cw;
    if (reproj.squaredNorm() > 0.0) {
        reproj.normalize();
    }
    return true;
}

nlohmann::json equirectangular::to_json() const {
    return common_json();
}

// Copies the vector whole instead of calling undistort_point per element, and does nothing when
// both arguments are the same vector.
void equirectangular::undistort_points(const std::vector<cv::Point2f>& dist_pts,
                                       std::vector<cv::Point2f>& undist_pts) const {
    if (&dist_pts != &undist_pts) {
        undist_pts = dist_pts;
    }
}

// Unlike the base version, this keeps response and class_id, since whole keypoints are copied.
void equirectangular::undistort_keypoints(const std::vector<cv::KeyPoint>& dist_keypts,
                                          std::vector<cv::KeyPoint>& undist_keypts) const {
    if (&dist_keypts != &undist_keypts) {
        undist_keypts = dist_keypts;
    }
}

} // namespace camera
} // namespace vslam
