/*
 * Sorts undistorted keypoints into a grid of image cells, searches that grid around a point, lifts
 * keypoints with a depth into the world, and converts keypoints, descriptors and poses to and from
 * JSON. The functions are free and keep no state: the camera supplies bounds and cell sizes, and
 * the caller owns the grid. Binning has to come before searching, with the same camera, because
 * both turn coordinates into cells by the same offset and scale. Cells are addressed column first,
 * then row, and hold indices into the undistorted keypoints. Each JSON reader expects the layout
 * its writer produces.
 */
#include "vslam/data/keypoint_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <Eigen/Geometry>

#include "vslam/camera/fisheye.h"
#include "vslam/camera/rectilinear.h"
#include "vslam/camera/radial_division.h"
#include "vslam/data/json_integer.h"

namespace vslam {
namespace data {

// An empty list counts as finite, since all_of is true when there is nothing to test.
bool keypoints_are_finite(const std::vector<cv::KeyPoint>& undist_keypts) {
    return std::all_of(undist_keypts.begin(), undist_keypts.end(), [](const cv::KeyPoint& keypt) {
        return std::isfinite(keypt.pt.x) && std::isfinite(keypt.pt.y);
    });
}

// Expects an empty grid: resize keeps existing cells and their contents, so binning twice into the
// same grid would list each index twice.
void assign_keypoints_to_cells(const camera::base* camera, const std::vector<cv::KeyPoint>& undist_keypts,
                               cell_grid& cells) {
    const auto num_cols = static_cast<int>(camera->num_grid_cols_);
    const auto num_rows = static_cast<int>(camera->num_grid_rows_);
    // Half the average load of a cell, rounded down: 10000 keypoints on a 50 by 40 grid give 0.5 *
    // 10000 / 2000 = 2.5, so 2. It only saves reallocations; cells still grow as needed.
    const std::size_t reserve = static_cast<std::size_t>(
        std::floor(0.5 * static_cast<double>(undist_keypts.size()) / (num_cols * num_rows)));
    cells.resize(num_cols);
    for (auto& column : cells) {
        column.resize(num_rows);
        for (auto& cell : column) {
            cell.reserve(reserve);
        }
    }
    const auto& b = camera->img_bounds_;
    for (std::size_t i = 0; i < undist_keypts.size(); ++i) {
        const auto& pt = undist_keypts[i].pt;
        // Tested before the cast: a keypoint far outside the bounds has no int cell.
        const double ci = std::floor(static_cast<double>(pt.x - b.min_x_) * camera->inv_cell_width_);
        const double cj = std::floor(static_cast<double>(pt.y - b.min_y_) * camera->inv_cell_height_);
        // Floor matters at the lower edge: -0.3 becomes -1 and is rejected here, where a bare cast
        // to int would put it in cell 0. A NaN coordinate fails these comparisons too, so it lands
        // in no cell.
        if (0.0 <= ci && ci < num_cols && 0.0 <= cj && cj < num_rows) {
            cells[static_cast<int>(ci)][static_cast<int>(cj)].push_back(static_cast<unsigned int>(i));
        }
    }
}

// Works in two passes: the margin is turned into a block of cells, then each keypoint in those
// cells is tested exactly. Results come out in cell order, column by column, not sorted by index.
std::vector<unsigned int> find_keypoints_in_area(const camera::base* camera, const frame_keypoints& keypts,
                                                 float ref_x, float ref_y, float margin, int min_level,
                                                 int max_level) {
    std::vector<unsigned int> indices;
    indices.reserve(keypts.undist_keypts.size());
    const auto num_cols = static_cast<int>(camera->num_grid_cols_);
    const auto num_rows = static_cast<int>(camera->num_grid_rows_);
    const auto& b = camera->img_bounds_;

    // The cell range on each axis, clamped to the grid before the conversion to int: a reference
    // or a cell size that is not a finite number (a camera of no width) reaches no cell.
    const auto cell_range = [](double first, double last, int count, int& lo, int& hi) {
        // A range wholly off the grid is refused, while one that overlaps it is trimmed: with 64
        // cells, -2 to 3 becomes 0 to 3, and 62 to 66 becomes 62 to 63.
        if (!std::isfinite(first) || !std::isfinite(last) || first >= count || last < 0.0) {
            return false;
        }
        lo = static_cast<int>(std::max(first, 0.0));
        hi = static_cast<int>(std::min(last, static_cast<double>(count - 1)));
        return true;
    };
    const float dx = ref_x - b.min_x_;
    const float dy = ref_y - b.min_y_;
    int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    // Rounding outwards keeps border cells in the block. With dx 100, margin 15 and cells 10 wide,
    // floor(8.5) and ceil(11.5) give columns 8 to 12; column 12 is more than needed, and the exact
    // test below drops whatever it adds.
    if (!cell_range(std::floor((dx - margin) * camera->inv_cell_width_),
                    std::ceil((dx + margin) * camera->inv_cell_width_), num_cols, c0, c1) ||
        !cell_range(std::floor((dy - margin) * camera->inv_cell_height_),
                    std::ceil((dy + margin) * camera->inv_cell_height_), num_rows, r0, r1)) {
        return indices;
    }
    // A grid built for another camera or never built holds no cells to visit.
    if (keypts.cell_indices.size() < static_cast<std::size_t>(num_cols)) {
        return indices;
    }

    // Either limit can stand alone: levels 2 and -1 keep octave 2 and up, while -1 and 3 keep
    // octave 3 and below. With -1 and -1 the octave is not looked at.
    const bool check_levels = (0 < min_level) || (0 <= max_level);
    for (int ci = c0; ci <= c1; ++ci) {
        const auto& column = keypts.cell_indices[ci];
        if (column.size() < static_cast<std::size_t>(num_rows)) {
            continue;
        }
        for (int cj = r0; cj <= r1; ++cj) {
            for (const unsigned int idx : column[cj]) {
                const cv::KeyPoint& keypt = keypts.undist_keypts.at(idx);
                if (check_levels) {
                    if (keypt.octave < min_level || (0 <= max_level && max_level < keypt.octave)) {
                        continue;
                    }
                }
                // The cells only narrow the candidates, so this test decides. It describes a
                // square window, not a circle, and a margin of zero finds nothing.
                if (std::abs(keypt.pt.x - ref_x) < margin && std::abs(keypt.pt.y - ref_y) < margin) {
                    indices.push_back(idx);
                }
            }
        }
    }
    return indices;
}

namespace {

struct inverse_intrinsics {
    double cx, cy, fx_inv, fy_inv;
};

// The cast is not checked at run time, so Camera must be the class that model_type_ stands for.
// The switch in unproject_with_depth keeps that pairing; a new camera model needs its own case
// there.
template <typename Camera>
inverse_intrinsics intrinsics_of(const camera::base* camera) {
    const auto* c = static_cast<const Camera*>(camera);
    return {c->cx_, c->cy_, c->fx_inv_, c->fy_inv_};
}

} // namespace

// Reverses the pinhole projection to get a point in camera coordinates, then applies the
// camera-to-world rotation and translation. An equirectangular camera throws before the depth is
// even read.
Eigen::Vector3d unproject_with_depth(const camera::base* camera, const Eigen::Matrix3d& rot_wc,
                                     const Eigen::Vector3d& trans_wc, const frame_keypoints& keypts,
                                     unsigned int idx) {
    inverse_intrinsics k{};
    switch (camera->model_type_) {
        case camera::model_type_t::Perspective:
            k = intrinsics_of<camera::perspective>(camera);
            break;
        case camera::model_type_t::Fisheye:
            k = intrinsics_of<camera::fisheye>(camera);
            break;
        case camera::model_type_t::RadialDivision:
            k = intrinsics_of<camera::radial_division>(camera);
            break;
        case camera::model_type_t::Equirectangular:
            throw std::runtime_error("Not implemented: Stereo or RGBD of equirectangular camera model");
    }
    // A frame without depths reads as -1, so it leaves by the same exit as a keypoint whose depth
    // is not positive. Where depths exist, an index past their end throws std::out_of_range.
    const float depth = keypts.depths.empty() ? -1.0f : keypts.depths.at(idx);
    if (depth <= 0.0f) {
        return Eigen::Vector3d::Zero();
    }
    const cv::KeyPoint& keypt = keypts.undist_keypts.at(idx);
    // For example, pixel x 420 with cx 320, depth 2 and fx_inv 0.002 gives 100 * 2 * 0.002 = 0.4
    // to the side of the optical axis.
    const auto x = static_cast<float>((keypt.pt.x - k.cx) * depth * k.fx_inv);
    const auto y = static_cast<float>((keypt.pt.y - k.cy) * depth * k.fy_inv);
    return rot_wc * Eigen::Vector3d(x, y, depth) + trans_wc;
}

// Only position, angle and octave are kept. Widening float to double is exact, so the coordinates
// do not change on the way out.
nlohmann::json keypoints_to_json(const std::vector<cv::KeyPoint>& keypts) {
    nlohmann::json json = nlohmann::json::array();
    for (const auto& keypt : keypts) {
        json.push_back({{"pt", {static_cast<double>(keypt.pt.x), static_cast<double>(keypt.pt.y)}},
                        {"ang", static_cast<double>(keypt.angle)},
                        {"oct", static_cast<unsigned int>(keypt.octave)}});
    }
    return json;
}

// Size and response are not in the JSON and come back as 0, the class id as -1. A missing key or a
// short "pt" array throws from at().
std::vector<cv::KeyPoint> keypoints_from_json(const nlohmann::json& json_keypts) {
    std::vector<cv::KeyPoint> keypts(json_keypts.size());
    for (std::size_t i = 0; i < keypts.size(); ++i) {
        const auto& j = json_keypts.at(i);
        keypts[i] = cv::KeyPoint(j.at("pt").at(0).get<float>(), j.at("pt").at(1).get<float>(), 0.0f,
                                 j.at("ang").get<float>(), 0.0f, integer_from_json<int>(j.at("oct")), -1);
    }
    return keypts;
}

// Packs each 32-byte row into eight 32-bit words, lowest byte first: bytes 1, 2, 0, 0 become 1 + 2
// * 256 = 513. Shifting, instead of copying memory, makes the words the same on hosts of either
// byte order. Rows must hold at least 32 bytes.
nlohmann::json descriptors_to_json(const cv::Mat& descriptors) {
    nlohmann::json json = nlohmann::json::array();
    for (int r = 0; r < descriptors.rows; ++r) {
        const std::uint8_t* row = descriptors.ptr<std::uint8_t>(r);
        nlohmann::json words = nlohmann::json::array();
        for (int k = 0; k < 8; ++k) {
            const std::uint32_t word = static_cast<std::uint32_t>(row[4 * k]) |
                                       (static_cast<std::uint32_t>(row[4 * k + 1]) << 8) |
                                       (static_cast<std::uint32_t>(row[4 * k + 2]) << 16) |
                                       (static_cast<std::uint32_t>(row[4 * k + 3]) << 24);
            words.push_back(word);
        }
        json.push_back(std::move(words));
    }
    return json;
}

// Undoes the packing byte by byte, so 513 becomes 1, 2, 0, 0 again. The word goes through a signed
// type, and the cast back to unsigned keeps its bits, so the shifts bring in no sign bits. A row
// with fewer than eight words throws.
cv::Mat descriptors_from_json(const nlohmann::json& json_descriptors) {
    cv::Mat descriptors(static_cast<int>(json_descriptors.size()), 32, CV_8UC1);
    for (int r = 0; r < descriptors.rows; ++r) {
        const auto& words = json_descriptors.at(r);
        std::uint8_t* row = descriptors.ptr<std::uint8_t>(r);
        for (int k = 0; k < 8; ++k) {
            const auto word = static_cast<std::uint32_t>(integer_from_json<std::int32_t>(words.at(k)));
            row[4 * k] = static_cast<std::uint8_t>(word & 0xffu);
            row[4 * k + 1] = static_cast<std::uint8_t>((word >> 8) & 0xffu);
            row[4 * k + 2] = static_cast<std::uint8_t>((word >> 16) & 0xffu);
            row[4 * k + 3] = static_cast<std::uint8_t>((word >> 24) & 0xffu);
        }
    }
    return descriptors;
}

nlohmann::json rotation_to_json(const Eigen::Matrix3d& rot) {
    // Written at the precision the pose is held in: a map saved and loaded again keeps its poses.
    const Eigen::Quaterniond q(rot);
    // The order is x, y, z, w, and rotation_from_json reads it by position. Eigen's four-number
    // constructor takes w first, so the two must not be mixed up.
    return {q.x(), q.y(), q.z(), q.w()};
}

Eigen::Matrix3d rotation_from_json(const nlohmann::json& json_rot) {
    const auto v = json_rot.get<std::vector<double>>();
    if (v.size() < 4) {
        throw std::invalid_argument("rotation needs four numbers");
    }
    const double x = v[0], y = v[1], z = v[2], w = v[3];
    // Expands the quaternion directly. The formula relies on unit length, which a quaternion made
    // from a rotation matrix has. With z and w both 0.7071 and x and y zero, the top row is 0, -1,
    // 0: a quarter turn about z.
    Eigen::Matrix3d r;
    r << 1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),
        2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
        2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y);
    return r;
}

nlohmann::json translation_to_json(const Eigen::Vector3d& trans) {
    return {trans(0), trans(1), trans(2)};
}

// Numbers after the third are ignored; an element that is not a number makes the conversion to
// doubles throw.
Eigen::Vector3d translation_from_json(const nlohmann::json& json_trans) {
    const auto v = json_trans.get<std::vector<double>>();
    if (v.size() < 3) {
        throw std::invalid_argument("translation needs three numbers");
    }
    return {v[0], v[1], v[2]};
}

} // namespace data
} // namespace vslam
