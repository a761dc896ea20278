/*
 * Thin adapters that hand offset merging and the plane angle search to the lens code; the first
 * forwards its arguments unchanged, the second first copies its records into that code's sample
 * type.
 */
#include "Util/lens_geometry.h"

#include <algorithm>

#include "lens/gravity_direction.h"
#include "lens/lens_offset_transforms.h"

namespace cvn {

int MergeOffsetV1V2V3(const std::string& v1, const std::string& v2, const std::string& v3,
                      std::string& out) {
  return MergeLensOffsetV1V2V3(v1, v2, v3, out);
}

double ResolveImuPlaneAngle(const std::vector<ImuRecord>& records, const std::string& offset,
                            int gyroType, double threshold) {
  // Sized up front, so samples[i] exists for every record; no records means an empty vector is
  // passed on.
  std::vector<ImuSample> samples(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    std::copy(records[i].acc, records[i].acc + 3, samples[i].acc);
    std::copy(records[i].gyro, records[i].gyro + 3, samples[i].gyro);
    std::copy(records[i].extra, records[i].extra + 3, samples[i].extra);
    samples[i].time = records[i].time;
  }
  return MainRotationAngle2D(samples, offset, gyroType, threshold);
}

}  // namespace cvn
