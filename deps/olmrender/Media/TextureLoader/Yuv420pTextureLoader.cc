/*
 * Loads planar YUV pictures into three single-channel textures, one each for luma and the two
 * chroma planes. The chroma layout given at construction selects the accepted pixel formats and,
 * through YuvPlanes, the plane sizes used both when textures are created and when they are filled.
 * Frames in CUDA memory are judged by their software format and copied to system memory before the
 * upload. LoadFrame relies on a texture frame that this loader made or that passed IsCompatible.
 */
#include "Media/TextureLoader/Yuv420pTextureLoader.h"

#include <algorithm>
#include <utility>

#include "Base/ColorFormat.h"
#include "Gfx/private/gl/gl.h"
#include "Media/FramePlanes.h"
#include "Media/TextureFrame.h"
#include "Media/TextureLoader/PlaneTextures.h"
#include "Media/TextureLoader/SampleFormat.h"
#include "editor2/MediaSample.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

// The formats of each chroma layout: 8-bit, its full-range twin, 10-bit.
bool IsLayoutFormat(int chromaLayout, AVPixelFormat format) {
  switch (chromaLayout) {
    case 0:
      return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P ||
             format == AV_PIX_FMT_YUV420P10LE;
    case 1:
      return format == AV_PIX_FMT_YUV422P || format == AV_PIX_FMT_YUVJ422P ||
             format == AV_PIX_FMT_YUV422P10LE;
    case 2:
      return format == AV_PIX_FMT_YUV444P || format == AV_PIX_FMT_YUVJ444P ||
             format == AV_PIX_FMT_YUV444P10LE;
    default:
      return false;
  }
}

// Halves round down: for 4:2:0 a 1921x1081 picture gets chroma planes of 960x540, and a 1x1
// picture gets 1x1. `wide` selects two-byte samples for the three planes alike.
std::vector<PlaneLayout> YuvPlanes(int chromaLayout, int width, int height, bool wide) {
  int chromaWidth = 0, chromaHeight = 0;
  switch (chromaLayout) {
    // A picture of one row or column still has its chroma sample.
    case 0: chromaWidth = std::max(1, width / 2); chromaHeight = std::max(1, height / 2); break;
    case 1: chromaWidth = std::max(1, width / 2); chromaHeight = height; break;
    case 2: chromaWidth = width; chromaHeight = height; break;
    default: break;
  }
  return {Plane(width, height, 1, wide), Plane(chromaWidth, chromaHeight, 1, wide),
          Plane(chromaWidth, chromaHeight, 1, wide)};
}

}  // namespace

bool Yuv420pTextureLoader::CanLoad(const std::shared_ptr<cvn::MediaSample>& sample) {
  SwFormat sw;
  return SampleSwFormat(sample, &sw) && IsLayoutFormat(chromaLayout, sw.format);
}

std::shared_ptr<TextureFrame> Yuv420pTextureLoader::CreateTextureFrame(
    const std::shared_ptr<cvn::MediaSample>& sample) {
  SwFormat sw;
  if (!SampleSwFormat(sample, &sw)) return nullptr;
  const AVFrame* frame = SampleFrame(sample);
  const auto colorFormat = MakeColorFormat(sw.format, sw.range);
  // The same colour format goes into the texture frame, and LoadFrame derives the sample width
  // from it again, so both steps agree on 8 or 16-bit textures.
  const bool wide = Is16BitColorFormat(colorFormat);
  auto planes = CreatePlaneTextures(YuvPlanes(chromaLayout, frame->width, frame->height, wide),
                                    __FILE__, __LINE__);
  if (planes.empty()) return nullptr;
  return std::make_shared<TextureFrame>(std::move(planes), frame->width, frame->height, colorFormat,
                                        FrameColorSpace(frame), frameFlag, wide, true);
}

bool Yuv420pTextureLoader::IsCompatible(const std::shared_ptr<TextureFrame>& frame,
                                        const std::shared_ptr<cvn::MediaSample>& sample) {
  return FitsTextureFrame(frame, sample);
}

bool Yuv420pTextureLoader::LoadFrame(const std::shared_ptr<cvn::MediaSample>& sample,
                                     const std::shared_ptr<TextureFrame>& frame) {
  // Held as an owning pointer because a CUDA frame is swapped for its host copy below, which must
  // live until the last plane is uploaded.
  std::shared_ptr<AVFrame> picture = sample->GetFrame();
  if (picture->format == AV_PIX_FMT_CUDA) {
    SwFormat sw;
    SampleSwFormat(sample, &sw);
    picture = DownloadCudaFrame(picture.get(), sw.format);
    if (picture == nullptr) return false;
  }
  // Checked before any GL call, so a refused picture leaves the textures and the rotation as they
  // were.
  if (!FrameHoldsPicture(*picture)) return false;
  const bool wide = Is16BitColorFormat(frame->GetColorFormat());
  // Bytes per one-channel texel. A two-byte luma row of 3840 bytes thus becomes a row length of
  // 1920.
  const int bytes = wide ? 2 : 1;
  const std::vector<PlaneLayout> layouts =
      YuvPlanes(chromaLayout, picture->width, picture->height, wide);
  const auto& textures = frame->GetNativeTextures();

  bool uploaded = true;
  // Stops at the first plane GL refuses. `define` is left at its default of true, so each upload
  // redefines the level instead of writing into the existing one.
  for (size_t plane = 0; plane < 3 && uploaded; ++plane) {
    uploaded = UploadPlane(textures[plane]->GetNativeId(), layouts[plane], picture->data[plane],
                           picture->linesize[plane], bytes, __FILE__, __LINE__);
  }
  // Runs after a failed upload as well, since UploadPlane leaves its plane bound and the row
  // length set.
  glBindTexture(GL_TEXTURE_2D, 0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  frame->SetRotation(static_cast<float>(sample->GetMeta()->rotate));
  return uploaded;
}

}  // namespace olmrender
