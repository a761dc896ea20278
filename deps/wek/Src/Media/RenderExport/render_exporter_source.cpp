/*
 * Lays the export's clips out on one timeline and gathers what the chain must know about them:
 * total length, and whether there are cutscenes, audio, freezes or inserted frames. Build walks
 * the clips in order, handing each one its start and the transition before it, and sets the flags
 * as it goes. It has to run before the total duration is read. Time scale ranges are tested here
 * too, once as a returned error and once as a CHECK.
 */
#include "Media/RenderExport/render_exporter_source.h"

#include <iomanip>
#include <sstream>

#include "Foundation/Util/float_util.h"
#include "Media/RenderExport/export_frame_rate_rules.h"
#include "Media/RenderExport/exporter_clip2.h"
#include "Media/RenderExport/exporter_file_clip2.h"
#include "llog/llog.h"

namespace wek {

const char* const kRenderExporterSourceDomain = "com.kelvorn.exporter2.render_exporter_source";

// The parameters hide the members of the same name, so the last line writes through this->. A
// scaleType of 0 with a factor above 1 is resolved there: factor 2 with repeat 0 gives 1, and
// factor 2 with repeat 1 gives 3. Any other scaleType is kept as passed.
ExporterTimeScale2::ExporterTimeScale2(double factor, double startTimeMs, double endTimeMs,
                                       double repeat, int32_t motionBlurCount, double cutDurationMedia,
                                       bool keepOriginal, int32_t scaleType)
    : factor(factor),
      startTimeMs(startTimeMs),
      endTimeMs(endTimeMs),
      cutDurationMedia(cutDurationMedia),
      motionBlurCount(motionBlurCount),
      repeat(repeat),
      keepOriginal(keepOriginal),
      scaleType(scaleType) {
  CHECK(greateEqual(startTimeMs, 0.)) << " error ExporterTimeScale2 startTimeMs " << startTimeMs;
  CHECK(greate(endTimeMs, 0.)) << " error ExporterTimeScale2 endTimeMs " << endTimeMs;
  if (scaleType == 0 && factor > 1.0) this->scaleType = repeat > 0 ? 3 : 1;
}

// Tests the same limits as the constructor but returns kInvalidClipSetting. Calling it first turns
// a bad range into an export error where the constructor would fail its CHECK.
FErrorPtr ExporterTimeScale2::CheckRange(double startTimeMs, double endTimeMs) {
  if (greateEqual(startTimeMs, 0.) && greate(endTimeMs, 0.)) return kWekNoError;
  std::ostringstream text;
  text << std::fixed << "invalid time scale range " << startTimeMs << " - " << endTimeMs;
  LLOG(ERROR) << text.str();
  return NewFError(kInvalidClipSetting, text.str(), kRenderExporterSourceDomain);
}

RenderExporterSource::~RenderExporterSource() {
  effectClips_.clear();
  bgmClips_.clear();
  clips_.clear();
}

std::string RenderExporterSource::ClipReport(const ExporterClip2& clip) {
  std::ostringstream text;
  text << std::fixed << "\n " << clip.GetUrl() << "\ntype " << (clip.IsVideoClip() ? "video" : "image")
       << "\naudM " << clip.audioMode_ << "\nst " << clip.GetStartTimeMs() << "\net "
       << clip.GetEndTimeMs() << "\nstm " << clip.GetStartMediaMs() << "\npCDM "
       << clip.GetPreCutDurationMediaMs() << "\npCStM " << clip.GetPreCutStartMediaMs() << "\npCEtM "
       << clip.GetPreCutEndMediaMs() << "\ncDM " << clip.GetCutDurationMediaMs() << "\ncStM "
       << clip.GetCutStartMediaMs() << "\ncEtM " << clip.GetCutEndMediaMs() << "\npCRPHSrc "
       << clip.GetPrevCutRepeatHeadSrc() << "\npCRPHFirSrg " << clip.GetPrevCutRepeatHeadFirstSrc()
       << "\ncRPT " << (clip.IsCutRepeatTail() ? 1 : 0)
       << "\ntailSrc " << clip.GetTailSrcMs() << "\nexSrc " << clip.GetExtendedStartSrcTimeMs()
       << "\nexMed " << clip.GetExtendedStartMediaMs() << "\nexEnd " << clip.GetEndSrcTimeMs()
       << "\nsilen " << clip.silent_ << "\nfcnt " << clip.frameCount_ << "\ntotalSrc "
       << clip.GetSrcDurationMs() << "\nMeddurMs " << clip.GetMediaDurationMs() << "\n}\n";
  return text.str();
}

// Returns the first clip error but still goes through all clips, so the log describes each of them
// even after a failure. Background music and effects are looked at last and only add audio.
FErrorPtr RenderExporterSource::Build(double outputFps) {
  FErrorPtr firstError;
  if (!clips_.empty()) {
    // The last clip has no follower to blend into, so its transition is cleared. This comes before
    // the loop, or a leftover value would set hasCutscene_ and shorten the clip.
    clips_.back()->SetCutDurationMediaMs(0);
    LLOG(INFO) << "\nexport source info :\n{ ";
    // start and total add up different lengths. Media durations of 4000 and 3000 ms place the
    // clips at 0 and 4000, while total sums GetDurationMs(), the length reported for the whole
    // export.
    double start = 0;
    double previousCut = 0;
    double total = 0;
    // One set of flags serves all clips: the frame rate rules add to it per video clip, and it is
    // copied to the members after the loop.
    FrameRateFlags flags;
    for (size_t i = 0; i < clips_.size(); ++i) {
      ExporterClip2& clip = *clips_[i];
      if (greate(clip.GetCutDurationMediaMs(), 0)) hasCutscene_ = true;
      std::ostringstream head;
      head << "\n{\n[" << i << "]";
      std::string report = head.str();
      clip.outputFps_ = outputFps;
      if (clip.IsVideoClip()) {
        auto* file = dynamic_cast<ExporterFileClip2*>(&clip);
        CHECK(file != nullptr) << " error file clip cast";
        ApplyFrameRateRules(*file, outputFps, flags, report);
      }
      FErrorPtr error = clip.Build(static_cast<int32_t>(i), start, previousCut);
      // Transitions longer than twice the clip they overlap leave it a
      // negative length: a timeline running backwards, whose frames the
      // export would write without end.
      if (error == kWekNoError && less(clip.GetMediaDurationMs(), 0)) {
        std::ostringstream text;
        text << std::fixed << "clip " << i << " of " << clip.GetDurationMs() << " ms is shorter than half its transitions ("
             << clip.GetPreCutDurationMediaMs() << " and " << clip.GetCutDurationMediaMs() << " ms)";
        LLOG(ERROR) << text.str();
        error = NewFError(kInvalidClipSetting, text.str(), kRenderExporterSourceDomain);
      }
      if (error != kWekNoError && firstError == kWekNoError) firstError = error;
      // Read after the clip's own Build and passed to the next one, so both neighbours work from
      // the same transition length.
      previousCut = clip.GetCutDurationMediaMs();
      start += clip.GetMediaDurationMs();
      total += clip.GetDurationMs();
      // One clip that is not silent is enough to give the export an audio stage.
      if (!clip.silent_) hasAudio_ = true;
      LLOG(INFO) << report << ClipReport(clip);
    }
    hasFreeze_ = flags.hasFreeze;
    hasFrameInsert_ = flags.hasFrameInsert;
    hasRepeatInterval_ = flags.hasRepeatInterval;
    LLOG(INFO) << std::fixed << "\noutfps " << outputFps;
    LLOG(INFO) << std::fixed << "\nexport2 total duration " << total << "\n}";
    hasVideo_ = true;
    totalDurationMs_ = total;
  }
  if (!bgmClips_.empty()) {
    LLOG(INFO) << "\n bgm clip Infos: ";
    for (const auto& clip : bgmClips_) LLOG(INFO) << "{\n " << clip->ToString() << "\n}";
    hasAudio_ = true;
  }
  if (!effectClips_.empty()) {
    LLOG(INFO) << "\n effect clip Infos: ";
    for (const auto& clip : effectClips_) LLOG(INFO) << "{\n " << clip->ToString() << "\n}";
    hasAudio_ = true;
  }
  if (!hasAudio_) LLOG(ERROR) << " export2 no audio?";
  if (hasFreeze_) LLOG(INFO) << " has freeze";
  if (hasFrameInsert_) LLOG(INFO) << " has frame insert";
  if (hasRepeatInterval_) LLOG(INFO) << " has repeat interval";
  // Set even when a clip failed, so it tells that Build ran and not that it succeeded. The caller
  // has to look at the returned error.
  built_ = true;
  return firstError;
}

double RenderExporterSource::GetTotalDurationMs() const {
  CHECK(built_) << " get total duration not built";
  return totalDurationMs_;
}

// Converts a source time of one clip through that clip's own mapping. An index outside the list is
// logged and returns false with mediaTimeMs left untouched, so the result counts only on true.
bool RenderExporterSource::MapSrcTimeToMediaTime(int32_t clipIndex, double srcTimeMs,
                                                 double& mediaTimeMs) const {
  if (clipIndex < 0 || static_cast<size_t>(clipIndex) >= clips_.size()) {
    LLOG(WARNING) << std::fixed
                  << "failed map src time to media time, clip index out range, clip index: " << clipIndex
                  << " src time: " << srcTimeMs;
    return false;
  }
  return clips_[clipIndex]->MapSrcTimeToMediaTime(srcTimeMs, mediaTimeMs);
}

}  // namespace wek
