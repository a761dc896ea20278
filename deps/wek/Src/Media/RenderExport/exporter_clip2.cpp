/*
 * Keeps the lengths of the transitions at a clip's two ends and tells which media times fall
 * inside them. The answers are computed from the start, duration and transition lengths on each
 * call, so they are meaningful only once those are set.
 */
#include "Media/RenderExport/exporter_clip2.h"

#include <iomanip>

#include "Foundation/Util/float_util.h"
#include "llog/llog.h"

namespace wek {

ExporterClip2::ExporterClip2(int32_t clipType, std::vector<std::string> urls)
    : clipType_(clipType), urls_(std::move(urls)) {}

void ExporterClip2::SetSrcDurationMs(double ms) {
  totalSrcDurationMs_ = ms;
  CHECK(greate(totalSrcDurationMs_, 0.)) << " error totalSrcDurationMs_ " << ms;
}

// A length that is not above 0 is refused and the stored one stays.
bool ExporterClip2::SetPreCutDurationMediaMs(double ms) {
  if (!greate(ms, 0)) return false;
  preCutDurationMediaMs_ = ms;
  return true;
}

double ExporterClip2::TakePreCut(double preCutDurationMs) {
  if (greate(preCutDurationMs, 0)) preCutDurationMediaMs_ = preCutDurationMs;
  return preCutDurationMediaMs_;
}

// Adding a short length to a large start time can lose digits in a double. This logs lengths that
// do not survive the round trip and changes nothing.
void ExporterClip2::LogDurationMismatches(double startMediaMs) const {
  const double p = preCutDurationMediaMs_;
  const double c = cutDurationMediaMs_;
  if (!equal((p + startMediaMs) - startMediaMs, p)) {
    LLOG(ERROR) << std::fixed << " preCutDurationMediaMs mismatch ("
                << (p + startMediaMs) - startMediaMs << " != " << p << ")";
  }
  const double cutStart = GetCutStartMediaMs();
  if (!equal((cutStart + c) - cutStart, c)) {
    LLOG(ERROR) << std::fixed << " cutDurationMediaMs mismatch (" << (cutStart + c) - cutStart
                << " != " << c << ")";
  }
}

void ExporterClip2::SetCutsceneRepeatTailOver(bool over) {
  LLOG(INFO) << "set repeat tail over to avoid duplicate repeat in freeze/frameinsert/"
                "original_repeat_last clip "
             << clipIndex_;
  cutsceneRepeatTailOver_.store(over);
}

bool ExporterClip2::HasNextCut() const { return greate(cutDurationMediaMs_, 0); }

// There is no upper bound here. Starting at 1000 with duration 5000, no previous cut and a cut of
// 1000, the cut runs from 5500 to 6500, yet 7000 also returns true; IsMediaExceed tests the end.
bool ExporterClip2::IsMediaInCut(double mediaMs) const {
  return greate(cutDurationMediaMs_, 0) && greateEqual(mediaMs, GetCutStartMediaMs());
}

// The end is inclusive, and a time before the clip's start also counts.
bool ExporterClip2::IsMediaInPrevCut(double mediaMs) const {
  return hasPrevCut_ && lessEqual(mediaMs, startMediaMs_ + preCutDurationMediaMs_);
}

bool ExporterClip2::IsMediaExceed(double mediaMs, const std::string& tag) const {
  if (!greate(mediaMs, GetCutEndMediaMs())) return false;
  LLOG(ERROR) << std::fixed << tag << " clip index " << clipIndex_
              << " workaroud although IsMediaExceed media " << mediaMs << " > " << GetCutEndMediaMs()
              << " for first media not 0 but " << firstFrameMediaTime_;
  return true;
}

}  // namespace wek
