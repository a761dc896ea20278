/*
 * Checks, prints and maps single time scales; AudioTimeRemapper relies on these checks before it
 * builds its table.
 */
#include "editor2/utils/AudioTimeScale.h"

#include <cstdio>

namespace cvn {
namespace {
constexpr double kEpsilon = 1e-5;
}

bool PwTimeScale::IsValid() const { return scale_ > kEpsilon && start_ - end_ <= kEpsilon; }

std::string PwTimeScale::ToString() const {
  char text[128];
  std::snprintf(text, sizeof(text), "%f~%f@%f%s", start_, end_, scale_, mute_ ? ",K" : "");
  return text;
}

double AudioTimeScale::MapTime(double t) const {
  double offset = t - start();
  // Earlier times map to outputStart. With 1000~2000@2 and outputStart 1000, 1250 gives 250 * 2 +
  // 1000 = 1500.
  if (offset < -kEpsilon) offset = 0;
  return offset * scale() + outputStart;
}

}  // namespace cvn
