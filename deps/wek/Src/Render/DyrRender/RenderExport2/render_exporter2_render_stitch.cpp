// The stitch and fusion work of the 360 render stage: the per-clip set-up
// and release of the stitcher and the fusion on their queues, one stitch
// task per unit with a frame (followed by its fusion task), the clip's
// colour-adjust and optimised-stitch maps, and the result stores the render
// thread takes from in unit order.
#include <cstdio>

#include "Algo/DynamicStitcher.h"
#include "Algo/StitchFusion.h"
#include "Algo/StitchMaps.h"
#include "Base/FrameTextureData.h"
#include "Base/MediaTextureGroup.h"
#include "Render/DyrRender/RenderExport2/export_stitcher.h"
#include "Render/DyrRender/RenderExport2/render_exporter2_render.h"
#include "RenderModel/render_model_type.h"
#include "llog/llog.h"
#include "llog/performance_tracking.h"
#include "llog/stage_times.h"

namespace wek {
namespace frender {
namespace {

std::string MetaText(const cvn::MediaSampleMeta& meta) {
  char text[320];
  // The size passed to snprintf bounds the text: anything beyond 319 characters is cut off, and
  // the string still ends properly.
  std::snprintf(text, sizeof text,
                " meta time clip %d meta src %f src progress %f media %f segment (%d,%f) seg clip src %f rotate %f",
                meta.clipIndex, meta.srcTimeMs, meta.progressSrcTimeMs, meta.mediaTimeMs, meta.sampleTime.index,
                meta.sampleTime.timeMs, meta.sampleTime.timelineMs, meta.rotate);
  return text;
}

}  // namespace

// Called with the has flags already set for the new clip. Set-up and release both run on the
// queues, because the queue threads own the stitcher and the fusion, and tasks of the previous
// clip may still be using them. Type and stabilizer are captured by value, so the tasks do not
// depend on the caller's arguments.
void RenderExporter2Render::QueueClipTasks(const olmrender::RenderModelType& type,
                                           const std::shared_ptr<olmrender::Stabilizer>& stabilizer) {
  if (hasStitch_) {
    dynamicSitichQueue_->Dispatch([this, type, stabilizer] { SetUpStitcher(type, stabilizer); });
  } else {
    dynamicSitichQueue_->Dispatch([this] {
      colorAdjustDone_ = false;
      optStitchDone_ = false;
      dynamicStitcher_.reset();
    });
  }
  if (hasFusion_) {
    // Only the flags are needed on the fusion queue, so the render type itself is not copied into
    // the task.
    const int flags = type.GetHwaccelFlags();
    imageFusionQueue_->Dispatch([this, flags] {
      cvn::PerformanceTrackingObj timer("RenderExporter2Render::Init::imageFusionQueue_");
      stitchFusion_ = std::make_shared<olmrender::StitchFusion>(flags);
      if (debug_) stitchFusion_->SetPerformanceTrace(10, std::string());
    });
  } else {
    imageFusionQueue_->Dispatch([this] { stitchFusion_.reset(); });
  }
}

void RenderExporter2Render::SetUpStitcher(const olmrender::RenderModelType& type,
                                          const std::shared_ptr<olmrender::Stabilizer>& stabilizer) {
  cvn::PerformanceTrackingObj timer("RenderExporter2Render::Init::dynamicSitichQueue_");
  // Clearing both marks lets the first unit of the new clip make the once-per-clip maps again.
  colorAdjustDone_ = false;
  optStitchDone_ = false;
  const auto [mapWidth, mapHeight] = type.GetGlidelockMapSize();
  // The map sizes and the occlusion rate are written here and read in StitchTask, both on the
  // stitch queue, so they need no lock.
  colorAdjustMapWidth_ = static_cast<int>(mapWidth);
  colorAdjustMapHeight_ = static_cast<int>(mapHeight);
  const auto [optWidth, optHeight] = type.GetPovOutputSize();
  optStitchMapWidth_ = optWidth;
  optStitchMapHeight_ = optHeight;
  occlusionRate_ = type.GetOcclusionRate();
  dynamicStitcher_ = NewExportStitcher(type, stabilizer, debug_);
  // A missing stitcher does not stop the export: StitchTask goes on to deliver an empty result for
  // each unit.
  if (!dynamicStitcher_) {
    LLOG(ERROR) << " no dynamic stitcher for render type " << type.GetType() << ", units render without maps";
  }
}

// The fusion queue is checked as well, since the stitch task dispatches to it. The captured unit
// keeps its samples alive until the task has run, and the two flags are copied so that a later
// clip's settings cannot change a stitch already queued.
void RenderExporter2Render::StartAsyncStitch(const RenderInputPtr& unit, bool colorAdjust, bool optStitch) {
  CHECK(dynamicSitichQueue_ != nullptr) << "StartAsyncStitch dynamicSitichQueue_ nullptr";
  CHECK(imageFusionQueue_ != nullptr) << "StartAsyncStitch imageFusionQueue_ nullptr";
  dynamicSitichQueue_->Dispatch([this, unit, colorAdjust, optStitch] { StitchTask(unit, colorAdjust, optStitch); });
}

// Runs on the stitch queue and pushes one stitch result for the unit, whatever happens. With
// fusion on, a fusion result follows too, either from FusionTask or, after a failed stitch, from
// here. The first unit that asks for a once-per-clip map also fills that map's slot.
void RenderExporter2Render::StitchTask(const RenderInputPtr& unit, bool colorAdjust, bool optStitch) {
  CVN_STAGE_SCOPE("stitch maps");
  auto stitchRes = std::make_shared<StitchResult>();
  auto fusionRes = std::make_shared<FusionResult>();
  auto colorRes = std::make_shared<ColorAdjustResult>();
  auto optRes = std::make_shared<OptStitchResult>();
  const cvn::MediaSampleMeta& meta = *unit->FirstSample()->GetMeta();
  bool stitched = false;
  // Without a stitcher the unit still gets its (empty) results: the render
  // thread waits for one per unit.
  if (dynamicStitcher_) {
    std::vector<olmrender::TextureData> entries;
    // Each entry carries the decoded sample and a null first field; all samples of the unit
    // together form one frame for the stitcher.
    for (const cvn::MediaSamplePtr& sample : unit->samples_) entries.push_back({nullptr, sample, 0});
    auto frame = std::make_shared<olmrender::FrameTextureData>(std::move(entries));
    olmrender::StitchInfo info;
    stitched = dynamicStitcher_->Process(frame, meta.sampleTime, info);
    if (stitched) {
      stitchRes->value = info;
      if (hasFusion_) {
        cv::Mat left, right;
        // The fusion works per lens, so the merged map is split in two. The flag says whether the
        // frame has more than one texture entry: a unit with two samples passes true, a unit with
        // one passes false.
        olmrender::MergedMap::SplitToLensMaps(*info.uvMap, frame->GetTextureDataCount() > 1, left, right);
        // The lambda's copies of the matrices share the pixel data by reference count, so the maps
        // outlive this scope. From here on FusionTask is the one to deliver fusionRes.
        imageFusionQueue_->Dispatch(
            [this, frame, left, right, fusionRes] { FusionTask(frame, left, right, fusionRes); });
      }
      if (colorAdjust && !colorAdjustDone_) {
        colorRes->map = dynamicStitcher_->GetColorAdjustMap(colorAdjustMapWidth_, colorAdjustMapHeight_);
        if (!colorRes->map) LLOG(ERROR) << " get color adjust null";
      }
      if (optStitch && !optStitchDone_) {
        optRes->map = dynamicStitcher_->GetFisheyeAlphaMap(optStitchMapWidth_, optStitchMapHeight_, occlusionRate_);
        if (!optRes->map) LLOG(ERROR) << " get opt stitch null";
      }
    }
  }
  // Covers both a missing stitcher and a failed Process. Only the second is logged, as
  // SetUpStitcher has already reported the first.
  if (!stitched) {
    if (dynamicStitcher_) {
      LLOG(ERROR) << "dynamicStitcher_ process error " << MetaText(meta) << " force add empty fusionRes";
    }
    // No fusion task was queued for this unit, so its empty result is pushed here; the render
    // thread takes one for each unit with a frame while fusion is on.
    if (hasFusion_) SetFusionResult(fusionRes);
  }
  // The result goes into the slot even without a map, and the mark is set with it, so the slot is
  // filled once per clip and later units skip the work.
  if (colorAdjust && !colorAdjustDone_) {
    SetColorAdjustResult(colorRes);
    colorAdjustDone_ = true;
  }
  if (optStitch && !optStitchDone_) {
    SetOptStitchResult(optRes);
    optStitchDone_ = true;
  }
  // This comes last on purpose: the render thread takes the stitch result first and then looks
  // into the two slots, which are filled by the time this result can be taken.
  SetStitchResult(stitchRes);
}

// Runs on the fusion queue with the frame and lens maps of one stitched unit. A failed Process is
// logged and leaves the result without a value, but the result is still delivered.
void RenderExporter2Render::FusionTask(const std::shared_ptr<olmrender::FrameTextureData>& frame,
                                       const cv::Mat& left, const cv::Mat& right,
                                       const std::shared_ptr<FusionResult>& result) {
  CVN_STAGE_SCOPE("seam fusion");
  // Without a fusion object the unit still gets its empty result.
  if (stitchFusion_) {
    olmrender::FusionInfo info;
    if (stitchFusion_->Process(frame, left, right, info)) {
      result->value = info;
    } else {
      LLOG(ERROR) << "stitch fusion process error ";
    }
  }
  SetFusionResult(result);
}

void RenderExporter2Render::SetStitchResult(std::shared_ptr<StitchResult> res) {
  // Failure is expressed by a result without a value, never by a null pointer, because
  // AttachStitchData dereferences what it takes.
  CHECK(res != nullptr) << "SetStitchResult but res null ";
  stitchResList_.Push(std::move(res));
}

void RenderExporter2Render::SetFusionResult(std::shared_ptr<FusionResult> res) {
  CHECK(res != nullptr) << "SetFusionResult but res null ";
  // Push reports the list's size, which is only used for the debug log.
  const size_t size = fusionResList_.Push(std::move(res));
  if (debug_) LLOG(INFO) << "SetFusionResult fusionResList_ size " << size;
}

void RenderExporter2Render::SetColorAdjustResult(std::shared_ptr<ColorAdjustResult> res) {
  CHECK(res != nullptr) << "SetColorAdjustResult but res null ";
  // Put tells whether the slot still held a result. That means the render thread never took the
  // earlier one, so it is logged.
  if (colorAdjustRes_.Put(std::move(res))) LLOG(ERROR) << "SetColorAdjustResult but old not null? ";
}

void RenderExporter2Render::SetOptStitchResult(std::shared_ptr<OptStitchResult> res) {
  CHECK(res != nullptr) << "SetOptStitchResult but res null ";
  if (optStitchRes_.Put(std::move(res))) LLOG(ERROR) << "SetOptStitchResult but old not null? ";
}

std::shared_ptr<RenderExporter2Render::ColorAdjustResult> RenderExporter2Render::GetColorAdjustResult() {
  return colorAdjustRes_.Take();
}

std::shared_ptr<RenderExporter2Render::OptStitchResult> RenderExporter2Render::GetOptStitchResult() {
  return optStitchRes_.Take();
}

std::shared_ptr<RenderExporter2Render::StitchResult> RenderExporter2Render::GetStitchResult() {
  // The size is a snapshot for the log; the worker may push another result before Take runs.
  if (debug_) LLOG(INFO) << "GetStitchResult stitchResList_ size " << stitchResList_.Size();
  return stitchResList_.Take();
}

std::shared_ptr<RenderExporter2Render::FusionResult> RenderExporter2Render::GetFusionResult() {
  if (debug_) LLOG(INFO) << "GetFusionResult fusionResList_ size " << fusionResList_.Size();
  return fusionResList_.Take();
}

// Results are paired with units by order alone, so anything left over at a point where all should
// be taken means the two are out of step. The check only logs under the caller's tag and removes
// nothing.
void RenderExporter2Render::CheckStitchEmpty(const char* tag) {
  if (const size_t n = stitchResList_.Size()) LLOG(ERROR) << tag << " but stitchResList_ size " << n;
  if (fusionResList_.Size() != 0) LLOG(ERROR) << tag << "  but fusionResList_ not empty ";
  if (colorAdjustRes_.Occupied()) LLOG(ERROR) << tag << "  but colorAdjustRes_ not null ";
  if (optStitchRes_.Occupied()) LLOG(ERROR) << tag << "  but optStitchRes_ not null ";
}

// A unit with a frame takes its results and puts their maps on the frame. A unit without one shows
// the earlier frame again, so its maps are checked and only the once-per-clip ones are filled in.
void RenderExporter2Render::AttachStitchData(const RenderInput& unit, const olmrender::MediaTextureGroup& group) {
  if (group.GetFrameTextureCount() == 0) {
    LLOG(ERROR) << " RenderExporter2Render::render but frame texture empty";
    return;
  }
  // More than one frame texture is logged but not refused; the maps go onto the first.
  if (group.GetFrameTextureCount() > 1) LLOG(ERROR) << " non cutscene render but textures not 1";
  if (debug_) LLOG(INFO) << " frameTextures size " << group.GetFrameTextureCount();
  olmrender::FrameTextureData& frame = *group.GetFrameTextures().front();
  // A null map is skipped quietly, so callers need no test of their own. If the frame already has
  // side data of that usage, the old map stays and the message is logged. The usage serves only
  // for this check and is not passed to AddSideData.
  auto add = [&frame](const std::shared_ptr<olmrender::ImageCPUData>& map, int usage, const char* present) {
    if (!map) return;
    if (frame.HasSideData(usage)) {
      LLOG(ERROR) << present;
      return;
    }
    frame.AddSideData(map);
  };
  // Only units with a frame have a stitch task behind them. Taking a result for any other unit
  // would use up one that belongs to a later unit.
  if (!unit.noFrame_) {
    const std::shared_ptr<StitchResult> stitch = GetStitchResult();
    std::shared_ptr<FusionResult> fusion;
    if (hasFusion_) fusion = GetFusionResult();
    std::shared_ptr<ColorAdjustResult> colour;
    // The colour map goes onto the first frame of the clip only. The holder is kept even when its
    // map is null, so the slot is not asked again for later frames.
    if (hasColorAdjust_ && !lastColorAdjustRes_) {
      lastColorAdjustRes_ = GetColorAdjustResult();
      colour = lastColorAdjustRes_;
    }
    // Every frame of the clip carries the optimised-stitch map.
    if (hasOptimizeStitch_ && !lastOptStitchRes_) lastOptStitchRes_ = GetOptStitchResult();
    // After a failed stitch the value is empty and the frame goes on without these maps.
    if (stitch->value) {
      add(stitch->value->uvMap, olmrender::STITCH_UV_MAP, "frametexture has stitch uv map ");
      add(stitch->value->alphaMap, olmrender::STITCH_ALPHA_MAP, "frametexture has stitch alpha map ");
      // The frame's stabilisation value is replaced only when the stitcher supplied one.
      if (stitch->value->stabQuat) frame.stabQuatFromGlidelock_ = stitch->value->stabQuat;
    }
    if (fusion && fusion->value) {
      add(fusion->value->leftFusionMapData, olmrender::FUSION_LEFT_MAP, "frametexture has fusion left map ");
      add(fusion->value->rightFusionMapData, olmrender::FUSION_RIGHT_MAP, "frametexture has fusion right map ");
    }
    if (colour) add(colour->map, olmrender::COLOR_ADJUST_MAP, "frametexture has color adjust map ");
    if (hasOptimizeStitch_ && lastOptStitchRes_)
      add(lastOptStitchRes_->map, olmrender::FISHEYE_ALPHA_MAP, "frametexture has fisheye opt stitch map ");
    return;
  }
  // The previous frame group is shown again with the maps it carries.
  if (!frame.HasSideData(olmrender::STITCH_UV_MAP)) LLOG(ERROR) << "frametexture has no uv map ";
  if (!frame.HasSideData(olmrender::STITCH_ALPHA_MAP)) LLOG(ERROR) << "frametexture has no alpha map ";
  if (hasFusion_) {
    if (!frame.HasSideData(olmrender::FUSION_LEFT_MAP)) LLOG(ERROR) << "frametexture has no fusion left map ";
    if (!frame.HasSideData(olmrender::FUSION_RIGHT_MAP)) LLOG(ERROR) << "frametexture has no fusion right map ";
  }
  // A repeated frame often lacks the colour map, since only the first got it. If unit 1 and unit 2
  // have frames and unit 3 has none, unit 3 shows unit 2's frame, which then gets the kept map
  // here.
  if (hasColorAdjust_ && !frame.HasSideData(olmrender::COLOR_ADJUST_MAP)) {
    LLOG(INFO) << "set color adjust for unit null with last color adjust";
    if (!lastColorAdjustRes_) {
      LLOG(ERROR) << " last color adjust null for unit null?";
    } else if (lastColorAdjustRes_->map) {
      frame.AddSideData(lastColorAdjustRes_->map);
    }
  }
  // Frames normally received this map when they were first drawn, so its absence is logged as an
  // error, unlike the colour map's. The kept map is added if there is one.
  if (hasOptimizeStitch_ && !frame.HasSideData(olmrender::FISHEYE_ALPHA_MAP)) {
    LLOG(ERROR) << "set opt stitch map for unit not null";
    if (lastOptStitchRes_ && lastOptStitchRes_->map) frame.AddSideData(lastOptStitchRes_->map);
  }
}

}  // namespace frender
}  // namespace wek
