/*
 * Finds a frame's stitch maps, then the fusion maps that depend on the uv map from the first step.
 * Both steps follow one order: maps already carried by the frame win, external-only mode refuses
 * to compute, and otherwise the stitcher or fusion runs and its result is attached to the frame.
 * The frame's side data thus acts as a cache between calls.
 */
#include "RenderObject/Fisheye/FrameStitchInfo.h"

#include "Algo/DynamicStitcher.h"
#include "Algo/StitchFusion.h"
#include "Algo/StitchMaps.h"
#include "Base/FrameTextureData.h"
#include "llog/llog.h"

namespace olmrender {

bool FrameStitchInfo(const std::shared_ptr<FrameTextureData>& frame, const cvn::MediaSampleTime& frameInfo,
                     DynamicStitcher* stitcher, bool useExternalMap, StitchInfo& stitchInfo) {
  stitchInfo.uvMap = frame->GetSideData(STITCH_UV_MAP);
  stitchInfo.alphaMap = frame->GetSideData(STITCH_ALPHA_MAP);
  if (frame->stabQuatFromGlidelock_) stitchInfo.stabQuat = frame->GetStabQuatFromGlidelock();
  if (stitchInfo.uvMap) return true;
  // A uv map may come without an alpha map, but an alpha map without a uv map fails this check.
  CHECK(stitchInfo.alphaMap == nullptr);
  if (useExternalMap) {
    LLOG(ERROR) << "use external map perform dynamic stitch, but uv map is empty";
    return false;
  }
  if (!stitcher) {
    LLOG(ERROR) << "no stitcher set";
    return false;
  }
  if (!stitcher->Process(frame, frameInfo, stitchInfo)) return false;
  frame->AddSideData(stitchInfo.uvMap);
  frame->AddSideData(stitchInfo.alphaMap);
  // Written back only when the stitcher set one, so a quaternion the frame already had is not
  // replaced by an empty one.
  if (stitchInfo.stabQuat) frame->stabQuatFromGlidelock_ = stitchInfo.stabQuat;
  return true;
}

bool FrameFusionInfo(const std::shared_ptr<FrameTextureData>& frame, const StitchInfo& stitchInfo,
                     StitchFusion* fusion, bool useExternalMap, FusionInfo& fusionInfo) {
  fusionInfo.leftFusionMapData = frame->GetSideData(FUSION_LEFT_MAP);
  fusionInfo.rightFusionMapData = frame->GetSideData(FUSION_RIGHT_MAP);
  if (fusionInfo.leftFusionMapData) {
    CHECK(fusionInfo.rightFusionMapData != nullptr);
    return true;
  }
  CHECK(fusionInfo.rightFusionMapData == nullptr);
  if (useExternalMap) {
    LLOG(ERROR) << "use external map perform dynamic stitch, but fisheye fusion map is empty";
    return false;
  }
  // Success here leaves both fusion maps null, so a caller has to test them even after true.
  if (!fusion || !stitchInfo.uvMap) return true;
  cv::Mat left, right;
  MergedMap::SplitToLensMaps(*stitchInfo.uvMap, frame->GetTextureDataCount() > 1, left, right);
  if (!fusion->Process(frame, left, right, fusionInfo)) return false;
  frame->AddSideData(fusionInfo.leftFusionMapData);
  frame->AddSideData(fusionInfo.rightFusionMapData);
  return true;
}

}  // namespace olmrender
