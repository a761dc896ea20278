#pragma once

#include <ostream>

#include <Eigen/Core>

namespace vslam {
namespace io {

// "<time> <qx> <qy> <qz> <qw>" with 15 significant digits, the precision left on the stream;
// counts the line.
void write_trajectory_line(const Eigen::Matrix3d& rot, double timestamp, std::ostream& os,
                           unsigned int& line_count);

} // namespace io
} // namespace vslam
