/*
 * Wraps the native GL planes of a texture frame as engine textures, or shows engine textures it is
 * given, behind one set of getters. IsFrameBacked decides who answers: with a frame and no valid
 * given texture, the questions about colour matrix, chroma offset and converter go to the frame,
 * otherwise they get fixed RGB answers. Textures created or handed over under a resource label
 * live until the destructor destroys that label. For a converted draw, Convert comes before the
 * draw and SubmitDraw after it.
 */
#include "Base/MediaTexture.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Base/ColorFormat.h"
#include "Gfx/Gfx.h"
#include "Media/TextureFrame.h"
#include "Util/GPUSyncEvent.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

using Kestrel::PixelFormat;

// Codes 18 and 19 count as RGB in ColorFormat.h but have no pixel format here, so they end in the
// fatal check.
PixelFormat::Code RgbPixelFormat(unsigned colorFormat) {
  switch (colorFormat) {
    case RGB24: return PixelFormat::RGB8;
    case RGBA32: return PixelFormat::RGBA8;
    case RGB48: return PixelFormat::RGB16;
    case RGBA64: return PixelFormat::RGBA16;
    default:
      CHECK(false) << "color format for rgb texture not support: " << colorFormat;
      return PixelFormat::InvalidPixelFormat;
  }
}

}  // namespace

MediaTexture::MediaTexture(Kestrel::Gfx* gfx, int width, int height,
                           const std::shared_ptr<TextureFrame>& frame, const Kestrel::Id& texture)
    : gfx_(gfx), width_(width), height_(height), frame_(frame), givenTexture_(texture) {
  CHECK(gfx_ != nullptr);
  // With a valid texture no label is set, so the destructor leaves that texture to its owner.
  // CreatePlaneTextures reads frame_, which the initialiser list has already stored.
  if (!texture.IsValid()) {
    CHECK(frame != nullptr);
    CreatePlaneTextures();
  }
  if (frame != nullptr) {
    rotation_ = frame->GetRotation();
    verticalFlip_ = frame->GetVerticalFlip();
    textureTransform_ = frame->GetTextureTransform();
  }
}

MediaTexture::MediaTexture(Kestrel::Gfx* gfx, int width, int height, Kestrel::Id texture,
                           Kestrel::ResourceLabel label)
    : gfx_(gfx), width_(width), height_(height), givenTexture_(texture), label_(label) {
  // The destructor frees the texture only through the label, so an invalid one would leave nobody
  // to destroy it.
  CHECK(label_.IsValid());
}

MediaTexture::MediaTexture(Kestrel::Gfx* gfx, int width, int height,
                           const std::vector<Kestrel::Id>& texPlanes, Kestrel::ResourceLabel label,
                           std::shared_ptr<TextureFrame> frame)
    : gfx_(gfx), width_(width), height_(height), frame_(std::move(frame)), label_(label) {
  CHECK(!texPlanes.empty());
  // givenTexture_ stays invalid here, so with a frame this object is frame-backed, and without one
  // it answers as an RGB picture even if it has sub-planes.
  planeTexture_ = texPlanes[0];
  // Ids past the third are ignored: five ids give the plane texture and two sub-planes.
  for (size_t i = 1; i < texPlanes.size() && i < 3; ++i) subPlaneTextures_.push_back(texPlanes[i]);
  if (frame_ != nullptr) {
    rotation_ = frame_->GetRotation();
    verticalFlip_ = frame_->GetVerticalFlip();
  }
}

MediaTexture::~MediaTexture() {
  // The engine textures go before the frame, because they may wrap native textures that the frame
  // keeps alive. gfx_ is a plain pointer, so the engine must outlive every labelled texture.
  if (label_.IsValid()) {
    gfx_->DestroyResources(label_);
    label_ = Kestrel::ResourceLabel();
  }
  frame_.reset();
  subPlaneTextures_.clear();
  planeTexture_ = Kestrel::Id();
  givenTexture_ = Kestrel::Id();
  width_ = 0;
  height_ = 0;
}

void MediaTexture::CreatePlaneTextures() {
  // What is created from here to the pop at the end is collected under one label, which becomes
  // label_. An early return in between would skip the pop and leave label_ unset.
  gfx_->PushResourceLabel();
  const TextureFrame* frame = frame_.get();
  const auto& planes = frame->GetNativeTextures();
  const unsigned colorFormat = frame->GetColorFormat();
  auto wrap = [&](size_t plane, int width, int height, PixelFormat::Code format) {
    // A frame with fewer planes than its colour format is a producer's fault.
    CHECK(plane < planes.size()) << "plane " << plane << " of a frame of " << planes.size() << " planes";
    const STex& tex = *planes[plane];
    const Kestrel::TextureSetup setup = Kestrel::TextureSetup::FromNativeTexture(
        width, height, 1, tex.GetTextureType(), format, Kestrel::Usage::Dynamic,
        static_cast<int64_t>(tex.GetNativeId()), 0);
    return gfx_->CreateTextureResource(setup);
  };

  if (frame->IsRgbFormat()) {
    planeTexture_ = wrap(0, width_, height_, RgbPixelFormat(colorFormat));
  } else if (frame->IsExternalImageFormat()) {
    // GL returns colour, not separate luma and chroma, when it samples an external texture, so one
    // plane is enough.
    planeTexture_ = wrap(0, width_, height_, PixelFormat::RGBA8);
  } else {
    const bool wide = Is16BitColorFormat(colorFormat);
    const PixelFormat::Code lumaFormat = wide ? PixelFormat::R16 : PixelFormat::R8;
    const PixelFormat::Code chromaFormat = wide ? PixelFormat::RG16 : PixelFormat::RG8;
    // Halved for every planar layout, as the programs sample them; a picture
    // of one row or column still has its chroma sample.
    const int chromaWidth = std::max(1, width_ / 2), chromaHeight = std::max(1, height_ / 2);
    planeTexture_ = wrap(0, width_, height_, lumaFormat);
    // A single sub-plane holds both chroma components interleaved and needs two channels; two
    // sub-planes hold one component each and use the luma format. A 1920x1080 NV12 frame gives R8
    // at 1920x1080 and RG8 at 960x540; P010 gives R16 and RG16 at the same sizes.
    if (frame->GetSubPlaneCount() == 1) {
      subPlaneTextures_.push_back(wrap(1, chromaWidth, chromaHeight, chromaFormat));
    } else {
      CHECK_EQ(frame->GetSubPlaneCount(), 2);
      subPlaneTextures_.push_back(wrap(1, chromaWidth, chromaHeight, lumaFormat));
      subPlaneTextures_.push_back(wrap(2, chromaWidth, chromaHeight, lumaFormat));
    }
  }
  label_ = gfx_->PopResourceLabel();
}

Kestrel::Id MediaTexture::GetTexture() const {
  return givenTexture_.IsValid() ? givenTexture_ : planeTexture_;
}

Kestrel::Id MediaTexture::GetSubPlaneTexture(int index) const {
  if (index < 0 || index >= GetSubPlaneCount()) return Kestrel::Id();
  return subPlaneTextures_[static_cast<size_t>(index)];
}

std::string MediaTexture::GetFormatName() const {
  // Tested first, because an external picture has no sub-planes and would come out as "RGB". Bit
  // depth plays no part: a P010 frame with its one sub-plane is also "NV12".
  if (GetNativeTextureType() == Kestrel::TextureType::TextureExternal) return "OES";
  switch (subPlaneTextures_.size()) {
    case 1: return "NV12";
    case 2: return "YUV";
    default: return "RGB";
  }
}

// The first plane speaks for the whole frame; a frame without planes counts as an ordinary 2D
// texture.
int MediaTexture::GetNativeTextureType() const {
  if (!IsFrameBacked()) return Kestrel::TextureType::Texture2D;
  const auto& planes = frame_->GetNativeTextures();
  return planes.empty() ? Kestrel::TextureType::Texture2D : planes.front()->GetTextureType();
}

glm::mat4 MediaTexture::GetTextureMatrix() const {
  return IsFrameBacked() ? frame_->GetColorMatrix() : glm::mat4(1.0f);
}

float MediaTexture::GetChromaOffset() const {
  return IsFrameBacked() ? frame_->GetChromaOffset() : 0.0f;
}

std::shared_ptr<ColorConverterFactory> MediaTexture::GetConverterFactory() const {
  return IsFrameBacked() ? frame_->GetConverterFactory() : nullptr;
}

bool MediaTexture::IsConverterCompatible(ColorConverter* converter) const {
  // A texture without a frame needs no conversion, so only the absence of a converter fits it.
  return IsFrameBacked() ? frame_->IsConverterReusable(converter) : converter == nullptr;
}

int MediaTexture::Convert(ColorConverter* converter) {
  if (converter == nullptr || !IsFrameBacked()) return 0;
  std::vector<Kestrel::Id> planes;
  planes.reserve(1 + subPlaneTextures_.size());
  // Luma goes first, then the chroma planes in the frame's order, so a plane's position in the
  // list tells the converter which one it is.
  planes.push_back(planeTexture_);
  planes.insert(planes.end(), subPlaneTextures_.begin(), subPlaneTextures_.end());
  frame_->SetConverterInputs(converter, planes);
  return 0;
}

void MediaTexture::SubmitDraw() {
  if (IsFrameBacked()) frame_->GetSyncEvent()->SubmitDraw(gfx_);
}

// Two nulls are the same format, one null never is. Size, rotation and flip are not compared, so
// pictures that differ only in those count as equal.
bool MediaTexture::IsSameFormat(const MediaTexture* a, const MediaTexture* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  if (a->GetNativeTextureType() != b->GetNativeTextureType() ||
      a->GetSubPlaneCount() != b->GetSubPlaneCount())
    return false;
  // The offset gets a tolerance, whereas the matrices below must match exactly.
  if (std::fabs(double(a->GetChromaOffset()) - double(b->GetChromaOffset())) >= 1e-5) return false;
  return a->GetTextureMatrix() == b->GetTextureMatrix();
}

}  // namespace olmrender
