// The export renderer's overlay filter and its programs that no filter of
// its own draws with, on llvmpipe: each program drawn through a small
// filter that binds its textures and block, against its closed form.
// Uploads and read-backs keep GL's row order: row 0 is v = 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Gfx/Gfx.h"
#include "Render/DyrRender/WEKFilter/Filters/export_programs.h"
#include "Render/DyrRender/WEKFilter/Filters/lottie_program.h"
#include "Render/DyrRender/WEKFilter/Filters/motion_blur_program.h"
#include "Render/DyrRender/WEKFilter/Filters/overlay_filter.h"
#include "Render/DyrRender/WEKFilter/Filters/overlay_program.h"
#include "Render/DyrRender/WEKFilter/Filters/viewport_mirror_programs.h"
#include "gl_fixture.h"
#include "llog/testing/log_capture.h"

namespace wek {
namespace frender {
namespace {

// Draws one program with the textures in slot order and the block.
class ProgramFilter : public olmrender::FilterObject {
 public:
  ProgramFilter(Kestrel::ShaderSetup (*setup)(), uint32_t hash, std::vector<float> params)
      : setup_(setup), hash_(hash), params_(std::move(params)) {}
  const char* GetClassName() const override { return "ProgramFilter"; }
  const char* GetNickName() const override { return "program"; }
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }
  void SetTexture(int slot, const Kestrel::Id& texture) { drawState_.FSTexture[slot] = texture; }

 protected:
  void ApplyUniforms() override {
    if (!params_.empty())
      gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, hash_, params_.data(),
                              static_cast<int32_t>(params_.size() * 4));
  }
  Kestrel::ShaderSetup GetShaderSetup() override { return setup_(); }

 private:
  Kestrel::ShaderSetup (*setup_)();
  uint32_t hash_;
  std::vector<float> params_;
};

class ExportProgramsTest : public kestrel_test::GfxTest {
 protected:
  Kestrel::Id Texture(const cv::Mat& rgba, Kestrel::TextureWrapMode::Code wrapU = Kestrel::TextureWrapMode::ClampToEdge) {
    Kestrel::TextureSetup setup =
        Kestrel::TextureSetup::FromPixelData2D(rgba.cols, rgba.rows, 1, Kestrel::PixelFormat::RGBA8, Kestrel::TextureSetup());
    setup.Sampler.WrapU = wrapU;
    setup.Sampler.WrapV = Kestrel::TextureWrapMode::ClampToEdge;
    setup.Sampler.MinFilter = setup.Sampler.MagFilter = Kestrel::TextureFilterMode::Nearest;
    const int bytes = static_cast<int>(rgba.total() * 4);
    setup.ImageData.NumFaces = setup.ImageData.NumMipMaps = 1;
    setup.ImageData.Sizes[0][0] = bytes;
    return gfx().CreateTextureResource(setup, rgba.data, bytes);
  }
  cv::Mat Draw(olmrender::FilterObject& filter, int w, int h) {
    const kestrel_test::Target target = MakeTarget(w, h);
    Kestrel::RenderPassItem item;
    item.pass = target.pass;
    filter.SetAppContext(env->appContext);
    filter.Render({0, 0, float(w), float(h)}, {&item}, Kestrel::PassAction::Clear(Kestrel::Color{0, 0, 0, 0}));
    std::vector<uint8_t> bytes = Read(target);
    return cv::Mat(h, w, CV_8UC4, bytes.data()).clone();
  }
  // Each pixel against f(u, v) of its centre, within `tolerance` levels; a
  // NaN expectation skips the pixel.
  static int Off(const cv::Mat& drawn, const std::function<cv::Vec4d(double, double)>& f, double tolerance = 1.0) {
    int off = 0;
    for (int y = 0; y < drawn.rows; ++y)
      for (int x = 0; x < drawn.cols; ++x) {
        const cv::Vec4d e = f((x + 0.5) / drawn.cols, (y + 0.5) / drawn.rows);
        if (std::isnan(e[0])) continue;
        const cv::Vec4b d = drawn.at<cv::Vec4b>(y, x);
        for (int c = 0; c < 4; ++c) off += std::abs(d[c] - e[c]) > tolerance;
      }
    return off;
  }
  static cv::Mat Flat(int w, int h, const cv::Scalar& rgba) { return cv::Mat(h, w, CV_8UC4, rgba); }
};

struct BlockDecl {
  const char* type;
  const char* variable;
  int32_t bytes;
  Kestrel::ShaderStage::Code stage;
};

struct SamplerDecl {
  const char* name;
  Kestrel::TextureType::Code type;
};

struct ProgramDecl {
  const char* name;
  Kestrel::ShaderSetup (*setup)();
  std::vector<BlockDecl> blocks;
  std::vector<SamplerDecl> samplers;
};

}  // namespace

// Every program of the export filters is declared alike: named after
// itself, the quad's layout (position Float4, texcoord0 Float2), GLSL 330
// sources only, its blocks (the vertex block first) at bind slot 0 and its
// samplers in the fragment stage at bind slots in their order. A block's
// type hash stands for its layout (an array of vec4): blocks of equal
// length carry one hash, blocks of different lengths different ones.
TEST(ExportProgramDeclarations, EveryProgramIsDeclaredTheSameWay) {
  constexpr Kestrel::ShaderStage::Code VS = Kestrel::ShaderStage::VS, FS = Kestrel::ShaderStage::FS;
  constexpr Kestrel::TextureType::Code T2 = Kestrel::TextureType::Texture2D, T3 = Kestrel::TextureType::Texture3D;
  const ProgramDecl programs[] = {
      {"WEKLottieProgram", WEKLottieProgram::Setup, {{"FSParams", "_97", 272, FS}},
       {{"imageIn", T2}, {"imageOut", T2}, {"lottieMask", T2}}},
      {"WEKImageBlendProgram", WEKImageBlendProgram::Setup, {{"FSParams", "_25", 80, FS}},
       {{"inputTexture", T2}, {"inputFlashBodyOnTexture", T2}, {"inputFlashBodyBehindTexture", T2},
        {"inputFlashBackgroudTexture", T2}}},
      {"WEKColorPlusLutProgram", WEKColorPlusLutProgram::Setup, {{"FSParams", "_36", 16, FS}},
       {{"inputTexture", T2}, {"lutTexture", T3}}},
      {"WEKPlaneMapSphereProgram", WEKPlaneMapSphereProgram::Setup, {{"FSParams", "_51", 144, FS}},
       {{"inputTexture", T2}}},
      {"WEKBasicProgram", WEKBasicProgram::Setup, {}, {{"inputTexture", T2}}},
      {"WEKAlgoPaddingFilterProgram", WEKAlgoPaddingFilterProgram::Setup, {{"FSParams", "_19", 16, FS}},
       {{"inputTexture", T2}}},
      {"WEKColorPlusLutFilterProgram", WEKColorPlusLutFilterProgram::Setup, {{"FSParams", "_9", 16, FS}},
       {{"inputTexture", T2}}},
      {"WEKOverlayProgram", WEKOverlayProgram::Setup, {}, {{"inputTexture", T2}, {"inputOverlayTexture", T2}}},
      {"WEKOverlayProgramPro", WEKOverlayProgramPro::Setup, {{"FSParams", "_12", 48, FS}},
       {{"inputTexture", T2}, {"inputOverlayTexture", T2}}},
      {"WEKMotionBlurProgram", WEKMotionBlurProgram::Setup, {{"FSParams", "_9", 16, FS}},
       {{"inputTexture", T2}, {"inputBackgroundTexture", T2}}},
      {"WEKCircleViewPortProgram", WEKCircleViewPortProgram::Setup, {{"FSParams", "_69", 32, FS}},
       {{"inputTexture", T2}}},
      {"WEKMultiViewProgram", WEKMultiViewProgram::Setup, {{"FSParams", "_51", 80, FS}},
       {{"inputTexture", T2}, {"inputMultiviewTexture", T2}}},
      {"WEKDoubleWatchProgram", WEKDoubleWatchProgram::Setup, {{"FSParams", "_17", 16, FS}},
       {{"inputTexture", T2}}},
      {"WEKSkyMirrorProgram", WEKSkyMirrorProgram::Setup, {{"VSParam", "_19", 64, VS}, {"FSParams", "_11", 16, FS}},
       {{"inputMirrorTexture", T2}, {"inputTexture", T2}}},
      {"WEKSkyMirrorCropProgram", WEKSkyMirrorCropProgram::Setup, {{"FSParams", "_12", 16, FS}},
       {{"inputTexture", T2}}},
  };
  struct DeclaredHash {
    int32_t bytes;
    uint32_t hash;
    const char* program;
  };
  std::vector<DeclaredHash> hashes;
  for (const ProgramDecl& p : programs) {
    SCOPED_TRACE(p.name);
    const Kestrel::ShaderSetup setup = p.setup();
    EXPECT_STREQ(setup.Locator.Location().AsCStr(), p.name);
    const Kestrel::VertexLayout& layout = setup.InputLayout();
    ASSERT_EQ(layout.NumComponents(), 2);
    EXPECT_EQ(layout.ComponentAt(0), Kestrel::VertexLayout::Component(Kestrel::VertexAttr::Position,
                                                                      Kestrel::VertexFormat::Float4));
    EXPECT_EQ(layout.ComponentAt(1), Kestrel::VertexLayout::Component(Kestrel::VertexAttr::TexCoord0,
                                                                      Kestrel::VertexFormat::Float2));
    for (Kestrel::ShaderLang::Code lang = 0; lang < Kestrel::ShaderLang::NumShaderLangs; ++lang) {
      const bool glsl330 = lang == Kestrel::ShaderLang::GLSL330;
      EXPECT_EQ(setup.VertexShaderSource(lang).Empty(), !glsl330) << lang;
      EXPECT_EQ(setup.FragmentShaderSource(lang).Empty(), !glsl330) << lang;
    }
    EXPECT_EQ(std::string(setup.FragmentShaderSource(Kestrel::ShaderLang::GLSL330).AsCStr()).rfind("#version 330\n", 0),
              0u);
    ASSERT_EQ(setup.NumUniformBlocks(), static_cast<int32_t>(p.blocks.size()));
    for (int32_t i = 0; i < setup.NumUniformBlocks(); ++i) {
      const BlockDecl& b = p.blocks[static_cast<size_t>(i)];
      EXPECT_STREQ(setup.UniformBlockName(i).AsCStr(), b.type) << i;
      EXPECT_STREQ(setup.UniformBlockType(i).AsCStr(), b.variable) << i;
      EXPECT_EQ(setup.UniformBlockByteSize(i), b.bytes) << i;
      EXPECT_EQ(setup.UniformBlockStage(i), b.stage) << i;
      EXPECT_EQ(setup.UniformBlockBindSlot(i), 0) << i;
      hashes.push_back({setup.UniformBlockByteSize(i), setup.UniformBlockLayoutHash(i), p.name});
    }
    ASSERT_EQ(setup.NumTextures(), static_cast<int32_t>(p.samplers.size()));
    for (int32_t i = 0; i < setup.NumTextures(); ++i) {
      const SamplerDecl& t = p.samplers[static_cast<size_t>(i)];
      EXPECT_STREQ(setup.TexName(i).AsCStr(), t.name) << i;
      EXPECT_EQ(setup.TexType(i), t.type) << i;
      EXPECT_EQ(setup.TexStage(i), FS) << i;
      EXPECT_EQ(setup.TexBindSlot(i), i) << i;
    }
  }
  for (const DeclaredHash& a : hashes)
    for (const DeclaredHash& b : hashes)
      EXPECT_EQ(a.hash == b.hash, a.bytes == b.bytes)
          << a.program << " (" << a.bytes << " bytes) and " << b.program << " (" << b.bytes << " bytes)";
}

TEST_F(ExportProgramsTest, OverlayLiesOverTheFrameByItsAlpha) {
  const cv::Mat frame = Flat(16, 16, cv::Scalar(10, 20, 30, 120));
  OverlayFilter overlay;
  EXPECT_STREQ(overlay.GetClassName(), "FOverlayFilter");
  EXPECT_STREQ(overlay.GetNickName(), "FOverlay");
  // The picture's first row opaque red, the rest transparent; given before
  // attachment it is uploaded then.
  cv::Mat board = Flat(16, 16, cv::Scalar(0, 0, 0, 0));
  board.row(0).setTo(cv::Scalar(255, 0, 0, 255));
  overlay.SetOverlayData(std::vector<uint8_t>(board.data, board.data + board.total() * 4), 16, 16);
  overlay.UpdateTextures({Texture(frame)});
  cv::Mat out = Draw(overlay, 16, 16);
  EXPECT_EQ(out.at<cv::Vec4b>(15, 3), cv::Vec4b(255, 0, 0, 120)) << "the first row at the top, frame alpha";
  EXPECT_EQ(out.at<cv::Vec4b>(3, 3), cv::Vec4b(10, 20, 30, 120)) << "alpha 0 leaves the frame";
  // A picture of the same size replaces the content; another size is not
  // taken and the last one stays.
  board.row(0).setTo(cv::Scalar(0, 255, 0, 255));
  overlay.SetOverlayData(std::vector<uint8_t>(board.data, board.data + board.total() * 4), 16, 16);
  out = Draw(overlay, 16, 16);
  EXPECT_EQ(out.at<cv::Vec4b>(15, 3), cv::Vec4b(0, 255, 0, 120));
  const cv::Mat other = Flat(8, 8, cv::Scalar(0, 0, 255, 255));
  overlay.SetOverlayData(std::vector<uint8_t>(other.data, other.data + other.total() * 4), 8, 8);
  out = Draw(overlay, 16, 16);
  EXPECT_EQ(out.at<cv::Vec4b>(15, 3), cv::Vec4b(0, 255, 0, 120));
  // Bytes that are not the size given are refused, not read past.
  llog::testing::LogCapture log;
  overlay.SetOverlayData(std::vector<uint8_t>(100, 255), 16, 16);
  EXPECT_NE(log.Text().find("refused"), std::string::npos);
  EXPECT_EQ(Draw(overlay, 16, 16).at<cv::Vec4b>(15, 3), cv::Vec4b(0, 255, 0, 120));
}

// The placing overlay program: the frame fitted into the content
// rectangle over the bar colour, the overlay over its own rectangle read
// from its top edge down, mixed by its alpha; the alpha is the base's.
TEST_F(ExportProgramsTest, PlacingOverlayFitsTheFrameAndItsPicture) {
  cv::Mat frame(8, 8, CV_8UC4);
  for (int i = 0; i < 64; ++i) frame.at<cv::Vec4b>(i / 8, i % 8) = cv::Vec4b(i * 4, 255 - i * 3, 40, 120);
  cv::Mat picture = Flat(4, 4, cv::Scalar(0, 0, 0, 0));
  picture.row(0).setTo(cv::Scalar(255, 0, 0, 255));
  picture.row(1).setTo(cv::Scalar(0, 255, 0, 128));
  const cv::Vec4d bar(0, 0, 255, 255);
  // Content: the middle of the output; overlay: its bottom-right quarter.
  const std::vector<float> params = {0.25f, 0.25f, 0.75f, 0.75f, 0.5f, 0, 1, 0.5f, 0, 0, 1, 1};
  ProgramFilter placing(WEKOverlayProgramPro::Setup, WEKOverlayProgramPro::kFSParamsHash, params);
  placing.SetInputTexture(Texture(frame));
  placing.SetTexture(1, Texture(picture));
  const cv::Mat drawn = Draw(placing, 32, 32);
  EXPECT_EQ(Off(drawn,
                [&](double u, double v) {
                  cv::Vec4d base = bar;
                  if (u >= 0.25 && u <= 0.75 && v >= 0.25 && v <= 0.75) {
                    const cv::Vec4b f = frame.at<cv::Vec4b>(static_cast<int>((2 * v - 0.5) * 8),
                                                            static_cast<int>((2 * u - 0.5) * 8));
                    base = cv::Vec4d(f[0], f[1], f[2], f[3]);
                  }
                  if (u < 0.5 || v > 0.5) return base;
                  const cv::Vec4b o = picture.at<cv::Vec4b>(static_cast<int>((0.5 - v) / 0.5 * 4),
                                                            static_cast<int>((u - 0.5) / 0.5 * 4));
                  const double a = o[3] / 255.0;
                  return cv::Vec4d(base[0] + (o[0] - base[0]) * a, base[1] + (o[1] - base[1]) * a,
                                   base[2] + (o[2] - base[2]) * a, base[3]);
                }),
            0);
}

TEST_F(ExportProgramsTest, BasicCopyAndTheColourTableProgram) {
  cv::Mat picture(8, 8, CV_8UC4);
  for (int i = 0; i < 64; ++i) picture.at<cv::Vec4b>(i / 8, i % 8) = cv::Vec4b(i * 4, 255 - i * 4, i * 2, 100 + i);
  ProgramFilter basic(WEKBasicProgram::Setup, 0, {});
  basic.SetInputTexture(Texture(picture));
  const cv::Mat copy = Draw(basic, 8, 8);
  EXPECT_EQ(cv::norm(copy, picture, cv::NORM_INF), 0.0);

  // A two-entry inverting table, linearly filtered and clamped, read at the
  // colour itself: a channel value v lands at texel 2v - 0.5, so the table
  // gives 255 (1 - clamp(2v - 0.5, 0, 1)); at intensity 1 that, with the
  // input's alpha; at intensity 0.25 a quarter of it and three quarters of
  // the input.
  std::vector<uint8_t> table;
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r) table.insert(table.end(), {uint8_t(255 - 255 * r), uint8_t(255 - 255 * g),
                                                             uint8_t(255 - 255 * b), 255});
  Kestrel::TextureSetup setup = Kestrel::TextureSetup::FromPixelData3D(2, 2, 2, 1, Kestrel::PixelFormat::RGBA8,
                                                                       Kestrel::TextureSetup());
  setup.ImageData.NumFaces = setup.ImageData.NumMipMaps = 1;
  setup.ImageData.Sizes[0][0] = static_cast<int32_t>(table.size());
  setup.Sampler.WrapU = setup.Sampler.WrapV = setup.Sampler.WrapW = Kestrel::TextureWrapMode::ClampToEdge;
  setup.Sampler.MinFilter = setup.Sampler.MagFilter = Kestrel::TextureFilterMode::Linear;
  const Kestrel::Id lutTexture = gfx().CreateTextureResource(setup, table.data(), static_cast<int32_t>(table.size()));
  for (float k : {1.0f, 0.25f}) {
    SCOPED_TRACE(k);
    ProgramFilter lut(WEKColorPlusLutProgram::Setup, WEKColorPlusLutProgram::kFSParamsHash, {k, 0, 0, 0});
    lut.SetInputTexture(Texture(picture));
    lut.SetTexture(1, lutTexture);
    const cv::Mat drawn = Draw(lut, 8, 8);
    for (int i = 0; i < 64; ++i) {
      const cv::Vec4b d = drawn.at<cv::Vec4b>(i / 8, i % 8), o = picture.at<cv::Vec4b>(i / 8, i % 8);
      for (int c = 0; c < 3; ++c) {
        const double looked = 255.0 * (1.0 - std::clamp(2.0 * o[c] / 255.0 - 0.5, 0.0, 1.0));
        EXPECT_NEAR(d[c], looked * k + o[c] * (1.0 - k), 2.0) << i << " channel " << c;
      }
      EXPECT_NEAR(d[3], o[3], 1.0);
    }
  }
}

// Layers act only when switched on with exactly 1.0, over their rectangle
// (borders inside), read from its top edge down, added and clamped.
TEST_F(ExportProgramsTest, ImageBlendAddsItsSwitchedOnLayers) {
  const cv::Scalar base(100, 100, 100, 200);
  cv::Mat layer = Flat(4, 4, cv::Scalar(80, 0, 0, 255));
  layer.row(0).setTo(cv::Scalar(0, 0, 200, 255));
  // Layer 0 over u 0..0.5, v 0.5..1 at strength 1; layer 1 switched 0.5;
  // layer 2 everywhere at strength 2.
  const std::vector<float> params = {1, 0, 1, 0.5f, 0.5f, 1, 0.5f, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 2, 0, 0};
  ProgramFilter blend(WEKImageBlendProgram::Setup, WEKImageBlendProgram::kFSParamsHash, params);
  blend.SetInputTexture(Texture(Flat(32, 32, base)));
  blend.SetTexture(1, Texture(layer));
  blend.SetTexture(2, Texture(Flat(4, 4, cv::Scalar(255, 255, 255, 255))));
  blend.SetTexture(3, Texture(Flat(4, 4, cv::Scalar(0, 10, 0, 255))));
  const cv::Mat drawn = Draw(blend, 32, 32);
  EXPECT_EQ(Off(drawn,
                [&](double u, double v) {
                  cv::Vec4d c(base[0], base[1], base[2], base[3]);
                  if (u <= 0.5 && v >= 0.5) {
                    // Row 0 of the layer (blue) lies along the rectangle's top.
                    const int row = std::min(3, static_cast<int>((1.0 - v) / 0.5 * 4));
                    const cv::Vec4b l = layer.at<cv::Vec4b>(row, 0);
                    for (int k = 0; k < 3; ++k) c[k] = std::min(255.0, c[k] + l[k]);
                  }
                  c[1] = std::min(255.0, c[1] + 20);
                  return c;
                }),
            0);
}

// With the identity view and projection the front half of the sphere (u
// up to 0.25 and from 0.75) is the visible region: the picture mixed into
// the mark colour by [0].x inside, a border of relative width [0].y in the
// mark colour, the picture elsewhere.
TEST_F(ExportProgramsTest, PlaneMapSphereMarksTheRegionAViewSees) {
  const cv::Scalar base(20, 40, 60, 255);
  const cv::Vec4d picture(base[0], base[1], base[2], base[3]);
  const cv::Vec4d mark(255, 0.9179229736328125 * 255, 0.18823529779911041 * 255, 255);
  const struct {
    float inside, border;
  } cases[] = {{0.0f, 0.0f}, {1.0f, 0.2f}};
  for (const auto& c : cases) {
    std::vector<float> params(36, 0.0f);
    params[0] = c.inside;
    params[1] = c.border;
    for (int m = 0; m < 2; ++m)
      for (int i = 0; i < 4; ++i) params[4 + m * 16 + i * 5] = 1.0f;
    ProgramFilter sphere(WEKPlaneMapSphereProgram::Setup, WEKPlaneMapSphereProgram::kFSParamsHash, params);
    sphere.SetInputTexture(Texture(Flat(64, 32, base)));
    const cv::Mat drawn = Draw(sphere, 64, 32);
    EXPECT_EQ(Off(drawn,
                  [&](double u, double v) {
                    const double theta = 2 * M_PI * u, phi = M_PI * (1 - v);
                    const double x = -std::sin(phi) * std::sin(theta), y = std::cos(phi);
                    const double z = std::sin(phi) * std::cos(theta);
                    const double dx = 0.5 * (x + 1), dy = 0.5 * (1 - y), r = c.border;
                    // Single precision decides pixels on a boundary.
                    const double nan = std::nan("");
                    for (double edge : {z, dx - r, 1 - r - dx, dy - r, 1 - r - dy})
                      if (std::abs(edge) < 1e-4) return cv::Vec4d(nan, nan, nan, nan);
                    if (z < 0 || z > 1) return picture;
                    if (dx >= r && dx <= 1 - r && dy >= r && dy <= 1 - r) return mark + (picture - mark) * c.inside;
                    return mark;
                  }),
              0)
        << c.border;
  }
}

// The padding stretch samples with wrap-around; the seam blend mixes the
// far end in over the left edge.
TEST_F(ExportProgramsTest, PaddingStretchAndSeamBlend) {
  cv::Mat ramp(1, 64, CV_8UC4);
  for (int x = 0; x < 64; ++x) ramp.at<cv::Vec4b>(0, x) = cv::Vec4b(x * 4, 0, 0, 255);
  const auto at = [&](double s) {
    const double wrapped = s - std::floor(s);
    const int x = std::min(63, static_cast<int>(wrapped * 64));
    return static_cast<double>(ramp.at<cv::Vec4b>(0, x)[0]);
  };
  const auto sign = [](double v) { return double((v > 0) - (v < 0)); };
  for (const float oneSided : {0.0f, 2.0f}) {
    const float px = 0.25f, py = 0.125f;
    ProgramFilter padding(WEKAlgoPaddingFilterProgram::Setup, WEKAlgoPaddingFilterProgram::kFSParamsHash,
                          {px, py, oneSided, 0});
    padding.SetInputTexture(Texture(ramp, Kestrel::TextureWrapMode::Repeat));
    const cv::Mat drawn = Draw(padding, 128, 1);
    EXPECT_EQ(Off(drawn,
                  [&](double x, double) {
                    const double s = oneSided > 1 ? (1 + px) * x + sign(std::clamp(x, 0.0, 1.0 - py) - x)
                                                  : (1 + 2 * px) * x - px + sign(std::clamp(x, double(py), 1.0 - py) - x);
                    return cv::Vec4d(at(s), 0, 0, 255);
                  },
                  4.0),
              0)
        << oneSided;
  }
  const float px = 0.25f, py = 0.5f;
  ProgramFilter seam(WEKColorPlusLutFilterProgram::Setup, WEKColorPlusLutFilterProgram::kFSParamsHash,
                     {px, py, 2, 0});
  seam.SetInputTexture(Texture(ramp));
  const cv::Mat drawn = Draw(seam, 128, 1);
  EXPECT_EQ(Off(drawn,
                [&](double x, double) {
                  const double c1 = at(x * (1 - py));
                  if (x > px) return cv::Vec4d(c1, 0, 0, 255);
                  const double c2 = at(x * py / px + (1 - py));
                  return cv::Vec4d(c2 + (c1 - c2) * x / px, 0, 0, 255);
                },
                4.0),
            0);
}

}  // namespace frender
}  // namespace wek
