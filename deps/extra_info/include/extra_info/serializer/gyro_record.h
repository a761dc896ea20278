// Gyro sample layouts of the gyro frames, little-endian, laid end to end.
#pragma once

#include <cstdint>
#include <ostream>

namespace extra_info {

struct GyroRecord {
  int64_t timestamp;
  double ax, ay, az;  // accelerometer, g
  double gx, gy, gz;  // gyroscope, radians per second
};
static_assert(sizeof(GyroRecord) == 56, "gyro record layout");

#pragma pack(push, 1)
// Sensor readings with 32768 as zero.
struct RawGyroRecord {
  uint64_t timestamp;
  uint16_t ax, ay, az;
  uint16_t gx, gy, gz;
};
#pragma pack(pop)
static_assert(sizeof(RawGyroRecord) == 20, "raw gyro record layout");

// time_ax_ay_az_gx_gy_gz in the stream's present format.
std::ostream& operator<<(std::ostream& out, const GyroRecord& record);
std::ostream& operator<<(std::ostream& out, const RawGyroRecord& record);

}  // namespace extra_info
