/*
 * Creates an RGBA8 engine texture for one of two uses and moves pixels through it. Init picks the
 * texture kind from usage_ and must run first; the read-back kind also gets a render pass, which
 * DownloadData reads from, while UploadData writes to the texture itself.
 */
#include "Algo/OpenGLTextureWrapper.h"

#include "Engine/Render/AppContext.h"
#include "Gfx/Gfx.h"
#include "Util/image_resource.h"
#include "llog/llog.h"

namespace olmrender {

bool OpenGLTextureWrapper::Init(Kestrel::AppContext* appContext) {
  CHECK(appContext != nullptr);
  // A second call keeps the texture and the first context.
  if (initialized_) return true;
  appContext_ = appContext;
  Kestrel::Gfx& g = gfx();
  // The resources created up to PopResourceLabel share one label, kept in label_ as the handle to
  // them as a group.
  g.PushResourceLabel();
  Kestrel::TextureSetup setup;
  if (usage_ == (BufferUsage::CPU_WRITE | BufferUsage::GPU_SAMPLING)) {
    setup = Kestrel::TextureSetup::Empty2D(width_, height_, 1, Kestrel::PixelFormat::RGBA8, Kestrel::Usage::Stream,
                                           Kestrel::TextureSetup());
  } else if (usage_ == (BufferUsage::CPU_READ | BufferUsage::GPU_RENDER)) {
    setup = Kestrel::TextureSetup::RenderTarget2D(width_, height_, Kestrel::PixelFormat::RGBA8,
                                                  Kestrel::PixelFormat::InvalidPixelFormat);
    setup.SampleCount = 1;
  } else {
    CHECK(false) << "usage " << usage_ << " is not one of an OpenGL texture";
  }
  setup.Sampler.MinFilter = setup.Sampler.MagFilter = Kestrel::TextureFilterMode::Linear;
  setup.Sampler.WrapU = setup.Sampler.WrapV = Kestrel::TextureWrapMode::ClampToEdge;
  texture_ = g.CreateTextureResource(setup);
  CHECK(texture_.IsValid());
  if (usage_ == (BufferUsage::CPU_READ | BufferUsage::GPU_RENDER)) {
    passId_ = g.CreatePassResource(Kestrel::PassSetup::From(texture_));
  }
  glID_ = static_cast<int>(g.QueryResourceNativeInfo(texture_).Texture);
  label_ = g.PopResourceLabel();
  initialized_ = true;
  return true;
}

// The size argument is ignored: dst must have room for the whole image, 262144 bytes for 256 x
// 256.
bool OpenGLTextureWrapper::DownloadData(void* dst, int) {
  CHECK(usage_ != (BufferUsage::CPU_WRITE | BufferUsage::GPU_SAMPLING));
  gfx().ReadFrame(0, 0, width_, height_, Kestrel::PixelFormat::RGBA8, dst, passId_, 0);
  return true;
}

bool OpenGLTextureWrapper::UploadData(const void* src, int size) {
  CHECK(usage_ == (BufferUsage::CPU_WRITE | BufferUsage::GPU_SAMPLING) ||
        usage_ == (BufferUsage::CPU_READ | BufferUsage::CPU_WRITE));
  UpdateTextureDataWithGfx(&gfx(), texture_, src, size);
  return true;
}

}  // namespace olmrender
