/*
 * Works out how many source frames make one output frame, then uses that scale to classify speed
 * segments and to predict which source timestamps an export keeps. ApplyFrameRateRules stores the
 * scale in a clip, CheckClipFrameInsert answers from bare rates, and Calculate loads the asset and
 * walks its timestamps. All three treat sources near 15 fps first, then the 25 and 24 fps families
 * for 30 fps output, then the plain ratio, so a change to that order belongs in all three.
 */
#include "Media/RenderExport/export_frame_rate_rules.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "Foundation/Util/float_util.h"
#include "Foundation/Util/frame_scale_manager.h"
#include "editor2/MediaAsset.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/error.h>
}

namespace wek {

namespace {
// Both bounds are exclusive, so a rate of exactly 24.5 falls in neither repeat family.
bool Within(double r, double lo, double hi) { return lo < r && r < hi; }
bool IsFifteen(double r) { return greate(r, 14) && less(r, 16); }
bool IsThirty(double fps) { return equal(fps, 30) || equal(fps, 29.97); }
// The margin above 1 keeps a segment whose stretch just uses up the surplus source frames from
// counting as short of frames.
constexpr double kSegmentScaleThreshold = 1.0001;
}  // namespace

// Multiples of 25 fps share one rebuild rate. Repeating one frame per interval reaches 30 fps in
// both families: 25 + 25 / 5 and 24 + 24 / 4. The outputs are written only when the result is
// true.
bool RepeatFamily(double r, double& rebuildFps, int& interval) {
  if (Within(r, 24.5, 26) || Within(r, 49, 51) || Within(r, 99, 101) || Within(r, 199, 201)) {
    rebuildFps = 25;
    interval = 5;
    return true;
  }
  if (Within(r, 23, 24.5)) {
    rebuildFps = 24;
    interval = 4;
    return true;
  }
  return false;
}

// Dividing by the scale shows whether the slowdown outruns the source frames at hand. At 60 fps to
// 30 the scale is 2, so factor 2 gives 1 and needs nothing, while factor 4 gives 2 and freezes for
// scale types 3 and 4.
bool IsFreezeTimescale(const ExporterTimeScale2& segment, double fpsScale) {
  return greate(segment.factor / fpsScale, kSegmentScaleThreshold) &&
         (segment.scaleType == 3 || segment.scaleType == 4);
}

// Types 0 to 2 are disjoint from the freeze types, so one segment is never both; a type outside 0
// to 4 is neither.
bool IsFrameInsertTimescale(const ExporterTimeScale2& segment, double fpsScale) {
  return greate(segment.factor / fpsScale, kSegmentScaleThreshold) && segment.scaleType >= 0 &&
         segment.scaleType <= 2;
}

// Exact comparison works here because these powers of two have exact double values. An unlisted
// factor is only logged and stays in use.
void checkDiscardFrameTimescale(double factor) {
  if (factor != 0.125 && factor != 0.25 && factor != 0.5) {
    LLOG(ERROR) << std::fixed << " special discard frame timescale " << factor;
  }
}

void checkFrameInsertTimescale(double factor) {
  for (double known : {2.0, 4.0, 8.0, 16.0, 32.0, 64.0}) {
    if (factor == known) return;
  }
  LLOG(ERROR) << std::fixed << " special insert frame timescale " << factor;
}

// Starts from the plain ratio a / b and snaps known NTSC pairs to whole numbers: 59.94 / 30 is
// 1.998 and becomes 2.0, so a segment factor divided by the scale is not slightly off.
void RenderExporterSource::SyncGetExporterFpsScale(double a, double b, double& out) {
  double scale = a / b;
  struct Fix {
    const char* letter;
    double input;
    double scale;
  };
  // The first matching entry wins; without a match the plain ratio stands.
  auto apply = [&](const std::vector<Fix>& fixes) {
    for (const Fix& fix : fixes) {
      if (fpsEqual(a, fix.input)) {
        LLOG(INFO) << std::fixed << fix.letter << " fix inputFps " << a << " rebuildFps " << b
                   << " exporterFpsScale from " << a / b << " to " << std::setprecision(1)
                   << fix.scale;
        scale = fix.scale;
        return;
      }
    }
  };
  if (fpsEqual(b, 30)) {
    apply({{"a", 239.76, 8.0}, {"b", 179.82, 6.0}, {"c", 119.88, 4.0}, {"e", 59.94, 2.0}});
  } else if (fpsEqual(b, 25)) {
    apply({{"f", 99.9, 4.0}, {"g", 49.95, 2.0}});
  } else if (fpsEqual(b, 29.97)) {
    LLOG(ERROR) << std::fixed << " special inputFps " << a << " rebuildFps " << b
                << " exporterFpsScale " << scale;
  }
  // A source slower than the rebuild rate is raised to one frame per output frame: 20 / 30 = 0.667
  // becomes 1.0. The 0.5 for 15 fps material would be lost here too, so callers set it themselves.
  if (less(scale, 1)) {
    LLOG(ERROR) << std::fixed << "force to 1.0 for less exporterFpsScale " << scale << " inputFps "
                << a << " rebuildFps " << b;
    scale = 1.0;
  }
  out = scale;
}

void RenderExporterSource::CheckClipFrameInsert(double a, double b,
                                                const std::vector<ExporterTimeScale2>& timeScales,
                                                bool& freeze, bool& frameInsert) {
  freeze = false;
  frameInsert = false;
  double scale = 0.5;
  // With the scale held at 0.5, even a segment of factor 1 gives 1 / 0.5 = 2 and counts as
  // freezing or inserting, depending on its type.
  if (IsFifteen(a)) {
    LLOG(INFO) << std::fixed << " special rawVideoFps " << a << " force fps scale to be 1/2";
    if (!IsThirty(b)) {
      LLOG(ERROR) << std::fixed << " error rawVideoFps " << a << " and exportFps not 30 but " << b
                  << " fpsScale " << 0.5;
    }
    // The segment loop below would find nothing in an empty list, yet doubling the rate still
    // needs inserted frames.
    if (timeScales.empty()) {
      LLOG(INFO) << " timeScales null, but still set render frame insert true for 15fps";
      frameInsert = true;
      return;
    }
  } else {
    double rebuild = b;
    int interval = 0;
    // The family rate replaces the output rate before dividing, so 50 fps to 30 uses 50 / 25 = 2
    // and not 1.667.
    if (IsThirty(b)) {
      double family = 0;
      if (RepeatFamily(a, family, interval)) rebuild = family;
    }
    SyncGetExporterFpsScale(a, rebuild, scale);
  }
  for (const ExporterTimeScale2& segment : timeScales) {
    freeze = freeze || IsFreezeTimescale(segment, scale);
    frameInsert = frameInsert || IsFrameInsertTimescale(segment, scale);
  }
}

// Flags are only ever raised and the report is only appended to, so one pair of objects can gather
// the results of several clips.
void ApplyFrameRateRules(ExporterFileClip2& clip, double x, FrameRateFlags& flags,
                         std::string& report) {
  std::ostringstream lines;
  lines << std::fixed;
  const double r = clip.realFramerate_;
  lines << "\nfps " << clip.framerate_ << "\nrealFps " << r;
  // -1 means no scale is forced; only the 15 fps branch sets a positive one.
  double forced = -1;
  double rebuild = x;
  double family = 0;
  int interval = 0;
  if (IsFifteen(r)) {
    if (IsThirty(x)) {
      forced = 0.5;
    } else {
      LLOG(ERROR) << std::fixed << " error input fps " << r << " outputFps " << x;
      forced = r / x;
    }
    LLOG(INFO) << std::fixed << " low " << r << " to high " << x << " forceExporterFpsScale "
               << forced;
  } else if (IsThirty(x) && RepeatFamily(r, family, interval)) {
    if (!equal(x, 30)) {
      LLOG(ERROR) << std::fixed << " repeat fps is " << family << " and  output not 30 but " << x;
    }
    clip.rebuildInterval_ = interval;
    clip.rebuildFps_ = family;
    lines << "\nrbInter " << interval << "\nrbFps " << family;
    flags.hasRepeatInterval = true;
    rebuild = family;
  }
  double scale = 0;
  RenderExporterSource::SyncGetExporterFpsScale(r, rebuild, scale);
  // Applied after the call above because that call would have clamped 15 / 30 to 1.0.
  if (greate(forced, 0)) scale = forced;
  clip.exporterFpsScale_ = scale;
  lines << "\nfpssca " << scale;
  const std::vector<ExporterTimeScale2> segments = clip.GetTimeScales();
  for (size_t j = 0; j < segments.size(); ++j) {
    const ExporterTimeScale2& s = segments[j];
    // Factors from about 0.9 up to 1 are treated as normal speed and pass without a check.
    if (greate(s.factor, 1)) {
      checkFrameInsertTimescale(s.factor);
    } else if (less(s.factor, 0.9)) {
      checkDiscardFrameTimescale(s.factor);
    }
    // Classification needs the final scale, so this loop must stay below the forced override.
    flags.hasFreeze = flags.hasFreeze || IsFreezeTimescale(s, scale);
    flags.hasFrameInsert = flags.hasFrameInsert || IsFrameInsertTimescale(s, scale);
    lines << "\nts[" << j << "] " << "\n{\nt:" << s.startTimeMs << "-" << s.endTimeMs << " "
          << "\nfa:" << s.factor << " " << "\nrp:" << s.repeat << " " << "\nkO:" << s.keepOriginal
          << "\ncDM:" << s.cutDurationMedia << "\nmtbl " << s.motionBlurCount << "\nscal " << s.scaleType << "\n}";
  }
  report += lines.str();
}

// Lists the source timestamps that survive frame dropping at the output rate f. The list is
// cleared first and filled only after every check has passed, so it is empty whenever an error is
// returned.
FErrorPtr RenderExporterSource::Calculate(const std::string& url, double startTimeMs,
                                          double endTimeMs, double totalSrcDurationMs,
                                          double framerate, double realFrameRate, double f,
                                          const std::vector<ExporterTimeScale2>& timeScales,
                                          cvn::PtsList& frameTimeEntityList,
                                          bool keepMotionBlurTime) {
  LLOG(INFO) << std::fixed << " calculate url " << url << " start " << startTimeMs << " end "
             << endTimeMs << " total " << totalSrcDurationMs << " fps " << framerate << " real fps "
             << realFrameRate << " output fps " << f;
  frameTimeEntityList.clear();
  auto asset = std::make_shared<cvn::MediaAsset>(url, 0);
  asset->set_enable_fast_parse(true);
  if (cvn::ErrorPtr error = asset->Load()) {
    LLOG(ERROR) << "asset load failed, " << error->code << ", url:" << url;
    return ToFError(error);
  }
  if (asset->GetTracksByMediaType(AVMEDIA_TYPE_VIDEO).empty()) {
    LLOG(ERROR) << "cal asset missing video track";
    return NewFError(AVERROR_INVALIDDATA, "cal asset missing video track",
                     kRenderExporterSourceDomain);
  }
  const std::shared_ptr<cvn::PtsList> pts = asset->GetFullVideoPtsList();
  if (pts == nullptr) {
    LLOG(ERROR) << "cal fullVideoPtsList null";
    return NewFError(5, "cal fullVideoPtsList null", kRenderExporterSourceDomain);
  }
  std::shared_ptr<ExporterFileClip2> clip;
  // The clip is built only for its segments and real frame rate, which are read back from it below
  // in place of the arguments.
  if (FErrorPtr error = ExporterFileClip2::Create({url}, startTimeMs, endTimeMs, totalSrcDurationMs,
                                                  framerate, timeScales, realFrameRate, 0, clip)) {
    return error;
  }
  const std::vector<ExporterTimeScale2> segments = clip->GetTimeScales();
  const double v = clip->realFramerate_;
  double w = 0;
  if (IsFifteen(v)) {
    if (IsThirty(f)) {
      w = 0.5;
    } else {
      LLOG(ERROR) << std::fixed << " error input fps " << v << " outputFps " << f;
      w = v / f;
    }
    LLOG(INFO) << std::fixed << " cal low " << v << " to high " << f << " forceExporterFpsScale " << w;
  } else {
    double family = 0;
    int interval = 0;
    // From here f is the rebuild rate, no longer the output rate the caller passed.
    if (IsThirty(f) && RepeatFamily(v, family, interval)) f = family;
    w = v / f;
    if (less(w, 1)) {
      LLOG(ERROR) << std::fixed << " cal force to 1.0 for less exporterFpsScale " << w
                  << " readFps2 " << v << " rebuildFps " << f;
      w = 1.0;
    }
  }

  FrameScaleManager manager;
  // State carried between timestamps: g is the segment of the last handled frame (-1 before the
  // first), n counts frames seen in the current group, groupSize is the source frames per kept
  // frame (0 or less when no group is open), and blurOpen marks a blur group whose closing frame
  // is still due.
  int g = -1;
  int n = 0;
  int groupSize = 0;
  bool blurOpen = false;
  for (const cvn::PtsRecord& record : *pts) {
    const double t = record.timelineMs;
    int j = -1;
    // The search resumes at the last segment, which relies on timestamps and segments both
    // ascending. Segments are half-open, so a time on a shared boundary belongs to the later one.
    for (size_t k = static_cast<size_t>(std::max(g, 0)); k < segments.size(); ++k) {
      if (greateEqual(t, segments[k].startTimeMs) && less(t, segments[k].endTimeMs)) {
        j = static_cast<int>(k);
        break;
      }
    }
    // Timestamps outside all segments are dropped without touching the group state.
    if (j < 0) continue;
    const ExporterTimeScale2& segment = segments[static_cast<size_t>(j)];
    if (j != g) {
      n = 0;
      groupSize = 0;
    }
    const double q = segment.factor / w;
    int discard = -1;
    // The manager is not asked again while a dropping group is open, so a group keeps the size it
    // started with. A segment change has just reset groupSize to 0, which forces a new question.
    if (!(groupSize > 0 && less(q, 1))) {
      int insert = -1;
      manager.HandleFrameScale(q, insert, discard);
    }
    // The segment changed inside a blur group, so this frame is kept as the group's closing frame
    // and counting restarts with the next one.
    if (j != g && blurOpen) {
      frameTimeEntityList.push_back(record);
      blurOpen = false;
      groupSize = -1;
      n = 0;
      g = j;
      continue;
    }
    if (groupSize <= 0) {
      // No frames are to be discarded, so the frame is kept and no group opens.
      if (discard <= 0) {
        frameTimeEntityList.push_back(record);
        blurOpen = false;
        g = j;
        continue;
      }
      groupSize = discard;
    }
    const int m = segment.motionBlurCount;
    // Without motion blur only the last frame of a group is kept: a group of 2 keeps the second,
    // fourth and sixth frames.
    if (m <= 0) {
      ++n;
      g = j;
      if (n >= groupSize) {
        frameTimeEntityList.push_back(record);
        groupSize = -1;
        n = 0;
      }
    } else {
      // Blur uses the first k frames of a group and always keeps the k-th; the earlier ones are
      // listed only with keepMotionBlurTime. With m = 3 and a group of 4, frames 1 and 2 are
      // optional, frame 3 is kept and frame 4 is dropped. The min stops the blur from reaching
      // past its group.
      const int k = std::min(m, groupSize);
      if (n < k) {
        if (n == k - 1) {
          frameTimeEntityList.push_back(record);
          blurOpen = false;
        } else {
          blurOpen = true;
          if (keepMotionBlurTime) frameTimeEntityList.push_back(record);
        }
      }
      ++n;
      g = j;
      if (n >= groupSize) {
        groupSize = -1;
        n = 0;
      }
    }
  }
  LLOG(INFO) << " found frameTimeEntityList size " << frameTimeEntityList.size();
  return kWekNoError;
}

}  // namespace wek
