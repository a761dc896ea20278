/*
 * Supplies the GPU copies, guarded getters and cleanup that the buffer kinds inherit.
 * CopyFromTexture resolves a source pass and its size, then hands the whole rectangle to
 * CopyFromPass, which blits into passId_; CopyToPass goes the other way. A derived Init has to set
 * appContext_, passId_ and initialized_ first, since the copies dereference the context unchecked
 * and the destructor releases the resources under label_ only for an initialised buffer.
 */
#include "Algo/BufferWrapperBase.h"

#include "Algo/AlgoUtil.h"
#include "Engine/Render/AppContext.h"
#include "Gfx/Gfx.h"
#include "llog/llog.h"

namespace olmrender {

BufferWrapperBase::BufferWrapperBase(int width, int height, int usage)
    : width_(width), height_(height), usage_(usage) {}

BufferWrapperBase::~BufferWrapperBase() {
  // appContext_ is a plain pointer read here, so the context has to outlive the buffer.
  if (initialized_ && label_.IsValid() && appContext_ != nullptr && appContext_->gfx() != nullptr) {
    appContext_->gfx()->DestroyResources(label_);
  }
  label_ = Kestrel::ResourceLabel();
}

Kestrel::Gfx& BufferWrapperBase::gfx() const { return *appContext_->gfx(); }

bool BufferWrapperBase::Init(Kestrel::AppContext*) {
  CHECK(false) << "BufferWrapperBase::Init";
  return false;
}

bool BufferWrapperBase::DownloadData(void*, int) {
  CHECK(false) << "BufferWrapperBase::DownloadData";
  return false;
}

bool BufferWrapperBase::UploadData(const void*, int) {
  CHECK(false) << "BufferWrapperBase::UploadData";
  return false;
}

CopySource ResolveCopySource(Kestrel::Gfx& gfx, const Kestrel::Id& texture, const Kestrel::Id& pass, int width,
                             int height) {
  CopySource source{pass, width, height};
  // With neither id valid nothing is created: the invalid pass goes back with the fallback size.
  if (!pass.IsValid() && texture.IsValid()) {
    const Kestrel::TextureSetup texSetup = gfx.QueryTextureSetup(texture);
    CHECK(texSetup.IsRenderTarget) << "src pass invaild and texture not render target, copy failed";
    // The fresh label holds just this pass, so destroying it leaves the texture alone.
    const Kestrel::ResourceLabel label = gfx.PushResourceLabel();
    source.pass = gfx.CreatePassResource(Kestrel::PassSetup::From(texture));
    gfx.PopResourceLabel();
    // Destroyed at the engine's next frame commit, after the copy.
    gfx.DestroyResources(label);
  }
  if (source.pass.IsValid()) {
    const Kestrel::Id srcTexId = gfx.QueryPassSetup(source.pass).ColorAttachments[0].Texture;
    CHECK(srcTexId.IsValid()) << "render pass color attachment0 invaild, copy failed";
    std::tie(source.width, source.height) = AlgoUtil::QueryWidthHeightFromTexture(srcTexId, gfx);
  }
  return source;
}

bool BufferWrapperBase::CopyFromTexture(const Kestrel::Id& srcTexture, const Kestrel::Id& srcPass, bool finish) {
  const CopySource source = ResolveCopySource(gfx(), srcTexture, srcPass, width_, height_);
  // Both rectangles are complete, so a 1920 x 1080 source shrinks into a 960 x 540 buffer.
  return CopyFromPass(srcTexture, source.pass, finish, 0, 0, source.width, source.height, 0, 0, width_, height_);
}

bool BufferWrapperBase::CopyFromPass(const Kestrel::Id&, const Kestrel::Id& srcPass, bool finish, int srcX0,
                                     int srcY0, int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1) {
  gfx().Blit(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, srcPass, passId_);
  if (finish) gfx().Finish();
  return true;
}

bool BufferWrapperBase::CopyToPass(const Kestrel::Id&, const Kestrel::Id& dstPass, bool finish) {
  // Both rectangles have the buffer's size, so nothing scales; a larger target is written only in
  // that corner.
  gfx().Blit(0, 0, width_, height_, 0, 0, width_, height_, passId_, dstPass);
  if (finish) gfx().Finish();
  return true;
}

int BufferWrapperBase::GetGLID() {
  CHECK(glID_ > 0) << "glID_ > 0";
  return glID_;
}

// The size is known from construction, yet asking before a GL id exists is fatal.
int BufferWrapperBase::GetWidth() {
  CHECK(glID_ > 0) << "glID_ > 0";
  return width_;
}

int BufferWrapperBase::GetHeight() {
  CHECK(glID_ > 0) << "glID_ > 0";
  return height_;
}

}  // namespace olmrender
