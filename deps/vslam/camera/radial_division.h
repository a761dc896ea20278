/*
 * Declares the single-coefficient division model as a concrete camera. Its intrinsics are
 * constants fixed at construction, and the matrices and image bounds are derived from them there.
 * Callers build it from plain arguments or from a YAML node, then undistort pixels before
 * converting them to bearings.
 */
#pragma once

#include <Eigen/Core>
#include <opencv2/core/mat.hpp>

#include "vslam/camera/base.h"
#include "vslam/camera/pinhole.h"

namespace vslam {
namespace camera {

// Pinhole camera with the one-parameter radial division distortion.
class radial_division final : public base {
public:
    radial_division(const std::string& name, setup_type_t setup_type, color_order_t color_order, unsigned int cols,
                    unsigned int rows, double fps, double fx, double fy, double cx, double cy, double distortion,
                    double focal_x_baseline, double depth_thr);
    explicit radial_division(const YAML::Node& yaml_node);
    ~radial_division() override;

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

    // Being const, these cannot drift from the matrices derived from them, and they also make the
    // camera non-assignable.
    const double fx_, fy_, cx_, cy_, fx_inv_, fy_inv_;
    const double distortion_;
    cv::Mat cv_cam_matrix_;
    Eigen::Matrix3d eigen_cam_matrix_;

private:
    // Field order is part of the contract with read_yaml_keys, which fills the struct by position.
    // Most fields are doubles, so reordering only one side would silently swap values.
    struct yaml_keys {
        color_order_t color_order;
        setup_type_t setup_type;
        double depth_thr, focal_x_baseline, distortion, cy, cx, fy, fx, fps;
        unsigned int rows, cols;
        std::string name;
    };
    explicit radial_division(const yaml_keys& keys);
    static yaml_keys read_yaml_keys(const YAML::Node& yaml_node);

    bool inside_inclusive(double x, double y) const;
    // Packs the intrinsics in the order the pinhole struct declares them: fx, fy, cx, cy.
    pinhole pinhole_() const { return {fx_, fy_, cx_, cy_}; }
};

} // namespace camera
} // namespace vslam
