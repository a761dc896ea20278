// The render road of an export: the 360 render stage behind the video
// render filter, the denoise stage when the export asks for it, the
// render-frame insert filter that cuts the edge insets off again, and the
// plane post-render stage in front of the writer; and the per-clip steps the
// video render filter calls.
#include "Media/RenderExport/Filter/block_denoise_filter.h"
#include "Media/RenderExport/Filter/plane_post_render_filter.h"
#include "Media/RenderExport/Filter/render_frame_insert_filter.h"
#include "Media/RenderExport/Filter/video_render_filter.h"
#include "Media/RenderExport/default_frame_mapper.h"
#include "Media/RenderExport/render_exporter2.h"
#include "Render/DyrRender/RenderExport2/plane_post_render.h"
#include "Render/DyrRender/RenderExport2/render_exporter2_render.h"
#include "llog/llog.h"

namespace wek {

FErrorPtr RenderExporter2::BuildRenderFilters(const ExporterInfo2& info, const RenderRoad& road,
                                              const std::shared_ptr<MediaWriteFilter>& writeFilter) {
  const VideoEncodeOption& video = *info.videoEncodeOption;
  exportRender_ = std::make_shared<frender::RenderExporter2Render>(
      video.width, video.height, road.width, road.height, info.renderPixelFormat, video.videoFormat,
      info.asyncRenderCount, info.asyncCutsceneRenderCount);
  exportRender_->SetRenderNotifier(renderNotifier_);
  // The plane stage takes the decoded frames of a model that leaves them
  // unchanged as they are; transitions cache the render format.
  exportRender_->SetKeepUnchangedFormat(!road.transitions);
  planePostRender_ = std::make_shared<frender::PlanePostRender>(video.width, video.height, road.width, road.height,
                                                                video.videoFormat, info.planeAsyncRenderCount);
  planePostRender_->SetPlaneRenderNotifier(planeRenderNotifier_);
  // Both stages read their textures back with the export's device context.
  exportRender_->cudaContext_ = reinterpret_cast<uint64_t>(road.cudaContext);
  planePostRender_->cudaContext_ = reinterpret_cast<uint64_t>(road.cudaContext);
  // The stages' frames take the output's matrix and range, which their
  // conversions and read-backs follow.
  exportRender_->SetColorInfo(road.colorSpace, road.colorRange);
  planePostRender_->SetColorInfo(road.colorSpace, road.colorRange);
  if (info.clearColor.has_value()) {
    exportRender_->SetClearColor(*info.clearColor);
    planePostRender_->SetClearColor(*info.clearColor);
  }

  videoRenderFilter_ = std::make_shared<VideoRenderFilter>(exportRender_, info.videoRenderQueueSize);
  renderFrameInsertFilter_ = std::make_shared<RenderFrameInsertFilter>(video.isSpherical, video.width, video.height,
                                                                       info.renderFrameInsertQueueSize);
  std::shared_ptr<FrameMapper2> mapper = frameInsertFrameMapper_;
  if (mapper == nullptr) {
    LLOG(INFO) << " use frame insert default mapper";
    auto defaultMapper = std::make_shared<DefaultFrameMapper>("FrameInsertMapper");
    defaultMapper->SetCVMatColorType(info.frameInsertColorType);
    mapper = defaultMapper;
  }
  renderFrameInsertFilter_->SetFrameMapper(mapper);
  if (info.edgeInsets != nullptr) renderFrameInsertFilter_->SetEdgeInsets(info.edgeInsets);
  planePostRenderFilter_ = std::make_shared<PlanePostRenderFilter>(planePostRender_, info.planePostRenderQueueSize);

  if (info.blockDenoise) {
    if (!onGetBlockDenoiseData_) LLOG(VERBOSE) << " onGetBlockDenoiseData_ nullptr";
    blockDenoiseFilter_ = std::make_shared<BlockDenoiseFilter>(video.width, video.height, info.blockDenoiseQueueSize);
    std::shared_ptr<FrameMapper2> denoiseMapper = blockDenoiseMapper_;
    if (denoiseMapper == nullptr) {
      LLOG(INFO) << " use default block denoise mapper";
      auto defaultMapper = std::make_shared<DefaultFrameMapper>("BlockDenoiseFrameMapper");
      defaultMapper->SetCVMatColorType(info.blockDenoiseColorType);
      denoiseMapper = defaultMapper;
    }
    blockDenoiseFilter_->SetFrameMapper(denoiseMapper);
    if (!OnGetSequenceDenoiseData_) LLOG(INFO) << " OnGetSequenceDenoiseData_ nullptr  ";
    blockDenoiseFilter_->SetForceCpu(info.forceCpuDenoise);
    blockDenoiseFilter_->SetNextFilter(renderFrameInsertFilter_);
    videoRenderFilter_->SetNextFilter(blockDenoiseFilter_);
  } else {
    videoRenderFilter_->SetNextFilter(renderFrameInsertFilter_);
  }
  renderFrameInsertFilter_->SetNextFiler(planePostRenderFilter_);
  planePostRenderFilter_->SetNextFilter(writeFilter);
  SetFirstFilter(videoRenderFilter_);
  return kWekNoError;
}

bool RenderExporter2::GetMixRGBAData(const ExporterClip2& clip, double srcMs, double progressSrcMs, double mediaMs,
                                     std::vector<uint8_t>& board) {
  return frameInsertDataCallback_(clip.GetClipIndex(), srcMs, progressSrcMs, mediaMs, board);
}

bool RenderExporter2::PostFrameCntGuard(const ExporterClip2& clip) {
  if (clip.frameCount_ <= 0) return false;
  const int count = ++postFrameCount_;
  if (count > clip.frameCount_) {
    LLOG(VERBOSE) << "discard: postFrameCntExceed clip index " << clip.GetClipIndex() << " cnt " << count
                  << " clip->GetFrameCount() " << clip.frameCount_;
  }
  return false;
}

void RenderExporter2::SetClipSteps(const std::shared_ptr<ExporterClip2>& clip) {
  std::weak_ptr<RenderExporter2> self = weak_from_this();
  videoRenderFilter_->onUpdateInputUnit_ = [self, clip](const InputUnitPtr& unit) {
    auto exporter = self.lock();
    return exporter != nullptr && exporter->UpdateVideoUnit(clip, unit);
  };
  videoRenderFilter_->onFilterCutsceneOutputUnit_ = [self](const std::shared_ptr<OutputUnit>& unit) {
    auto exporter = self.lock();
    return exporter != nullptr ? exporter->FilterCutsceneOutput(unit) : kWekNoError;
  };
  // The frame-count guard only counts: no clip of this system has a frame
  // count, and a clip without one keeps the guard of the one before.
  if (clip->frameCount_ > 0) {
    renderFrameInsertFilter_->frameLimit_ = [self, clip] {
      auto exporter = self.lock();
      return exporter != nullptr && exporter->PostFrameCntGuard(*clip);
    };
  }
  // With a plane post-render stage, which every export road builds, the
  // caller's frame-insert data is not consulted.
  if (planePostRender_ == nullptr && frameInsertDataCallback_) {
    renderFrameInsertFilter_->SetDashBoardCallback(
        [self, clip](double srcMs, double progressSrcMs, double mediaMs, std::vector<uint8_t>& board) {
          auto exporter = self.lock();
          return exporter != nullptr && exporter->GetMixRGBAData(*clip, srcMs, progressSrcMs, mediaMs, board);
        });
  } else {
    renderFrameInsertFilter_->SetDashBoardCallback(nullptr);
  }
  if (clip->HasFrameInsert()) {
    renderFrameInsertFilter_->progressLimit_ = [clip](double srcTimeMs) { return RepeatLimitReached(*clip, srcTimeMs); };
  } else {
    renderFrameInsertFilter_->progressLimit_ = nullptr;
  }
  planePostRenderFilter_->onUpdateInputUnit_ = [](const InputUnitPtr&) { return false; };
  // The plane stage draws no transitions of its own.
  planePostRenderFilter_->onFilterCutsceneOutputUnit_ = [](const std::shared_ptr<OutputUnit>&) {
    return NewFError(kExporterUnsupportedSource, "a transition frame out of the plane post-render stage",
                     kExporter2Domain);
  };
}

}  // namespace wek
