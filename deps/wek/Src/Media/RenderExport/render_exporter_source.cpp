#include "Media/RenderExport/render_exporter_source.h"

#include <iomanip>
#include <sstream>

#include "Foundation/Util/float_util.h"
#include "llog/llog.h"

namespace wek {

const char* const kRenderExporterSourceDomain = "com.kelvorn.exporter2.render_exporter_source";

ExporterTimeScale2::ExporterTimeScale2(double factor, double startTimeMs, double endTimeMs,
                                       double freezeValue, int32_t auxIndex, double auxValue,
                                       bool auxFlag, int32_t kind)
    : factor(factor),
      startTimeMs(startTimeMs),
      endTimeMs(endTimeMs),
      auxValue(auxValue),
      auxIndex(auxIndex),
      freezeValue(freezeValue),
      auxFlag(auxFlag),
      kind(kind) {
  CHECK(greateEqual(startTimeMs, 0.)) << " error ExporterTimeScale2 startTimeMs " << startTimeMs;
  CHECK(greate(endTimeMs, 0.)) << " error ExporterTimeScale2 endTimeMs " << endTimeMs;
  if (kind == 0 && factor > 1.0) this->kind = freezeValue > 0 ? 3 : 1;
}

FErrorPtr ExporterTimeScale2::CheckRange(double startTimeMs, double endTimeMs) {
  if (greateEqual(startTimeMs, 0.) && greate(endTimeMs, 0.)) return kWekNoError;
  std::ostringstream text;
  text << std::fixed << "invalid time scale range " << startTimeMs << " - " << endTimeMs;
  LLOG(ERROR) << text.str();
  return NewFError(kInvalidClipSetting, text.str(), kRenderExporterSourceDomain);
}

}  // namespace wek
