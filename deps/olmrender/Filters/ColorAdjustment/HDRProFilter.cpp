/*
 * Turns the handle's coefficient grid into three 3D textures and lets the fragment program apply
 * them to every pixel. SetPaths loads the models, and UpdateTextures then does the work of each
 * frame: it prepares the handle, creates the textures and fills the guide parameters the first
 * time, runs the handle and uploads the new grid. SetInputTexture binds the frame and the three
 * textures, so it belongs after UpdateTextures. ApplyUniforms sends fsParams_, whose layout must
 * agree with the indices written in the shader text.
 */
#include "Filters/ColorAdjustment/HDRProFilter.h"

#include "Algo/HDRProHandle.h"
#include "Gfx/Gfx.h"
#include "Media/GraphicsPrograms.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

// Positions pass through without a transform, so the quad has to arrive in clip space already.
const char* const kHDRProVertex =
    "layout(location = 0) in vec4 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec2 texcoord;\n"
    "void main() {\n"
    "  gl_Position = position;\n"
    "  texcoord = texcoord0;\n"
    "}\n";

// FSParams: [0..3] the colour matrix's columns, [4..19] the curves' shifts,
// [20..35] their slopes, [36] the mixing weights, [37].x the mixing bias.
const char* const kHDRProFragment =
    "uniform vec4 FSParams[38];\n"
    "uniform sampler2D inputTexture;\n"
    "uniform sampler3D redChannelTexture;\n"
    "uniform sampler3D greenChannelTexture;\n"
    "uniform sampler3D blueChannelTexture;\n"
    "in vec2 texcoord;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "float CaculateGuide(vec3 c) {\n"
    "  mat4 m = mat4(FSParams[0], FSParams[1], FSParams[2], FSParams[3]);\n"
    "  vec3 n = (m * vec4(c, 1.0)).xyz;\n"
    "  vec3 g = vec3(0.0);\n"
    "  for (int i = 0; i < 16; ++i) g += FSParams[20 + i].xyz * max(n - FSParams[4 + i].xyz, vec3(0.0));\n"
    "  return dot(g, FSParams[36].xyz) + FSParams[37].x;\n"
    "}\n"
    "void main() {\n"
    "  vec2 uv = vec2(texcoord.x, 1.0 * texcoord.y + 0.0);\n"
    "  vec3 p = texture(inputTexture, uv).rgb;\n"
    "  vec3 at = vec3(texcoord, CaculateGuide(p));\n"
    "  vec4 p1 = vec4(p, 1.0);\n"
    "  float r = dot(p1, texture(redChannelTexture, at));\n"
    "  float g = dot(p1, texture(greenChannelTexture, at));\n"
    "  float b = dot(p1, texture(blueChannelTexture, at));\n"
    "  fragColor = vec4(clamp(r, 0.0, 1.0), clamp(g, 0.0, 1.0), clamp(b, 0.0, 1.0), 1.0);\n"
    "}\n";

}  // namespace

HDRProFilter::HDRProFilter(CopyMode copyMode)
    : copyMode_(copyMode), handle_(std::make_shared<HDRProHandle>(copyMode)) {
  // The identity colour matrix; curves, weights and bias zero.
  for (int c = 0; c < 4; ++c) fsParams_[static_cast<size_t>(c)][static_cast<size_t>(c)] = 1.0f;
}

HDRProFilter::~HDRProFilter() {
  // The three textures were created under one label, so a single call frees them all. Both the
  // label and the context are tested because a filter that never processed a frame has no
  // textures, and the graphics device may already be gone.
  if (gridLabel_.IsValid() && appContext_ && appContext_->gfx()->IsValid()) gfx().DestroyResources(gridLabel_);
  handle_.reset();
}

bool HDRProFilter::SetPaths(const std::string& gridModelFile, const std::string& guideFolder) {
  // Both paths must be in the handle before InitMNN, which takes no arguments and reads them from
  // there.
  handle_->gridModelFile_ = gridModelFile;
  handle_->guideFolder_ = guideFolder;
  if (!handle_->InitMNN()) {
    LLOG(ERROR) << "Init MNN failed.";
    return false;
  }
  return true;
}

void HDRProFilter::SetCopyMode(CopyMode mode) {
  if (mode == copyMode_) return;
  copyMode_ = mode;
  // The filter keeps its own copy of the mode, and the handle's may differ from it, so the
  // handle's GPU state is marked stale only when its own mode really changes.
  if (mode != handle_->copyMode_) {
    handle_->copyMode_ = mode;
    handle_->gpuInitialised_ = false;
  }
}

CopyMode HDRProFilter::GetCopyMode() const { return handle_->copyMode_; }

void HDRProFilter::UpdateTextures(const std::vector<Kestrel::Id>& textures,
                                  const std::vector<Kestrel::RenderPassItem>& passes) {
  if (passes.empty() || textures.empty() || !textures.front().IsValid()) {
    LLOG(ERROR) << "Invalid RenderPassItems.";
    return;
  }
  const Kestrel::TextureSetup setup = gfx().QueryTextureSetup(textures.front());
  if (!handle_->InitGPUResource(appContext_, setup.Width, setup.Height)) {
    LLOG(ERROR) << "Init GPU Resource failed.";
    // The base class still receives the textures when the GPU set-up fails, whereas the check
    // above returns without telling it. The grid textures and parameters stay as they were.
    FilterObject::UpdateTextures(textures);
    return;
  }
  const std::vector<int>& shape = handle_->GridShape();
  // The valid label marks the textures as existing, so this block is passed over on later frames
  // and only the contents change.
  if (!gridLabel_.IsValid()) {
    // Whatever is created between push and pop carries the label, which is how the destructor
    // finds the three textures again.
    gfx().PushResourceLabel();
    // No data now: the coefficients replace the contents every frame.
    Kestrel::TextureSetup grid = Kestrel::TextureSetup::FromPixelData3D(shape[2], shape[3], shape[1], 1,
                                                                        Kestrel::PixelFormat::RGBA32F,
                                                                        Kestrel::TextureSetup());
    grid.TextureUsage = Kestrel::Usage::Stream;
    // Linear filtering blends neighbouring grid cells in x, y and guide, so the coarse grid gives
    // smoothly changing coefficients instead of visible blocks.
    grid.Sampler.MinFilter = grid.Sampler.MagFilter = Kestrel::TextureFilterMode::Linear;
    // The guide is not limited to 0..1 in the shader; clamping makes a value outside that range
    // read the end slice rather than wrap round to the opposite one.
    grid.Sampler.WrapU = grid.Sampler.WrapV = grid.Sampler.WrapW = Kestrel::TextureWrapMode::ClampToEdge;
    red_ = gfx().CreateTextureResource(grid);
    green_ = gfx().CreateTextureResource(grid);
    blue_ = gfx().CreateTextureResource(grid);
    gridLabel_ = gfx().PopResourceLabel();
    const HDRProGuideParams& guide = handle_->GuideParams();
    for (size_t c = 0; c < 4; ++c) fsParams_[c] = guide.colorMatrix[c];
    for (size_t k = 0; k < 16; ++k) {
      // Each entry holds the red, green and blue values of one curve segment, with w unused. A
      // segment adds slope * max(n - shift, 0): with shift 0.5 and slope 2, an input of 0.75 adds
      // 0.5 and an input of 0.4 adds nothing.
      fsParams_[4 + k] = {guide.shifts[k][0], guide.shifts[k][1], guide.shifts[k][2], 0.0f};
      fsParams_[20 + k] = {guide.slopes[k][0], guide.slopes[k][1], guide.slopes[k][2], 0.0f};
    }
    // The weights fold the three curve sums into a single number, and the bias is added to it;
    // that sum is the depth coordinate of the grid lookup.
    fsParams_[36] = {guide.mixingWeights[0], guide.mixingWeights[1], guide.mixingWeights[2], 0.0f};
    fsParams_[37] = {guide.mixingBias, 0.0f, 0.0f, 0.0f};
  }
  if (handle_->Process(gfx(), textures.front(), passes.front())) {
    size_t cells = 1;
    for (int e : shape) cells *= static_cast<size_t>(e);
    // The grid holds 4-byte floats for three output channels, so one channel takes a third of the
    // bytes. With 24576 floats, that is 98304 bytes in all and 32768 per channel, or 2048 RGBA32F
    // texels.
    const auto channelBytes = static_cast<int32_t>(cells * 4 / 3);
    const auto* grid = reinterpret_cast<const uint8_t*>(handle_->CoefficientGrid().data());
    Kestrel::ImageDataAttrs attrs;
    attrs.NumFaces = 1;
    attrs.NumMipMaps = 1;
    attrs.Offsets[0][0] = 0;
    attrs.Sizes[0][0] = channelBytes;
    gfx().UpdateTexture(red_, grid, attrs);
    // The channels lie one after another in the grid, red, green, blue, so each upload starts one
    // channel's size further on.
    gfx().UpdateTexture(green_, grid + channelBytes, attrs);
    gfx().UpdateTexture(blue_, grid + 2 * channelBytes, attrs);
  } else {
    LLOG(ERROR) << "HDRProHandle Init failed.";
  }
  FilterObject::UpdateTextures(textures);
}

void HDRProFilter::SetInputTexture(const Kestrel::Id& texture) {
  const Kestrel::Id& frame = handle_->CurrentFrameTexture();
  // The handle's own frame texture is preferred, so the picture matches the coefficients computed
  // from it; the given texture serves only while the handle has none.
  drawState_.FSTexture[0] = frame.IsValid() ? frame : texture;
  // Slots 1 to 3 must match the texture slots declared in GetShaderSetup, or the output channels
  // would swap coefficients.
  drawState_.FSTexture[1] = red_;
  drawState_.FSTexture[2] = green_;
  drawState_.FSTexture[3] = blue_;
}

void HDRProFilter::ApplyUniforms() {
  // The whole array goes up on each call: 38 vectors of 16 bytes, 608 bytes, the same size that
  // GetShaderSetup declares for the block.
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, kFSParamsHash, fsParams_.data(),
                          static_cast<int32_t>(sizeof(fsParams_)));
}

Kestrel::ShaderSetup HDRProFilter::GetShaderSetup() {
  Kestrel::ShaderSetup setup{Kestrel::Locator("HDRProShaderProgram")};
  const std::string vertex = std::string(graphics_program::kGlsl330Header) + kHDRProVertex;
  const std::string fragment = std::string(graphics_program::kGlsl330Header) + kHDRProFragment;
  setup.SetProgramFromSources(Kestrel::ShaderLang::GLSL330, vertex.c_str(), fragment.c_str());
  setup.SetInputLayout(graphics_program::QuadLayout());
  setup.AddUniformBlock("FSParams", "_52", kFSParamsHash, static_cast<int32_t>(sizeof(fsParams_)),
                        Kestrel::ShaderStage::FS, 0);
  setup.AddTexture("inputTexture", Kestrel::TextureType::Texture2D, Kestrel::ShaderStage::FS, 0);
  setup.AddTexture("redChannelTexture", Kestrel::TextureType::Texture3D, Kestrel::ShaderStage::FS, 1);
  setup.AddTexture("greenChannelTexture", Kestrel::TextureType::Texture3D, Kestrel::ShaderStage::FS, 2);
  setup.AddTexture("blueChannelTexture", Kestrel::TextureType::Texture3D, Kestrel::ShaderStage::FS, 3);
  return setup;
}

}  // namespace olmrender
