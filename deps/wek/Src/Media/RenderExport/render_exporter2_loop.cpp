// One clip pulled sample by sample from its reader into the chain, and the
// reader's set-up.
#include <algorithm>
#include <iomanip>

#include "Foundation/Util/float_util.h"
#include "Media/black_picture.h"
#include "Media/RenderExport/Cutscene/cutscene_cache_mgr.h"
#include "Media/RenderExport/Filter/block_denoise_filter.h"
#include "Media/RenderExport/Filter/original_repeat_frame_filter.h"
#include "Media/RenderExport/Filter/video_render_filter.h"
#include "Media/RenderExport/exporter_file_clip2.h"
#include "Media/RenderExport/gap_fill.h"
#include "Media/RenderExport/image_clip_picture.h"
#include "Media/RenderExport/render_exporter2.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "editor2/MediaAssetTrack.h"
#include "llog/llog.h"
#include "llog/performance_tracking.h"

namespace wek {
namespace {

// A metadata record in the exporter's log text.
std::string MetaText(const cvn::MediaSampleMeta& meta) {
  return MetaTimeToString(std::make_shared<cvn::MediaSampleMeta>(meta));
}

}  // namespace

// Reports only a fall back to software decoding: code 0 for H.264, code 1 for HEVC. A hardware
// report or another codec ends here without a notice.
void RenderExporter2::OnVideoDecoderInfo(const cvn::VideoDecoderInfo& report) {
  if (report.hwaccel) return;
  if (report.codecId == AV_CODEC_ID_H264) {
    LLOG(INFO) << "exporter2 message : switchToSoftwareDecodeH264";
    NotifyInfo(0, kExporter2Domain, "");
  } else if (report.codecId == AV_CODEC_ID_HEVC) {
    LLOG(INFO) << "exporter2 message : switchToSoftwareDecodeH265";
    NotifyInfo(1, kExporter2Domain, "");
  }
}

// Publishes the reader in reader_, then prepares it, so that an interrupt can reach it during a
// slow Prepare or Seek. An image clip gets a reader that only makes timing samples and needs no
// seek; a clip that is neither image nor video stops the process.
FErrorPtr RenderExporter2::InitReader(const std::shared_ptr<ExporterClip2>& clip, bool allowHardwareDecode) {
  cvn::PerformanceTrackingObj timer("InitReader");
  CHECK(clip != nullptr) << "InitReader but clip null? ";
  if (clip->IsImageClip()) {
    // One picture-less timing sample per output frame; the picture comes
    // with the clip's first unit.
    auto reader = std::make_shared<MediaFrameReader>(outputFrameRate_, clip->GetEndSrcTimeMs(), clip->mediaDataLength_);
    {
      std::lock_guard<std::mutex> lock(readerMutex_);
      reader_ = reader;
      // An interrupt that came before this reader existed is passed on here; without this the new
      // reader would start as if nothing had happened.
      if (interrupted_.load()) reader_->Interrupt();
    }
    return reader->Prepare(true, asyncDecode_, true);
  }
  if (!clip->IsVideoClip()) {
    CHECK(false) << " clip neither video nor image " << clip->GetClipType();
  }
  auto reader = std::make_shared<MediaFrameReader>(clip->GetUrls(), clip->mediaDataLength_);
  // The exporter holds the reader and the reader holds this callback, so a strong pointer here
  // would keep both alive for good.
  std::weak_ptr<RenderExporter2> self = weak_from_this();
  reader->SetDecodeCallback([self](const cvn::VideoDecoderInfo& report) {
    if (auto exporter = self.lock()) exporter->OnVideoDecoderInfo(report);
  });
  if (videoDecodeSettingCallback_) reader->SetConfigurationVideoDecodeSettingCallBack(videoDecodeSettingCallback_);
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    reader_ = reader;
    if (interrupted_.load()) reader_->Interrupt();
  }
  if (FErrorPtr error = reader->Prepare(clip->silent_, asyncDecode_, allowHardwareDecode)) return error;
  // A clip that a transition enters starts before its own start.
  const double seekMs =
      clip->HasPrevCut() ? std::max(0.0, clip->GetExtendedStartSrcTimeMs()) : clip->GetStartTimeMs();
  if (FErrorPtr error = reader->Seek(seekMs, true)) return error;
  // Background decoding starts only after the seek, so that it begins at the clip's own position.
  if (asyncDecode_) reader->StartAsync();
  return kWekNoError;
}

// Clears what belongs to one clip. What a transition carries over the clip border,
// audioCutCacheList_, endCutCacheMgr_ and lastAudioMediaMs_, is left alone, because the next
// clip's head is mixed from it. The two cut counters must be zero before SetCutsceneSteps sets the
// cache size they are compared with.
void RenderExporter2::LoopReset(int clipIndex) {
  renderCutOutFrame_ = 0;
  renderCutFrame_ = 0;
  clipFirstVideoSeen_ = false;
  postFrameCount_ = 0;
  videoReachEnd_ = false;
  audioReachEnd_ = false;
  if (!cachedAudioList_.empty()) {
    LLOG(INFO) << " old clip " << clipIndex - 1 << " cache audio not written size " << cachedAudioList_.size();
    cachedAudioList_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(spatialInfoMutex_);
    if (!audioRenderSpatialInfoList_.empty()) {
      LLOG(VERBOSE) << "error clip " << clipIndex << " audioRenderSpatialInfoList_ not empy size "
                    << audioRenderSpatialInfoList_.size();
      audioRenderSpatialInfoList_.clear();
    }
  }
  lastVideoMeta_ = cvn::MediaSampleMeta();
  lastAudioMeta_ = cvn::MediaSampleMeta();
  lastVideoDecUnit_.reset();
  lastAudioPts_.reset();
  imageRotation_ = 0.0;
  lastAudioDurationPts_ = 0;
}

// Decides whether a clip is denoised and tells both sides, the denoise filter and ptsHandle_.
// Whenever the filter exists, each path sets both its block data and its sequence data for this
// index, null included, so the two kinds are not given together.
void RenderExporter2::SetClipDenoise(const std::shared_ptr<ExporterClip2>& clip) {
  // A denoise stage that cannot take a clip's data keeps the error itself
  // and reports it through the chain; the hand-over is not acted on here.
  const int index = clip->GetClipIndex();
  bool denoise = false;
  if (blockDenoiseFilter_ == nullptr) {
    ptsHandle_->SetClipBlockDenoise(index, false);
    return;
  }
  // The denoisers need several frames: shorter clips are left as they are.
  constexpr double kMinDenoiseDurationMs = 350;
  const double durationMs = clip->GetMediaDurationMs();
  // The limit itself still counts as long enough: 349 ms is skipped, 350 ms is denoised.
  if (durationMs < kMinDenoiseDurationMs) {
    LLOG(VERBOSE) << " not apply denose for duration too less clip index " << index << " less duration "
                  << durationMs;
    blockDenoiseFilter_->SetClipBlockDenoiseData(index, nullptr);
    blockDenoiseFilter_->SetClipSequenceDenoiseData(index, nullptr);
    ptsHandle_->SetClipBlockDenoise(index, false);
    return;
  }
  std::shared_ptr<ClipBlockDenoiseData> blockData;
  if (onGetBlockDenoiseData_) {
    blockData = onGetBlockDenoiseData_(index);
  } else {
    LLOG(VERBOSE) << " workaround when onGetBlockDenoiseData_ null?";
  }
  // Block data wins; the sequence callback is asked only when there is none.
  if (blockData != nullptr) {
    std::shared_ptr<cvn::MediaAssetTrack> track = reader_ ? reader_->GetVideoTrack() : nullptr;
    if (track != nullptr && track->frameRate.num > 0 && track->frameRate.den > 0) {
      blockData->frameRate = {track->frameRate.num, track->frameRate.den};
    } else {
      LLOG(VERBOSE) << "reader_->GetVideoTrack() null clip " << index;
      // The fallback of about 29.97 fps also covers a track whose rate has a zero numerator or
      // denominator.
      blockData->frameRate = {30000, 1001};
    }
    blockDenoiseFilter_->SetClipBlockDenoiseData(index, blockData);
    blockDenoiseFilter_->SetClipSequenceDenoiseData(index, nullptr);
    denoise = true;
  } else {
    blockDenoiseFilter_->SetClipBlockDenoiseData(index, nullptr);
    std::shared_ptr<ClipSequenceDenoiseData> sequenceData;
    if (OnGetSequenceDenoiseData_) {
      sequenceData = OnGetSequenceDenoiseData_(index);
      if (sequenceData == nullptr) LLOG(VERBOSE) << "callback clipSequenceDenoiseData null? clip index " << index;
      denoise = true;
    }
    blockDenoiseFilter_->SetClipSequenceDenoiseData(index, sequenceData);
  }
  ptsHandle_->SetClipBlockDenoise(index, denoise);
}

// The caller must look at the error before the samples. A difference between source and progress
// time is only logged; the samples pass on unchanged.
FErrorPtr RenderExporter2::NextSample(std::vector<cvn::MediaSamplePtr>& samples) {
  samples.clear();
  FErrorPtr error = reader_->NextSample(samples);
  if (!samples.empty()) {
    const cvn::MediaSampleMeta& meta = *samples.front()->GetMeta();
    if (notEqual(meta.srcTimeMs, meta.progressSrcTimeMs)) {
      LLOG(VERBOSE) << std::fixed << " src and progress mismatch (" << meta.srcTimeMs
                    << " != " << meta.progressSrcTimeMs;
    }
  }
  return error;
}

// Gives the unit its place on the output timeline and its time within the clip. With a clip start
// of 5000 ms and a first-frame offset of 20 ms, a mapped time of 5060 ms gives a clipMediaMs of
// 40.
void RenderExporter2::SetClipMediaTime(const ExporterClip2& clip, double progressSrcTimeMs, InputUnit& unit) {
  double mediaMs = 0;
  clip.MapSrcTimeToMediaTime(progressSrcTimeMs, mediaMs);
  unit.SetMediaTimeMs(mediaMs);
  unit.clipMediaMs = mediaMs - clip.GetStartMediaMs() - clip.GetFirstFrameMediaOffsetMs();
}

// Enters at the head of the chain, so the unit passes the freeze and repeat stages where they were
// built.
FErrorPtr RenderExporter2::FilterInput(const InputUnitPtr& unit) { return firstFilter_->Filter(unit); }

// Enters behind the freeze and repeat stages, for RepeatHead's copy, which already carries its own
// slot times.
FErrorPtr RenderExporter2::FilterRender(const InputUnitPtr& unit) { return videoRenderFilter_->Filter(unit); }

// Expects InitReader to have set reader_. Returns no error for a finished clip, an early end of
// the source and a cancel alike, so a caller that needs to tell them apart must check the cancel
// state itself.
FErrorPtr RenderExporter2::LoopExport(const std::shared_ptr<ExporterClip2>& clip) {
  const double endMs = clip->GetEndSrcTimeMs();
  const int index = clip->GetClipIndex();
  LoopReset(index);
  SetClipDenoise(clip);
  // -1.0 stands for no head to repeat. Set before SetCutsceneSteps, whose log line reads the flag.
  clipRepeatCutHead_ = clip->GetPrevCutRepeatHeadSrc() != -1.0;
  if (FErrorPtr error = SetCutsceneSteps(clip)) return error;
  std::vector<cvn::MediaSamplePtr> samples;
  while (true) {
    if (!IsNotCancelled()) return kWekNoError;
    if (FErrorPtr error = NextSample(samples)) return error;
    if (samples.empty()) break;
    auto unit = std::make_shared<InputUnit>(samples, nullptr);
    const bool video = unit->IsVideoSample() || unit->IsImageSample();
    // Streams end separately. With an end of 1000 ms, a video sample at 1000 ends the video, but
    // reading goes on until the audio gets there too; samples past the end in the meantime are
    // dropped. A clip without audio ends with its video.
    if (greateEqual(unit->GetSrcTimeMs(), endMs)) {
      if (video && !videoReachEnd_) {
        LLOG(INFO) << std::fixed << "video reach end clip[ " << index << "]  " << unit->GetSrcTimeMs()
                   << " endExtenededSrcTimeMs " << endMs << " last video meta " << MetaText(lastVideoMeta_);
        // A null unit means filling up to the clip's end. The flag set next keeps the code after
        // the loop from filling the same stretch again.
        if (FillsHoles(*clip)) ForceAddVideoFrame(clip, nullptr);
        videoReachEnd_ = true;
      } else if (!video && !audioReachEnd_) {
        LLOG(INFO) << std::fixed << "audio reach end clip[ " << index << "]  " << unit->GetSrcTimeMs()
                   << " endExtenededSrcTimeMs " << endMs
                   << (clipHasAudio_ ? " last audio meta " + MetaText(lastAudioMeta_) : std::string());
        if (FillsHoles(*clip)) ForceAddAudioFrame(clip, nullptr);
        audioReachEnd_ = true;
      }
      if (videoReachEnd_ && (audioReachEnd_ || !clipHasAudio_)) return kWekNoError;
      continue;
    }
    SetClipIndex(samples.front(), index);
    FErrorPtr error = video ? HandleVideoUnit(clip, unit) : HandleAudioUnit(clip, unit);
    if (error != kWekNoError) return error;
  }
  if (!clipFirstVideoSeen_) LLOG(VERBOSE) << " non frame but clip over ";
  // The source ran out before the clip's end: only a stream that has not reached its end above is
  // filled up to it.
  if (FillsHoles(*clip)) {
    if (!videoReachEnd_) ForceAddVideoFrame(clip, nullptr);
    if (!audioReachEnd_ && clipHasAudio_) ForceAddAudioFrame(clip, nullptr);
  }
  LLOG(INFO) << std::fixed << " clip " << index << " decode eof  endExtenededSrcTimeMs " << endMs
             << " last video meta " << MetaText(lastVideoMeta_)
             << (clipHasAudio_ ? " last audio meta " + MetaText(lastAudioMeta_) : std::string());
  return kWekNoError;
}

// Prepares one picture for the chain: drops it if it does not move time forward, fills the gap
// before it, sets its times, then sends it on directly or through the head or tail repeat.
FErrorPtr RenderExporter2::HandleVideoUnit(const std::shared_ptr<ExporterClip2>& clip, const InputUnitPtr& unit) {
  const cvn::MediaSampleMeta& meta = *unit->GetSampleMeta();
  // A negative last time means there is nothing to compare with yet. After a frame at 66 ms,
  // another at 66 or 33 is dropped, which keeps the times strictly rising.
  if (lastVideoMeta_.mediaTimeMs >= 0 && lessEqual(meta.mediaTimeMs, lastVideoMeta_.mediaTimeMs)) {
    LLOG(VERBOSE) << std::fixed << " skip video that pts less than last " << meta.mediaTimeMs
                  << " <= " << lastVideoMeta_.mediaTimeMs;
    return kWekNoError;
  }
  // Copied before SetClipMediaTime gives the unit its output time, so the check above compares the
  // reader's own times with each other.
  lastVideoMeta_ = meta;
  const bool image = unit->IsImageSample();
  if (!clipFirstVideoSeen_) {
    clip->SetFirstFrameMediaTime(meta.srcTimeMs);
    if (image) {
      if (FErrorPtr error = TakeImageClipPicture(clip, unit)) return error;
    }
    clipFirstVideoSeen_ = true;
  }
  // LoopReset does not clear this flag, so once a frame has shown a picture, no later clip is
  // inspected. A frame that ShowsPicture gives no answer for does not count.
  if (!inputShowsPicture_) {
    for (const cvn::MediaSamplePtr& sample : unit->GetSamples()) {
      const std::shared_ptr<AVFrame>& frame = sample->GetFrame();
      if (frame && ShowsPicture(*frame).value_or(false)) inputShowsPicture_ = true;
    }
  }
  if (image) {
    // Set on each unit, because the picture and its rotation are taken only once, with the clip's
    // first unit.
    unit->GetSamples().front()->GetMeta()->rotate = imageRotation_;
  } else {
    // Fillers must go through ptsHandle_ and the chain before this unit, since their times lie
    // before it.
    FillVideoBefore(clip, unit);
    ptsHandle_->Handle(unit);
  }
  SetClipMediaTime(*clip, unit->GetProgressSrcTimeMs(), *unit);
  // Units that are discarded or serve only as motion blur input are not repeated, so a pending
  // head repeat waits for the first frame that is neither.
  if (unit->IsDiscard() || unit->IsMotionblurNonTarget()) return FilterInput(unit);
  if (clip->GetPrevCutRepeatHeadSrc() != -1.0) return RepeatHead(clip, unit);
  if (clip->IsCutRepeatTail()) return RepeatTail(clip, unit);
  return FilterInput(unit);
}

// Puts the picture into the clip's first timing sample and keeps its rotation for the units that
// follow.
FErrorPtr RenderExporter2::TakeImageClipPicture(const std::shared_ptr<ExporterClip2>& clip,
                                                const InputUnitPtr& unit) {
  cvn::MediaSamplePtr picture;
  if (onGetImageClipMediaSample_) {
    if (FErrorPtr error = onGetImageClipMediaSample_(clip->GetUrl(), picture)) return error;
  } else {
    LLOG(VERBOSE) << " onGetImageClipMediaSample_ null clip index " << clip->GetClipIndex();
    if (FErrorPtr error = LoadImageClipPicture(clip->GetUrl(), picture)) return error;
  }
  // A callback can report no error and still hand over nothing, so the picture is checked apart
  // from the error.
  if (picture == nullptr || picture->GetFrame() == nullptr) {
    return NewFError(kExporterUnsupportedSource, "no picture for the image clip " + clip->GetUrl(), kExporter2Domain);
  }
  unit->GetSamples().front()->SetFrame(picture->GetFrame());
  unit->emptyFrame = false;
  imageRotation_ = picture->GetMeta()->rotate;
  LLOG(INFO) << std::fixed << " image clip index " << clip->GetClipIndex() << " rotation " << imageRotation_;
  return kWekNoError;
}

namespace {

// The filler of a hole: the source's pictures in a new unit, with the first
// sample's times and none of the marks the time model gave the source (a
// copy of a dropped or inserting frame would otherwise be dropped or insert
// again in a slot of its own).
InputUnitPtr HoleFiller(const InputUnit& source) {
  std::vector<cvn::MediaSamplePtr> samples;
  for (const cvn::MediaSamplePtr& sample : source.GetSamples()) {
    samples.push_back(std::make_shared<cvn::MediaSample>(sample->GetFrame()));
  }
  // The record is copied by value: the caller changes the filler's times and uses the same source
  // again for the next slot.
  if (!samples.empty()) *samples.front()->GetMeta() = *source.GetSamples().front()->GetMeta();
  return std::make_shared<InputUnit>(std::move(samples), nullptr);
}

// A copy of the unit's frames for repeated frames: no inserted frames.
InputUnitPtr RepeatCopy(const InputUnitPtr& unit) {
  auto copy = std::make_shared<InputUnit>(unit);
  copy->SetInsertInfo(nullptr);
  copy->newFrameInsertCnt = -1;
  copy->preFrameInsert = false;
  return copy;
}

}  // namespace

// Fills the output slots before the clip's first shown frame with that frame. One copy carries the
// list of slot times to the render filter, and the frame itself follows on the normal way.
FErrorPtr RenderExporter2::RepeatHead(const std::shared_ptr<ExporterClip2>& clip, const InputUnitPtr& unit) {
  const int index = clip->GetClipIndex();
  const double progress = unit->GetProgressSrcTimeMs();
  const double head = clip->TakePrevCutRepeatHeadSrc();
  if (!(head >= 0 && lessEqual(progress, head))) {
    LLOG(VERBOSE) << std::fixed << " error not repeat head for first frame clip " << index << " srcProgressMs "
                  << progress << " clip repeat head " << head;
  }
  InputUnitPtr copy = RepeatCopy(unit);
  LLOG(INFO) << std::fixed << " repeat head clip " << index << " src progress " << progress;
  for (int32_t i = 0; IsNotCancelled(); ++i) {
    double t = 0;
    clip->RepeatHeadIndexToSrcProgressTime(i, t);
    // Slots stop one millisecond short of the frame, so that rounding cannot add a slot on top of
    // it. For a frame at 100 ms, slots at 0, 33.3 and 66.7 are kept, while one at 99.5 ends the
    // loop.
    if (!less(t, progress - 1)) break;
    copy->AddRepeatHeadSrcProgressMs(t);
    if (!hasRepeatInterval_) continue;
    if (originalRepeatFrameFilter_ != nullptr) {
      // The copy goes around the repeat stage, so the media times on that stage's grid are fetched
      // here, one for each source slot.
      copy->AddRepeatHeadMediaMs(clip->GetStartMediaMs() + originalRepeatFrameFilter_->NextRepeatHeadMediaMs());
    } else {
      LLOG(VERBOSE) << " no originalRepeatFrameFilter_ when hasRepeatInterval_ clip index " << index;
    }
  }
  if (!IsNotCancelled()) {
    LLOG(VERBOSE) << " cancel during repeat head clip index " << index;
    return kWekNoError;
  }
  // Without a slot before the frame the copy would render the frame twice.
  if (!copy->repeatHeadSrcProgressMsList.empty()) {
    if (FErrorPtr error = FilterRender(copy)) return error;
  }
  // Sent after the copy, whose slots come earlier on the timeline.
  return FilterInput(unit);
}

// Frames up to the tail mark pass unchanged. The first one beyond it is sent and then repeated up
// to the clip's end, and later ones are dropped.
FErrorPtr RenderExporter2::RepeatTail(const std::shared_ptr<ExporterClip2>& clip, const InputUnitPtr& unit) {
  const int index = clip->GetClipIndex();
  const double progress = unit->GetProgressSrcTimeMs();
  if (!greate(progress, clip->GetTailSrcMs())) return FilterInput(unit);
  if (clip->IsCutsceneRepeatTailOver()) {
    LLOG(VERBOSE) << " IsCutsceneRepeatTailOver to skip cut clip index " << index << " meta time "
                  << MetaTimeToString(unit->GetSampleMeta());
    return kWekNoError;
  }
  // RepeatLimitReached reads this flag, so it is raised before the frame enters the chain: the
  // insert stages' limits then already hold for this frame.
  clip->SetCutsceneRepeatTailOver(true);
  if (FErrorPtr error = FilterInput(unit)) return error;
  InputUnitPtr copy = RepeatCopy(unit);
  // The same start and offset that SetClipMediaTime subtracts.
  copy->repeatBaseMediaMs = clip->GetStartMediaMs() + clip->GetFirstFrameMediaOffsetMs();
  const double endMs = clip->GetEndSrcTimeMs();
  // Counting starts at 1 because the frame itself has just gone out. If the times come out as 983,
  // 1016 and 1050 with an end of 1040, two slots are added.
  for (int32_t n = 1; IsNotCancelled(); ++n) {
    double t = 0;
    if (!clip->RepeatTailSrcTimeToSrcProgressTime(progress, n, t) || !less(t, endMs)) {
      LLOG(INFO) << std::fixed << " repeat tail cut over nextSrcProgressMs " << t
                 << " clip->GetExtendedEndSrcTimeMs() " << endMs << " cutscene size "
                 << (endCutCacheMgr_ != nullptr ? endCutCacheMgr_->GetCacheCount() : 0);
      break;
    }
    copy->AddRepeatHeadSrcProgressMs(t);
  }
  if (!IsNotCancelled()) {
    LLOG(VERBOSE) << " cancel during loop tail";
    return kWekNoError;
  }
  if (copy->repeatHeadSrcProgressMsList.empty()) return kWekNoError;
  // The slot list is shared with the head repeat; this mark sets a tail copy apart.
  copy->SetRepeatTail(1.0);
  return FilterInput(copy);
}

// Asked anew for each frame, because the count of dropped packets can grow while the clip is read:
// filling may begin in the middle of a clip.
bool RenderExporter2::FillsHoles(const ExporterClip2& clip) const {
  return clip.forceAddFrameForAvgFps_ || reader_->DroppedPackets() > 0;
}

// The first frame goes to ForceAddVideoFrame even when holes are not filled. After that the last
// unit is still remembered, so that filling which begins later measures its gap from the frame
// just before.
FErrorPtr RenderExporter2::FillVideoBefore(const std::shared_ptr<ExporterClip2>& clip, const InputUnitPtr& unit) {
  if (lastVideoDecUnit_ == nullptr || FillsHoles(*clip)) return ForceAddVideoFrame(clip, unit);
  lastVideoDecUnit_ = unit;
  return kWekNoError;
}

// Fills the stretch between the last unit and the given one, or the clip's end if that is null,
// with copies of a neighbouring picture. A clip that is no file clip, or has no known rate, is
// left as it is.
FErrorPtr RenderExporter2::ForceAddVideoFrame(const std::shared_ptr<ExporterClip2>& clip,
                                              const InputUnitPtr& unit) {
  auto* file = dynamic_cast<ExporterFileClip2*>(clip.get());
  // Holes are filled at the file's real rate, not at its lower average.
  const double rate = file != nullptr ? std::max(file->realFramerate_, file->framerate_) : 0;
  if (rate <= 0) return kWekNoError;
  const double intervalMs = 1000.0 / rate;
  const double endMs = unit != nullptr ? unit->GetSrcTimeMs() : clip->GetEndSrcTimeMs();
  if (lastVideoDecUnit_ == nullptr && unit == nullptr) {
    LLOG(VERBOSE) << std::fixed
                  << " first ForceAddVideoFrame error lastVideoDecUnit_ and input unit null clip index "
                  << clip->GetClipIndex() << " endSrcTimeMs " << endMs;
    return kWekNoError;
  }
  std::optional<double> last;
  if (lastVideoDecUnit_ != nullptr) last = lastVideoDecUnit_->GetSrcTimeMs();
  std::optional<double> first;
  if (unit != nullptr) first = unit->GetSrcTimeMs();
  // The previous picture is held over the hole; at the clip's start there is none, so the incoming
  // one is shown early.
  const InputUnitPtr& source = lastVideoDecUnit_ != nullptr ? lastVideoDecUnit_ : unit;
  for (double t : VideoGapFillSrcTimes(last, endMs, intervalMs, clip->GetStartTimeMs(), first)) {
    InputUnitPtr copy = HoleFiller(*source);
    copy->SetProgressSrcTimeMs(t);
    // ptsHandle_ gets the source time as media time too; SetClipMediaTime then replaces it with
    // the output time.
    copy->SetMediaTimeMs(t);
    ptsHandle_->Handle(copy);
    SetClipMediaTime(*clip, t, *copy);
    if (FErrorPtr error = FilterInput(copy)) return error;
  }
  // Becomes null after a fill up to the clip's end.
  lastVideoDecUnit_ = unit;
  return kWekNoError;
}

}  // namespace wek
