#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/StdVector>

namespace vslam {
namespace data {
class map_database;
}
namespace io {

// Writes the camera orientation of every input image: the SLAM estimate where a frame was
// tracked, otherwise the orientation chained from the caller's frame-to-frame rotations.
class trajectory_writer {
public:
    using rotation_list = std::vector<Eigen::Matrix3d, Eigen::aligned_allocator<Eigen::Matrix3d>>;

    explicit trajectory_writer(data::map_database* map_db) : map_db_(map_db) {}

    // One line per input image, in input order, each with its timestamp: tracked frames give their
    // camera-to-world rotation (relative to the chain before the first of them), and every image
    // without a tracked frame (before tracking, lost, or after it) turns the line before it by its
    // own frame-to-frame rotation.
    // Raises std::runtime_error "cannot create a file at <path>", and std::out_of_range for a
    // tracked frame without a timestamp or a lost flag.
    void dump_frame_trajectory(const std::string& path, const std::string& format,
                               const std::vector<double>& timestamps, const rotation_list& rotations) const;

    // "<time> <qx> <qy> <qz> <qw>" with 15 significant digits.
    static void write_rotation_line(const Eigen::Matrix3d& rot, double timestamp, std::ostream& os,
                                    unsigned int& line_count);

private:
    data::map_database* const map_db_;
};

} // namespace io
} // namespace vslam
