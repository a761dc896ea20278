/*
 * Implements the camera with radial and tangential lens distortion, leaving undistortion to
 * OpenCV's iterative solver and projection to the shared pinhole struct. A YAML node is read into
 * yaml_keys and passed on to the full constructor, which builds the matrices first and the image
 * bounds from them. Each undistortion method copies its points into a float matrix, solves in
 * place and copies the pixels back. The reprojection methods then test against the bounds computed
 * at construction, so they work in undistorted pixel coordinates.
 */
#include "vslam/camera/rectilinear.h"

#include <iostream>

#include <nlohmann/json.hpp>
#include <opencv2/calib3d.hpp>
#include <spdlog/spdlog.h>

namespace vslam {
namespace camera {

namespace {
// Iteration stops after 20 rounds or once the error drops below 1e-6, whichever comes first.
// Single points and batches share these criteria, so both are solved to the same accuracy.
const cv::TermCriteria undistort_criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 1e-6);
}

// The baseline handed to base is recovered by dividing the product by fx, so 50 with fx = 500
// gives 0.1 and fx must not be zero.
perspective::perspective(const std::string& name, setup_type_t setup_type, color_order_t color_order,
                         unsigned int cols, unsigned int rows, double fps, double fx, double fy, double cx,
                         double cy, double k1, double k2, double p1, double p2, double k3, double focal_x_baseline,
                         double depth_thr)
    : base(name, setup_type, model_type_t::Perspective, color_order, cols, rows, fps, focal_x_baseline,
           focal_x_baseline / fx, depth_thr, 72, 72),
      fx_(fx), fy_(fy), cx_(cx), cy_(cy), fx_inv_(1.0 / fx), fy_inv_(1.0 / fy),
      k1_(k1), k2_(k2), p1_(p1), p2_(p2), k3_(k3) {
    spdlog::debug("CONSTRUCT: camera::perspective");
    cv_cam_matrix_ = (cv::Mat_<float>(3, 3) << fx_, 0, cx_, 0, fy_, cy_, 0, 0, 1);
    // The order k1, k2, p1, p2, k3 is the one OpenCV expects, with the third radial term after the
    // tangential pair.
    cv_dist_params_ = (cv::Mat_<float>(5, 1) << k1_, k2_, p1_, p2_, k3_);
    eigen_cam_matrix_ << fx_, 0, cx_, 0, fy_, cy_, 0, 0, 1;
    eigen_dist_params_ << k1_, k2_, p1_, p2_, k3_;
    // Must follow the matrix setup: with non-zero distortion the computation calls
    // undistort_keypoints, which reads cv_cam_matrix_ and cv_dist_params_.
    set_image_bounds(perspective::compute_image_bounds());
}

perspective::perspective(const YAML::Node& yaml_node) : perspective(read_yaml_keys(yaml_node)) {}

// Unpacks by name, because the struct's field order differs from the parameter order of the full
// constructor.
perspective::perspective(const yaml_keys& k)
    : perspective(k.name, k.setup_type, k.color_order, k.cols, k.rows, k.fps, k.fx, k.fy, k.cx, k.cy, k.k1, k.k2,
                  k.p1, k.p2, k.k3, k.focal_x_baseline, k.depth_thr) {}

perspective::yaml_keys perspective::read_yaml_keys(const YAML::Node& n) {
    // Braced initialisation evaluates in order, so the first missing key is the one reported.
    return yaml_keys{load_color_order(n),
                     load_setup_type(n),
                     optional_yaml_value(n, "depth_threshold", 40.0),
                     optional_yaml_value(n, "focal_x_baseline", 0.0),
                     n["k3"].as<double>(),
                     n["p2"].as<double>(),
                     n["p1"].as<double>(),
                     n["k2"].as<double>(),
                     n["k1"].as<double>(),
                     n["cy"].as<double>(),
                     n["cx"].as<double>(),
                     n["fy"].as<double>(),
                     n["fx"].as<double>(),
                     n["fps"].as<double>(),
                     n["rows"].as<unsigned int>(),
                     n["cols"].as<unsigned int>(),
                     n["name"].as<std::string>()};
}

perspective::~perspective() {
    spdlog::debug("DESTRUCT: camera::perspective");
}

void perspective::show_parameters() const {
    show_common_parameters();
    std::cout << "  - fx: " << fx_ << std::endl;
    std::cout << "  - fy: " << fy_ << std::endl;
    std::cout << "  - cx: " << cx_ << std::endl;
    std::cout << "  - cy: " << cy_ << std::endl;
    std::cout << "  - k1: " << k1_ << std::endl;
    std::cout << "  - k2: " << k2_ << std::endl;
    std::cout << "  - p1: " << p1_ << std::endl;
    std::cout << "  - p2: " << p2_ << std::endl;
    std::cout << "  - k3: " << k3_ << std::endl;
    std::cout << "  - min x: " << img_bounds_.min_x_ << std::endl;
    std::cout << "  - max x: " << img_bounds_.max_x_ << std::endl;
    std::cout << "  - min y: " << img_bounds_.min_y_ << std::endl;
    std::cout << "  - max y: " << img_bounds_.max_y_ << std::endl;
}

image_bounds perspective::compute_image_bounds() const {
    spdlog::debug("compute image bounds");
    // The shortcut needs all five coefficients to be exactly zero; a tiny non-zero value takes the
    // solver path below.
    if (k1_ == 0.0 && k2_ == 0.0 && p1_ == 0.0 && p2_ == 0.0 && k3_ == 0.0) {
        return {0.0f, static_cast<float>(cols_), 0.0f, static_cast<float>(rows_)};
    }
    std::vector<cv::KeyPoint> corners = image_corner_keypoints(cols_, rows_);
    // Passing one vector as input and output works because undistort_keypoints fills a separate
    // result and moves it over only at the end.
    perspective::undistort_keypoints(corners, corners);
    return bounds_from_corners(corners);
}

cv::Point2f perspective::undistort_point(const cv::Point2f& dist_pt) const {
    cv::Mat mat(1, 2, CV_32F);
    mat.at<float>(0, 0) = dist_pt.x;
    mat.at<float>(0, 1) = dist_pt.y;
    // Views the two floats as one two-channel element, the point layout undistortPoints accepts.
    // The later reshape back to one channel lets x and y be read as separate columns.
    mat = mat.reshape(2);
    // The camera matrix appears twice: first to normalize the input, then to project the result
    // back to pixels. Without the second, OpenCV would return normalized coordinates, such as 0.5
    // instead of 570 for fx = 500 and cx = 320. The empty matrix between them means no rectifying
    // rotation.
    cv::undistortPoints(mat, mat, cv_cam_matrix_, cv_dist_params_, cv::Mat(), cv_cam_matrix_, undistort_criteria);
    mat = mat.reshape(1);
    return {mat.at<float>(0, 0), mat.at<float>(0, 1)};
}

Eigen::Vector3d perspective::convert_point_to_bearing(const cv::Point2f& undist_pt) const {
    return pinhole_().point_to_bearing(undist_pt);
}

cv::Point2f perspective::convert_bearing_to_point(const Eigen::Vector3d& bearing) const {
    return pinhole_().bearing_to_point(bearing);
}

// Supplies the stored bounds and baseline product to the shared projection, so points exactly on
// the bounds are rejected here, unlike in radial_division.
bool perspective::reproject_to_image(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                                     const Eigen::Vector3d& pos_w, Eigen::Vector2d& reproj, float& x_right) const {
    return pinhole_().reproject_to_image(img_bounds_, focal_x_baseline_, rot_cw, trans_cw, pos_w, reproj, x_right);
}

bool perspective::reproject_to_bearing(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                                       const Eigen::Vector3d& pos_w, Eigen::Vector3d& reproj) const {
    return pinhole_().reproject_to_bearing(img_bounds_, rot_cw, trans_cw, pos_w, reproj);
}

// Writes the coefficients under the key names read_yaml_keys looks up, on top of the fields common
// to the camera models.
nlohmann::json perspective::to_json() const {
    nlohmann::json json = common_json();
    json["fx"] = fx_;
    json["fy"] = fy_;
    json["cx"] = cx_;
    json["cy"] = cy_;
    json["k1"] = k1_;
    json["k2"] = k2_;
    json["p1"] = p1_;
    json["p2"] = p2_;
    json["k3"] = k3_;
    return json;
}

void perspective::undistort_points(const std::vector<cv::Point2f>& dist_pts,
                                   std::vector<cv::Point2f>& undist_pts) const {
    // Empty input still has to empty the output, and returning here avoids handing OpenCV a matrix
    // with no rows.
    if (dist_pts.empty()) {
        undist_pts.clear();
        return;
    }
    cv::Mat mat(static_cast<int>(dist_pts.size()), 2, CV_32F);
    for (int i = 0; i < mat.rows; ++i) {
        mat.at<float>(i, 0) = dist_pts[i].x;
        mat.at<float>(i, 1) = dist_pts[i].y;
    }
    // Turns N rows of two floats into N two-channel points without changing their order, so row i
    // still belongs to input i after solving.
    mat = mat.reshape(2);
    cv::undistortPoints(mat, mat, cv_cam_matrix_, cv_dist_params_, cv::Mat(), cv_cam_matrix_, undistort_criteria);
    mat = mat.reshape(1);
    // Resizing waits until the coordinates are in the matrix, so the same vector may serve as
    // input and output.
    undist_pts.resize(dist_pts.size());
    for (int i = 0; i < mat.rows; ++i) {
        undist_pts[i] = cv::Point2f(mat.at<float>(i, 0), mat.at<float>(i, 1));
    }
}

void perspective::undistort_keypoints(const std::vector<cv::KeyPoint>& dist_keypts,
                                      std::vector<cv::KeyPoint>& undist_keypts) const {
    if (dist_keypts.empty()) {
        undist_keypts.clear();
        return;
    }
    cv::Mat mat(static_cast<int>(dist_keypts.size()), 2, CV_32F);
    for (int i = 0; i < mat.rows; ++i) {
        mat.at<float>(i, 0) = dist_keypts[i].pt.x;
        mat.at<float>(i, 1) = dist_keypts[i].pt.y;
    }
    mat = mat.reshape(2);
    cv::undistortPoints(mat, mat, cv_cam_matrix_, cv_dist_params_, cv::Mat(), cv_cam_matrix_, undistort_criteria);
    mat = mat.reshape(1);
    // Size, angle and octave are carried over, while the response and class id keep cv::KeyPoint's
    // defaults. Reading these from the input during the loop is why the output is not touched
    // until the move below.
    std::vector<cv::KeyPoint> result(dist_keypts.size());
    for (int i = 0; i < mat.rows; ++i) {
        result[i].pt = cv::Point2f(mat.at<float>(i, 0), mat.at<float>(i, 1));
        result[i].size = dist_keypts[i].size;
        result[i].angle = dist_keypts[i].angle;
        result[i].octave = dist_keypts[i].octave;
    }
    undist_keypts = std::move(result);
}

} // namespace camera
} // namespace vslam
