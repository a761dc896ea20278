/*
 * Places a stretch of a video file on the output timeline through speed segments, whose factor
 * multiplies source time into media time, so 2000 ms at factor 2 lasts 4000 ms. Construction
 * checks the settings and turns the given segments into a list that fills the range. Build then
 * times the clip and widens the first and last segment in place by half of the neighbouring cuts.
 * The mapping and repeat methods read those widened segments and the fields Build sets, so they
 * need Build first, and a second Build with a cut would widen the segments again.
 */
#include "Media/RenderExport/exporter_file_clip2.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "Foundation/Util/float_util.h"
#include "Media/RenderExport/prores_frame_rate.h"
#include "llog/llog.h"

namespace wek {

ExporterFileClip2::ExporterFileClip2(std::vector<std::string> urls, double startTimeMs,
                                     double endTimeMs, double totalSrcDurationMs, double framerate,
                                     const std::vector<ExporterTimeScale2>& timeScales,
                                     double realFrameRate, uint64_t mediaDataLength)
    : ExporterClip2(1, std::move(urls)) {
  SetSrcDurationMs(totalSrcDurationMs);
  SetFramerate(framerate);
  // An unknown real rate falls back to the nominal one, because Build divides by the real rate to
  // get the source frame interval.
  if (lessEqual(realFrameRate, 0)) {
    LLOG(ERROR) << std::fixed << " error realFps " << realFrameRate << " workaround to fps "
                << framerate << " url " << GetUrl();
    SetRealFrameRate(framerate);
  } else {
    SetRealFrameRate(realFrameRate);
    // A nominal rate below the real one, such as 30 against 60, sets the flag that asks for added
    // frames.
    if (less(framerate, realFrameRate)) {
      LLOG(ERROR) << std::fixed << " force add frame for avg fps " << framerate << " real fps "
                  << realFrameRate;
      forceAddFrameForAvgFps_ = true;
    }
  }
  startTimeMs_ = startTimeMs;
  endTimeMs_ = endTimeMs;
  // The range and the source duration must be set before this call, which reads all three and may
  // lower endTimeMs_. The checks below therefore see the capped end.
  timeScales_ = RebuildAllTimescales(timeScales);
  CHECK(greateEqual(startTimeMs_, 0.)) << " error exporter file clip start " << startTimeMs_;
  CHECK(greateEqual(endTimeMs_, 0.)) << " error exporter file clip end " << endTimeMs_;
  CHECK(!timeScales_.empty());
  mediaDataLength_ = mediaDataLength;
}

ExporterFileClip2::ExporterFileClip2(const std::string& url, double startTimeMs, double endTimeMs,
                                     double totalSrcDurationMs, double framerate,
                                     const std::vector<ExporterTimeScale2>& timeScales,
                                     double realFrameRate, uint64_t mediaDataLength)
    : ExporterFileClip2(std::vector<std::string>{url}, startTimeMs, endTimeMs, totalSrcDurationMs,
                        framerate, timeScales, realFrameRate, mediaDataLength) {}

// Tests the values that would trip the constructor's checks and hands them back as an error
// record. On failure out keeps what it held; only the first problem found is reported.
FErrorPtr ExporterFileClip2::Create(std::vector<std::string> urls, double startTimeMs,
                                    double endTimeMs, double totalSrcDurationMs, double framerate,
                                    const std::vector<ExporterTimeScale2>& timeScales,
                                    double realFrameRate, uint64_t mediaDataLength,
                                    std::shared_ptr<ExporterFileClip2>& out) {
  // A rate becomes a 32-bit rational of its whole part times 1000.
  const auto rateFits = [](double fps) { return greate(fps, 0.) && fps <= INT32_MAX / 1000.0; };
  std::ostringstream problem;
  problem << std::fixed;
  if (!greate(totalSrcDurationMs, 0.) || !std::isfinite(totalSrcDurationMs)) {
    problem << "clip source duration " << totalSrcDurationMs;
  } else if (!rateFits(framerate)) {
    problem << "clip frame rate " << framerate;
  } else if (!std::isfinite(realFrameRate) || (greate(realFrameRate, 0.) && !rateFits(realFrameRate))) {
    // Not above 0 stands for an unknown real rate, which the nominal one replaces.
    problem << "clip real frame rate " << realFrameRate;
  } else if (!greateEqual(startTimeMs, 0.) || !greate(endTimeMs, 0.) || !std::isfinite(endTimeMs)) {
    // The range becomes a segment when none is given, which needs an end above 0.
    problem << "clip range " << startTimeMs << " - " << endTimeMs;
  }
  if (!problem.str().empty()) {
    LLOG(ERROR) << " invalid " << problem.str();
    return NewFError(kInvalidClipSetting, "invalid " + problem.str(), kRenderExporterSourceDomain);
  }
  out = std::make_shared<ExporterFileClip2>(std::move(urls), startTimeMs, endTimeMs,
                                            totalSrcDurationMs, framerate, timeScales,
                                            realFrameRate, mediaDataLength);
  return kWekNoError;
}

void ExporterFileClip2::SetFramerate(double framerate) {
  CHECK(greate(framerate, 0.)) << " error frameRate " << framerate;
  framerate_ = framerate;
  AVRational rational{0, 1};
  // Only the numerator enters the time base, so a rate chosen as 30000/1001 would give ticks of
  // 1/30000 s.
  AChoosProresFrameRate(framerate, rational);
  timeBase_ = {1, rational.num};
}

void ExporterFileClip2::SetRealFrameRate(double realFrameRate) {
  CHECK(greate(realFrameRate, 0.)) << " error realFrameRate " << realFrameRate;
  realFramerate_ = realFrameRate;
}

// Sorts the segments by start and fills each hole with a factor 1.0 segment, so that summing over
// the list counts the unscaled parts too. For a range of 0 to 10000 and one segment 2000 to 4000
// at factor 2, the result is 0 to 2000 at 1, 2000 to 4000 at 2 and 4000 to 10000 at 1.
std::vector<ExporterTimeScale2> ExporterFileClip2::RebuildAllTimescales(
    std::vector<ExporterTimeScale2> segments) {
  // The end is capped before anything is built from it, since both the default segment and the
  // closing filler run up to endTimeMs_.
  if (greate(endTimeMs_, totalSrcDurationMs_)) {
    LLOG(ERROR) << std::fixed << " end time exceed force from " << endTimeMs_ << " to "
                << totalSrcDurationMs_;
    endTimeMs_ = totalSrcDurationMs_;
  }
  if (segments.empty()) return {ExporterTimeScale2(1.0, startTimeMs_, endTimeMs_)};
  std::stable_sort(segments.begin(), segments.end(),
                   [](const ExporterTimeScale2& a, const ExporterTimeScale2& b) {
                     return less(a.startTimeMs, b.startTimeMs);
                   });
  std::vector<ExporterTimeScale2> result;
  // Holes no wider than kFloatTolerance are left alone, which keeps rounding noise from producing
  // tiny segments.
  if (segments.front().startTimeMs - startTimeMs_ > kFloatTolerance) {
    result.emplace_back(1.0, startTimeMs_, segments.front().startTimeMs);
  }
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0 && segments[i].startTimeMs - segments[i - 1].endTimeMs > kFloatTolerance) {
      result.emplace_back(1.0, segments[i - 1].endTimeMs, segments[i].startTimeMs);
    }
    result.push_back(segments[i]);
  }
  if (endTimeMs_ - segments.back().endTimeMs > kFloatTolerance) {
    result.emplace_back(1.0, segments.back().endTimeMs, endTimeMs_);
  }
  // Only the last segment is trimmed: one that runs to 10500 in a range ending at 10000 is cut
  // back to 10000.
  if (greate(result.back().endTimeMs, endTimeMs_)) {
    LLOG(ERROR) << std::fixed << " fix bad time scale end from " << result.back().endTimeMs
                << " to " << endTimeMs_;
    result.back().endTimeMs = endTimeMs_;
  }
  return result;
}

FErrorPtr ExporterFileClip2::Build(int32_t clipIndex, double startMediaMs, double preCutDurationMs) {
  clipIndex_ = clipIndex;
  // The length is summed before the cuts widen the segments, so d covers the clip's own range
  // only. Segments of 0 to 2000 at factor 1 and 2000 to 4000 at factor 2 give 2000 + 4000 = 6000
  // ms.
  double d = 0.0;
  for (const ExporterTimeScale2& s : timeScales_) {
    if (lessEqual(s.startTimeMs, endTimeMs_) && greate(s.endTimeMs, startTimeMs_)) {
      d += (std::min(s.endTimeMs, endTimeMs_) - std::max(s.startTimeMs, startTimeMs_)) * s.factor;
    }
  }
  // Each of these rates must be above 0 before the timing below, which divides by two of them. A
  // failure returns before any segment is moved.
  if (!greate(framerate_, 0.) || !greate(realFramerate_, 0.) || !greate(outputFps_, 0.)) {
    if (!greate(framerate_, 0.)) LLOG(ERROR) << " error framerate_ ";
    if (!greate(realFramerate_, 0.)) LLOG(ERROR) << " error real framerate ";
    if (!greate(outputFps_, 0.)) LLOG(ERROR) << " error outputFps_ ";
    std::ostringstream text;
    text << std::fixed << "clip " << clipIndex << " cannot be timed: framerate " << framerate_
         << " real framerate " << realFramerate_ << " output fps " << outputFps_;
    LLOG(ERROR) << text.str();
    return NewFError(kInvalidClipSetting, text.str(), kRenderExporterSourceDomain);
  }
  inputFrameIntervalMs_ = 1000.0 / realFramerate_;
  outputFrameIntervalMs_ = 1000.0 / outputFps_;
  const double p = preCutDurationMs;
  const double c = cutDurationMediaMs_;
  ExporterTimeScale2& first = timeScales_.front();
  if (greate(p, 0)) {
    // Half of the cut is media time, and dividing by the factor turns it into source time. A cut
    // of 1000 ms at factor 2 moves the start back by 250 ms, so a start of 100 becomes -150, where
    // the file has no frames.
    first.startTimeMs -= (p * 0.5) / first.factor;
    if (less(first.startTimeMs, 0)) {
      const double fs = first.factor / exporterFpsScale_;
      LLOG(INFO) << std::fixed << " clip start " << first.startTimeMs
                 << " < 0.0 , need copy start frame for prev clip cutscene clip index " << clipIndex
                 << " frameScale " << fs << " factor " << first.factor;
      // A frame scale below 1 drops source frames, so the repeat span grows to match: scale 0.5
      // with a 40 ms source interval gives (2 - 1) * 40 + 2 = 42 ms. At 1 or above it is 0.
      prevCutRepeatHeadSrc_.store(less(fs, 1) ? (1 / fs - 1) * inputFrameIntervalMs_ + 2.0 : 0);
      prevCutRepeatHeadFirstSrc_ = first.startTimeMs;
    }
    hasPrevCut_ = true;
  }
  // With a single segment, first and last are the same element, which then grows at both ends.
  ExporterTimeScale2& last = timeScales_.back();
  if (greate(c, 0)) {
    last.endTimeMs += (c * 0.5) / last.factor;
    // For one file the limit lies a source frame and 1.5 ms before the end of the source: 10000 ms
    // at 25 fps gives 9958.5. An end past the limit means the tail frame has to be repeated to
    // fill the cut.
    tailSrcMs_ = urls_.size() == 1 ? totalSrcDurationMs_ - inputFrameIntervalMs_ - 1.5
                                   : totalSrcDurationMs_;
    if (greate(last.endTimeMs, tailSrcMs_)) {
      LLOG(INFO) << std::fixed << "file clip end " << last.endTimeMs << " > " << tailSrcMs_
                 << " need copy end frame for current clip cutscene " << clipIndex;
      cutRepeatTail_.store(true);
    }
  }
  extendedStartSrcMs_ = first.startTimeMs;
  endSrcMs_ = last.endTimeMs;
  // Media length of the head that lies before source time 0: a start of -150 at factor 2 gives 300
  // ms.
  extendedStartMediaMs_ =
      less(extendedStartSrcMs_, 0) ? std::fabs(first.factor * extendedStartSrcMs_) : 0.0;
  durationMs_ = d;
  TakePreCut(p);
  startMediaMs_ = startMediaMs;
  LogDurationMismatches(startMediaMs);
  return kWekNoError;
}

// Walks the segments, adding the full media length of those that end before x and the scaled part
// of the one that holds it. With the clip at 5000 and segments 0 to 2000 at factor 1 and 2000 to
// 4000 at factor 2, x = 3000 gives 5000 + 2000 + 1000 * 2 = 9000. Times outside the clip are
// clamped and still return true.
bool ExporterFileClip2::MapSrcTimeToMediaTime(double x, double& mediaTimeMs) const {
  const double start = startMediaMs_;
  const double end = GetCutEndMediaMs();
  if (less(x, extendedStartSrcMs_)) {
    LLOG(ERROR) << std::fixed << "FileClip[" << clipIndex_
                << "]: map src time to media time, src time: " << x
                << ", extended clip start time in src: " << extendedStartSrcMs_
                << ", clamp to use clip start src time to map, mapped to: " << start;
    mediaTimeMs = start;
    return true;
  }
  if (greate(x, endSrcMs_)) {
    LLOG(ERROR) << std::fixed << "FileClip[" << clipIndex_
                << "]: map src time to media time src time:" << x
                << ", clip end time in src: " << endSrcMs_
                << ", clamp to clip end src time to map, mapped to: " << end;
  }
  double m = start;
  for (const ExporterTimeScale2& s : timeScales_) {
    if (greateEqual(s.endTimeMs, x)) {
      m += (x - s.startTimeMs) * s.factor;
      break;
    }
    m += (s.endTimeMs - s.startTimeMs) * s.factor;
  }
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow.
  mediaTimeMs = std::clamp(m, start, std::max(start, end));
  return true;
}

void ExporterFileClip2::SetFirstFrameMediaTime(double x) {
  if (rebuildInterval_ <= 0) return;
  const double r = rebuildFps_ / outputFps_;
  const double s = timeScales_.front().startTimeMs;
  const double f = timeScales_.front().factor;
  // The rebuild ratio stretches only time that has source frames. With a start of -100, factor 1
  // and ratio 2, x = 40 gives 40 * 2 + 100 = 180, leaving the 100 ms head unstretched; with a
  // start of 0 it gives 80.
  firstFrameMediaTime_ = less(s, 0) ? (x * r - s) * f : (x - s) * f * r;
  LLOG(INFO) << std::fixed << " first frame src " << x << " rebuild ratio " << r << " start " << s
             << " factor " << f << " first frame media time " << firstFrameMediaTime_;
}

bool ExporterFileClip2::RepeatTailSrcTimeToSrcProgressTime(double x, int32_t repeat,
                                                           double& progressMs) const {
  // Repeats are counted in output frames, so dividing by the last factor gives source time: 3
  // repeats of 40 ms at factor 2 advance 60 ms. Outside the clip the method returns false but
  // still writes a clamped progress.
  const double step = repeat * outputFrameIntervalMs_ / timeScales_.back().factor;
  if (less(x, extendedStartSrcMs_)) {
    LLOG(ERROR) << std::fixed
                << "FileClip: RepeatTailSrcTimeToSrcProgressTime src time to media time, src time: "
                << x << ", extended clip start time in src: " << extendedStartSrcMs_
                << ", clamp to use clip start src time to map, mapped to: " << startMediaMs_;
    progressMs = step + extendedStartSrcMs_;
    return false;
  }
  if (!greate(x, endSrcMs_)) {
    progressMs = step + x;
    return true;
  }
  LLOG(ERROR) << std::fixed << "FileClip: RepeatTailSrcTimeToSrcProgressTime src time to media time "
              << x << ", clip end time in src: " << endSrcMs_
              << ", clamp to clip end src time to map, mapped to: " << GetCutEndMediaMs();
  progressMs = endSrcMs_;
  return false;
}

bool ExporterFileClip2::RepeatHeadIndexToSrcProgressTime(int32_t repeat, double& progressMs) const {
  // Counts on from the negative start that Build stored: from -150, 2 repeats of 40 ms at factor 2
  // give -110.
  progressMs = repeat * outputFrameIntervalMs_ / timeScales_.front().factor + prevCutRepeatHeadFirstSrc_;
  return true;
}

// Looks at the last segment alone. The factor over the fps scale must exceed 1, with a small
// margin for rounding, meaning the segment needs more frames than the source gives. The scale type
// then picks freeze or frame insertion, so this and HasFrameInsert are never both true.
bool ExporterFileClip2::HasFreeze() const {
  const ExporterTimeScale2& last = timeScales_.back();
  return greate(last.factor / exporterFpsScale_, 1.0001) && (last.scaleType == 3 || last.scaleType == 4);
}

bool ExporterFileClip2::HasFrameInsert() const {
  const ExporterTimeScale2& last = timeScales_.back();
  return greate(last.factor / exporterFpsScale_, 1.0001) && last.scaleType >= 0 && last.scaleType <= 2;
}

}  // namespace wek
