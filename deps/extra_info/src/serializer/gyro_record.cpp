/*
 * Prints either kind of gyro record as its time stamp and six values joined by underscores, with
 * no newline and with the stream's own precision.
 */
#include "extra_info/serializer/gyro_record.h"

namespace extra_info {

std::ostream& operator<<(std::ostream& out, const GyroRecord& r) {
  return out << r.timestamp << "_" << r.ax << "_" << r.ay << "_" << r.az << "_" << r.gx << "_"
             << r.gy << "_" << r.gz;
}

std::ostream& operator<<(std::ostream& out, const RawGyroRecord& r) {
  return out << r.timestamp << "_" << r.ax << "_" << r.ay << "_" << r.az << "_" << r.gx << "_"
             << r.gy << "_" << r.gz;
}

}  // namespace extra_info
