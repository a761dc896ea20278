#include "Filters/ColorAdjustment/ColorPlusFilter.h"

#include <string>

#include "Algo/ColorPlusHandle.h"
#include "Gfx/Gfx.h"
#include "Media/GraphicsPrograms.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

const char* const kColorPlusVertex =
    "layout(location = 0) in vec4 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec2 texcoord;\n"
    "void main() {\n"
    "  gl_Position = position;\n"
    "  texcoord = texcoord0;\n"
    "}\n";

const char* const kColorPlusFragment =
    "uniform sampler2D inputTexture;\n"
    "in vec2 texcoord;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "void main() { fragColor = texture(inputTexture, vec2(texcoord.x, 1.0 * texcoord.y + 0.0)); }\n";

}  // namespace

ColorPlusFilter::ColorPlusFilter()
    : handle_(std::make_shared<ColorPlusHandle>(CopyMode::DOUBLEBUFFER_COPY, ImageTransferType::AUTO,
                                                AlgoAccelType::AUTO)) {}

ColorPlusFilter::~ColorPlusFilter() { handle_.reset(); }

ColorPlusMode ColorPlusFilter::GetColorPlusMode() const { return handle_->mode_; }

void ColorPlusFilter::SetCopyMode(CopyMode mode) {
  if (mode == handle_->copyMode_) return;
  handle_->copyMode_ = mode;
  handle_->initialised_ = false;
}

CopyMode ColorPlusFilter::GetCopyMode() const { return handle_->copyMode_; }
ImageTransferType ColorPlusFilter::GetImageTransferType() const { return handle_->transferType_; }
AlgoAccelType ColorPlusFilter::GetAlgoAccelType() const { return handle_->accelType_; }

void ColorPlusFilter::UpdateTextures(const std::vector<Kestrel::Id>& textures,
                                     const std::vector<Kestrel::RenderPassItem>& passes) {
  if (passes.empty() || textures.empty() || !textures.front().IsValid()) {
    LLOG(VERBOSE) << "Invalid RenderPassItems.";
    return;
  }
  const Kestrel::TextureSetup setup = gfx().QueryTextureSetup(textures.front());
  // The algorithms work on even sizes.
  const int width = setup.Width - setup.Width % 2;
  const int height = setup.Height - setup.Height % 2;
  ConstructColorPlus(width, height);
  // On failure the result keeps the previous frame; the handle has logged why.
  handle_->Process(gfx(), textures.front(), passes.front());
  FilterObject::UpdateTextures(textures);
}

void ColorPlusFilter::ConstructColorPlus(int width, int height) {
  if (handle_->GetWidth() == width && handle_->GetHeight() == height && handle_->mode_ == wantedMode_ &&
      handle_->copyMode_ == constructedCopyMode_)
    return;
  handle_->mode_ = wantedMode_;
  const bool initResult = handle_->Init(appContext_, width, height, version_);
  CHECK(initResult);
  constructedCopyMode_ = handle_->copyMode_;
}

void ColorPlusFilter::SetInputTexture(const Kestrel::Id&) {
  const Kestrel::Id result = handle_->ResultTexture();
  CHECK(result.IsValid()) << "false";
  drawState_.FSTexture[0] = result;
}

Kestrel::ShaderSetup ColorPlusFilter::GetShaderSetup() {
  Kestrel::ShaderSetup setup{Kestrel::Locator("ColorPlusProgram")};
  const std::string vertex = std::string(graphics_program::kGlsl330Header) + kColorPlusVertex;
  const std::string fragment = std::string(graphics_program::kGlsl330Header) + kColorPlusFragment;
  setup.SetProgramFromSources(Kestrel::ShaderLang::GLSL330, vertex.c_str(), fragment.c_str());
  setup.SetInputLayout(graphics_program::QuadLayout());
  setup.AddTexture("inputTexture", Kestrel::TextureType::Texture2D, Kestrel::ShaderStage::FS, 0);
  return setup;
}

}  // namespace olmrender
