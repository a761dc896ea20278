/*
 * Uploads two-plane pictures from system memory into GL textures. CreateTextureFrame allocates a
 * luma and a chroma texture and records how the samples sit in their words; LoadFrame fills them,
 * first downloading the picture when it is in CUDA memory. Both take their plane sizes from
 * Nv12Planes, so the upload matches the allocation as long as the picture size is the same.
 */
#include "Media/TextureLoader/Nv12TextureLoader.h"

#include <algorithm>

#include <utility>

#include "Base/ColorFormat.h"
#include "Media/FramePlanes.h"
#include "Media/TextureFrame.h"
#include "Media/TextureLoader/PlaneTextures.h"
#include "Media/TextureLoader/SampleFormat.h"
#include "Gfx/private/gl/gl.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaSample.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace olmrender {

namespace {

bool IsNv12Kind(AVPixelFormat format) {
  return format == AV_PIX_FMT_NV12 || format == AV_PIX_FMT_P010LE;
}

// Chroma is half size, rounded down but at least 1: 1921 x 1081 gives 960 x 540, and 1 x 1 gives 1
// x 1 rather than an empty texture.
std::vector<PlaneLayout> Nv12Planes(int width, int height, bool wide) {
  // A picture of one row or column still has its chroma sample.
  return {Plane(width, height, 1, wide), Plane(std::max(1, width / 2), std::max(1, height / 2), 2, wide)};
}

}  // namespace

bool Nv12TextureLoader::CanLoad(const std::shared_ptr<cvn::MediaSample>& sample) {
  SwFormat sw;
  return SampleSwFormat(sample, &sw) && IsNv12Kind(sw.format);
}

std::shared_ptr<TextureFrame> Nv12TextureLoader::CreateTextureFrame(
    const std::shared_ptr<cvn::MediaSample>& sample) {
  SwFormat sw;
  if (!SampleSwFormat(sample, &sw)) return nullptr;
  const AVFrame* frame = SampleFrame(sample);
  const bool wide = sw.format == AV_PIX_FMT_P010LE;
  // Texture binds act on the active unit, so unit 0 is selected before the planes are created.
  Kestrel::_priv::glActiveTexture(GL_TEXTURE0);
  auto planes = CreatePlaneTextures(Nv12Planes(frame->width, frame->height, wide), __FILE__, __LINE__);
  if (planes.empty()) return nullptr;
  // The decoder's QSV path marks frames whose samples already sit in the high
  // bits. A CUDA frame, downloaded here, holds them there too, as the CUDA
  // loader's textures of the same frame do.
  const bool lowBitsPacked =
      wide && frame->format != AV_PIX_FMT_CUDA && (frame->flags & cvn::kFrameFlagFromHwSurface) == 0;
  // With lowBitsPacked set, TextureFrame scales samples by 64; NV12 is 8-bit and does not set it.
  return std::make_shared<TextureFrame>(std::move(planes), frame->width, frame->height,
                                        MakeColorFormat(sw.format, sw.range), FrameColorSpace(frame),
                                        frameFlag, lowBitsPacked, true);
}

bool Nv12TextureLoader::IsCompatible(const std::shared_ptr<TextureFrame>& frame,
                                     const std::shared_ptr<cvn::MediaSample>& sample) {
  return FitsTextureFrame(frame, sample);
}

bool Nv12TextureLoader::LoadFrame(const std::shared_ptr<cvn::MediaSample>& sample,
                                  const std::shared_ptr<TextureFrame>& frame) {
  std::shared_ptr<AVFrame> picture = sample->GetFrame();
  if (picture->format == AV_PIX_FMT_CUDA) {
    SwFormat sw;
    SampleSwFormat(sample, &sw);
    // The upload below handles exactly two planes, so a format with another count stops here.
    const int planeCount = av_pix_fmt_count_planes(sw.format);
    CHECK_EQ(planeCount, 2);
    // Replaces only the local pointer; the sample keeps its CUDA frame.
    picture = DownloadCudaFrame(picture.get(), sw.format);
    if (picture == nullptr) return false;
  }
  if (!FrameHoldsPicture(*picture)) return false;
  // Read after the download, since a frame still marked AV_PIX_FMT_CUDA would not show its sample
  // width.
  const bool wide = picture->format == AV_PIX_FMT_P010LE;
  const int bytes = wide ? 2 : 1;
  const std::vector<PlaneLayout> layouts = Nv12Planes(picture->width, picture->height, wide);
  const auto& textures = frame->GetNativeTextures();

  // Bytes per texel are 1 and 2 for NV12, 2 and 4 for P010, as a chroma texel holds two samples. A
  // failed luma upload skips chroma.
  const bool uploaded =
      UploadPlane(textures[0]->GetNativeId(), layouts[0], picture->data[0], picture->linesize[0], bytes, __FILE__,
                  __LINE__) &&
      UploadPlane(textures[1]->GetNativeId(), layouts[1], picture->data[1], picture->linesize[1], 2 * bytes,
                  __FILE__, __LINE__);
  // Restored whether or not the upload succeeded: a row length left set would skew later uploads
  // by other code.
  glBindTexture(GL_TEXTURE_2D, 0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Set even when an upload fails, unlike the two early returns above, which leave the frame
  // untouched.
  frame->SetRotation(static_cast<float>(sample->GetMeta()->rotate));
  return uploaded;
}

}  // namespace olmrender
