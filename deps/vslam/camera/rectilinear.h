/*
 * Declares the five-coefficient lens model as a concrete camera. The constructor derives the
 * OpenCV and Eigen matrices from the constant intrinsics, and the private pinhole_ accessor lends
 * those intrinsics to the shared projection formulas. Undistortion comes for single points, point
 * lists and keypoints, and its results are what the bearing conversion expects.
 */
#pragma once

#include <Eigen/Core>
#include <opencv2/core/mat.hpp>

#include "vslam/camera/base.h"
#include "vslam/camera/pinhole.h"

namespace vslam {
namespace camera {

// Pinhole camera with the five-coefficient radial-tangential distortion.
class perspective final : public base {
public:
    perspective(const std::string& name, setup_type_t setup_type, color_order_t color_order, unsigned int cols,
                unsigned int rows, double fps, double fx, double fy, double cx, double cy, double k1, double k2,
                double p1, double p2, double k3, double focal_x_baseline, double depth_thr);
    explicit perspective(const YAML::Node& yaml_node);
    ~perspective() override;

    void show_parameters() const override;
    image_bounds compute_image_bounds() const override;
    cv::Point2f undistort_point(const cv::Point2f& dist_pt) const override;
    Eigen::Vector3d convert_point_to_bearing(const cv::Point2f& undist_pt) const override;
    cv::Point2f convert_bearing_to_point(const Eigen::Vector3d& bearing) const override;
    bool reproject_to_image(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                            const Eigen::Vector3d& pos_w, Eigen::Vector2d& reproj, float& x_right) const override;
    bool reproject_to_bearing(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                              const Eigen::Vector3d& pos_w, Eigen::Vector3d& reproj) const override;
    nlohmann::json to_json() const override;

    void undistort_points(const std::vector<cv::Point2f>& dist_pts,
                          std::vector<cv::Point2f>& undist_pts) const override;
    void undistort_keypoints(const std::vector<cv::KeyPoint>& dist_keypts,
                             std::vector<cv::KeyPoint>& undist_keypts) const override;

    // Constant for the camera's lifetime, since the matrices and the image bounds are computed
    // from them just once, in the constructor.
    const double fx_, fy_, cx_, cy_, fx_inv_, fy_inv_;
    const double k1_, k2_, p1_, p2_, k3_;
    cv::Mat cv_cam_matrix_;
    Eigen::Matrix3d eigen_cam_matrix_;
    // Both hold k1, k2, p1, p2, k3 in that order: floats for OpenCV here and doubles for Eigen
    // below.
    cv::Mat cv_dist_params_;
    Eigen::Matrix<double, 5, 1> eigen_dist_params_;

private:
    // Filled by position in read_yaml_keys, so the fields and that list must change together. A
    // mismatch among the twelve doubles would still compile and mix up coefficients.
    struct yaml_keys {
        color_order_t color_order;
        setup_type_t setup_type;
        double depth_thr, focal_x_baseline, k3, p2, p1, k2, k1, cy, cx, fy, fx, fps;
        unsigned int rows, cols;
        std::string name;
    };
    explicit perspective(const yaml_keys& keys);
    static yaml_keys read_yaml_keys(const YAML::Node& yaml_node);

    // Returns a small copy by value on each call, so there is no second set of intrinsics to keep
    // in step.
    pinhole pinhole_() const { return {fx_, fy_, cx_, cy_}; }
};

} // namespace camera
} // namespace vslam
