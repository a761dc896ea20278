// The plane road on llvmpipe: a 1080p testsrc2 frame in NV12 and yuv420p
// goes through the sequence source, PlaneRenderModel and OffscreenRender
// into RGBA, and is compared with ffmpeg's RGB of the same frame (BT.709,
// video range, pinned) scaled with cv::resize INTER_AREA.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Base/FrameTextureData.h"
#include "Base/ImageCPUData.h"
#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "ColorConvert/ColorConverterPool.h"
#include "Filters/FilterObject.h"
#include "Media/TextureFrame.h"
#include "RenderModel/plane_render_model.h"
#include "RenderObject/plane_render_object.h"
#include "Util/GPUSyncEvent.h"
#include "Renderer/offscreen_render.h"
#include "Source/sequence_source.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaSample.h"
#include "gl_fixture.h"
#include "llog/testing/log_capture.h"
#include "test_media.h"

using namespace olmrender;
namespace media = cvn::mp4repair::testing;

namespace {

constexpr int kW = 1920, kH = 1080;

const std::string& YuvFile() {
  static const std::string path =
      media::Media("-f lavfi -i testsrc2=size=1920x1080:rate=1 -frames:v 1 -pix_fmt yuv420p -f rawvideo", "yuv");
  return path;
}

const std::string& Nv12File() {
  static const std::string path =
      media::Media("-f rawvideo -pix_fmt yuv420p -s 1920x1080 -i " + YuvFile() + " -pix_fmt nv12 -f rawvideo", "nv12");
  return path;
}

// ffmpeg's RGB of the frame, top row first.
cv::Mat Oracle() {
  static const std::string path = media::Media(
      "-f rawvideo -pix_fmt yuv420p -s 1920x1080 -i " + YuvFile() +
          " -vf scale=in_color_matrix=bt709:in_range=tv:out_range=pc:flags=accurate_rnd+full_chroma_int+bicubic"
          " -pix_fmt rgb24 -f rawvideo",
      "rgb");
  std::vector<uint8_t> bytes = media::ReadBytes(path);
  return cv::Mat(kH, kW, CV_8UC3, bytes.data()).clone();
}

// ffmpeg's RGB of the frame with each chroma sample given to its 2x2
// pixels, as an unscaled draw gives it so that 4:2:0 read-backs keep it.
cv::Mat BlockChromaOracle() {
  static const std::string path = media::Media(
      "-f rawvideo -pix_fmt yuv420p -s 1920x1080 -i " + YuvFile() +
          " -vf scale=in_color_matrix=bt709:in_range=tv:out_range=pc:flags=accurate_rnd+full_chroma_int+neighbor"
          ":in_h_chr_pos=128:in_v_chr_pos=128 -pix_fmt rgb24 -f rawvideo",
      "rgb");
  std::vector<uint8_t> bytes = media::ReadBytes(path);
  return cv::Mat(kH, kW, CV_8UC3, bytes.data()).clone();
}

std::shared_ptr<cvn::MediaSample> FrameSample(int format, double rotate) {
  auto frame = cvn::NewVideoAVFrame(kW, kH, format, 32);
  const std::vector<uint8_t> bytes = media::ReadBytes(format == AV_PIX_FMT_NV12 ? Nv12File() : YuvFile());
  const uint8_t* src = bytes.data();
  const int planes = format == AV_PIX_FMT_NV12 ? 2 : 3;
  for (int p = 0; p < planes; ++p) {
    const int rows = p == 0 ? kH : kH / 2;
    const int rowBytes = (p == 0 || format == AV_PIX_FMT_NV12) ? kW : kW / 2;
    for (int r = 0; r < rows; ++r, src += rowBytes) std::memcpy(frame->data[p] + r * frame->linesize[p], src, rowBytes);
  }
  frame->colorspace = AVCOL_SPC_BT709;
  frame->color_range = AVCOL_RANGE_MPEG;
  auto sample = std::make_shared<cvn::MediaSample>(frame);
  sample->GetMeta()->rotate = rotate;
  return sample;
}

double Psnr(const cv::Mat& a, const cv::Mat& b) { return cv::PSNR(a, b); }

class PlaneRenderTest : public kestrel_test::GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    source.appContext = env->appContext;
    source.Prepare();
  }
  void TearDown() override {
    source.Reset();
    GfxTest::TearDown();
  }

  // The frame rendered at w x h through a plane model of the type; RGB, top row first.
  cv::Mat Render(const std::shared_ptr<cvn::MediaSample>& input, int w, int h, RenderModelType type = RenderModelType(20),
                 const std::shared_ptr<ImageCPUData>& sideData = nullptr) {
    source.AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(std::vector<cvn::MediaSamplePtr>{input}));
    EXPECT_TRUE(source.PrepareAndCheckUpdate(nullptr));
    source.Update();
    if (sideData) source.GetTextureGroup()->GetFrameTextures().front()->AddSideData(sideData);
    OffscreenRender render(w, h, true);
    render.SetClearColor({0, 0, 0, 1});
    render.SetRootRenderModel(std::make_shared<PlaneRenderModel>(type));
    render.Init(env->appContext, nullptr);
    render.UpdateFrameGroup(source.GetTextureGroup());
    auto out = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(w, h, AV_PIX_FMT_RGBA, 1));
    EXPECT_TRUE(render.RenderToSample(out, {}));
    render.Deinit();
    cv::Mat rgba(h, w, CV_8UC4, out->GetFrame()->data[0], out->GetFrame()->linesize[0]);
    cv::Mat rgb;
    cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
    return rgb;
  }

  SequenceSource source;
};

cv::Mat Scaled(const cv::Mat& m, int w, int h) {
  cv::Mat out;
  cv::resize(m, out, cv::Size(w, h), 0, 0, cv::INTER_AREA);
  return out;
}

}  // namespace

TEST_F(PlaneRenderTest, PixelsMatchFfmpegScaledAlikeAndAFlipWouldNot) {
  const cv::Mat oracle = Oracle();
  for (const int format : {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P}) {
    SCOPED_TRACE(format == AV_PIX_FMT_NV12 ? "nv12" : "yuv420p");
    const cv::Mat full = Render(FrameSample(format, 0), kW, kH);
    const double same = Psnr(full, BlockChromaOracle());
    EXPECT_GE(same, 40.0);
    const cv::Mat small = Render(FrameSample(format, 0), 1280, 720);
    const cv::Mat expected = Scaled(oracle, 1280, 720);
    const double scaled = Psnr(small, expected);
    EXPECT_GE(scaled, 30.0);
    cv::Mat flipped;
    cv::flip(expected, flipped, 0);
    EXPECT_LT(Psnr(small, flipped), scaled - 15.0);
    std::printf("%s: %.1f dB at 1:1, %.1f dB at 1280x720, %.1f dB flipped\n",
                format == AV_PIX_FMT_NV12 ? "nv12" : "yuv420p", same, scaled, Psnr(small, flipped));
  }
}

// A turn outside 0 to 360 degrees turns the picture as its remainder does,
// and chooses the same aspect (unnormalised, -90 and 450 came out squashed).
TEST_F(PlaneRenderTest, RotatedFramesMatchCvRotate) {
  const cv::Mat oracle = Oracle();
  for (const int rotate : {90, 270, -90, 450, -270}) {
    const bool clockwise = ((rotate % 360) + 360) % 360 == 90;
    cv::Mat expected;
    cv::rotate(oracle, expected, clockwise ? cv::ROTATE_90_CLOCKWISE : cv::ROTATE_90_COUNTERCLOCKWISE);
    const cv::Mat rendered = Render(FrameSample(AV_PIX_FMT_YUV420P, rotate), 720, 1280);
    const double psnr = Psnr(rendered, Scaled(expected, 720, 1280));
    EXPECT_GE(psnr, 30.0) << rotate;
    std::printf("rotate %d: %.1f dB\n", rotate, psnr);
  }
}

// A map that mirrors the frame left to right, in frame pixels, `w` x `h`
// texels; texel i stands for the output position i / (w - 1), and the map is
// linear, so the programs' bilinear blend gives it exactly.
std::shared_ptr<ImageCPUData> MirrorMap(int w, int h) {
  std::vector<float> map(size_t(w) * h * 2);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      map[(size_t(j) * w + i) * 2] = (1.0f - float(i) / float(w - 1)) * kW;
      map[(size_t(j) * w + i) * 2 + 1] = float(j) / float(h - 1) * kH;
    }
  }
  const awl::ReadOnlyBufferRef bytes(reinterpret_cast<const uint8_t*>(map.data()), int(map.size() * sizeof(float)));
  return std::make_shared<ImageCPUData>(bytes, w, h, 0, REMAP_MAP);
}

TEST_F(PlaneRenderTest, ARemapPlaneDrawsThroughItsMapAndAsThePlaneWithoutOne) {
  const cv::Mat expected = Scaled(Oracle(), 960, 540);
  cv::Mat mirrored;
  cv::flip(expected, mirrored, 1);
  const RenderModelType remap(RenderModelType::PLANE_REMAP);
  const double plain = Psnr(Render(FrameSample(AV_PIX_FMT_NV12, 0), 960, 540, remap), expected);
  EXPECT_GE(plain, 30.0);
  // Two map sizes one after the other: the second replaces the map texture.
  for (const auto& size : {std::pair<int, int>(64, 36), std::pair<int, int>(32, 18)}) {
    const cv::Mat rendered =
        Render(FrameSample(AV_PIX_FMT_YUV420P, 0), 960, 540, remap, MirrorMap(size.first, size.second));
    const double psnr = Psnr(rendered, mirrored);
    EXPECT_GE(psnr, 30.0) << size.first << "x" << size.second;
    EXPECT_LT(Psnr(rendered, expected), psnr - 10.0);
    std::printf("remap %dx%d: %.1f dB mirrored; without a map %.1f dB\n", size.first, size.second, psnr, plain);
  }
  // A map whose bytes do not cover its size is left out.
  auto shortMap = std::make_shared<ImageCPUData>(awl::ReadOnlyBufferRef(nullptr, 0), 8, 8, 0, REMAP_MAP);
  EXPECT_GE(Psnr(Render(FrameSample(AV_PIX_FMT_NV12, 0), 960, 540, remap, shortMap), expected), 30.0);
}

// Outputs the GL cannot hold (no pixels, negative, past its largest
// texture) are refused, for the size given at construction as for a frame
// that resizes the output; the engine never stops on them.
TEST_F(PlaneRenderTest, OutputsTheGLCannotHoldAreRefused) {
  const int largest = env->gfx()->QueryCapability(Kestrel::GfxCapability::MaxTextureSize);
  source.AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(
      std::vector<cvn::MediaSamplePtr>{FrameSample(AV_PIX_FMT_NV12, 0)}));
  ASSERT_TRUE(source.PrepareAndCheckUpdate(nullptr));
  source.Update();
  struct Case {
    int width, height;
    bool drawn;
  };
  for (const Case& c : {Case{0, 0, false}, Case{-4, 100, false}, Case{1, 1, true}, Case{40000, 40000, false},
                        Case{largest + 1, 64, false}, Case{largest, 2, true}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    OffscreenRender render(c.width, c.height, true);
    render.SetRootRenderModel(std::make_shared<PlaneRenderModel>(RenderModelType(20)));
    render.Init(env->appContext, nullptr);
    EXPECT_EQ(render.HasOutput(), c.drawn);
    render.UpdateFrameGroup(source.GetTextureGroup());
    EXPECT_EQ(render.RenderToSample(nullptr, {}), c.drawn);
    if (c.drawn) {
      auto out = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(c.width, c.height, AV_PIX_FMT_RGBA, 1));
      EXPECT_TRUE(render.RenderToSample(out, {}));
    }
    render.Deinit();
  }
  // A drawable output asked, by the frame it is given, to grow past the limit.
  OffscreenRender render(64, 32, true);
  render.SetRootRenderModel(std::make_shared<PlaneRenderModel>(RenderModelType(20)));
  render.Init(env->appContext, nullptr);
  render.UpdateFrameGroup(source.GetTextureGroup());
  auto strip = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(largest + 64, 2, AV_PIX_FMT_RGBA, 1));
  EXPECT_FALSE(render.RenderToSample(strip, {}));
  EXPECT_FALSE(render.HasOutput());
  render.Resize(64, 32);
  auto out = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(64, 32, AV_PIX_FMT_RGBA, 1));
  EXPECT_TRUE(render.RenderToSample(out, {}));
  render.Deinit();
}

// A refused frame still ends the frame when the renderer commits frames: a
// thread waiting for the commit is released.
TEST_F(PlaneRenderTest, ARefusedFrameIsStillCommitted) {
  const int largest = env->gfx()->QueryCapability(Kestrel::GfxCapability::MaxTextureSize);
  Kestrel::RenderPassPool pool(env->appContext, 2);
  const Kestrel::RenderPassItem external =
      pool.Acquire(64, 32, true, false, Kestrel::TextureWrapMode::ClampToEdge, Kestrel::TextureFilterMode::Linear);
  struct Case {
    const char* name;
    int width, height;     // of the renderer
    bool externalPass;     // renders into a pass of its owner, which it cannot resize
    int sampleW, sampleH;  // 0: no sample
  };
  for (const Case& c : {Case{"no output", 0, 0, false, 0, 0},
                        Case{"sample past the size limit", 64, 32, false, largest + 64, 2},
                        Case{"sample of another size than the external pass", 64, 32, true, 128, 64}}) {
    SCOPED_TRACE(c.name);
    OffscreenRender render(c.width, c.height, true);
    render.SetRootRenderModel(std::make_shared<PlaneRenderModel>(RenderModelType(20)));
    render.Init(env->appContext, nullptr);
    if (c.externalPass) render.SetRenderPassItem(external);
    const auto sample = c.sampleW > 0 ? std::make_shared<cvn::MediaSample>(
                                            cvn::NewVideoAVFrame(c.sampleW, c.sampleH, AV_PIX_FMT_RGBA, 1))
                                      : nullptr;
    env->gfx()->SetCommitPending();
    EXPECT_FALSE(render.RenderToSample(sample, {}));
    EXPECT_TRUE(env->gfx()->WaitCommitFrame(0));
    render.Deinit();
  }
  pool.Add(external);
}

TEST_F(PlaneRenderTest, TheContentModelLetterboxesIntoASquare) {
  const cv::Mat oracle = Oracle();
  const cv::Mat rendered = Render(FrameSample(AV_PIX_FMT_NV12, 0), 1280, 1280);
  // 16:9 content fitted into 1280 x 1280: rows 280 to 999 hold the picture.
  const cv::Mat bars = cv::Mat::zeros(280, 1280, CV_8UC3);
  EXPECT_EQ(cv::norm(rendered.rowRange(0, 280), bars, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(rendered.rowRange(1000, 1280), bars, cv::NORM_INF), 0.0);
  EXPECT_GE(Psnr(rendered.rowRange(280, 1000).clone(), Scaled(oracle, 1280, 720)), 30.0);
}

TEST_F(PlaneRenderTest, UnsupportedTypesKeepTheModelAndCategoriesNeverAbort) {
  auto model = std::make_shared<PlaneRenderModel>(RenderModelType(20));
  EXPECT_TRUE(model->SupportModel(RenderModelType(21)));
  model->UpdateModel(RenderModelType(2));
  EXPECT_EQ(model->GetRenderModelType().GetType(), 20);
  RenderModelType rotated(20);
  rotated.SetPlaneRotationDegree(90);
  model->UpdateModel(rotated);
  EXPECT_EQ(model->GetRenderModelType().GetPlaneRotationDegree(), 90);
  EXPECT_EQ(RenderModelType(14).GetCategory(), RenderModelType::kNoCategory);
  EXPECT_EQ(RenderModelType(15).GetCategory(), RenderModelType::kNoCategory);
  EXPECT_EQ(RenderModelType(21).GetCategory(), 3);
  EXPECT_EQ(RenderModelType(3).GetCategory(), 1);
}

TEST_F(PlaneRenderTest, AnOffscreenRendererLeftInitedIsTornDownAndExternalPassesKeepTheirSize) {
  {
    OffscreenRender render(64, 32, true);
    render.SetRootRenderModel(std::make_shared<PlaneRenderModel>(RenderModelType(20)));
    render.Init(env->appContext, nullptr);
    EXPECT_TRUE(render.RenderToSample(nullptr, {}));
  }  // destroyed while inited
  Kestrel::RenderPassPool pool(env->appContext, 2);
  const Kestrel::RenderPassItem external =
      pool.Acquire(64, 32, true, false, Kestrel::TextureWrapMode::ClampToEdge, Kestrel::TextureFilterMode::Linear);
  OffscreenRender render(64, 32, true);
  render.SetRootRenderModel(std::make_shared<PlaneRenderModel>(RenderModelType(20)));
  render.Init(env->appContext, nullptr);
  render.SetRenderPassItem(external);
  render.Resize(128, 64);
  EXPECT_EQ(render.GetWidth(), 64);
  // A sample of another size cannot resize the external pass: refused, no abort.
  auto other = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(128, 64, AV_PIX_FMT_RGBA, 1));
  EXPECT_FALSE(render.RenderToSample(other, {}));
  auto fits = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(64, 32, AV_PIX_FMT_NV12, 0));
  EXPECT_TRUE(render.RenderToSample(fits, {}));
  render.Deinit();
}

namespace {

// Draws its input with the colours inverted.
class InvertFilter : public FilterObject {
 public:
  const char* GetClassName() const override { return "InvertFilter"; }
  const char* GetNickName() const override { return "invert"; }
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }

 protected:
  Kestrel::ShaderSetup GetShaderSetup() override {
    Kestrel::ShaderSetup setup{Kestrel::Locator("InvertFilterProgram")};
    setup.SetProgramFromSources(
        Kestrel::ShaderLang::GLSL330,
        "#version 330\nlayout(location = 0) in vec3 position;\nlayout(location = 2) in vec2 texcoord0;\n"
        "out vec2 uv;\nvoid main() { gl_Position = vec4(position, 1.0); uv = texcoord0; }\n",
        "#version 330\nuniform sampler2D tex;\nin vec2 uv;\nout vec4 fragColor;\n"
        "void main() { vec4 c = texture(tex, uv); fragColor = vec4(1.0 - c.rgb, 1.0); }\n");
    setup.SetInputLayout(meshSetup_.Layout);
    setup.AddTexture("tex", Kestrel::TextureType::Texture2D, Kestrel::ShaderStage::FS, 0);
    return setup;
  }
};

}  // namespace

// A normal post filter with the default modes: a 2:1 input in a square
// viewport lands as a centred 2:1 picture; the rest keeps the clear colour.
TEST_F(PlaneRenderTest, APostFilterRendersTheModelsPictureCentredInTheTarget) {
  source.AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(
      std::vector<cvn::MediaSamplePtr>{FrameSample(AV_PIX_FMT_NV12, 0)}));
  ASSERT_TRUE(source.PrepareAndCheckUpdate(nullptr));
  source.Update();
  auto model = std::make_shared<PlaneRenderModel>(RenderModelType(20));
  model->SetPostFilters({std::make_shared<InvertFilter>()});
  OffscreenRender render(400, 400, true);
  render.SetClearColor({0, 0, 0, 1});
  render.SetRootRenderModel(model);
  render.Init(env->appContext, nullptr);
  render.UpdateFrameGroup(source.GetTextureGroup());
  auto out = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(400, 400, AV_PIX_FMT_RGBA, 1));
  ASSERT_TRUE(render.RenderToSample(out, {}));
  cv::Mat rgba(400, 400, CV_8UC4, out->GetFrame()->data[0], out->GetFrame()->linesize[0]);
  cv::Mat rgb;
  cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
  render.Deinit();
  // 16:9 fitted into 400 x 400 is 400 x 225 at y 88 from the bottom (87.5
  // rounded), so rows 87 to 311 counted from the top.
  const int top = 87, rows = 225;
  EXPECT_EQ(cv::norm(rgb.rowRange(0, top), cv::Mat::zeros(top, 400, CV_8UC3), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(rgb.rowRange(top + rows, 400), cv::Mat::zeros(400 - top - rows, 400, CV_8UC3), cv::NORM_INF),
            0.0);
  cv::Mat inverted;
  cv::bitwise_not(Scaled(Oracle(), 400, rows), inverted);
  EXPECT_GE(Psnr(rgb.rowRange(top, top + rows).clone(), inverted), 30.0);
}

// Textures that need a converter are drawn through the pool: two of one kind
// take two converters, which the next frame gets back.
TEST_F(PlaneRenderTest, TheConverterPoolHandsBackTheConvertersOfTheLastFrame) {
  source.AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(
      std::vector<cvn::MediaSamplePtr>{FrameSample(AV_PIX_FMT_NV12, 0)}));
  ASSERT_TRUE(source.PrepareAndCheckUpdate(nullptr));
  source.Update();
  const std::shared_ptr<MediaTexture> texture = source.GetTextureGroup()->GetMediaTextures().front();
  ColorConverterPool pool(env->appContext);
  const auto first = pool.Acquire(*texture);
  const auto second = pool.Acquire(*texture);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  pool.Add(first);
  pool.Add(second);
  EXPECT_EQ(pool.Acquire(*texture), first);
  EXPECT_EQ(pool.Acquire(*texture), second);
  EXPECT_EQ(pool.Size(), 0u);

  // The scene renderer's conversion keeps the picture.
  SceneRenderer renderer;
  renderer.Init(env->appContext, nullptr);
  const auto converted = renderer.ConvertMediaTextureGroup(*source.GetTextureGroup());
  ASSERT_EQ(converted->GetMediaTextures().size(), 1u);
  EXPECT_EQ(converted->GetMediaTextures().front()->GetFormatName(), "RGB");
  EXPECT_FALSE(renderer.IsMediaTextureNeedsConvert(*converted));
  renderer.Reset();
}

namespace {

// A plane that draws two textures, the second one at "samplerImageRight".
class TwoTexturePlane : public PlaneRenderObject {
 public:
  TwoTexturePlane() : PlaneRenderObject(1, 1, 0, "TwoTexturePlane") {}
  int32_t RequiredTextureCount() const override { return 2; }
};

// A plane whose only program does not compile.
class BrokenPlane : public PlaneRenderObject {
 public:
  BrokenPlane() : PlaneRenderObject(1, 1, 0, "BrokenPlane") {}

 protected:
  std::map<std::string, Kestrel::ShaderSetup> ShaderSetups() override {
    Kestrel::ShaderSetup setup{Kestrel::Locator("BrokenProgram")};
    setup.SetProgramFromSources(Kestrel::ShaderLang::GLSL330, "#version 330\nnot glsl", "#version 330\nnot glsl");
    setup.AddTexture("samplerImage", Kestrel::TextureType::Texture2D, Kestrel::ShaderStage::FS, 0);
    return {{"RGB", setup}};
  }
};

}  // namespace

// Every texture a draw locked learns that its draws were submitted, also
// when the draw is skipped; an object without any program refuses frames.
TEST_F(PlaneRenderTest, LockedTexturesAreSignalledOnEveryPathAndNoProgramMeansRefusal) {
  source.AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(
      std::vector<cvn::MediaSamplePtr>{FrameSample(AV_PIX_FMT_NV12, 0)}));
  ASSERT_TRUE(source.PrepareAndCheckUpdate(nullptr));
  source.Update();
  const std::shared_ptr<MediaTexture> texture = source.GetTextureGroup()->GetMediaTextures().front();
  const std::shared_ptr<GPUSyncEvent> event = texture->GetFrameHolder()->GetSyncEvent();
  auto camera = std::make_shared<Kestrel::OrthographicCamera>();
  auto scene = std::make_shared<Kestrel::Scene>("Scene", glm::vec3(0, 1, 0));
  scene->Init(env->appContext);
  auto plane = std::make_shared<TwoTexturePlane>();
  scene->AddChild(plane);
  const kestrel_test::Target target = MakeTarget(64, 36);

  const auto draw = [&] {
    const float viewport[4] = {0, 0, 64, 36};
    scene->OnBeforeRenderPass(camera.get(), viewport);
    gfx().BeginPass(target.pass);
    scene->OnRender(camera.get());
    gfx().EndPass();
    scene->OnAfterRenderPass(camera.get());
  };
  {
    // Both entries alive: drawn, and signalled.
    auto second = std::make_shared<MediaTexture>(&gfx(), kW, kH, texture->GetFrameHolder(), Kestrel::Id());
    auto frame = std::make_shared<FrameTextureData>(
        std::vector<TextureData>{TextureData{texture, nullptr, 1}, TextureData{second, nullptr, 2}});
    ASSERT_TRUE(plane->UpdateMediaTextures(frame, {}));
    event->Reset();
    draw();
    EXPECT_TRUE(event->Wait(2000));
  }
  // The second texture is gone: no draw, but the first is still signalled.
  event->Reset();
  draw();
  EXPECT_TRUE(event->Wait(2000));

  auto broken = std::make_shared<BrokenPlane>();
  scene->AddChild(broken);
  auto single = std::make_shared<FrameTextureData>(std::vector<TextureData>{TextureData{texture, nullptr, 0}});
  EXPECT_FALSE(broken->UpdateMediaTextures(single, {}));
  scene->RemoveChild(broken);
  scene->RemoveChild(plane);
}

// An extra texture goes to a sampler the frame's program declares, in the
// vertex or fragment stage; any other stage is refused without a word.
TEST_F(PlaneRenderTest, ExtraTexturesBindToDeclaredSamplersOfTheTwoStages) {
  source.AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(
      std::vector<cvn::MediaSamplePtr>{FrameSample(AV_PIX_FMT_NV12, 0)}));
  ASSERT_TRUE(source.PrepareAndCheckUpdate(nullptr));
  source.Update();
  const std::shared_ptr<MediaTexture> texture = source.GetTextureGroup()->GetMediaTextures().front();
  auto scene = std::make_shared<Kestrel::Scene>("Scene", glm::vec3(0, 1, 0));
  scene->Init(env->appContext);
  auto plane = std::make_shared<PlaneRenderObject>(1, 1, 0, "PlaneRenderObject");
  scene->AddChild(plane);
  auto frame = std::make_shared<FrameTextureData>(std::vector<TextureData>{TextureData{texture, nullptr, 0}});
  ASSERT_TRUE(plane->UpdateMediaTextures(frame, {}));
  const Kestrel::Id id = texture->GetTexture();
  EXPECT_TRUE(plane->BindTexture(Kestrel::ShaderStage::FS, "samplerImageRight", id));
  EXPECT_FALSE(plane->BindTexture(Kestrel::ShaderStage::FS, "samplerNone", id));
  EXPECT_FALSE(plane->BindTexture(Kestrel::ShaderStage::FS, "samplerImageRight", Kestrel::Id()));
  {
    llog::testing::LogCapture log;
    EXPECT_FALSE(plane->BindTexture(2, "samplerImageRight", id));
    EXPECT_FALSE(log.Contains("can't bind texture")) << log.Text();
  }
  scene->RemoveChild(plane);
}

TEST(SceneRendererGpuList, OnlyTheListedRenderersConvertYuvFirst) {
  const std::pair<const char*, bool> cases[] = {
      {"AMD Radeon(TM) RX Vega 10 Graphics", true},
      {"AMD Radeon(TM) RX Vega 10 Graphics (rev)", false},
      {"x AMD Radeon(TM) Vega 8 Graphics y", true},
      {"AMD Radeon(TM) RX Vega 8 Graphics", true},
      {"Radeon RX 5500M", true},
      {"radeon rx 5500m", false},
      {"Radeon RX 560 Series (POLARIS11)", true},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(SceneRenderer::NeedsYuvConversion(name), expected) << name;
}

TEST(RenderModelContent, FitAndCropViewports) {
  struct Probe : PlaneRenderModel {
    using PlaneRenderModel::PlaneRenderModel;
    float ratio = 2.0f;
    float PreferredContentAspectRatio() const override { return ratio; }
  };
  RenderModelType fit(20);
  fit.SetContentModel(1);
  Probe fitModel(fit);
  EXPECT_EQ(fitModel.GetContentViewport({0, 0, 400, 400}), (Viewport{0, 100, 400, 200}));
  RenderModelType crop(20);
  crop.SetContentModel(3);
  Probe cropModel(crop);
  EXPECT_EQ(cropModel.GetContentViewport({0, 0, 400, 400}), (Viewport{-200, 0, 800, 400}));
  RenderModelType stretch(20);
  stretch.SetContentModel(2);
  Probe stretchModel(stretch);
  EXPECT_EQ(stretchModel.GetContentViewport({0, 0, 400, 400}), (Viewport{0, 0, 400, 400}));
}
