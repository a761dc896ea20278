// Sensor glitches and damaged records can put NaN or an infinity into a
// gyro sample; one such value integrated poisons every later orientation.
// The batch entries of the stabiliser take their clips through here.
#pragma once

#include <vector>

#include "view_filters/imu_sample.h"

namespace cvn {

// The clip itself when every record is finite; otherwise kept, filled with
// the finite records in order, and a warning under the caller's name that
// counts the records left out.
const std::vector<ImuSample>& FiniteSamples(const std::vector<ImuSample>& clip, std::vector<ImuSample>& kept,
                                            const char* caller);

}  // namespace cvn
