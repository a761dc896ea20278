/*
 * Holds the plane textures of a picture and derives from its format the constants and the
 * converter that turn them into RGB. The constructor fixes the colour matrix and chroma offset
 * once; GetConverterFactory passes both to a new factory, and IsConverterReusable compares an
 * existing converter with the frame to tell whether a new one is needed. Frames in an RGB format
 * normally keep the identity matrix and get no factory.
 */
#include "Media/TextureFrame.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Base/ColorFormat.h"
#include "ColorConvert/ColorConverter.h"
#include "ColorConvert/OpenGLOESToRgbConverterFactory.h"
#include "ColorConvert/OpenGLTextureRectNV12ToRgbConverterFactory.h"
#include "ColorConvert/YuvToRgbConverterFactory.h"
#include "Filters/RenderStaticTables.h"
#include "Gfx/GfxTypes.h"
#include "Util/GPULimits.h"
#include "Util/GPUSyncEvent.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

// About 128/255, the 8-bit code of neutral chroma.
constexpr float kChromaOffset = 0.50196f;
// 2^6, the shift that moves a 10-bit sample from the low to the high bits of a 16-bit word.
constexpr float kHighDepthScale = 64.0f;

// glm::scale and glm::translate multiply on the right, so the step added last acts on the sample
// first: depth scale, then black level, then range scale, then the YUV matrix. Reordering the
// calls changes the result.
glm::mat4 YuvToRgbMatrix(bool fullRange, bool highDepth, bool bt709) {
  glm::mat4 m = glm::make_mat4(bt709 ? kYuvToRgbMatBt709.data() : kYuvToRgbMatBt601.data());
  if (!fullRange) {
    // Luma 1.1643835 * (Y - 16/255), chroma 1.1383928 * C.
    m = glm::scale(m, glm::vec3(1.1643835f, 1.1383928f, 1.1383928f));
    // Limited-range white, 235/255 = 0.92157, becomes 0.85882 here and 1.0 after the luma scale;
    // black, 16/255, becomes 0.
    m = glm::translate(m, glm::vec3(-0.0627451f, 0.0f, 0.0f));
  }
  // Samples in the low bits of 16-bit words: scaled up before the range step.
  if (highDepth) m = glm::scale(m, glm::vec3(kHighDepthScale));
  return m;
}

}  // namespace

TextureFrame::TextureFrame(std::vector<std::unique_ptr<STex>>&& planes, int width, int height, unsigned colorFormat,
                           int colorSpace, int loaderFlag, bool lowBitsPacked, bool verticalFlip)
    : nativeTexures_(std::move(planes)),
      width_(width),
      height_(height),
      colorFormat_(colorFormat),
      colorSpace_(colorSpace),
      loaderFlag_(loaderFlag),
      verticalFlip_(verticalFlip),
      lowBitsPacked_(lowBitsPacked),
      syncEvent_(std::make_shared<GPUSyncEvent>(true)) {
  // Plane 0 is read without a further check here, in GetConverterFactory and in
  // IsConverterReusable.
  CHECK(nativeTexures_.size() > 0);
  // An external image texture gets the matrix even under an RGB format code.
  if (!IsRgbFormat() || nativeTexures_[0]->GetTextureType() == STex::kExternalImage) {
    const bool fullRange = IsFullRangeColorFormat(colorFormat_);
    const bool highDepth = lowBitsPacked_ && Is16BitColorFormat(colorFormat_);
    colorMatrix_ = YuvToRgbMatrix(fullRange, highDepth, colorSpace_ == 1);
    // The offset is subtracted before the matrix multiplies by 64, so it is divided by 64 to
    // match: neutral 10-bit chroma 512 samples as 512/65535 = 0.00781, close to 0.50196/64 =
    // 0.00784.
    chromaOffset_ = highDepth ? kChromaOffset / kHighDepthScale : kChromaOffset;
  }
}

void TextureFrame::SetRotation(float rotation) {
  // fmod of an infinity or NaN is NaN, which would break the [0, 360) range.
  if (!std::isfinite(rotation)) {
    rotation_ = 0.0f;
    return;
  }
  float degrees = std::fmod(rotation, 360.0f);
  // fmod keeps the sign of its first argument: -450 leaves -90, which becomes 270.
  if (degrees < 0.0f) degrees += 360.0f;
  // -0.0 and a remainder that rounds up to 360 are 0.
  rotation_ = degrees >= 360.0f ? 0.0f : degrees + 0.0f;
}

TextureFrame::~TextureFrame() {
  // Explicit, because members are otherwise destroyed in reverse order of declaration, which would
  // release the source sample and sync event before the planes.
  nativeTexures_.clear();
  sourceSample_.reset();
  syncEvent_.reset();
}

bool TextureFrame::IsRgbFormat() const { return IsRgbColorFormat(colorFormat_); }

bool TextureFrame::IsExternalImageFormat() const { return IsExternalImageColorFormat(colorFormat_); }

bool TextureFrame::HasAlpha() const { return HasAlphaColorFormat(colorFormat_); }

int TextureFrame::GetSubPlaneCount() const {
  if (IsSemiPlanarColorFormat(colorFormat_)) return 1;
  if (IsPlanarColorFormat(colorFormat_)) return 2;
  return 0;
}

bool TextureFrame::WaitDrawComplete(int ms) { return syncEvent_->WaitSubmitedDraw(ms); }

std::shared_ptr<ColorConverterFactory> TextureFrame::GetConverterFactory() {
  if (IsRgbFormat()) return nullptr;
  const bool semiPlanar = IsSemiPlanarColorFormat(colorFormat_);
  // Tested before the general YUV case, which also accepts semi-planar formats but builds a
  // converter for 2D textures.
  if (semiPlanar && nativeTexures_[0]->GetTextureType() == STex::kRectangle)
    return std::make_shared<OpenGLTextureRectNV12ToRgbConverterFactory>(colorMatrix_, chromaOffset_);
  if (semiPlanar || IsPlanarColorFormat(colorFormat_))
    return std::make_shared<YuvToRgbConverterFactory>(STex::kTexture2D, semiPlanar, colorMatrix_, chromaOffset_);
  if (IsExternalImageFormat()) {
    CHECK(GPULimits::IsFeatureSupport(Kestrel::GfxFeature::YUVTarget));
    return std::make_shared<OpenGLOESToRgbConverterFactory>(colorMatrix_, chromaOffset_);
  }
  return nullptr;
}

bool TextureFrame::IsConverterReusable(const ColorConverter* converter) const {
  if (IsRgbFormat()) return converter == nullptr;
  // A frame that needs a conversion cannot reuse a converter that is not there.
  if (converter == nullptr) return false;
  // The chroma offset needs no test of its own: it changes only with the high-depth case, which
  // also scales the matrix by 64.
  return converter->IsTwoPlane() == (GetSubPlaneCount() == 1) &&
         converter->GetInputTextureType() == nativeTexures_[0]->GetTextureType() &&
         converter->GetColorMatrix() == colorMatrix_;
}

int TextureFrame::SetConverterInputs(ColorConverter* converter, const std::vector<Kestrel::Id>& textures) const {
  // A null converter is accepted and nothing is handed over; the result is 0 either way.
  if (converter) converter->SetInputTextures(textures, width_, height_);
  return 0;
}

}  // namespace olmrender
