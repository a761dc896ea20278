/*
 * Declares the camera model for panoramic images as a concrete implementation of the camera base
 * interface, converting between pixels, bearing vectors and world points. Unlike perspective and
 * radial_division, its constructor takes no focal lengths, principal point, distortion or
 * baseline: a name, a colour order, the image size and a frame rate describe it. The same settings
 * can come from a YAML node, with the private yaml_keys struct holding the values.
 */
#pragma once

#include "vslam/camera/base.h"

namespace vslam {
namespace camera {

// Full-sphere panorama: columns span longitude, rows span latitude; monocular only.
class equirectangular final : public base {
public:
    equirectangular(const std::string& name, color_order_t color_order, unsigned int cols, unsigned int rows,
                    double fps);
    explicit equirectangular(const YAML::Node& yaml_node);
    ~equirectangular() override;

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

private:
    // Rows come before cols here, while the public constructor takes cols first. Both are unsigned
    // int, so a swap between them would compile without complaint.
    struct yaml_keys {
        color_order_t color_order;
        double fps;
        unsigned int rows;
        unsigned int cols;
        std::string name;
    };
    explicit equirectangular(const yaml_keys& keys);
    static yaml_keys read_yaml_keys(const YAML::Node& yaml_node);
};

} // namespace camera
} // namespace vslam
