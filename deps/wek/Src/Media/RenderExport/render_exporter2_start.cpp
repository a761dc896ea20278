// The start event: the chain is built, every clip runs through it, and the
// export ends with one notification.
#include <iomanip>

#include "Foundation/Util/float_util.h"
#include "Foundation/Util/frame_scale_manager.h"
#include "Media/RenderExport/Cutscene/cutscene_cache_mgr.h"
#include "Media/RenderExport/Cutscene/default_cache_mapper.h"
#include "Media/RenderExport/exporter_file_clip2.h"
#include "Media/RenderExport/render_exporter2.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "eventloop/event.h"
#include "llog/llog.h"
#include "llog/performance_tracking.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace wek {
namespace {

// FFmpeg's name of a colour range or space, "null" past the known ones.
const char* ColorRangeName(AVColorRange range) {
  const char* name = av_color_range_name(range);
  return name ? name : "null";
}

const char* ColorSpaceName(AVColorSpace space) {
  const char* name = av_color_space_name(space);
  return name ? name : "null";
}

}  // namespace

// Runs the whole export and sends its one outcome. The flags are tested before the error because
// RunExport returns kWekNoError when it stops early, so an empty error alone does not mean the
// file is finished. A cancel wins over an interrupt, and both win over an error.
void RenderExporter2::PerformStart(const std::shared_ptr<cvn::Event>& event) {
  std::shared_ptr<RenderExporterSource> source;
  std::shared_ptr<ExporterInfo2> info;
  CHECK(event->GetDataCopy("exporterSource", &source)) << " copy exporterSource";
  CHECK(event->GetDataCopy("exporterInfo", &info)) << " copy exporterInfo";
  const FErrorPtr error = RunExport(source, info);
  if (cancelled_.load()) {
    LLOG(INFO) << " render exporter2 cancelled ";
    NotifyCancel();
  } else if (interrupted_.load()) {
    LLOG(INFO) << " render exporter2 interrputted ";
    NotifyInterrupt();
  } else if (error != kWekNoError) {
    NotifyError(error);
  } else if (NotifyFinish()) {
    const int64_t elapsedMs = ElapsedMs(startTimeNs_.load());
    // The test on elapsedMs also keeps the division below from a zero divisor. As an example, 900
    // frames in 15000 ms give 900 * 1000.0 / 15000 = 60 fps.
    if (elapsedMs > 0 && mediaWriteFilter_ != nullptr) {
      LLOG(INFO) << std::fixed << " render2 export cost " << elapsedMs << " ms "
                 << " fps " << mediaWriteFilter_->GetWriteFrameCnt() * 1000.0 / elapsedMs;
    }
  }
}

// Prepares the options, builds the chain once, then runs the clips in order and drains the audio.
// An empty clip list returns kExporterNoClip here, which lets BuildChain take clips.front()
// without a test of its own.
FErrorPtr RenderExporter2::RunExport(const std::shared_ptr<RenderExporterSource>& source,
                                     const std::shared_ptr<ExporterInfo2>& info) {
  const std::vector<std::shared_ptr<ExporterClip2>> clips = source->GetClips();
  if (clips.empty()) {
    LLOG(VERBOSE) << " exporter source clip empty";
    return NewFError(kExporterNoClip, "exporter source clip empty", kExporter2Domain);
  }
  // A reference into the shared encode option, so the frame rate changed below is the one
  // BuildChain reads for the writer, the source and the timestamps.
  VideoEncodeOption& video = *info->videoEncodeOption;
  LLOG(INFO) << "render clip size " << clips.size() << " url " << info->outputUrl << " cache url "
             << info->cutsceneCacheUrl << " isProject " << info->isProject << " isTurnBack  "
             << info->isTurnBack;
  asyncDecode_ = info->asyncDecode;
  enableCutsceneWorkaround_ = info->enableCutsceneWorkaround;
  inputShowsPicture_ = false;
  LLOG(INFO) << " asyncDecode_ is " << asyncDecode_;
  // A project keeps its frame rate only while every video clip already has it. With an output of
  // 60 and clips at 60 and 25, the second clip sets the output to 30; with both at 60 it stays 60.
  // Image clips have no say. This has to run before BuildChain, which derives frame durations from
  // the rate.
  if (info->isProject) {
    for (const auto& clip : clips) {
      if (!clip->IsVideoClip()) continue;
      auto* file = dynamic_cast<ExporterFileClip2*>(clip.get());
      CHECK(file != nullptr) << " error file clip cast";
      if (fpsEqual(static_cast<float>(file->framerate_), video.fps)) continue;
      if (notEqual(video.fps, 30.0)) {
        LLOG(VERBOSE) << std::fixed << " fix project export fps from " << video.fps << " to 30.0";
      }
      video.fps = 30.0;
      break;
    }
  }
  if (FErrorPtr error = BuildChain(*source, *info)) return error;

  for (size_t k = 0; k < clips.size(); ++k) {
    if (FErrorPtr error = RunClip(clips[k], static_cast<int>(k), *info, clips)) return error;
    // RunClip returns no error on a cancel too, so the state is asked again here. Leaving now
    // skips the audio flush, and PerformStart picks the notification from the flags.
    if (!IsNotCancelled()) return kWekNoError;
  }
  // The mixers are flushed only after the last clip, and what they release still has to be written
  // by WriteAudioOutput.
  if (audioExport_ != nullptr) {
    if (FErrorPtr error = audioExport_->FlushMixers()) return error;
    return WriteAudioOutput();
  }
  return kWekNoError;
}

// Builds the stages for the whole export, and the order matters. The reader opens before the
// colour space is decided from its track, and source.Build runs before the source is asked for its
// cutscenes, audio or total duration. The write filter exists before the render filters that
// receive it, and the input filters are linked last, once both sides are there.
FErrorPtr RenderExporter2::BuildChain(RenderExporterSource& source, ExporterInfo2& info) {
  VideoEncodeOption& video = *info.videoEncodeOption;
  RenderRoad road;
  road.width = video.width;
  road.height = video.height;
  // The insets widen the render size and leave the encode option's size alone: a width of 1920
  // with 10 left and 10 right renders at 1940. A spherical export drops them from info itself, so
  // the later stages that are handed info find none either.
  if (info.edgeInsets != nullptr) {
    if (video.isSpherical) {
      LLOG(VERBOSE) << " force edge null for export spherical ";
      info.edgeInsets.reset();
    } else {
      road.width += info.edgeInsets->left + info.edgeInsets->right;
      road.height += info.edgeInsets->top + info.edgeInsets->bottom;
    }
  }
  // A borrowed pointer: info.cudaContext keeps the ownership, so the context has to outlive the
  // writers and render stages that use it.
  road.cudaContext = info.cudaContext.get();

  // The writer takes the export's audio option whether or not a clip has
  // sound; an audio track that gets no frame is left out of the file.
  auto writer = std::make_shared<MediaFrameWriter>(info.outputUrl, info.videoEncodeOption, info.audioEncodeOption);
  // The hardware encoder shares the renderers' device context.
  writer->cudaContext_ = road.cudaContext;
  std::shared_ptr<ScaledCopyWriter> copy;
  if (info.scaledCopy != nullptr) {
    const ScaledCopyInfo& scaled = *info.scaledCopy;
    auto copyWriter =
        std::make_shared<MediaFrameWriter>(scaled.url, scaled.videoEncodeOption, info.audioEncodeOption);
    copyWriter->cudaContext_ = road.cudaContext;
    copy = std::make_shared<ScaledCopyWriter>(copyWriter, scaled.videoEncodeOption);
    LLOG(INFO) << " scaled copy " << scaled.videoEncodeOption->width << "x" << scaled.videoEncodeOption->height
               << " to " << scaled.url;
  }
  mediaWriteFilter_ = std::make_shared<MediaWriteFilter>(writer, info.mediaWriteQueueSize, copy);
  audioFrameDurationMs_ = writer->GetAudioFrameDurationMs();
  videoFrameDurationMs_ = writer->GetVideoFrameDurationMs();
  outputFrameRate_ = writer->GetVideoFrameRate();

  const std::vector<std::shared_ptr<ExporterClip2>> clips = source.GetClips();
  // Opens the first clip already here because DecideColorSpace needs its video track. RunClip
  // therefore opens a reader only from the second clip on.
  if (FErrorPtr error = InitReader(clips.front(), !info.disableHardwareDecode)) return error;
  // Without a range from the caller the export uses full range. The choice is stored in the
  // option, so the road below and the scaled copy are given the same value.
  if (video.colorRange.has_value()) {
    LLOG(INFO) << " render exporter2 color range outside " << ColorRangeName(*video.colorRange);
  } else {
    video.colorRange = AVCOL_RANGE_JPEG;
    LLOG(INFO) << " render exporter2 color range " << ColorRangeName(*video.colorRange);
  }
  road.colorRange = *video.colorRange;
  // Needs the final frame rate, since the clips are laid out for it. An error from any clip ends
  // the export before a render stage is built.
  if (FErrorPtr error = source.Build(video.fps)) return error;
  ptsHandle_ = std::make_shared<PtsHandle>(video.fps, true);
  ptsHandle_->SetFrameScaleManager(std::make_shared<FrameScaleManager>());
  ptsHandle_->SetSpareFirstDiscard(info.ptsHandler);

  // The render stages take the output's colour when they are built.
  road.colorSpace = DecideColorSpace(info, clips, reader_.get());
  video.colorSpace = road.colorSpace;
  // The copy shows the same picture: the output's matrix and range.
  if (info.scaledCopy != nullptr) {
    info.scaledCopy->videoEncodeOption->colorSpace = video.colorSpace;
    info.scaledCopy->videoEncodeOption->colorRange = video.colorRange;
  }
  BuildInputFilters(source, info);
  road.transitions = source.HasCutscene();
  if (FErrorPtr error = BuildRenderFilters(info, road, mediaWriteFilter_)) return error;
  LinkInputFilters();

  // A turn-back export counts the source twice: 5000 ms of clips give a total of 10000 ms.
  totalDurationMs_ = source.GetTotalDurationMs() * (info.isTurnBack ? 2 : 1);
  // The audio stage only with the writer's audio input to take its samples.
  if (source.HasAudio() && info.audioEncodeOption != nullptr) {
    const int channels = info.audioEncodeOption->channelLayout;
    if (channels != 1 && channels != 2) LLOG(VERBOSE) << " error export audio channel layout " << channels;
    // A channelLayout of 1 passes 4 and all others pass 3. A value besides 1 and 2 is logged and
    // then carries on like 2.
    audioExport_ = std::make_shared<AudioExport>(info.beamforming, channels == 1 ? 4 : 3);
    audioExport_->InitMixers(source.GetBgmClips(), source.GetBgmMixRatio(), source.GetEffectClips());
    if (greateEqual(totalDurationMs_, 2000)) {
      LLOG(INFO) << std::fixed << " outputAudioAfadeOutDuration " << info.outputAudioFadeOutDurationMs;
    }
  }
  if (source.HasCutscene()) {
    auto cache = std::make_shared<CutsceneCacheMgr2>(info.cutsceneCacheUrl);
    cache->SetCacheMapper(std::make_shared<DefaultCacheMapper>("DefaultCacheMapper"));
    // The cache manager gets its mapper before it is published, so code that reads endCutCacheMgr_
    // under filterMutex_ finds it either absent or fully set up.
    std::lock_guard<std::mutex> lock(filterMutex_);
    endCutCacheMgr_ = cache;
  }
  return kWekNoError;
}

// Picks the output matrix in a fixed order: the caller's value, then SMPTE 170M when there is no
// x264 option and the hardware encoder does not follow the source, then the source track's own
// value, and BT.709 if none of these applies.
AVColorSpace RenderExporter2::DecideColorSpace(const ExporterInfo2& info,
                                               const std::vector<std::shared_ptr<ExporterClip2>>& clips,
                                               MediaFrameReader* reader) {
  const VideoEncodeOption& video = *info.videoEncodeOption;
  if (video.colorSpace.has_value()) {
    LLOG(VERBOSE) << " renderexporter2 color space outside " << ColorSpaceName(*video.colorSpace);
    return *video.colorSpace;
  }
  cvn::PerformanceTrackingObj timer("RenderExport2getColorSapce");
  AVColorSpace space = AVCOL_SPC_BT709;
  bool oneFile = true;
  for (const auto& clip : clips) {
    // The reader holds the first clip only, so its track can speak for the export just when all
    // clips come from that one file. Two cuts of one video follow its track; a second file or an
    // image clip leaves BT.709.
    oneFile = oneFile && clip->GetUrl() == clips.front()->GetUrl() && !clip->IsImageClip();
  }
  if (video.x264EncodeOption == nullptr && !IsHwEncodeColorSpaceFromSource()) {
    space = AVCOL_SPC_SMPTE170M;
  } else if (oneFile && reader != nullptr) {
    if (auto track = reader->GetVideoTrack()) {
      space = static_cast<AVColorSpace>(track->colorSpace);
    } else {
      LLOG(VERBOSE) << " workaround to use default colorSpace for video track parse may timeout in dyr";
    }
  }
  LLOG(INFO) << " renderexporter2 color space " << ColorSpaceName(space);
  return space;
}

// Takes one clip through the chain: open, start the video and audio stages, loop over the frames,
// then close in the same order. Clips must come in rising k from 0, as the first one relies on the
// reader BuildChain opened and starts the filters for all.
FErrorPtr RenderExporter2::RunClip(const std::shared_ptr<ExporterClip2>& clip, int k, const ExporterInfo2& info,
                                   const std::vector<std::shared_ptr<ExporterClip2>>& /*clips*/) {
  if (k > 0) {
    if (FErrorPtr error = InitReader(clip, !info.disableHardwareDecode)) return error;
  } else if (FErrorPtr error = firstFilter_->Start()) {
    return error;
  }
  if (FErrorPtr error = firstFilter_->FilterClipStart(k)) return error;
  if (FErrorPtr error = StartClipAudio(clip, k)) return error;
  ptsHandle_->SetClip(clip);
  SetClipSteps(clip);
  SetInputClipSteps(clip);
  const FErrorPtr loop = LoopExport(clip);
  // Tested before the loop's own error, so an error that comes with a cancel is dropped and the
  // export is reported as cancelled. The clip's end steps are skipped as well.
  if (!IsNotCancelled()) return kWekNoError;
  if (loop != kWekNoError) return loop;
  if (FErrorPtr error = firstFilter_->FilterClipEnd(k)) return error;
  DropCutVideoRest(*clip, k);
  return EndClipAudio(*clip, k);
}

}  // namespace wek
