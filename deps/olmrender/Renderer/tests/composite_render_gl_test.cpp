// The composite on llvmpipe: two plane sub-models, one per picture of a
// two-picture frame, drawn side by side into one target; each half of the
// target is compared with that picture drawn alone by a plane model.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "Engine/Control/InteractionDispatcher.h"
#include "Filters/Composite/LottieFilter.h"
#include "Filters/FilterObject.h"
#include "RenderModel/camera_controller.h"
#include "RenderModel/composite_render_model.h"
#include "RenderModel/sphere_render_model.h"
#include "RenderModel/plane_render_model.h"
#include "Renderer/offscreen_render.h"
#include "Source/sequence_source.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaSample.h"
#include "gl_fixture.h"
#include "test_media.h"

using namespace olmrender;
namespace media = cvn::mp4repair::testing;

namespace {

// Picture() spells the same size out in its source string, so the two have to change together.
constexpr int kW = 320, kH = 240;

// One generated frame as a planar YUV 4:2:0 sample, tagged BT.709 limited range. The raw file
// holds the three planes back to back: 320 x 240 luma bytes, then two chroma planes of 160 x 120,
// 115200 bytes in all.
std::shared_ptr<cvn::MediaSample> Picture(const std::string& source) {
  const std::vector<uint8_t> bytes = media::ReadBytes(
      media::Media("-f lavfi -i " + source + "=size=320x240:rate=1 -frames:v 1 -pix_fmt yuv420p -f rawvideo", "yuv"));
  auto frame = cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_YUV420P, 32);
  const uint8_t* src = bytes.data();
  for (int p = 0; p < 3; ++p) {
    const int w = p ? kW / 2 : kW, h = p ? kH / 2 : kH;
    // The file's rows are packed while the frame's may be padded to its alignment, so each row is
    // copied to its own linesize offset and src moves on by the packed width.
    for (int r = 0; r < h; ++r, src += w) std::memcpy(frame->data[p] + r * frame->linesize[p], src, w);
  }
  frame->colorspace = AVCOL_SPC_BT709;
  frame->color_range = AVCOL_RANGE_MPEG;
  return std::make_shared<cvn::MediaSample>(frame);
}

class CompositeRenderTest : public kestrel_test::GfxTest {
 protected:
  // The base class goes first because the source is prepared on env's app context; TearDown undoes
  // the two in the opposite order.
  void SetUp() override {
    GfxTest::SetUp();
    source.appContext = env->appContext;
    source.Prepare();
  }
  void TearDown() override {
    source.Reset();
    GfxTest::TearDown();
  }

  // Pushes the samples through the shared source as one group, so sample i becomes picture i of
  // the frame. The source has to be prepared, and the update check has to come before Update().
  std::shared_ptr<MediaTextureGroup> Upload(const std::vector<cvn::MediaSamplePtr>& samples) {
    source.AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(samples));
    EXPECT_TRUE(source.PrepareAndCheckUpdate(nullptr));
    source.Update();
    return source.GetTextureGroup();
  }

  // One frame through the renderer at w x h; RGB, top row first.
  cv::Mat Draw(OffscreenRender& render, const std::shared_ptr<MediaTextureGroup>& group, int w, int h) {
    render.UpdateFrameGroup(group);
    auto out = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(w, h, AV_PIX_FMT_RGBA, 1));
    EXPECT_TRUE(render.RenderToSample(out, {}));
    // Wraps the sample's memory without copying it; the conversion below writes into a matrix of
    // its own, so the returned picture outlives the sample.
    cv::Mat rgba(h, w, CV_8UC4, out->GetFrame()->data[0], out->GetFrame()->linesize[0]);
    cv::Mat rgb;
    cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
    return rgb;
  }

  // The reference picture: the same upload and read-back as the composite's, but through a
  // renderer of its own with a single plane model. Pass the size of one half of the composite's
  // target, so that both fit the picture into the same rectangle.
  cv::Mat Alone(const cvn::MediaSamplePtr& picture, int w = kW, int h = kH) {
    OffscreenRender render(w, h, true);
    render.SetClearColor({0, 0, 0, 1});
    render.SetRootRenderModel(std::make_shared<PlaneRenderModel>(RenderModelType(RenderModelType::PLANE)));
    render.Init(env->appContext, nullptr);
    cv::Mat rgb = Draw(render, Upload({picture}), w, h);
    render.Deinit();
    return rgb;
  }

  SequenceSource source;
};

// Merges two inputs side by side: the left half of the output from the
// first, the right half from the second.
class SideBySideFilter : public FilterObject {
 public:
  const char* GetClassName() const override { return "SideBySideFilter"; }
  const char* GetNickName() const override { return "side-by-side"; }
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }
  // The order matters: entry 0 goes to the slot sampled as "left" and entry 1 to the one sampled
  // as "right". A count other than two fails the test and leaves the slots as they were.
  void UpdateTextures(const std::vector<Kestrel::Id>& textures) override {
    ASSERT_EQ(textures.size(), 2u);
    drawState_.FSTexture[0] = textures[0];
    drawState_.FSTexture[1] = textures[1];
  }

 protected:
  // The vertex shader passes positions through without a matrix, and the fragment shader stretches
  // each half of the output over one whole input: uv.x 0.25 reads the left input at 0.5, and uv.x
  // 0.75 reads the right one at 0.5.
  Kestrel::ShaderSetup GetShaderSetup() override {
    Kestrel::ShaderSetup setup{Kestrel::Locator("SideBySideFilterProgram")};
    setup.SetProgramFromSources(
        Kestrel::ShaderLang::GLSL330,
        "#version 330\nlayout(location = 0) in vec3 position;\nlayout(location = 2) in vec2 texcoord0;\n"
        "out vec2 uv;\nvoid main() { gl_Position = vec4(position, 1.0); uv = texcoord0; }\n",
        "#version 330\nuniform sampler2D left;\nuniform sampler2D right;\nin vec2 uv;\nout vec4 fragColor;\n"
        "void main() {\n"
        "  fragColor = uv.x < 0.5 ? texture(left, vec2(uv.x * 2.0, uv.y))\n"
        "                         : texture(right, vec2(uv.x * 2.0 - 1.0, uv.y));\n"
        "}\n");
    setup.SetInputLayout(meshSetup_.Layout);
    // The last argument is the slot and has to match the index in drawState_.FSTexture that
    // UpdateTextures fills.
    setup.AddTexture("left", Kestrel::TextureType::Texture2D, Kestrel::ShaderStage::FS, 0);
    setup.AddTexture("right", Kestrel::TextureType::Texture2D, Kestrel::ShaderStage::FS, 1);
    return setup;
  }
};

// Without a filter the setup keeps its default mode and the sub-models are drawn into their
// rectangles; with one, the filter merges their outputs. The layouts are fractions of the target:
// at 640 x 240 the second starts at x = 320 and is 320 wide. The trailing index lists give picture
// 0 to the first plane and picture 1 to the second.
std::shared_ptr<CompositeRenderModel> SideBySide(std::shared_ptr<FilterObject> mergeFilter = nullptr) {
  CompositeRenderModel::Setup setup;
  if (mergeFilter) {
    setup.mode = CompositeRenderModel::kMergeFilter;
    setup.mergeFilter = mergeFilter;
  }
  const RenderModelType plane(RenderModelType::PLANE);
  setup.subModels = {{std::make_shared<PlaneRenderModel>(plane), SubModelLayout(0.0f, 0.0f, 0.5f, 1.0f), "", {{0}}},
                     {std::make_shared<PlaneRenderModel>(plane), SubModelLayout(0.5f, 0.0f, 0.5f, 1.0f), "", {{1}}}};
  return std::make_shared<CompositeRenderModel>(setup);
}

}  // namespace

// Runs in stages on one composite: the drawn halves against the single pictures, the merge filter
// against the drawn result, then the caching of the layout. The first renderer stays open to the
// end because the last stage draws with it again.
TEST_F(CompositeRenderTest, EachRectangleHoldsItsSubModelsPicture) {
  const auto left = Picture("testsrc2"), right = Picture("smptebars");
  const cv::Mat leftAlone = Alone(left), rightAlone = Alone(right);

  // Twice as wide as one picture, so each half is 320 x 240, the size the references were drawn
  // at.
  OffscreenRender render(2 * kW, kH, true);
  render.SetClearColor({0, 0, 0, 1});
  const auto composite = SideBySide();
  render.SetRootRenderModel(composite);
  render.Init(env->appContext, nullptr);
  const cv::Mat both = Draw(render, Upload({left, right}), 2 * kW, kH);
  // The planes are looked up in the scene by these names further down.
  EXPECT_EQ(composite->GetSetup().subModels[0].name, "composite_object_0");
  EXPECT_EQ(composite->GetSetup().subModels[1].name, "composite_object_1");
  // Input i is sub-model i's pass, half the target each, with no frame time.
  const FrameTextures& inputs = composite->GetMediaTextureGroup();
  ASSERT_EQ(inputs.size(), 2u);
  for (const auto& input : inputs) {
    ASSERT_EQ(input->GetTextureDataCount(), 1u);
    EXPECT_EQ(input->GetTextureDatas().front().mediaTexture->GetWidth(), kW);
    EXPECT_EQ(input->GetTextureDatas().front().mediaTexture->GetHeight(), kH);
  }
  EXPECT_EQ(composite->GetCurrentFrameTime().index, 0);
  EXPECT_EQ(composite->GetCurrentFrameTime().timeMs, 0.0);
  EXPECT_EQ(composite->GetCurrentFrameTime().timelineMs, -1.0);

  const cv::Mat leftHalf = both.colRange(0, kW).clone(), rightHalf = both.colRange(kW, 2 * kW).clone();
  const double leftPsnr = cv::PSNR(leftHalf, leftAlone), rightPsnr = cv::PSNR(rightHalf, rightAlone);
  // 40 dB is a root mean square error of 2.55 levels out of 255.
  EXPECT_GE(leftPsnr, 40.0);
  EXPECT_GE(rightPsnr, 40.0);
  // Neither swapped nor upside down.
  EXPECT_LT(cv::PSNR(leftHalf, rightAlone), leftPsnr - 15.0);
  cv::Mat flipped;
  cv::flip(leftAlone, flipped, 0);
  EXPECT_LT(cv::PSNR(leftHalf, flipped), leftPsnr - 15.0);
  std::printf("left %.1f dB, right %.1f dB\n", leftPsnr, rightPsnr);

  // A merge filter given both outputs draws the same picture.
  OffscreenRender merged(2 * kW, kH, true);
  merged.SetClearColor({0, 0, 0, 1});
  merged.SetRootRenderModel(SideBySide(std::make_shared<SideBySideFilter>()));
  merged.Init(env->appContext, nullptr);
  EXPECT_GE(cv::PSNR(Draw(merged, Upload({left, right}), 2 * kW, kH), both), 40.0);
  merged.Deinit();

  // The same rectangle again lays the planes out only once: a plane moved
  // by hand stays where it is until the rectangle changes.
  auto plane = composite->GetScene().GetChildByName("composite_object_1");
  ASSERT_NE(plane, nullptr);
  // The position is kept before the plane is moved by hand, to recognise a fresh layout later.
  const glm::vec3 laidOut = plane->GetPosition();
  plane->SetPosition(glm::vec3(5.0f, 5.0f, 0.0f));
  Draw(render, Upload({left, right}), 2 * kW, kH);
  EXPECT_EQ(plane->GetPosition(), glm::vec3(5.0f, 5.0f, 0.0f));
  // The new size changes the rectangle, so the next draw lays the plane out again. Its position
  // equals the first one although the target is half as wide, because positions are relative to
  // the viewport and not in pixels.
  render.Resize(kW, kH);
  const cv::Mat small = Draw(render, Upload({left, right}), kW, kH);
  EXPECT_EQ(plane->GetPosition(), laidOut);
  // Each half fits its picture into 160 x 240, as a plane model alone does.
  EXPECT_GE(cv::PSNR(small.colRange(kW / 2, kW).clone(), Alone(right, kW / 2, kH)), 40.0);
  EXPECT_GE(cv::PSNR(small.colRange(0, kW / 2).clone(), Alone(left, kW / 2, kH)), 40.0);
  render.Deinit();
}

// No frame is drawn here: the composite gets only an app context, and its areas are read back from
// the dispatcher. Two areas are expected from three candidates, the composite's own controller and
// the sphere's; the plane adds none.
TEST_F(CompositeRenderTest, InteractionAreasFollowTheLayouts) {
  CompositeRenderModel::Setup setup;
  setup.cameraController = std::make_shared<CameraController>(SphereViewMode());
  // This layout places the area of the composite's own controller. It mixes units: the offset of
  // 10 is in pixels and is scaled by the device pixel ratio, while 0.25 is a fraction, 160 of 640.
  setup.layout = SubModelLayout(10, 0, 0.25f, 1.0f);
  auto sphere = std::make_shared<SphereRenderModel>(RenderModelType(RenderModelType::SPHERE_EQUIRECTANGULAR));
  setup.subModels = {
      {std::make_shared<PlaneRenderModel>(RenderModelType(RenderModelType::PLANE)), SubModelLayout(), "plane", {}},
      {sphere, SubModelLayout(0.5f, 0.0f, 0.5f, 1.0f), "sphere", {}}};
  CompositeRenderModel composite(setup);
  composite.SetAppContext(env->appContext);
  Kestrel::InteractionDispatcher dispatcher(env->appContext);
  composite.AttachInteraction(&dispatcher);
  ASSERT_EQ(dispatcher.DefaultAreas().Size(), 2);
  composite.AdjustInteraction(&dispatcher, glm::vec4(0, 0, 640, 240), 7);
  ASSERT_EQ(dispatcher.Areas().Size(), 2);
  const float ratio = static_cast<float>(env->appContext->gfx()->DisplayAttrs().DevicePixelRatio);
  for (const auto& info : dispatcher.Areas()) {
    // The areas are told apart by pointer, so their order does not matter. The composite's
    // controller takes the priority passed to AdjustInteraction, the sphere's has 1.
    if (info.area == setup.cameraController.get()) {
      EXPECT_EQ(info.rect, glm::vec4(10 * ratio, 0, 160, 240));
      EXPECT_EQ(info.priority, 7);
    } else {
      EXPECT_EQ(info.area, dynamic_cast<Kestrel::InteractionArea*>(sphere->GetCameraController().get()));
      EXPECT_EQ(info.rect, glm::vec4(320, 0, 320, 240));
      EXPECT_EQ(info.priority, 1);
    }
  }
  composite.DetachInteraction(&dispatcher);
  EXPECT_EQ(dispatcher.Areas().Size(), 0);
  EXPECT_EQ(dispatcher.DefaultAreas().Size(), 0);
}

// Draws the composite straight into a pooled pass, without a renderer, to give it a viewport that
// does not start at 0. The left plane's centre is 160 pixels into the 640 wide viewport, 160 / 640
// * 2 - 1 = -0.5; with the origin of 100 counted in, it would come out at -0.1875.
TEST_F(CompositeRenderTest, PlanesArePlacedFromTheViewportsOwnOrigin) {
  const auto composite = SideBySide();
  composite->SetAppContext(env->appContext);
  Kestrel::RenderPassPool pool(env->appContext, 1);
  Kestrel::RenderPassItem target =
      pool.Acquire(960, 240, true, false, Kestrel::TextureWrapMode::ClampToEdge, Kestrel::TextureFilterMode::Linear);
  const RenderPassRecord record{target.pass, Kestrel::PassAction()};
  composite->SetRenderPass(&record);
  // The scene's viewport starts at x = 100; the planes live in its -1..1 span.
  composite->RenderScene({100.0f, 0.0f, 640.0f, 240.0f});
  // The composite was given the address of a local record, so it is cleared before the pass goes
  // back to the pool and the record goes out of scope.
  composite->SetRenderPass(nullptr);
  pool.Add(target);
  EXPECT_EQ(composite->GetScene().GetChildByName("composite_object_0")->GetPosition(), glm::vec3(-0.5f, 0.0f, 0.0f));
  EXPECT_EQ(composite->GetScene().GetChildByName("composite_object_1")->GetPosition(), glm::vec3(0.5f, 0.0f, 0.0f));
  EXPECT_EQ(composite->GetScene().GetChildByName("composite_object_1")->GetScale(), glm::vec3(0.5f, 1.0f, 1.0f));
}

// A transition merge filter is sized to the viewport it draws into; with
// no transition set it shows the out picture (the second input) whole.
TEST_F(CompositeRenderTest, ATransitionMergeFilterIsSizedToItsViewport) {
  const auto left = Picture("testsrc2"), right = Picture("smptebars");
  const auto lottie = std::make_shared<LottieFilter>();
  OffscreenRender merged(2 * kW, kH, true);
  merged.SetClearColor({0, 0, 0, 1});
  merged.SetRootRenderModel(SideBySide(lottie));
  merged.Init(env->appContext, nullptr);
  const cv::Mat drawn = Draw(merged, Upload({left, right}), 2 * kW, kH);
  // Bound by reference, so the check after the resize reads the filter's updated values without
  // fetching them again.
  const std::array<float, 68>& params = lottie->GetParams();
  const float expected[10] = {2.0f * kW, kH, 0, 1, 0, 1, 0, 1, 0, 1};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(params[i], expected[i]) << i;
  cv::Mat stretched;
  // The right picture is widened from 320 to 640 and keeps its height. The bound below is 30 dB,
  // an error of about 8 levels, looser than the 40 dB used where no such stretch is involved.
  cv::resize(Alone(right), stretched, cv::Size(2 * kW, kH), 0, 0, cv::INTER_LINEAR);
  EXPECT_GE(cv::PSNR(drawn, stretched), 30.0);
  merged.Resize(kW, kH);
  // The size is taken over while drawing, so a frame has to be drawn after the resize before the
  // parameter is read.
  Draw(merged, Upload({left, right}), kW, kH);
  EXPECT_EQ(params[0], kW);
  merged.Deinit();
}
