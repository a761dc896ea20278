/*
 * Maps video time to the gyro clock and back. ToGyroTimeMs settles which video time counts, first
 * through the time map and then through the freeze, and passes it with the segment's offset to
 * ConvertToGyroTimeMs, which picks the time-lapse, exposure or plain offset route. On the way
 * forward the delay is added and half the exposure taken off; the exposure comes in seconds, the
 * other times in ms.
 */
#include "Stabilization/gyro_time_converter.h"

#include "llog/llog.h"

namespace olmrender {
namespace {

const std::shared_ptr<ExposureRawData>& Pick(const std::vector<std::shared_ptr<ExposureRawData>>& list,
                                             int index) {
  // An index outside the list falls back to entry 0, so index 1 still works with a single exposure
  // track. The list must not be empty, as front() has no element then.
  return index >= 0 && static_cast<size_t>(index) < list.size() ? list[index] : list.front();
}

}  // namespace

double GyroTimeConverter::ToGyroTimeMs(cvn::MediaSampleTime& timestamp, int index) const {
  double v = timestamp.timeMs;
  if (timeMapData_) v = timeMapData_->MapTime(v);
  const int32_t s = timestamp.index;
  if (s < 0 || static_cast<size_t>(s) >= gyroTimeOffsetsMs_.size()) {
    LLOG(WARNING) << "olmrender::GyroTimeConverter::ToGyroTimeMs: GyroTimeConverter can not get gyro time "
                     "offset, segment: "
                  << s;
    return 0.0;
  }
  const double offset = gyroTimeOffsetsMs_[s];
  if (ptsFreeze_) v = freezedTimestampMs_;
  // Written back so that the caller sees the mapped or frozen time; a caller that must keep its
  // own value passes a copy, as RebuildTimeList does.
  timestamp.timeMs = v;
  return ConvertToGyroTimeMs(timestamp, offset, delayTimeMs_, timestampCalculateMethod_, index, exposureData_,
                             timelapseData_);
}

double GyroTimeConverter::ConvertToGyroTimeMs(const cvn::MediaSampleTime& p, double o, double delay, int method,
                                              int index,
                                              const std::vector<std::shared_ptr<ExposureRawData>>& exposure,
                                              const std::shared_ptr<TimelapseRawData>& timelapse) {
  const double v = p.timeMs;
  double capture;
  if (timelapse) {
    capture = timelapse->SystemTimestampFromVideoPts(timelapse->SystemTimestampToVideoPts(o) + v);
  } else if (method == 1 && !exposure.empty()) {
    capture = Pick(exposure, index)->SystemTimestampMsFromVideoPts(p);
  } else {
    if (method == 1) {
      LLOG(WARNING) << "olmrender::GyroTimeConverter::ConvertToGyroTimeMs: use exposure data map gyro "
                       "timestamp, but empty, stabilizer maybe bad effect";
    }
    capture = o + v;
  }
  if (exposure.empty()) return capture + delay;
  // On the plain route, offset 100, video time 40, delay -5 and an exposure of 0.01 s give capture
  // 140 and the result 140 - 5 - 5 = 130.
  return capture + delay - Pick(exposure, index)->GetExposureTimeAt(capture + delay) * 0.5 * 1000.0;
}

double GyroTimeConverter::ToVideoTimeMs(double g, int index) const {
  double c = delayTimeMs_;
  if (!exposureData_.empty()) c -= Pick(exposureData_, index)->GetExposureTimeAt(g + delayTimeMs_) * 0.5 * 1000.0;
  // Counts from the first segment's offset. With the same numbers as in the forward direction, 130
  // - 100 + 10 gives 40 again.
  const double o0 = gyroTimeOffsetsMs_.empty() ? 0.0 : gyroTimeOffsetsMs_.front();
  return g - o0 - c;
}

}  // namespace olmrender
