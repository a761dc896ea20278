// Draws one YUV picture, given as plane textures, as RGBA into the render
// pass the caller has begun: a full-screen quad whose fragment program
// multiplies the sampled planes by a colour matrix. Every engine resource a
// converter makes lives under one resource label, destroyed with it.
#pragma once

#include <glm/mat4x4.hpp>
#include <vector>

#include "Resource/Id.h"
#include "Resource/ResourceLabel.h"

namespace Kestrel {
class AppContext;
class Gfx;
}  // namespace Kestrel

namespace olmrender {

class ColorConverter {
 public:
  // colorMatrix maps the column (Y, U - chromaOffset, V - chromaOffset, 1)
  // of samples normalised to 0..1 onto RGBA.
  ColorConverter(int outputFormat, int inputTextureType, bool twoPlane, const glm::mat4& colorMatrix,
                 float chromaOffset);
  // Destroys the resources of the label (none before Init).
  virtual ~ColorConverter();
  ColorConverter(const ColorConverter&) = delete;
  ColorConverter& operator=(const ColorConverter&) = delete;

  // Stores the context and builds the converter's resources under a new
  // label. Once, on the GL thread of that context, before anything else.
  virtual void Init(Kestrel::AppContext* appContext);
  virtual void SetInputTextures(const std::vector<Kestrel::Id>& textures, int width, int height) = 0;
  // Draws the whole viewport of the pass the caller has begun.
  virtual void Convert() = 0;

  int GetOutputFormat() const { return outputFormat_; }
  int GetInputTextureType() const { return inputTextureType_; }
  bool IsTwoPlane() const { return twoPlane_; }
  const glm::mat4& GetColorMatrix() const { return colorMatrix_; }
  float GetChromaOffset() const { return chromaOffset_; }

 protected:
  Kestrel::Gfx* gfx() const;
  // Builds the resources; Init has pushed the label and pops it afterwards.
  virtual void CreateResources() = 0;

  Kestrel::AppContext* appContext_ = nullptr;

 private:
  int outputFormat_;
  int inputTextureType_;
  bool twoPlane_;
  glm::mat4 colorMatrix_;
  float chromaOffset_;
  Kestrel::ResourceLabel label_;
};

}  // namespace olmrender
