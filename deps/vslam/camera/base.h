/*
 * Defines the interface through which a camera model maps between image pixels, undistorted pixels
 * and bearing vectors, and projects world points. A model supplies the pure virtual single-point
 * functions; the vector versions are built on them and can be overridden where a model has a
 * shorter way. The usual path is undistort_point first, then convert_point_to_bearing, which takes
 * undistorted coordinates. Parameters are fixed at construction, while the bounds and grid factors
 * are filled in by the derived constructor.
 */
#pragma once

#include <array>
#include <limits>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/StdVector>
#include <nlohmann/json_fwd.hpp>
#include <opencv2/core/types.hpp>
#include <yaml-cpp/yaml.h>

namespace vslam {
namespace camera {

// The values index the name tables below, so a new enumerator needs its name at the same position
// and a larger array size.
enum class setup_type_t : unsigned int { Monocular = 0, Stereo = 1, RGBD = 2 };
enum class model_type_t : unsigned int { Perspective = 0, Fisheye = 1, Equirectangular = 2, RadialDivision = 3 };
enum class color_order_t : unsigned int { Gray = 0, RGB = 1, BGR = 2 };

// These hold std::string and are built during static initialisation, so initialisers of globals in
// other source files must not depend on them.
extern const std::array<std::string, 3> setup_type_to_string;
extern const std::array<std::string, 4> model_type_to_string;
extern const std::array<std::string, 3> color_order_to_string;

// Extent of the image in undistorted pixel coordinates.
struct image_bounds {
    image_bounds() = default;
    // The order is both x limits, then both y limits, not one corner after the other: a full 1920
    // x 960 image is {0, 1920, 0, 960}.
    image_bounds(float min_x, float max_x, float min_y, float max_y)
        : min_x_(min_x), max_x_(max_x), min_y_(min_y), max_y_(max_y) {}
    float min_x_ = 0.0f;
    float max_x_ = 0.0f;
    float min_y_ = 0.0f;
    float max_y_ = 0.0f;
};

using eigen_alloc_vector_3d = std::vector<Eigen::Vector3d, Eigen::aligned_allocator<Eigen::Vector3d>>;

// An optional double key of a camera section: missing or unconvertible gives the fallback.
double optional_yaml_value(const YAML::Node& node, const char* key, double fallback);

// Abstract, and not assignable because of its const members; a different configuration needs a new
// object.
class base {
public:
    // cols comes before rows, and both are unsigned int, so swapping them compiles without
    // complaint.
    base(const std::string& name, setup_type_t setup_type, model_type_t model_type, color_order_t color_order,
         unsigned int cols, unsigned int rows, double fps, double focal_x_baseline, double true_baseline,
         double depth_thr, unsigned int num_grid_cols, unsigned int num_grid_rows);
    virtual ~base();

    // The load functions read a key of a YAML camera section; the from_string functions take the
    // spellings of the name tables. The two sets differ, so a name valid for one can throw in the
    // other.
    static model_type_t load_model_type(const YAML::Node& yaml_node);
    static setup_type_t load_setup_type(const YAML::Node& yaml_node);
    static color_order_t load_color_order(const YAML::Node& yaml_node);
    static model_type_t model_type_from_string(const std::string& name);
    static setup_type_t setup_type_from_string(const std::string& name);
    static color_order_t color_order_from_string(const std::string& name);

    void show_common_parameters() const;

    virtual void show_parameters() const = 0;
    // Derived constructors need this result for set_image_bounds, so it may rely only on members
    // that are already initialised by then.
    virtual image_bounds compute_image_bounds() const = 0;
    virtual cv::Point2f undistort_point(const cv::Point2f& dist_pt) const = 0;
    virtual Eigen::Vector3d convert_point_to_bearing(const cv::Point2f& undist_pt) const = 0;
    virtual cv::Point2f convert_bearing_to_point(const Eigen::Vector3d& bearing) const = 0;
    // The pose takes world to camera coordinates, as in rot_cw * pos_w + trans_cw.
    virtual bool reproject_to_image(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                                    const Eigen::Vector3d& pos_w, Eigen::Vector2d& reproj,
                                    float& x_right) const = 0;
    virtual bool reproject_to_bearing(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                                      const Eigen::Vector3d& pos_w, Eigen::Vector3d& reproj) const = 0;
    virtual nlohmann::json to_json() const = 0;

    virtual cv::KeyPoint undistort_keypoint(const cv::KeyPoint& dist_keypt) const;
    // The undistort functions replace their output vector, while the convert functions below
    // append to theirs.
    virtual void undistort_points(const std::vector<cv::Point2f>& dist_pts,
                                  std::vector<cv::Point2f>& undist_pts) const;
    virtual void undistort_keypoints(const std::vector<cv::KeyPoint>& dist_keypts,
                                     std::vector<cv::KeyPoint>& undist_keypts) const;
    virtual void convert_points_to_bearings(const std::vector<cv::Point2f>& undist_pts,
                                            eigen_alloc_vector_3d& bearings) const;
    virtual void convert_keypoints_to_bearings(const std::vector<cv::KeyPoint>& undist_keypts,
                                               eigen_alloc_vector_3d& bearings) const;
    virtual void convert_bearings_to_points(const eigen_alloc_vector_3d& bearings,
                                            std::vector<cv::Point2f>& undist_pts) const;

    const std::string name_;
    const setup_type_t setup_type_;
    const model_type_t model_type_;
    const color_order_t color_order_;
    const unsigned int cols_;
    const unsigned int rows_;
    const double fps_;
    const double focal_x_baseline_;
    const double true_baseline_;
    const double depth_threshold_;
    const unsigned int num_grid_cols_;
    const unsigned int num_grid_rows_;

    // Starts as an empty extent and is set together with the two factors below, which are derived
    // from it.
    image_bounds img_bounds_;
    // Grid cells per undistorted pixel, so a cell index comes from a multiplication. NaN marks
    // them as not yet set and carries through any arithmetic done too early.
    double inv_cell_width_ = std::numeric_limits<double>::quiet_NaN();
    double inv_cell_height_ = std::numeric_limits<double>::quiet_NaN();

protected:
    // Sets the bounds and the inverse cell sizes of the keypoint grid; every model's constructor calls it.
    void set_image_bounds(const image_bounds& bounds);
    // The nine keys every model's JSON form begins with.
    nlohmann::json common_json() const;
};

} // namespace camera
} // namespace vslam
