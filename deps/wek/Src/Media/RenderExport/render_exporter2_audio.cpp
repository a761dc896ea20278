// The audio of an export: decoded audio waits until the video written has
// reached it, clips without sound get silence up to their video's end.
#include <algorithm>
#include <iomanip>

#include "Foundation/Util/float_util.h"
#include "Media/RenderExport/audio_complement.h"
#include "Media/RenderExport/gap_fill.h"
#include "Media/RenderExport/render_exporter2.h"
#include "Render/DyrRender/RenderExport2/render_exporter2_render.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "editor2/MediaSampleTime.h"
#include "llog/llog.h"

namespace wek {

// Decides whether the clip has sound and keeps its track before the check for an audio stage,
// because HandleAudioUnit and ForceAddAudioFrame read both values even in an export without that
// stage. A silent clip counts as having no sound although its file may hold a track; EndClipAudio
// then fills it with silence.
FErrorPtr RenderExporter2::StartClipAudio(const std::shared_ptr<ExporterClip2>& clip, int k) {
  std::shared_ptr<cvn::MediaAssetTrack> track = reader_->GetAudioTrack();
  clipHasAudio_ = track != nullptr && !clip->silent_;
  clipAudioTrack_ = clipHasAudio_ ? track : nullptr;
  if (clipHasAudio_ && FillsHoles(*clip)) {
    LLOG(INFO) << " clip idx " << k << " clip audio duration pts " << track->duration;
  }
  if (audioExport_ == nullptr) return kWekNoError;
  const AVRational timeBase = track != nullptr ? track->timeBase : AVRational{1, 48000};
  // An extended start before the file's beginning is clamped: a start of -200 ms is passed on as
  // 0, while the media start below keeps the clip's extended position.
  const double startSrcMs = less(clip->GetExtendedStartSrcTimeMs(), 0) ? 0 : clip->GetExtendedStartSrcTimeMs();
  // A head that reaches before the file's start begins its sound later.
  const double startMediaMs = clip->GetStartMediaMs() + clip->GetExtendedStartMediaMs();
  if (FErrorPtr error = audioExport_->StartClip(k, clip->volume_, startMediaMs, startSrcMs,
                                                clip->GetMediaDurationMs(), clip->GetFadeInMs(), clip->GetFadeOutMs(),
                                                timeBase, clip->GetTimeScales(), clipHasAudio_, clip->audioMode_,
                                                clip->denoise_, clip->denoiseParam1_, clip->denoiseParam2_)) {
    return error;
  }
  SetSpatialAudioSteps(clip);
  return kWekNoError;
}

// Runs for each clip that reaches the audio stage, and must also clear: without the reset, a clip
// in another mode would keep the callbacks of the clip before it. The caller has already checked
// that audioExport_ exists.
void RenderExporter2::SetSpatialAudioSteps(const std::shared_ptr<ExporterClip2>& clip) {
  // Mode 1: the sound follows the rendered view, unit by unit.
  if (clip->audioMode_ != 1) {
    audioExport_->SetOnGetSpatialInfo(nullptr);
    if (exportRender_) exportRender_->spatialAudioCallback_ = nullptr;
    return;
  }
  // Both callbacks are stored in objects this exporter holds, so a strong pointer to it would form
  // a cycle and keep the exporter alive. Once it is gone they do nothing.
  std::weak_ptr<RenderExporter2> self = weak_from_this();
  if (exportRender_) {
    exportRender_->spatialAudioCallback_ = [self](double mediaTimeMs, std::shared_ptr<AudioSpatialInfo>& info) {
      if (auto exporter = self.lock()) exporter->RecordAudioSpatialInfo(mediaTimeMs, info);
    };
  }
  audioExport_->SetOnGetSpatialInfo([self, clip](double mediaTimeMs, std::shared_ptr<AudioSpatialInfo>& info) {
    if (auto exporter = self.lock()) info = exporter->TakeAudioSpatialInfo(clip->GetClipIndex(), mediaTimeMs);
  });
}

// Appends in the order the units are rendered. TakeAudioSpatialInfo looks at the front alone, so
// it relies on ascending media times.
void RenderExporter2::RecordAudioSpatialInfo(double mediaTimeMs, const std::shared_ptr<AudioSpatialInfo>& info) {
  std::lock_guard<std::mutex> lock(spatialInfoMutex_);
  audioRenderSpatialInfoList_.emplace_back(mediaTimeMs, info);
}

// The entry found stays in the list, so several short sounds can share one view. With views at 0,
// 33 and 66 ms, a sound at 21 drops the first and gets the view at 33, and a sound at 30 gets that
// same view again. Null means no view at or after the sound's time has been recorded.
std::shared_ptr<AudioSpatialInfo> RenderExporter2::TakeAudioSpatialInfo(int clipIndex, double mediaTimeMs) {
  std::lock_guard<std::mutex> lock(spatialInfoMutex_);
  while (!audioRenderSpatialInfoList_.empty()) {
    const auto& front = audioRenderSpatialInfoList_.front();
    // The view of the first unit at or after the sound's time; earlier
    // ones serve no later sound.
    if (greateEqual(front.first, mediaTimeMs)) return front.second;
    audioRenderSpatialInfoList_.pop_front();
  }
  LLOG(VERBOSE) << std::fixed << " error clip " << clipIndex << " mediaTimeMs " << mediaTimeMs
                << " audioSpatialInfo null size  audioRenderSpatialInfoList_ size " << audioRenderSpatialInfoList_.size();
  return nullptr;
}

// The order matters: waiting sound goes first, then silence or the rest of a transition, and
// EndClip comes after everything the clip still sends. The output is drained once more after
// EndClip, before the tail audio is completed for the next clip.
FErrorPtr RenderExporter2::EndClipAudio(const ExporterClip2& clip, int k) {
  if (audioExport_ == nullptr) return kWekNoError;
  if (!cachedAudioList_.empty()) {
    // Forced, since the clip's remaining sound must go out even where it lies past the last video
    // frame written.
    if (FErrorPtr error = WriteCachedAudio(true)) return error;
  }
  if (!clipHasAudio_) {
    if (FErrorPtr error = SyncAudioToVideo(k)) return error;
  }
  if (!clip.HasNextCut() && !audioCutCacheList_.empty()) {
    if (FErrorPtr error = SendCutAudioRest(k)) return error;
  }
  if (FErrorPtr error = audioExport_->EndClip(k)) return error;
  if (FErrorPtr error = WriteAudioOutput()) return error;
  if (clip.HasNextCut()) CompleteCutAudio(k);
  return kWekNoError;
}

// Takes one decoded sound: drops it if it does not advance, fills the hole before it, maps its
// time to the output and queues it. The queue is then sent as far as the written video allows.
FErrorPtr RenderExporter2::HandleAudioUnit(const std::shared_ptr<ExporterClip2>& clip, const InputUnitPtr& unit) {
  if (unit->IsDiscard()) {
    LLOG(VERBOSE) << " still has discard audio ?";
    return kWekNoError;
  }
  const cvn::MediaSampleMeta& meta = *unit->GetSampleMeta();
  if (lastAudioMeta_.mediaTimeMs >= 0 && lessEqual(meta.mediaTimeMs, lastAudioMeta_.mediaTimeMs)) {
    LLOG(VERBOSE) << std::fixed << " skip audio that pts less than last audio " << meta.mediaTimeMs
                  << " <= " << lastAudioMeta_.mediaTimeMs;
    return kWekNoError;
  }
  FillAudioBefore(clip, unit);
  ptsHandle_->Handle(unit);
  // Copied before the mapped media time is set below, so the check above compares the next unit
  // with the time this one had before mapping.
  lastAudioMeta_ = meta;
  double mediaMs = 0;
  clip->MapSrcTimeToMediaTime(unit->GetProgressSrcTimeMs(), mediaMs);
  if (clip->IsMediaExceed(mediaMs, "audio")) mediaMs = clip->GetEndMediaMs();
  unit->SetMediaTimeMs(mediaMs);
  // An export without an audio stage has nothing to hand its sound to.
  if (audioExport_ == nullptr) return kWekNoError;
  cachedAudioList_.push_back(unit);
  // Only logged; nothing is dropped, so the queue grows for as long as the video lags behind.
  if (cachedAudioList_.size() > 200) LLOG(VERBOSE) << " audio cache too much " << cachedAudioList_.size();
  return WriteCachedAudio(false);
}

FErrorPtr RenderExporter2::FillAudioBefore(const std::shared_ptr<ExporterClip2>& clip, const InputUnitPtr& unit) {
  // A hole of half a frame or more is sound lost (a zeroed stretch that took
  // only sound leaves the pictures whole): without its silence the sound
  // after it would play early. Smaller steps are the track's rounding.
  const int64_t hole =
      lastAudioPts_ ? unit->GetSamples().front()->GetFrame()->pts - (*lastAudioPts_ + lastAudioDurationPts_) : 0;
  // With a last frame at pts 1000 lasting 1024, the next is expected at 2024. A frame at 2536
  // leaves a hole of 512 and counts as lost, one at 2535 does not. An unknown duration of 0 is
  // excluded, or a hole of 0 would count as well.
  const bool lost = lastAudioDurationPts_ > 0 && 2 * hole >= lastAudioDurationPts_;
  if (!lastAudioPts_ || FillsHoles(*clip) || lost) return ForceAddAudioFrame(clip, unit);
  RememberAudio(*unit);
  return kWekNoError;
}

// The duration is converted from samples to the track's time base, to be comparable with pts: 1024
// samples at 44100 Hz are 2090 ticks at 1/90000. Needs clipAudioTrack_ set, which
// ForceAddAudioFrame checks before the first frame of a clip is remembered.
void RenderExporter2::RememberAudio(const InputUnit& unit) {
  const AVFrame& frame = *unit.GetSamples().front()->GetFrame();
  lastAudioPts_ = frame.pts;
  lastAudioDurationPts_ =
      frame.sample_rate > 0 ? av_rescale_q(frame.nb_samples, AVRational{1, frame.sample_rate}, clipAudioTrack_->timeBase)
                            : 0;
}

// Queues the silence without sending it; a later WriteCachedAudio does that. Without sound or an
// audio stage it returns early and does not remember the unit either.
FErrorPtr RenderExporter2::ForceAddAudioFrame(const std::shared_ptr<ExporterClip2>& clip, const InputUnitPtr& unit) {
  if (!clipHasAudio_ || audioExport_ == nullptr || clipAudioTrack_ == nullptr) {
    LLOG(VERBOSE) << " audio export null error when force add audio clipHasAudio_ " << clipHasAudio_;
    return kWekNoError;
  }
  const AVRational timeBase = clipAudioTrack_->timeBase;
  const double endMs = unit != nullptr ? unit->GetSrcTimeMs() : clip->GetEndSrcTimeMs();
  const int64_t endPts = MsToPts(endMs, timeBase);
  // With neither a previous frame nor a unit there is no position to place silence from, so the
  // clip's end stays unfilled here.
  if (!lastAudioPts_ && unit == nullptr) {
    LLOG(VERBOSE) << std::fixed << " first ForceAddAudioFrame error last audio and input unit null clip index "
                  << clip->GetClipIndex() << " endSrcTimeMs " << endMs << " endPts " << endPts;
    return kWekNoError;
  }
  std::optional<int64_t> first;
  if (unit != nullptr) first = unit->GetSamples().front()->GetFrame()->pts;
  const int64_t startPts = MsToPts(std::max(0.0, clip->GetStartTimeMs()), timeBase);
  for (const cvn::MediaSamplePtr& silence :
       SilentAudioFrames(*clipAudioTrack_, lastAudioPts_, lastAudioDurationPts_, endPts, startPts, first)) {
    // The three times start out equal to the frame's own source time; the media time is replaced
    // below by the mapped one, as for decoded sound.
    const double t = cvn::TimestampToMs(silence->GetFrame()->pts, timeBase);
    SetSrcTimeMs(silence, t);
    SetProgressSrcTimeMs(silence, t);
    SetMediaTimeMs(silence, t);
    SetClipIndex(silence, clip->GetClipIndex());
    auto filled = std::make_shared<InputUnit>(std::vector<cvn::MediaSamplePtr>{silence}, nullptr);
    ptsHandle_->Handle(filled);
    double mediaMs = 0;
    clip->MapSrcTimeToMediaTime(t, mediaMs);
    if (clip->IsMediaExceed(mediaMs, "audio")) mediaMs = clip->GetEndMediaMs();
    filled->SetMediaTimeMs(mediaMs);
    // The caller queues its own unit after this returns, so the silence stands ahead of it and the
    // list stays in playing order.
    cachedAudioList_.push_back(filled);
  }
  // The real frame is remembered, not the silence, so the next hole is measured from decoded
  // sound.
  if (unit != nullptr) RememberAudio(*unit);
  return kWekNoError;
}

// Sends queued sound up to the last video time written: with video at 66 ms and sounds at 42, 64
// and 85, the first two go and the third waits. A negative video time holds everything back unless
// forced.
FErrorPtr RenderExporter2::WriteCachedAudio(bool force) {
  const double videoMs = mediaWriteFilter_->GetLastWriteVideoMs();
  if (!force && !greateEqual(videoMs, 0)) return kWekNoError;
  while (!cachedAudioList_.empty()) {
    const InputUnitPtr& unit = cachedAudioList_.front();
    if (!force && !lessEqual(unit->GetMediaTimeMs(), videoMs)) break;
    if (FErrorPtr error = SendAudioUnit(unit)) return error;
    // Removed after sending, because unit is a reference into the list; on an error the unit stays
    // queued.
    cachedAudioList_.pop_front();
  }
  return kWekNoError;
}

FErrorPtr RenderExporter2::SendAudioUnit(const InputUnitPtr& unit) {
  if (unit->IsDiscard()) return kWekNoError;
  if (FErrorPtr error = audioExport_->SendSample(unit->GetSamples().front())) return error;
  return WriteAudioOutput();
}

// The stage may have no sample ready or several, so everything it hands out is passed on in order.
FErrorPtr RenderExporter2::WriteAudioOutput() {
  std::vector<cvn::MediaSamplePtr> samples;
  audioExport_->TakeOutputSamples(samples);
  for (const cvn::MediaSamplePtr& sample : samples) {
    // Read before the hand-over: the writer's thread re-times the sample.
    const double mediaMs = sample->GetMeta()->mediaTimeMs;
    if (FErrorPtr error = mediaWriteFilter_->Filter(std::make_shared<OutputUnit>(sample, false))) return error;
    lastAudioMediaMs_ = mediaMs;
  }
  return kWekNoError;
}

// Fills a clip without sound with silence up to the last video frame written. Sound already past
// the video is only logged.
FErrorPtr RenderExporter2::SyncAudioToVideo(int clipIndex) {
  const double videoMs = mediaWriteFilter_->GetLastWriteVideoMs();
  const double audioMs = mediaWriteFilter_->GetLastWriteAudioMs();
  if (greate(audioMs, videoMs)) {
    LLOG(VERBOSE) << std::fixed << " SyncAudioToVideo last audio written large than video " << audioMs << " > "
                  << videoMs;
  }
  double start = audioMs;
  if (less(audioMs, lastAudioMediaMs_)) {
    LLOG(VERBOSE) << std::fixed << " SyncAudioToVideo but error last audio written less than last write "
                  << audioMs << " < " << lastAudioMediaMs_;
    // The writer may lag behind what was handed to it. With 980 ms written and 1000 handed over,
    // silence starts at 1000 and does not overlap the sound still on its way.
    start = lastAudioMediaMs_;
  }
  return ComplementAudio(clipIndex, start, videoMs, audioFrameDurationMs_, [this](double mediaMs, int index) {
    if (FErrorPtr error = audioExport_->SendSilentSample(mediaMs, index)) return error;
    return WriteAudioOutput();
  });
}

}  // namespace wek
