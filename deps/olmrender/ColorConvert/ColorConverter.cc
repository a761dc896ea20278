/*
 * Runs a subclass's CreateResources between a label push and pop, so that the destructor can
 * destroy whatever it made through that one label. Init must come first, as gfx() asserts that the
 * context is stored.
 */
#include "ColorConvert/ColorConverter.h"

#include "Core/Assertion.h"
#include "Engine/Render/AppContext.h"

namespace olmrender {

ColorConverter::ColorConverter(int outputFormat, int inputTextureType, bool twoPlane, const glm::mat4& colorMatrix,
                               float chromaOffset)
    : outputFormat_(outputFormat),
      inputTextureType_(inputTextureType),
      twoPlane_(twoPlane),
      colorMatrix_(colorMatrix),
      chromaOffset_(chromaOffset) {}

ColorConverter::~ColorConverter() {
  // Without Init the label is invalid, and the test also keeps gfx() from asserting here.
  if (label_.IsValid()) gfx()->DestroyResources(label_);
}

void ColorConverter::Init(Kestrel::AppContext* appContext) {
  appContext_ = appContext;
  gfx()->PushResourceLabel();
  CreateResources();
  label_ = gfx()->PopResourceLabel();
}

Kestrel::Gfx* ColorConverter::gfx() const {
  o_assert(this->appContext_);
  return appContext_->gfx();
}

}  // namespace olmrender
