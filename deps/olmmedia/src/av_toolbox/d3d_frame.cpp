#include "av_toolbox/d3d_frame.h"

#include "av_toolbox/frame_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/hwcontext.h>
}

namespace cvn {
namespace {

// Steps shared by the mapping and the device copy: a D3D11 frame with a
// frames context whose software format is NV12 or P010.
bool AcceptD3D11Frame(const std::shared_ptr<AVFrame>& frame) {
  if (!frame || frame->hw_frames_ctx == nullptr || frame->format != AV_PIX_FMT_D3D11) {
    LLOG(ERROR) << "frame is nullptr or non hardware frame";
    return false;
  }
  const auto* frames = reinterpret_cast<const AVHWFramesContext*>(frame->hw_frames_ctx->data);
  if (frames->sw_format != AV_PIX_FMT_NV12 && frames->sw_format != AV_PIX_FMT_P010LE) {
    LLOG(ERROR) << "frame sw format not supported: " << frames->sw_format;
    return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<D3D11Texture> CopyD3D11FrameToTexture(std::shared_ptr<AVFrame>, bool) {
  // No Direct3D 11 device exists here to create the texture on.
  return nullptr;
}

std::shared_ptr<AVFrame> MapDxvaFrame(const std::shared_ptr<AVFrame>& frame) {
  std::shared_ptr<AVFrame> mapped = NewAVFrame();
  const int ret = av_hwframe_map(mapped.get(), frame.get(), AV_HWFRAME_MAP_READ);
  if (ret < 0) {
    LLOG(ERROR) << "Error transferring d3d frame to system memory, " << ret;
    return nullptr;
  }
  return mapped;
}

std::shared_ptr<AVFrame> MapD3D11Frame(const std::shared_ptr<AVFrame>& frame) {
  if (!AcceptD3D11Frame(frame)) return nullptr;
  // Without a texture (always, here) nothing can be mapped.
  if (!CopyD3D11FrameToTexture(frame, true)) LLOG(ERROR) << "d3d11 create texture failed";
  return nullptr;
}

std::shared_ptr<AVFrame> MapD3DFrame(std::shared_ptr<AVFrame> frame) {
  std::shared_ptr<AVFrame> mapped =
      frame && frame->format == AV_PIX_FMT_DXVA2_VLD ? MapDxvaFrame(frame) : MapD3D11Frame(frame);
  if (mapped) {
    av_frame_copy_props(mapped.get(), frame.get());
    mapped->flags |= kFrameFlagFromHwSurface;
  }
  return mapped;
}

std::shared_ptr<AVFrame> CopyD3DFrameToDevice(std::shared_ptr<AVFrame> frame) {
  if (!AcceptD3D11Frame(frame)) return nullptr;
  if (!CopyD3D11FrameToTexture(frame, false)) LLOG(ERROR) << "create d3d11 texture failed";
  return nullptr;
}

}  // namespace cvn
