// Segmented integration: each marked segment integrated from a reset filter
// into one orientation at the segment's time, stored under its number.
#include <cmath>

#include "stabilizer/finite_samples.h"
#include "stabilizer/gyro_process_impl.h"
#include "stabilizer/rotation_math.h"
#include "view_filters/imu_axes.h"

namespace cvn {
namespace Stabilizer {

// Splits the clip at marker records, those with a time of -0.0001 or less, whose acc[0] holds a
// segment number counted from 1 into segmentTimes. Returns -1 only without an orientation filter.
int GyroProcessImpl::ProcessSegments(const SampleList& clip, const std::vector<double>& segmentTimes,
                                     int32_t level, const Eigen::Vector3d& referenceAxis, bool remapped) {
  SampleList kept;
  const SampleList& samples = FiniteSamples(clip, kept, "cvn::Stabilizer::GyroProcessImpl::ProcessSegments");
  const size_t n = samples.size();
  if (!filter_) return -1;
  SetFixedCacheSize(static_cast<int32_t>(n));
  const auto levelled = [&](const Eigen::Quaterniond& p) {
    return level != 0 ? Eigen::Quaterniond(p * LookAtOrientation(p, referenceAxis)) : p;
  };
  std::vector<size_t> markers;
  for (size_t i = 0; i < n; ++i) {
    if (samples[i].time <= -0.0001) markers.push_back(i);
  }
  // The end index closes the last segment: markers at 0 and 50 in 100 samples give the segments 1
  // to 49 and 51 to 99.
  markers.push_back(n);
  Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
  for (size_t j = 0; j + 1 < markers.size(); ++j) {
    const size_t a = markers[j], e = markers[j + 1];
    const double number = std::round(samples[a].acc[0]);
    // Checked before the cast below, so number - 1 is a valid index; a marker with another number
    // is skipped and stores nothing.
    if (!(number >= 1 && number <= static_cast<double>(segmentTimes.size()))) continue;
    filter_->Reset();
    jitterFilter_->Reset();
    const double b = segmentTimes[static_cast<size_t>(number) - 1];
    double h = -1;
    bool stored = false;
    for (size_t k = a + 1; k < e; ++k) {
      ImuSample s;
      if (!jitterFilter_->Process(samples[k], s)) continue;
      if (!remapped) RemapImuAxes(s, gyroType_);
      filter_->ProcessSample(s);
      const Eigen::Quaterniond d(filter_->Orientation());
      const double t = s.time;
      if (t > b && h <= b) {
        // When the first filtered sample already lies past b, h is still -1 and d is taken whole.
        // Otherwise b is interpolated: h = 1.00, t = 1.04 and b = 1.01 give a quarter of the way
        // from q to d.
        const Eigen::Quaterniond p = h == -1 ? d : SlerpShortest(q, d, (b - h) / (t - h));
        StoreOrientation(levelled(p), number);
        stored = true;
        break;
      }
      q = d;
      h = t;
    }
    if (!stored) {
      q = levelled(q);
      StoreOrientation(q, number);
    }
  }
  return 0;
}

}  // namespace Stabilizer
}  // namespace cvn
