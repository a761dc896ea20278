// One picture on the GPU: a plain engine texture, or a view of a texture
// frame whose native GL plane textures are wrapped as engine textures (luma
// and chroma planes of YUV pictures, one plane for RGB and external ones).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "Resource/Id.h"
#include "Resource/ResourceLabel.h"

namespace Kestrel {
class Gfx;
}

namespace olmrender {

class ColorConverter;
class ColorConverterFactory;
class TextureFrame;

class MediaTexture {
 public:
  // With an invalid `texture`, wraps the frame's planes (the frame must be
  // given); with a valid one, shows that texture. A frame, when given,
  // lends its rotation, vertical flip and texture transform.
  MediaTexture(Kestrel::Gfx* gfx, int width, int height, const std::shared_ptr<TextureFrame>& frame,
               const Kestrel::Id& texture);
  // Shows `texture` and owns every resource created under `label`.
  MediaTexture(Kestrel::Gfx* gfx, int width, int height, Kestrel::Id texture,
               Kestrel::ResourceLabel label);
  // Plane 0, then up to two sub-planes, owned through `label`; the frame
  // lends its rotation and vertical flip.
  MediaTexture(Kestrel::Gfx* gfx, int width, int height, const std::vector<Kestrel::Id>& texPlanes,
               Kestrel::ResourceLabel label, std::shared_ptr<TextureFrame> frame);
  ~MediaTexture();
  MediaTexture(const MediaTexture&) = delete;
  MediaTexture& operator=(const MediaTexture&) = delete;

  // The given texture when valid, else the plane texture.
  Kestrel::Id GetTexture() const;
  // The invalid Id outside [0, GetSubPlaneCount()).
  Kestrel::Id GetSubPlaneTexture(int index) const;
  int GetSubPlaneCount() const { return static_cast<int>(subPlaneTextures_.size()); }
  // "OES", "NV12", "YUV" or "RGB": the program variant that draws it.
  std::string GetFormatName() const;

  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  float GetRotation() const { return rotation_; }
  void SetRotation(float rotation) { rotation_ = rotation; }
  bool IsVerticalFlip() const { return verticalFlip_; }
  void SetVerticalFlip(bool flip) { verticalFlip_ = flip; }
  const glm::mat4& GetTextureTransform() const { return textureTransform_; }
  void SetTextureTransform(const glm::mat4& transform) { textureTransform_ = transform; }
  bool HasResourceLabel() const { return label_.IsValid(); }
  const std::shared_ptr<TextureFrame>& GetFrameHolder() const { return frame_; }

  // The frame questions; a texture that is not frame-backed answers as an
  // RGB picture does.
  int GetNativeTextureType() const;
  glm::mat4 GetTextureMatrix() const;
  float GetChromaOffset() const;
  std::shared_ptr<ColorConverterFactory> GetConverterFactory() const;
  bool IsConverterCompatible(ColorConverter* converter) const;
  // Hands the converter the plane textures and the frame's size; 0.
  int Convert(ColorConverter* converter);
  // Fences the draws issued so far on the frame's sync event, so that the
  // frame's producer can wait for the GPU before reusing it.
  void SubmitDraw();

  // Same native texture type, plane count, chroma offset (within 1e-5) and
  // colour matrix.
  static bool IsSameFormat(const MediaTexture* a, const MediaTexture* b);

 private:
  bool IsFrameBacked() const { return !givenTexture_.IsValid() && frame_ != nullptr; }
  void CreatePlaneTextures();

  Kestrel::Gfx* gfx_;
  int width_;
  int height_;
  float rotation_ = 0.0f;
  bool verticalFlip_ = false;
  glm::mat4 textureTransform_{1.0f};
  std::shared_ptr<TextureFrame> frame_;
  Kestrel::Id givenTexture_;
  Kestrel::ResourceLabel label_;
  Kestrel::Id planeTexture_;
  std::vector<Kestrel::Id> subPlaneTextures_;
};

}  // namespace olmrender
