/*
 * Implements what the camera models share: turning names into enum values, holding the common
 * parameters, printing them or writing them as JSON, and converting whole vectors by calling a
 * model's single-point functions. Three name tables link the enums to text, and lookup, the
 * printed parameters and the JSON form all index them by enum value. Construction has two stages:
 * the base constructor stores the parameters, then the derived one calls set_image_bounds to fill
 * the bounds and grid factors.
 */
#include "vslam/camera/base.h"

#include <iostream>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace vslam {
namespace camera {

// Each position must equal the enumerator's value in base.h, because the index is cast to the enum
// and back. The spellings also go into the JSON form, so changing one stops the from_string
// functions matching JSON written with the old one.
const std::array<std::string, 3> setup_type_to_string = {{"Monocular", "Stereo", "RGBD"}};
const std::array<std::string, 4> model_type_to_string = {{"Perspective", "Fisheye", "Equirectangular", "RadialDivision"}};
const std::array<std::string, 3> color_order_to_string = {{"Gray", "RGB", "BGR"}};

namespace {

// Matches exactly, case included, and returns the index as the enum: "Equirectangular" sits at
// index 2 of the model table, so it gives value 2. An unknown name, such as the lower-case
// "equirectangular", throws.
template <typename Enum, std::size_t N>
Enum lookup(const std::array<std::string, N>& table, const std::string& name, const char* message) {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i] == name) {
            return static_cast<Enum>(i);
        }
    }
    throw std::runtime_error(message + name);
}

} // namespace

double optional_yaml_value(const YAML::Node& node, const char* key, double fallback) {
    const YAML::Node value = node[key];
    return value.IsDefined() ? value.as<double>(fallback) : fallback;
}

// The bounds cannot be computed here: compute_image_bounds is pure virtual and the derived part
// does not exist yet. Until the derived constructor calls set_image_bounds, the bounds stay zero
// and the inverse cell sizes NaN.
base::base(const std::string& name, setup_type_t setup_type, model_type_t model_type, color_order_t color_order,
           unsigned int cols, unsigned int rows, double fps, double focal_x_baseline, double true_baseline,
           double depth_thr, unsigned int num_grid_cols, unsigned int num_grid_rows)
    : name_(name),
      setup_type_(setup_type),
      model_type_(model_type),
      color_order_(color_order),
      cols_(cols),
      rows_(rows),
      fps_(fps),
      focal_x_baseline_(focal_x_baseline),
      true_baseline_(true_baseline),
      depth_threshold_(depth_thr),
      num_grid_cols_(num_grid_cols),
      num_grid_rows_(num_grid_rows) {
    spdlog::debug("CONSTRUCT: camera::base");
}

base::~base() {
    spdlog::debug("DESTRUCT: camera::base");
}

// The YAML spellings differ from the table's: "radial_division" is accepted here and
// "RadialDivision" throws. A missing key throws too, since the conversion has no fallback.
model_type_t base::load_model_type(const YAML::Node& yaml_node) {
    const auto name = yaml_node["model"].as<std::string>();
    if (name == "perspective") {
        return model_type_t::Perspective;
    }
    if (name == "fisheye") {
        return model_type_t::Fisheye;
    }
    if (name == "equirectangular") {
        return model_type_t::Equirectangular;
    }
    if (name == "radial_division") {
        return model_type_t::RadialDivision;
    }
    throw std::runtime_error("Invalid camera model: " + name);
}

// The case is mixed: "RGBD" must be upper case, while "Stereo" with a capital throws.
setup_type_t base::load_setup_type(const YAML::Node& yaml_node) {
    const auto name = yaml_node["setup"].as<std::string>();
    if (name == "monocular") {
        return setup_type_t::Monocular;
    }
    if (name == "stereo") {
        return setup_type_t::Stereo;
    }
    if (name == "RGBD") {
        return setup_type_t::RGBD;
    }
    throw std::runtime_error("Invalid setup type: " + name);
}

// Unlike the model and the setup, this key may be absent; a value that is present but unknown
// still throws.
color_order_t base::load_color_order(const YAML::Node& yaml_node) {
    if (!yaml_node["color_order"]) {
        return color_order_t::Gray;
    }
    const auto name = yaml_node["color_order"].as<std::string>();
    if (name == "Gray") {
        return color_order_t::Gray;
    }
    // The alpha variants collapse into the plain order, so the enum does not tell whether the
    // image has a fourth channel.
    if (name == "RGB" || name == "RGBA") {
        return color_order_t::RGB;
    }
    if (name == "BGR" || name == "BGRA") {
        return color_order_t::BGR;
    }
    throw std::runtime_error("Invalid color order: " + name);
}

model_type_t base::model_type_from_string(const std::string& name) {
    return lookup<model_type_t>(model_type_to_string, name, "Invalid camera model: ");
}

setup_type_t base::setup_type_from_string(const std::string& name) {
    return lookup<setup_type_t>(setup_type_to_string, name, "Invalid setup type: ");
}

color_order_t base::color_order_from_string(const std::string& name) {
    return lookup<color_order_t>(color_order_to_string, name, "Invalid color order: ");
}

void base::show_common_parameters() const {
    std::cout << "- name: " << name_ << std::endl;
    std::cout << "- setup: " << setup_type_to_string.at(static_cast<unsigned int>(setup_type_)) << std::endl;
    std::cout << "- fps: " << fps_ << std::endl;
    std::cout << "- cols: " << cols_ << std::endl;
    std::cout << "- rows: " << rows_ << std::endl;
    std::cout << "- color: " << color_order_to_string.at(static_cast<unsigned int>(color_order_)) << std::endl;
    std::cout << "- model: " << model_type_to_string.at(static_cast<unsigned int>(model_type_)) << std::endl;
}

// response and class_id are not copied, so the result holds the cv::KeyPoint defaults for them, 0
// and -1.
cv::KeyPoint base::undistort_keypoint(const cv::KeyPoint& dist_keypt) const {
    cv::KeyPoint undist_keypt;
    undist_keypt.pt = undistort_point(dist_keypt.pt);
    undist_keypt.size = dist_keypt.size;
    undist_keypt.angle = dist_keypt.angle;
    undist_keypt.octave = dist_keypt.octave;
    return undist_keypt;
}

// Replaces the output. One vector may serve as both arguments: the resize then changes nothing and
// each element is read before it is overwritten.
void base::undistort_points(const std::vector<cv::Point2f>& dist_pts, std::vector<cv::Point2f>& undist_pts) const {
    undist_pts.resize(dist_pts.size());
    for (std::size_t i = 0; i < dist_pts.size(); ++i) {
        undist_pts[i] = undistort_point(dist_pts[i]);
    }
}

void base::undistort_keypoints(const std::vector<cv::KeyPoint>& dist_keypts,
                               std::vector<cv::KeyPoint>& undist_keypts) const {
    undist_keypts.resize(dist_keypts.size());
    for (std::size_t i = 0; i < dist_keypts.size(); ++i) {
        undist_keypts[i] = undistort_keypoint(dist_keypts[i]);
    }
}

// Appends rather than replaces, so indices match undist_pts only if the vector arrives empty. With
// 10 bearings present and 5 points given, it ends with 15 and point 0 is at index 10.
void base::convert_points_to_bearings(const std::vector<cv::Point2f>& undist_pts,
                                      eigen_alloc_vector_3d& bearings) const {
    bearings.reserve(bearings.size() + undist_pts.size());
    for (const auto& pt : undist_pts) {
        bearings.push_back(convert_point_to_bearing(pt));
    }
}

void base::convert_keypoints_to_bearings(const std::vector<cv::KeyPoint>& undist_keypts,
                                         eigen_alloc_vector_3d& bearings) const {
    bearings.reserve(bearings.size() + undist_keypts.size());
    for (const auto& keypt : undist_keypts) {
        bearings.push_back(convert_point_to_bearing(keypt.pt));
    }
}

// Appends as well, keeping the points already in undist_pts in front.
void base::convert_bearings_to_points(const eigen_alloc_vector_3d& bearings,
                                      std::vector<cv::Point2f>& undist_pts) const {
    undist_pts.reserve(undist_pts.size() + bearings.size());
    for (const auto& bearing : bearings) {
        undist_pts.push_back(convert_bearing_to_point(bearing));
    }
}

// The factors are cells per undistorted pixel: 72 columns over x from 0 to 1440 give 0.05, so a
// point 100 pixels right of min_x_ lies at 5.0 columns. Each maximum must exceed its minimum for
// the factors to be finite and positive.
void base::set_image_bounds(const image_bounds& bounds) {
    img_bounds_ = bounds;
    inv_cell_width_ = static_cast<double>(num_grid_cols_) / static_cast<double>(bounds.max_x_ - bounds.min_x_);
    inv_cell_height_ = static_cast<double>(num_grid_rows_) / static_cast<double>(bounds.max_y_ - bounds.min_y_);
}

// Each inner pair starts with a string, so nlohmann::json builds an object, not an array.
// true_baseline_ and depth_threshold_ are left out and cannot be restored from these keys.
nlohmann::json base::common_json() const {
    return {{"model_type", model_type_to_string.at(static_cast<unsigned int>(model_type_))},
            {"setup_type", setup_type_to_string.at(static_cast<unsigned int>(setup_type_))},
            {"color_order", color_order_to_string.at(static_cast<unsigned int>(color_order_))},
            {"cols", cols_},
            {"rows", rows_},
            {"fps", fps_},
            {"focal_x_baseline", focal_x_baseline_},
            {"num_grid_cols", num_grid_cols_},
            {"num_grid_rows", num_grid_rows_}};
}

} // namespace camera
} // namespace vslam
