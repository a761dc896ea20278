/*
 * Draws textures and CPU bitmaps as one shared quad into the render pass that is currently begun.
 * Each draw looks up a cached pipeline for the pass's formats, binds it with the quad and the
 * texture in Bind, uploads the uniform blocks that its program declares, and issues the draw. The
 * order matters, because the uniforms belong to the pipeline bound just before. The padding draws
 * validate sizes first and reduce them to ratios for the fragment shader; DrawBitmap uploads its
 * pixels and ends in DrawQuad.
 */
#include "Media/Graphics.h"

#include <cmath>

#include <glm/gtc/type_ptr.hpp>

#include "Engine/Render/AppContext.h"
#include "Gfx/Gfx.h"
#include "Media/GraphicsPrograms.h"
#include "Util/geometry_builder.h"
#include "llog/llog.h"

namespace olmrender {

namespace program = graphics_program;

namespace {

// The formats and the sample count come from the pass, since a pipeline has to agree with the
// target it draws into. Both the shader and the pipeline go through the context's cache, which is
// why the draw methods can ask for them on each call.
Kestrel::Id CachedPipeline(Kestrel::Gfx& gfx, const Kestrel::DisplayAttrs& attrs, const Kestrel::ShaderSetup& setup) {
  const Kestrel::Id shader = gfx.CreateCachedShader(setup);
  Kestrel::PipelineSetup ps = Kestrel::PipelineSetup::FromLayoutAndShader(program::QuadLayout(), shader);
  ps.BlendState.ColorFormat = attrs.ColorPixelFormat;
  ps.BlendState.DepthFormat = attrs.DepthPixelFormat;
  ps.RasterizerState.SampleCount = attrs.SampleCount;
  // With Always the quad passes whatever depth the target holds, and with blending off below it
  // replaces the colour, alpha included.
  ps.DepthStencilState.DepthCmpFunc = Kestrel::CompareFunc::Always;
  ps.DepthStencilState.DepthWriteEnabled = true;
  ps.PrimType = Kestrel::PrimitiveType::Triangles;
  ps.BlendState.BlendEnabled = false;
  return gfx.CreateCachedPipeline(ps);
}

// glm indexes columns first, so m[1][1] is the y scale: with flipY a vertex at y = 0.5 lands at
// -0.5. An absent option counts as false.
glm::mat4 PositionMatrix(const GraphicsDrawOptions& options) {
  glm::mat4 m(1.0f);
  if (options.flipY.value_or(false)) m[1][1] = -1.0f;
  return m;
}

// A NaN size fails these comparisons too, so past this check the ratios are never divided by zero
// or by NaN.
bool PositiveSizes(const glm::vec2& image, const glm::vec2& target) {
  if (image.x > 0 && image.y > 0 && target.x > 0 && target.y > 0) return true;
  LLOG(ERROR) << "Error: image/buffer size should greater than zero. Please check.";
  return false;
}

}  // namespace

// The mesh is created between the push and the pop, so it carries label_, and the destructor can
// release it by that label alone.
Graphics::Graphics(Kestrel::AppContext* appContext) : appContext_(appContext) {
  gfx().PushResourceLabel();
  auto plane = BuildPlane(1, 1, program::QuadLayout());
  quadMesh_ = gfx().CreateMeshResource(plane.Setup, plane.Data.Data(), plane.Data.Size());
  label_ = gfx().PopResourceLabel();
}

Graphics::~Graphics() {
  if (label_.IsValid()) {
    gfx().DestroyResources(label_);
    label_ = Kestrel::ResourceLabel();
  }
}

Kestrel::Gfx& Graphics::gfx() const {
  o_assert(this->appContext_);
  return *appContext_->gfx();
}

Kestrel::Id Graphics::GetQuadPipeline(const Kestrel::DisplayAttrs& attrs) {
  return CachedPipeline(gfx(), attrs, program::QuadProgram());
}

Kestrel::Id Graphics::GetNormalPipeline(const Kestrel::DisplayAttrs& attrs) {
  return CachedPipeline(gfx(), attrs, program::NormalProgram());
}

// A mode other than 1 or 2 yields an invalid Id, which must not reach Bind; DrawPadded is called
// here with 1 and 2 only.
Kestrel::Id Graphics::GetPaddingPipeline(const Kestrel::DisplayAttrs& attrs, int mode) {
  if (mode == 1) return CachedPipeline(gfx(), attrs, program::RepeatPaddingProgram());
  if (mode == 2) return CachedPipeline(gfx(), attrs, program::MirrorPaddingProgram());
  return Kestrel::Id();
}

void Graphics::Bind(const Kestrel::Id& pipeline, const Kestrel::Id& texture, const GraphicsDrawOptions& options) {
  Kestrel::DrawState ds;
  ds.Pipeline = pipeline;
  ds.Mesh[0] = quadMesh_;
  ds.FSTexture[0] = texture;
  gfx().ApplyDrawState(ds);
  const Kestrel::DisplayAttrs& pass = gfx().PassAttrs();
  // A viewport is applied on either branch, so one set by an earlier draw does not carry over. The
  // casts drop fractions: x = 10.9 becomes 10.
  if (options.viewport) {
    const glm::vec4& v = *options.viewport;
    gfx().ApplyViewPort(static_cast<int32_t>(v.x), static_cast<int32_t>(v.y), static_cast<int32_t>(v.z),
                        static_cast<int32_t>(v.w), false);
  } else {
    gfx().ApplyViewPort(0, 0, pass.FramebufferWidth, pass.FramebufferHeight, false);
  }
}

void Graphics::DrawQuad(const Kestrel::Id& texture, const GraphicsDrawOptions& options) {
  Bind(GetQuadPipeline(gfx().PassAttrs()), texture, options);
  // The two matrices lie back to back, 2 * 16 floats = 128 bytes, matching VSParam[0..3] for the
  // position and VSParam[4..7] for the texture coordinates.
  glm::mat4 block[2] = {PositionMatrix(options), options.textureMatrix.value_or(glm::mat4(1.0f))};
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, program::kVSParam128.hash, glm::value_ptr(block[0]),
                          program::kVSParam128.byteSize);
  gfx().Draw(0, 1);
}

void Graphics::DrawQuadWithBoxSampling(const Kestrel::Id& texture, const GraphicsDrawOptions& options) {
  const Kestrel::TextureSetup ts = gfx().QueryTextureSetup(texture);
  const Kestrel::DisplayAttrs& pass = gfx().PassAttrs();
  const float tw = static_cast<float>(ts.Width), th = static_cast<float>(ts.Height);
  Bind(GetNormalPipeline(pass), texture, options);
  const glm::mat4 position = PositionMatrix(options);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, program::kVSParam64.hash, glm::value_ptr(position),
                          program::kVSParam64.byteSize);
  // These are the ten vec4 of TexFormatParam. The loop sets the diagonals of two identity
  // matrices, the sampling matrix in floats 0 to 15 and the colour matrix in 16 to 31. Floats 34
  // and 35 are the box in source texels per target pixel, and 36 and 37 the texture size. A
  // 1920x1080 texture in a 960x540 pass gives a 2x2 box, so the shader averages instead of
  // fetching once.
  float params[40] = {};
  for (int i = 0; i < 4; ++i) params[i * 4 + i] = params[16 + i * 4 + i] = 1.0f;
  params[34] = tw / static_cast<float>(pass.FramebufferWidth);
  params[35] = th / static_cast<float>(pass.FramebufferHeight);
  params[36] = tw;
  params[37] = th;
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, program::kTexFormatParam.hash, params,
                          program::kTexFormatParam.byteSize);
  gfx().Draw(0, 1);
}

void Graphics::DrawPadded(const Kestrel::Id& texture, const GraphicsDrawOptions& options, int mode,
                          const glm::vec2& ratios) {
  Bind(GetPaddingPipeline(gfx().PassAttrs(), mode), texture, options);
  // The texture matrix stays identity because the padding shaders do their own mapping and expect
  // coordinates that span 0 to 1 over the padded target.
  glm::mat4 block[2] = {PositionMatrix(options), glm::mat4(1.0f)};
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, program::kVSParam128.hash, glm::value_ptr(block[0]),
                          program::kVSParam128.byteSize);
  const float params[4] = {ratios.x, ratios.y, 0.0f, 0.0f};
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, program::kPaddingParams.hash, params,
                          program::kPaddingParams.byteSize);
  gfx().Draw(0, 1);
}

void Graphics::DrawQuadWithRepeatPadding(const Kestrel::Id& texture, const GraphicsDrawOptions& options,
                                         const glm::vec2& imageSize, const glm::vec2& targetSize) {
  if (!PositiveSizes(imageSize, targetSize)) return;
  const int d = static_cast<int>(targetSize.x - imageSize.x);
  // Repeat padding works on the width alone, so the heights must be equal and the target at least
  // one whole pixel wider; anything else is logged and drawn stretched without padding.
  if (d <= 0 || imageSize.y != targetSize.y) {
    LLOG(ERROR) << "Error: repeat-padding-drawQuad failed by size-not-match, fallback to no-padding drawQuad.";
    DrawQuad(texture, options);
    return;
  }
  // An odd remainder goes to the right side. For an image 100 wide and a target 105 wide, d = 5,
  // left = 2, and the ratios are 0.02 and 0.03 of the image width.
  const float left = std::floor(static_cast<float>(d) / 2.0f);
  DrawPadded(texture, options, 1, {left / imageSize.x, (static_cast<float>(d) - left) / imageSize.x});
}

void Graphics::DrawQuadWithMirrorPadding(const Kestrel::Id& texture, const GraphicsDrawOptions& options,
                                         const glm::vec2& imageSize, const glm::vec2& targetSize) {
  if (!PositiveSizes(imageSize, targetSize)) return;
  const int dx = static_cast<int>(targetSize.x - imageSize.x);
  const int dy = static_cast<int>(targetSize.y - imageSize.y);
  // Growth on one axis is enough. Image 100x100 and target 150x100 give the ratios 0.5 and 0, and
  // a ratio of 0 leaves that axis unmirrored.
  if (dx <= 0 && dy <= 0) {
    LLOG(ERROR) << "Error: mirror-padding-drawQuad failed with negative size, fallback to no-padding drawQuad.";
    DrawQuad(texture, options);
    return;
  }
  DrawPadded(texture, options, 2, {static_cast<float>(dx) / imageSize.x, static_cast<float>(dy) / imageSize.y});
}

// Reuses the cached texture when there is one and otherwise creates it, then uploads the pixels on
// each call. A cached texture keeps the size and format of the call that made it, so later calls
// with that cache have to pass the same width, height and channels.
void Graphics::DrawBitmap(const uint8_t* pixels, int width, int height, int channels, float xFraction,
                          float yFraction, GraphicsBitmapCache* cache) {
  Kestrel::Id texture;
  Kestrel::ResourceLabel label;
  if (cache && cache->texture.IsValid()) {
    texture = cache->texture;
  } else {
    label = gfx().PushResourceLabel();
    Kestrel::TextureSetup blueprint;
    blueprint.Sampler.WrapU = blueprint.Sampler.WrapV = Kestrel::TextureWrapMode::ClampToEdge;
    blueprint.Sampler.MagFilter = blueprint.Sampler.MinFilter = Kestrel::TextureFilterMode::Nearest;
    blueprint.TextureUsage = Kestrel::Usage::Stream;
    // One channel maps to R8 and any other count to RGBA8, so pixels other than single-channel
    // ones must come as four bytes each.
    const Kestrel::TextureSetup setup = Kestrel::TextureSetup::FromPixelData2D(
        width, height, 1, channels == 1 ? Kestrel::PixelFormat::R8 : Kestrel::PixelFormat::RGBA8, blueprint);
    Kestrel::Id texID = gfx().CreateTextureResource(setup);
    CHECK(texID.IsValid());
    texture = texID;
    label = gfx().PopResourceLabel();
    // The cache takes the label and the context along with the texture, because releasing it is
    // then up to the cache's holder; this method destroys only textures it made without a cache.
    if (cache) *cache = GraphicsBitmapCache{texture, label, &gfx()};
  }
  Kestrel::ImageDataAttrs attrs;
  attrs.NumFaces = 1;
  attrs.NumMipMaps = 1;
  attrs.Sizes[0][0] = channels * height * width;
  gfx().UpdateTexture(texture, pixels, attrs);
  const Kestrel::DisplayAttrs& pass = gfx().PassAttrs();
  GraphicsDrawOptions options;
  // The fractions place the bitmap and its own size sets the extent: in a 1280 pixel wide pass an
  // xFraction of 0.25 starts it at x = 320. Rounding keeps the origin on whole pixels.
  options.viewport = glm::vec4(std::round(static_cast<float>(pass.FramebufferWidth) * xFraction),
                               std::round(static_cast<float>(pass.FramebufferHeight) * yFraction),
                               static_cast<float>(width), static_cast<float>(height));
  DrawQuad(texture, options);
  // The label was filled in the creating branch, which a call without a cache always takes.
  // Destruction has to follow the draw that uses the texture.
  if (!cache) gfx().DestroyResources(label);
}

}  // namespace olmrender
