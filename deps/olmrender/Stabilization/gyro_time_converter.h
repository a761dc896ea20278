// Video time of a frame → the gyro-clock time (ms) at which it was captured:
// segment offset and gyro delay, or the time map, the time-lapse or the
// per-frame exposure data, less half the frame's exposure.
#pragma once

#include <memory>
#include <vector>

#include "Stabilization/exposure_raw_data.h"
#include "editor2/MediaSampleTime.h"

namespace olmrender {

class GyroTimeConverter {
 public:
  // 0, with a warning, for a segment that has no gyro time offset.
  double ToGyroTimeMs(cvn::MediaSampleTime& timestamp, int index) const;
  static double ConvertToGyroTimeMs(const cvn::MediaSampleTime& timestamp, double offsetMs, double delayMs,
                                    int method, int index,
                                    const std::vector<std::shared_ptr<ExposureRawData>>& exposure,
                                    const std::shared_ptr<TimelapseRawData>& timelapse);
  double ToVideoTimeMs(double gyroTimeMs, int index) const;

  std::vector<double> gyroTimeOffsetsMs_;
  double delayTimeMs_ = 0;
  std::vector<std::shared_ptr<ExposureRawData>> exposureData_;
  std::shared_ptr<TimelapseRawData> timelapseData_;
  std::shared_ptr<TimeMapRawData> timeMapData_;
  int timestampCalculateMethod_ = 0;
  bool ptsFreeze_ = false;
  double freezedTimestampMs_ = -1.0;
};

}  // namespace olmrender
