#include "RenderObject/Fisheye/FrameStitchInfo.h"

#include "Algo/DynamicStitcher.h"
#include "Base/FrameTextureData.h"
#include "llog/llog.h"

namespace olmrender {

bool FrameStitchInfo(const std::shared_ptr<FrameTextureData>& frame, const cvn::MediaSampleTime& frameInfo,
                     DynamicStitcher* stitcher, bool useExternalMap, StitchInfo& stitchInfo) {
  stitchInfo.uvMap = frame->GetSideData(STITCH_UV_MAP);
  stitchInfo.alphaMap = frame->GetSideData(STITCH_ALPHA_MAP);
  if (frame->stabQuatFromGlidelock_) stitchInfo.stabQuat = frame->stabQuatFromGlidelock_;
  if (stitchInfo.uvMap) return true;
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
  if (stitchInfo.stabQuat) frame->stabQuatFromGlidelock_ = stitchInfo.stabQuat;
  return true;
}

}  // namespace olmrender
