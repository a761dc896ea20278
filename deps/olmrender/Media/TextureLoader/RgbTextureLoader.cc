/*
 * Loads packed RGB pictures into a single texture. LayoutOf maps the decoder's pixel format to GL
 * formats and a pixel size, and a size of 0 makes CanLoad decline the sample. The texture is
 * defined once by CreateTextureFrame, and LoadFrame then replaces its pixels in place, so the
 * sizes have to match, which IsCompatible checks.
 */
#include "Media/TextureLoader/RgbTextureLoader.h"

#include <utility>

#include "Base/ColorFormat.h"
#include "Gfx/private/gl/gl.h"
#include "Media/FramePlanes.h"
#include "Media/TextureFrame.h"
#include "Media/TextureLoader/PlaneTextures.h"
#include "Media/TextureLoader/SampleFormat.h"
#include "editor2/MediaSample.h"

namespace olmrender {

namespace {

struct RgbLayout {
  int bytesPerPixel = 0;
  GLint internalFormat = GL_RGB8;
  GLenum format = GL_RGB;
  GLenum type = GL_UNSIGNED_BYTE;
};

// The layout of one of the four packed formats; bytesPerPixel 0 for others.
RgbLayout LayoutOf(int format) {
  switch (format) {
    case AV_PIX_FMT_RGB24: return {3, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE};
    case AV_PIX_FMT_RGBA: return {4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    // Three 2-byte channels make 6 bytes. GL reads GL_UNSIGNED_SHORT in the host's byte order, so
    // the LE formats match on a little-endian machine.
    case AV_PIX_FMT_RGB48LE: return {6, GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT};
    case AV_PIX_FMT_RGBA64LE: return {8, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT};
    default: return {};
  }
}

}  // namespace

bool RgbTextureLoader::CanLoad(const std::shared_ptr<cvn::MediaSample>& sample) {
  const AVFrame* frame = SampleFrame(sample);
  return frame != nullptr && LayoutOf(frame->format).bytesPerPixel != 0;
}

std::shared_ptr<TextureFrame> RgbTextureLoader::CreateTextureFrame(
    const std::shared_ptr<cvn::MediaSample>& sample) {
  const AVFrame* frame = SampleFrame(sample);
  if (frame == nullptr) return nullptr;
  // The format is not checked again here; the caller is expected to have asked CanLoad.
  const RgbLayout rgb = LayoutOf(frame->format);
  PlaneLayout plane;
  plane.width = frame->width;
  plane.height = frame->height;
  plane.internalFormat = rgb.internalFormat;
  plane.format = rgb.format;
  plane.type = rgb.type;
  auto planes = CreatePlaneTextures({plane}, __FILE__, __LINE__);
  if (planes.empty()) return nullptr;
  // The colour space argument is 0 here, where the YUV loader passes 1 or 2.
  return std::make_shared<TextureFrame>(std::move(planes), frame->width, frame->height,
                                        MakeColorFormat(frame->format, frame->color_range), 0,
                                        frameFlag, false, true);
}

bool RgbTextureLoader::IsCompatible(const std::shared_ptr<TextureFrame>& frame,
                                    const std::shared_ptr<cvn::MediaSample>& sample) {
  const AVFrame* picture = SampleFrame(sample);
  return frame != nullptr && picture != nullptr && frame->GetWidth() == picture->width &&
         frame->GetHeight() == picture->height;
}

bool RgbTextureLoader::LoadFrame(const std::shared_ptr<cvn::MediaSample>& sample,
                                 const std::shared_ptr<TextureFrame>& frame) {
  // The picture is dereferenced without a null test, so the sample must hold a decoded frame.
  const AVFrame* picture = SampleFrame(sample);
  const RgbLayout rgb = LayoutOf(picture->format);
  bool uploaded = true;
  if (rgb.bytesPerPixel != 0) {
    if (!FrameHoldsPicture(*picture)) return false;
    // The internal format keeps its default: with `define` false the upload goes through
    // glTexSubImage2D, which does not take one.
    PlaneLayout plane;
    plane.width = picture->width;
    plane.height = picture->height;
    plane.format = rgb.format;
    plane.type = rgb.type;
    uploaded = UploadPlane(frame->GetNativeTextures()[0]->GetNativeId(), plane, picture->data[0],
                           picture->linesize[0], rgb.bytesPerPixel, __FILE__, __LINE__, false);
    // UploadPlane leaves the texture bound and may leave a row length set, which would skew later
    // uploads by other code.
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }
  // Reached after a refused upload too, but not when the picture check above returns early.
  frame->SetRotation(static_cast<float>(sample->GetMeta()->rotate));
  return uploaded;
}

}  // namespace olmrender
