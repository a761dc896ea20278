// Direct3D frames of the DXVA2 and D3D11VA decoders, mapped for the CPU or
// copied onto the GPU. This platform has no Direct3D: FFmpeg's mapping fails
// and no texture can be made, so every frame is refused with its message.
#pragma once

#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

namespace cvn {

struct D3D11Texture;

std::shared_ptr<AVFrame> MapD3DFrame(std::shared_ptr<AVFrame> frame);
std::shared_ptr<AVFrame> MapDxvaFrame(const std::shared_ptr<AVFrame>& frame);
std::shared_ptr<AVFrame> MapD3D11Frame(const std::shared_ptr<AVFrame>& frame);
std::shared_ptr<AVFrame> CopyD3DFrameToDevice(std::shared_ptr<AVFrame> frame);
// A texture holding the frame's picture; the caller holds the device lock.
std::shared_ptr<D3D11Texture> CopyD3D11FrameToTexture(std::shared_ptr<AVFrame> frame, bool staging);

}  // namespace cvn
