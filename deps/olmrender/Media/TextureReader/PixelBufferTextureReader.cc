/*
 * Stores the context and size it is given but reports failure from both initialisation and
 * reading; its format queries still answer, with VideoToolbox first, so a supported format here
 * does not mean that a read will succeed.
 */
#include "Media/TextureReader/PixelBufferTextureReader.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace olmrender {

int PixelBufferTextureReader::Init(Kestrel::AppContext* appContext, int width, int height) {
  appContext_ = appContext;
  width_ = width;
  height_ = height;
  return -2;
}

int PixelBufferTextureReader::GetPreferredPixelFormat() const { return AV_PIX_FMT_VIDEOTOOLBOX; }

std::vector<int> PixelBufferTextureReader::GetSupportedPixelFormats() const {
  return {AV_PIX_FMT_VIDEOTOOLBOX, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_BGRA,
          AV_PIX_FMT_RGBA};
}

bool PixelBufferTextureReader::ReadFrame(std::shared_ptr<cvn::MediaSample>&, const Kestrel::Id*,
                                         const ReadCallback&) {
  return false;
}

}  // namespace olmrender
