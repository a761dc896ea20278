// One speed segment of an export clip: the source interval [start, end)
// plays with its duration multiplied by `factor`.
#pragma once

#include <cstdint>

#include "Media/RenderExport/ferror.h"

namespace wek {

// The code of a clip or segment whose bounds, read from a file, cannot be
// exported (the export driver's "setting invalid").
constexpr int kInvalidClipSetting = 2;
extern const char* const kRenderExporterSourceDomain;

struct ExporterTimeScale2 {
  // Needs start >= 0 and end > 0 (within 1e-6); a factor above 1 with kind 0
  // becomes a freeze (kind 3) when freezeValue > 0, else an insertion (1).
  ExporterTimeScale2(double factor, double startTimeMs, double endTimeMs, double freezeValue = 0,
                     int32_t auxIndex = -1, double auxValue = 0, bool auxFlag = false,
                     int32_t kind = 0);

  // The bounds check of the constructor as a result, for bounds that come
  // from file data.
  static FErrorPtr CheckRange(double startTimeMs, double endTimeMs);

  double factor;
  double startTimeMs;
  double endTimeMs;
  double auxValue;
  int32_t auxIndex;
  double freezeValue;
  bool auxFlag;
  int32_t kind;
};

}  // namespace wek
