// What the render library uses of the lens geometry code, under the names
// its offset helpers and asset utilities call.
#pragma once

#include <string>
#include <vector>

namespace cvn {

// -1 when the three offsets cannot be merged; otherwise the merged offset (or
// the offset that stands in for it) in out, for the caller to check.
int MergeOffsetV1V2V3(const std::string& v1, const std::string& v2, const std::string& v3,
                      std::string& out);

// One inertial sample: accelerometer, gyroscope, three further values, time.
struct ImuRecord {
  double acc[3] = {0, 0, 0};
  double gyro[3] = {0, 0, 0};
  double extra[3] = {0, 0, 0};
  double time = 0;
};

// The plane angle of the first record in radians; +infinity when none can
// be resolved.
double ResolveImuPlaneAngle(const std::vector<ImuRecord>& records, const std::string& offset,
                            int gyroType, double threshold);

}  // namespace cvn
