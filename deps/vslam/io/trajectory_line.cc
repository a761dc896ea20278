/*
 * Turns a rotation matrix into a quaternion and prints it with w last; std::endl flushes the
 * stream after each line.
 */
#include "vslam/io/trajectory_line.h"

#include <Eigen/Geometry>

namespace vslam {
namespace io {

void write_trajectory_line(const Eigen::Matrix3d& rot, double timestamp, std::ostream& os,
                           unsigned int& line_count) {
    ++line_count;
    const Eigen::Quaterniond q(rot);
    os.precision(15);
    os << timestamp << " " << q.x() << " " << q.y() << " " << q.z() << " " << q.w() << std::endl;
}

} // namespace io
} // namespace vslam
