// The export render stages on llvmpipe: known pictures through the plane
// post render and the 360 render stage (flat and equirectangular) come out
// as drawn; failed uploads, empty groups, missing models, stitching clips
// whose offset carries no lenses and failed allocations end the unit with an
// error and never with the previous frame.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/imgproc.hpp>

#include "Engine/Render/OffscreenEnv.h"
#include "Engine/Render/RenderPassPool.h"
#include "Gfx/Gfx.h"
#include "Render/DyrRender/RenderExport2/plane_post_render.h"
#include "Render/DyrRender/WEKFilter/Filters/overlay_filter.h"
#include "Render/DyrRender/foffscreen_render.h"
#include "Render/DyrRender/RenderExport2/render_exporter2_render.h"
#include "Render/DyrRender/RenderExport2/renderexport2_offscreen_render.h"
#include "Renderer/texture_reader_factory.h"
#include "Source/sequence_source.h"
#include "RenderModel/plane_render_model.h"
#include "RenderModel/plane_stitching_render_model.h"
#include "av_toolbox/frame_util.h"
#include "render_fixtures.h"

namespace wek {
namespace {

using testing_render::ColourPsnr;
using testing_render::FrameOf;
using testing_render::PatternRgba;
using testing_render::RgbaOf;
using testing_render::SampleOf;

// Both sizes are even, as 4:2:0 and 4:2:2 chroma need, and divisible by four, so kW / 4 = 80 and
// kH / 4 = 40 are whole pixels in the quarter turn and crop tests. The 2:1 ratio is that of a full
// equirectangular panorama, which lets one pattern serve the flat and the spherical models.
constexpr int kW = 320, kH = 160;

// Collects what a fixture's outputCallback_ hands over. It holds the sample pointers, so the
// frames can still be compared after the renderer has ended; tests that loop over cases clear it
// before each one.
struct Output {
  std::vector<cvn::MediaSamplePtr> samples;
};

std::shared_ptr<olmrender::RenderModel> FlatModel() {
  return std::make_shared<olmrender::PlaneRenderModel>(olmrender::RenderModelType(olmrender::RenderModelType::PLANE));
}

// Panorama in, panorama out: without a sphere rotation the picture is expected back where it was,
// which is what the equirectangular case measures.
std::shared_ptr<olmrender::RenderModel> EquiModel() {
  return std::make_shared<olmrender::PlaneStitchingRenderModel>(
      olmrender::RenderModelType(olmrender::RenderModelType::PLANE_EQUIRECTANGULAR));
}

using ModelFactory = std::function<std::shared_ptr<olmrender::RenderModel>()>;

// A frame the texture loaders do not take.
cvn::MediaSamplePtr UnloadableSample() {
  // The frame itself is valid and only its pixel format is refused, so the failure comes at the
  // upload and not earlier. Its pixels are not filled in, since nothing is expected to show them.
  auto sample = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_GRAY16BE, 32));
  // The tests start clip 0, so the sample is marked as belonging to it and fails for its format
  // and not for its clip.
  sample->GetMeta()->clipIndex = 0;
  return sample;
}

// ---------------------------------------------------------------- frame offscreen render

// Init, Deinit and Init again with an own environment each time; a frame of
// another size rebuilds the target; a failed upload is reported and the
// model keeps the group it had.
TEST(FOffscreenRenderTest, ItRendersAgainAfterDeinitFollowsTheDestinationSizeAndReportsFailedUploads) {
  const cv::Mat picture = PatternRgba(kW, kH);
  frender::FOffscreenRender render(kW, kH);
  // Deinit ahead of the first Init has to do no harm, just as the doubled Deinit at the end of
  // each round does.
  render.Deinit();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Each round gets a fresh model, so that nothing made in the first round's environment is
    // carried into the second.
    render.SetRootRenderModel(FlatModel());
    render.Init(nullptr, nullptr);
    // Its own environment draws with four samples, into a four-sample pass
    // where the GPU has multisampled targets.
    Kestrel::Gfx& gfx = *render.GetAppContext()->gfx();
    EXPECT_EQ(gfx.GfxSetup().SampleCount, 4);
    EXPECT_EQ(render.GetOutputPassItem()->textureSetup.SampleCount,
              gfx.QueryFeature(Kestrel::GfxFeature::MSAARenderTargets) ? 4 : 1);
    ASSERT_EQ(render.Update(SampleOf(picture)), 0);
    // The destination has the size given to the constructor, so texels map one to one. The 45 dB
    // bound is then strict: with a peak of 255 it allows a mean squared error of about 2, or some
    // 1.4 levels per channel.
    auto same = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_RGBA, 32));
    ASSERT_TRUE(render.RenderToSample(same));
    EXPECT_GE(ColourPsnr(RgbaOf(*same->GetFrame()), picture), 45.0);

    // The render size follows the destination sample, here from 320x160 to 640x320. No Update
    // comes between, so the frame uploaded before must survive the rebuilding of the target.
    auto larger = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(2 * kW, 2 * kH, AV_PIX_FMT_RGBA, 32));
    ASSERT_TRUE(render.RenderToSample(larger));
    EXPECT_EQ(render.GetWidth(), 2 * kW);
    cv::Mat up;
    // The reference is enlarged by OpenCV, whose sampling at edges need not match the GPU's. Hence
    // the loose 25 dB, about 14 levels of root mean square error.
    cv::resize(picture, up, cv::Size(2 * kW, 2 * kH), 0, 0, cv::INTER_LINEAR);
    EXPECT_GE(ColourPsnr(RgbaOf(*larger->GetFrame()), up), 25.0);

    // This follows a good upload on purpose: the next render should show the earlier group, so it
    // is compared with the larger output above. Both have the same size, which removes any scaling
    // difference and allows 45 dB again.
    EXPECT_NE(render.Update(UnloadableSample()), 0);
    auto again = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(2 * kW, 2 * kH, AV_PIX_FMT_RGBA, 32));
    ASSERT_TRUE(render.RenderToSample(again));
    EXPECT_GE(ColourPsnr(RgbaOf(*again->GetFrame()), RgbaOf(*larger->GetFrame())), 45.0);
    render.Deinit();
    render.Deinit();
    EXPECT_FALSE(render.IsInited());
  }
}

// A pass given from outside is the one drawn into and read back; the own
// pass of a four-sample environment is multisampled until DisableMSAA, at
// the next target reset.
TEST(FOffscreenRenderTest, AnExternalPassIsDrawnIntoAndDisableMsaaSingleSamplesTheOwnPass) {
  const cv::Mat picture = PatternRgba(kW, kH);
  // A box filter of one texel: drawn, not copied on the CPU.
  const auto drawnFlat = [] {
    // Used by both halves of the test, and it makes a new model on each call because every
    // renderer below gets its own.
    olmrender::RenderModelType type(olmrender::RenderModelType::PLANE);
    type.SetFixedBoxFilteringSize(1.0f);
    return std::make_shared<olmrender::PlaneRenderModel>(type);
  };
  {
    // The pass's pool goes before the environment it was made in.
    Kestrel::OffscreenEnv gl(false);
    Kestrel::RenderPassPool pool(gl.appContext, 1);
    // With true as the third argument the renderer makes no pass of its own, which is why
    // GetOutputPassItem is still null after Init.
    frender::FOffscreenRender render(kW, kH, true);
    render.SetRootRenderModel(drawnFlat());
    render.Init(gl.appContext, nullptr);
    EXPECT_EQ(render.GetOutputPassItem(), nullptr);
    auto pass = std::make_shared<Kestrel::RenderPassItem>(pool.Acquire(
        kW, kH, true, false, Kestrel::TextureWrapMode::ClampToEdge, Kestrel::TextureFilterMode::Linear));
    // Has to come before RenderToSample, since there is no own target to fall back on.
    render.SetExternalOutputPassItem(pass);
    ASSERT_EQ(render.Update(SampleOf(picture)), 0);
    auto out = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_RGBA, 32));
    ASSERT_TRUE(render.RenderToSample(out));
    // The same pointer is expected back: the destination matches the pass's 320x160, and the
    // renderer must not have put another pass in its place.
    EXPECT_EQ(render.GetOutputPassItem(), pass);
    EXPECT_GE(ColourPsnr(RgbaOf(*out->GetFrame()), picture), 45.0);
    render.Deinit();
    // Acquire's result was copied into the shared item, so the pass is handed back explicitly,
    // after Deinit has ended the renderer's use of it.
    pool.Add(*pass);
  }
  Kestrel::OffscreenEnv msaa(true);
  if (!msaa.gfx()->QueryFeature(Kestrel::GfxFeature::MSAARenderTargets)) GTEST_SKIP() << "no multisampled targets";
  for (bool disabled : {false, true}) {
    SCOPED_TRACE(disabled);
    frender::FOffscreenRender render(kW, kH);
    // Called ahead of Init so that the pass made there is already single-sampled. The environment
    // keeps its four samples in both rounds; what differs is the sample count of the pass, 4 and
    // then 1.
    if (disabled) render.DisableMSAA();
    render.SetRootRenderModel(drawnFlat());
    render.Init(msaa.appContext, nullptr);
    EXPECT_EQ(render.GetOutputPassItem()->textureSetup.SampleCount, disabled ? 1 : 4);
    ASSERT_EQ(render.Update(SampleOf(picture)), 0);
    auto out = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_RGBA, 32));
    ASSERT_TRUE(render.RenderToSample(out));
    EXPECT_GE(ColourPsnr(RgbaOf(*out->GetFrame()), picture), 45.0);
    render.Deinit();
  }
}

// The 360 stage's target without its internal pass draws into the pass it
// is given and reads nothing back.
TEST(RenderExport2OffscreenRenderTest, AGivenPassIsDrawnIntoAndNothingIsReadBack) {
  const cv::Mat picture = PatternRgba(kW, kH);
  Kestrel::OffscreenEnv gl(false);
  Kestrel::RenderPassPool pool(gl.appContext, 1);
  auto pass = std::make_shared<Kestrel::RenderPassItem>(
      pool.Acquire(kW, kH, true, false, Kestrel::TextureWrapMode::ClampToEdge, Kestrel::TextureFilterMode::Linear));
  {
    frender::RenderExport2OffscreenRender render(kW, kH, false, false);
    olmrender::RenderModelType type(olmrender::RenderModelType::PLANE);
    type.SetFixedBoxFilteringSize(1.0f);  // drawn, not copied on the CPU
    render.SetRootRenderModel(std::make_shared<olmrender::PlaneRenderModel>(type));
    render.Init(gl.appContext, 0);
    render.SetOutputPassItem(pass);

    // The source turns the decoded sample into textures. The order matters: the context is set
    // before Prepare, the group is added next, PrepareAndCheckUpdate has to report it ready, and
    // after Update GetTextureGroup gives what the render stage draws.
    auto source = std::make_shared<olmrender::SequenceSource>();
    source->SetEnableStageFrame(false);
    source->appContext = gl.appContext;
    source->SetQueueMode(1);
    source->Prepare();
    source->AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(std::vector<cvn::MediaSamplePtr>{SampleOf(picture)}));
    int errCode = -1;
    ASSERT_TRUE(source->PrepareAndCheckUpdate(&errCode));
    source->Update();
    ASSERT_TRUE(render.UpdateFrameGroup(source->GetTextureGroup()));

    auto untouched = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_RGBA, 32));
    // Fills whole rows, padding included, with a marker value. RenderToSample reports success
    // below, so the unchanged sevens are what shows that no pixels were copied into the sample.
    std::fill_n(untouched->GetFrame()->data[0], untouched->GetFrame()->linesize[0] * kH, uint8_t{7});
    ASSERT_TRUE(render.RenderToSample(untouched));
    // countNonZero takes a single channel, so the four-channel picture is viewed as plain bytes
    // first. The comparison gives a nonzero byte wherever the value is no longer 7, so one changed
    // byte is enough to fail.
    EXPECT_EQ(cv::countNonZero(RgbaOf(*untouched->GetFrame()).reshape(1) != 7), 0) << "read back";

    // The pass is read by a separate reader, because untouched sevens alone would also be found if
    // nothing had been drawn at all.
    olmrender::TextureReaderSettings settings;
    settings.appContext = gl.appContext;
    settings.width = kW;
    settings.height = kH;
    settings.preferKestrelTextureReader = true;
    std::unique_ptr<olmrender::TextureReader> reader = olmrender::CreateTextureReader(settings);
    std::shared_ptr<cvn::MediaSample> drawn =
        std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_RGBA, 32));
    ASSERT_TRUE(reader->ReadFrame(drawn, &pass->pass, {}));
    EXPECT_GE(ColourPsnr(RgbaOf(*drawn->GetFrame()), picture), 45.0);
    // The source and the renderer let go of their GL objects here, while the environment declared
    // outside this block is still alive.
    source->Reset();
    render.Deinit();
  }
  // Returned once the block has destroyed the renderer that was drawing into it, and before the
  // pool and then the environment go out of scope.
  pool.Add(*pass);
}

// ---------------------------------------------------------------- plane post render

class PlanePostRenderTest : public ::testing::Test {
 protected:
  // The model is made per clip, as the export driver does: it must not
  // outlive the renderer's GL environment.
  using DashBoard = decltype(PlaneRenderNotifier::unitExtraCallback);
  // Builds a renderer wired to this fixture. The callbacks capture this, so they write into out,
  // updates and deinits, and the renderer must not outlive the fixture. The notifier is in place
  // before the caller's ClipStart, which is where a missing model shows up as an error.
  std::shared_ptr<frender::PlanePostRender> Make(int fmt, int w = kW, int h = kH, ModelFactory model = FlatModel,
                                                 DashBoard dashBoard = nullptr) {
    auto render = std::make_shared<frender::PlanePostRender>(w, h, w, h, fmt, 1);
    render->SetColorInfo(AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG);
    auto notifier = std::make_shared<PlaneRenderNotifier>();
    notifier->unitExtraCallback = std::move(dashBoard);
    // The factory is captured by value and called when the renderer asks for the clip's model. An
    // empty factory hands back null, which is how a test gets a clip without a model.
    notifier->clipRenderModelCallback = [model](int, RenderModelPtr& out) { out = model ? model() : nullptr; };
    // Keeps the media time of each unit reported, so a test can tell that a unit was skipped
    // entirely and not merely left without output.
    notifier->frameUpdateCallback = [this](int, double, double, double, double media) { updates.push_back(media); };
    notifier->deinitCallback = [this] { ++deinits; };
    render->SetPlaneRenderNotifier(notifier);
    render->outputCallback_ = [this](const cvn::MediaSamplePtr& sample, bool) { out.samples.push_back(sample); };
    return render;
  }
  static std::shared_ptr<OutputUnit> Unit(const cvn::MediaSamplePtr& sample) {
    return std::make_shared<OutputUnit>(sample, false);
  }

  Output out;
  std::vector<double> updates;
  int deinits = 0;
};

// The least PSNR differs by format: yuv420p keeps one chroma sample for four pixels and rounds in
// the colour conversion, so it is held to 30 dB where RGBA is held to 45.
struct FormatCase {
  const char* name;
  int format;
  double minPsnr;
};

TEST_F(PlanePostRenderTest, AKnownPictureComesOutAsDrawnInTheOutputFormat) {
  const FormatCase cases[] = {{"rgba", AV_PIX_FMT_RGBA, 45.0}, {"yuv420p", AV_PIX_FMT_YUV420P, 30.0}};
  const cv::Mat picture = PatternRgba(kW, kH);
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    out.samples.clear();
    auto render = Make(c.format);
    ASSERT_EQ(render->Start(), kWekNoError);
    ASSERT_EQ(render->ClipStart(0), kWekNoError);
    ASSERT_EQ(render->RenderUnit(Unit(SampleOf(picture, 0, 40.0))), kWekNoError);
    ASSERT_EQ(render->ClipEnd(0), kWekNoError);
    ASSERT_EQ(render->End(), kWekNoError);
    ASSERT_EQ(out.samples.size(), 1u);
    const AVFrame& frame = *out.samples[0]->GetFrame();
    EXPECT_EQ(frame.format, c.format);
    EXPECT_EQ(frame.width, kW);
    EXPECT_EQ(frame.height, kH);
    // These two tags come from SetColorInfo in Make and are expected on RGBA output as well as on
    // YUV.
    EXPECT_EQ(frame.colorspace, AVCOL_SPC_SMPTE170M);
    EXPECT_EQ(frame.color_range, AVCOL_RANGE_MPEG);
    EXPECT_GE(ColourPsnr(RgbaOf(frame), picture), c.minPsnr);
  }
  // One announcement from each renderer's End: two formats, two calls.
  EXPECT_EQ(deinits, 2);
}

// Renders the same picture twice, once planar and once packed, and compares the bytes. The planar
// output serves as the reference, so any difference in drawing or colour conversion between the
// two runs would count as a mismatch too.
TEST_F(PlanePostRenderTest, UyvyIsPackedFromThePlanarReadBack) {
  const cv::Mat picture = PatternRgba(kW, kH);
  auto planar = Make(AV_PIX_FMT_YUV420P);
  ASSERT_EQ(planar->ClipStart(0), kWekNoError);
  ASSERT_EQ(planar->RenderUnit(Unit(SampleOf(picture))), kWekNoError);
  planar->End();
  auto packed = Make(AV_PIX_FMT_UYVY422);
  ASSERT_EQ(packed->ClipStart(0), kWekNoError);
  ASSERT_EQ(packed->RenderUnit(Unit(SampleOf(picture))), kWekNoError);
  packed->End();
  ASSERT_EQ(out.samples.size(), 2u);
  const AVFrame& p = *out.samples[0]->GetFrame();
  const AVFrame& q = *out.samples[1]->GetFrame();
  ASSERT_EQ(q.format, AV_PIX_FMT_UYVY422);
  ASSERT_EQ(q.width, kW);
  int mismatches = 0;
  for (int y = 0; y < kH; ++y) {
    // UYVY stores two pixels in four bytes as U, Y0, V, Y1, so x moves by two and the byte offset
    // is x * 2. For x = 4 the bytes are 8 to 11: luma from columns 4 and 5, chroma from column 2
    // of the planes.
    for (int x = 0; x < kW; x += 2) {
      const uint8_t* m = q.data[0] + y * q.linesize[0] + x * 2;
      mismatches += m[1] != p.data[0][y * p.linesize[0] + x];
      mismatches += m[3] != p.data[0][y * p.linesize[0] + x + 1];
      // Packed 4:2:2 has chroma on every row while the planar source has it on every second one.
      // Rows 0 and 1 therefore both take chroma row 0, repeated and not interpolated.
      mismatches += m[0] != p.data[1][(y / 2) * p.linesize[1] + x / 2];
      mismatches += m[2] != p.data[2][(y / 2) * p.linesize[2] + x / 2];
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(PlanePostRenderTest, AFrameOfAnotherSizeIsRedrawnAtTheOutputSize) {
  const cv::Mat big = PatternRgba(2 * kW, 2 * kH);
  auto render = Make(AV_PIX_FMT_RGBA);
  ASSERT_EQ(render->ClipStart(0), kWekNoError);
  ASSERT_EQ(render->RenderUnit(Unit(SampleOf(big))), kWekNoError);
  render->End();
  ASSERT_EQ(out.samples.size(), 1u);
  cv::Mat expected;
  // Each output pixel covers a 2x2 block of the 640x320 input, and INTER_AREA averages such
  // blocks. The bound is loose because the renderer's reduction filter need not be that average.
  cv::resize(big, expected, cv::Size(kW, kH), 0, 0, cv::INTER_AREA);
  EXPECT_EQ(out.samples[0]->GetFrame()->width, kW);
  EXPECT_GE(ColourPsnr(RgbaOf(*out.samples[0]->GetFrame()), expected), 25.0);
}

// Before: the failed upload was ignored and the unit came out as the
// previous unit's picture.
TEST_F(PlanePostRenderTest, AUnitWhoseUploadFailsEndsWithAnErrorNotThePreviousFrame) {
  auto render = Make(AV_PIX_FMT_RGBA);
  ASSERT_EQ(render->ClipStart(0), kWekNoError);
  // A good unit goes first so that the target holds a picture. Without it, a stale frame handed
  // out for the next unit could not be told from a real one.
  ASSERT_EQ(render->RenderUnit(Unit(SampleOf(PatternRgba(kW, kH)))), kWekNoError);
  const FErrorPtr error = render->RenderUnit(Unit(UnloadableSample()));
  ASSERT_NE(error, kWekNoError);
  EXPECT_EQ(error->domain, frender::PlanePostRender::kDomain);
  EXPECT_EQ(out.samples.size(), 1u);
  // Kept: the next unit is not rendered and not reported.
  const size_t updatesBefore = updates.size();
  // The good unit gets the stored error back, and neither the update callback nor the output
  // callback runs for it.
  EXPECT_EQ(render->RenderUnit(Unit(SampleOf(PatternRgba(kW, kH)))), error);
  EXPECT_EQ(updates.size(), updatesBefore);
  EXPECT_EQ(out.samples.size(), 1u);
  render->End();
}

// Before: a frame the clip's model refused was drawn as the clear colour and
// written.
TEST_F(PlanePostRenderTest, AUnitWhoseFrameTheModelRefusesEndsWithAnError) {
  // The model is created without an offset, so ClipStart still succeeds and the refusal comes when
  // the unit is drawn.
  auto render = Make(AV_PIX_FMT_RGBA, kW, kH, [] {
    return std::make_shared<olmrender::PlaneStitchingRenderModel>(
        olmrender::RenderModelType(olmrender::RenderModelType::PLANE_FISHEYE_DEWARP));
  });
  ASSERT_EQ(render->ClipStart(0), kWekNoError);
  const FErrorPtr error = render->RenderUnit(Unit(SampleOf(PatternRgba(kW, kH))));
  ASSERT_NE(error, kWekNoError);
  EXPECT_EQ(error->domain, frender::PlanePostRender::kDomain);
  EXPECT_TRUE(out.samples.empty());
  render->End();
}

TEST_F(PlanePostRenderTest, AClipWithoutModelIsAnErrorAndEndWithoutClipsOnlyAnnouncesTheEnd) {
  auto render = Make(AV_PIX_FMT_RGBA, kW, kH, nullptr);
  // No clip was started, yet End succeeds and calls deinitCallback once. The same renderer is then
  // used for the failing ClipStart, whose error RenderUnit must repeat.
  EXPECT_EQ(render->End(), kWekNoError);
  EXPECT_EQ(deinits, 1);
  const FErrorPtr error = render->ClipStart(0);
  ASSERT_NE(error, kWekNoError);
  EXPECT_EQ(render->RenderUnit(Unit(SampleOf(PatternRgba(kW, kH)))), error);
  EXPECT_TRUE(out.samples.empty());
}

// A dash-board given for a unit goes to the model's overlay filter and
// lies over the frame by its alpha (its first row at the top), the frame's
// alpha kept; a unit without a board keeps the last one; a model without
// an overlay filter is not asked for one.
TEST_F(PlanePostRenderTest, TheDashBoardOfAUnitLiesOverItsFrame) {
  const cv::Mat picture = PatternRgba(kW, kH);
  // Transparent everywhere except for an opaque upper half, rows 0 to 79. The two halves differ,
  // so a board laid upside down or drawn without regard to its alpha would fail the comparison.
  cv::Mat board(kH, kW, CV_8UC4, cv::Scalar(0, 0, 0, 0));
  board.rowRange(0, kH / 2).setTo(cv::Scalar(250, 200, 10, 255));
  std::vector<double> asked;
  bool give = true;
  const auto withOverlay = [] {
    auto model = FlatModel();
    // The filter is attached inside the factory, so the model already has it when the renderer
    // receives it.
    model->SetPostFilters({std::make_shared<frender::OverlayFilter>()});
    return model;
  };
  for (const bool overlay : {true, false}) {
    SCOPED_TRACE(overlay);
    out.samples.clear();
    asked.clear();
    // Stands in for the caller's dash-board source. It notes each request, and returning false
    // leaves the size and bytes untouched, meaning that there is no new board for this unit.
    const auto dashBoard = [&](int, double, double, double, double media, int& w, int& h,
                               std::vector<uint8_t>& bytes) {
      asked.push_back(media);
      if (!give) return false;
      w = kW;
      h = kH;
      // One flat copy works because a Mat built by its size constructor has no gaps between rows:
      // 320 * 160 * 4 = 204800 bytes.
      bytes.assign(board.data, board.data + board.total() * 4);
      return true;
    };
    auto render = Make(AV_PIX_FMT_RGBA, kW, kH, overlay ? ModelFactory(withOverlay) : ModelFactory(FlatModel),
                       dashBoard);
    ASSERT_EQ(render->ClipStart(0), kWekNoError);
    give = true;
    ASSERT_EQ(render->RenderUnit(Unit(SampleOf(picture, 0, 40.0))), kWekNoError);
    // The callback captures this flag by reference, so the change takes effect for the second
    // unit. That unit must still show the first one's board, which is why both outputs are
    // compared with the same expected picture.
    give = false;
    ASSERT_EQ(render->RenderUnit(Unit(SampleOf(picture, 0, 80.0))), kWekNoError);
    render->End();
    ASSERT_EQ(out.samples.size(), 2u);
    if (!overlay) {
      EXPECT_TRUE(asked.empty());
      EXPECT_GE(ColourPsnr(RgbaOf(*out.samples[0]->GetFrame()), picture), 45.0);
      continue;
    }
    // The model with the filter is asked once per unit, with that unit's media time, even when the
    // answer is that there is no board.
    EXPECT_EQ(asked, (std::vector<double>{40.0, 80.0}));
    cv::Mat expected = picture.clone();
    for (int y = 0; y < kH / 2; ++y)
      for (int x = 0; x < kW; ++x) {
        cv::Vec4b& p = expected.at<cv::Vec4b>(y, x);
        // An opaque board replaces the colour completely, while the alpha stays that of the frame.
        p = cv::Vec4b(250, 200, 10, p[3]);
      }
    for (const auto& sample : out.samples) EXPECT_GE(ColourPsnr(RgbaOf(*sample->GetFrame()), expected), 45.0);
  }
}

// ---------------------------------------------------------------- 360 render stage

class RenderStageTest : public ::testing::Test {
 protected:
  // The second size pair is the one for marked units, 352x192. It differs from the normal 320x160
  // so that a test can read from the frame's size which target was used. As in the plane fixture,
  // the callbacks capture this.
  std::shared_ptr<frender::RenderExporter2Render> Make(ModelFactory model, int fmt = AV_PIX_FMT_RGBA) {
    auto render = std::make_shared<frender::RenderExporter2Render>(kW, kH, kW + 32, kH + 32, fmt, fmt, 1, 1);
    render->SetColorInfo(AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG);
    auto notifier = std::make_shared<RenderNotifier>();
    notifier->createRenderModel = [model](int, RenderModelPtr& out) { out = model ? model() : nullptr; };
    notifier->updateUnit = [this](int, double, double, double, double media, int, bool) {
      updates.push_back(media);
    };
    render->SetRenderNotifier(notifier);
    render->outputCallback_ = [this](const cvn::MediaSamplePtr& sample, bool) { out.samples.push_back(sample); };
    return render;
  }
  // Wraps a single sample as a one-frame group; leaving blur null makes it an ordinary unit that
  // is no part of a motion blur sequence.
  static RenderInputPtr Input(const cvn::MediaSamplePtr& sample, bool cutsceneMark = false,
                              std::shared_ptr<MotionBlur> blur = nullptr) {
    return std::make_shared<RenderInput>(std::vector<cvn::MediaSamplePtr>{sample}, true, cutsceneMark, 0,
                                         std::move(blur), nullptr);
  }
  // The group does contain a sample, but that sample holds a null AVFrame, so there is nothing to
  // upload.
  static RenderInputPtr Frameless() { return Input(std::make_shared<cvn::MediaSample>(std::shared_ptr<AVFrame>())); }
  // Start, the clip, the units, the end; the first error met.
  FErrorPtr Run(const std::shared_ptr<frender::RenderExporter2Render>& render,
                const std::vector<RenderInputPtr>& units) {
    FErrorPtr first;
    // Overwrites first until it holds a real error, which relies on kWekNoError testing false.
    // Later steps run even after a failure, so ClipEnd and End are reached and units after a bad
    // one are still offered.
    auto keep = [&first](const FErrorPtr& e) {
      if (!first) first = e;
    };
    keep(render->Start());
    keep(render->ClipStart(0));
    for (const RenderInputPtr& unit : units) {
      // PrepareUnit blocks until the clip has started. On this single thread it must come after
      // ClipStart, or nothing would be left to release it.
      keep(render->PrepareUnit(unit));
      keep(render->Render(unit));
    }
    keep(render->ClipEnd(0));
    keep(render->End());
    return first;
  }

  Output out;
  std::vector<double> updates;
};

struct ModelCase {
  const char* name;
  ModelFactory model;
  int format;
  double minPsnr;
};

TEST_F(RenderStageTest, FlatAndEquirectangularClipsRedrawTheUnitsPicture) {
  // The equirectangular case is given 35 dB and not 45 because its picture is resampled by way of
  // the sphere, where the flat one maps straight through.
  const ModelCase cases[] = {{"flat rgba", FlatModel, AV_PIX_FMT_RGBA, 45.0},
                             {"flat yuv420p", FlatModel, AV_PIX_FMT_YUV420P, 30.0},
                             {"equirectangular rgba", EquiModel, AV_PIX_FMT_RGBA, 35.0}};
  const cv::Mat picture = PatternRgba(kW, kH);
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    out.samples.clear();
    auto render = Make(c.model, c.format);
    ASSERT_EQ(Run(render, {Input(SampleOf(picture, 0, 33.0))}), kWekNoError);
    ASSERT_EQ(out.samples.size(), 1u);
    const AVFrame& frame = *out.samples[0]->GetFrame();
    EXPECT_EQ(frame.format, c.format);
    EXPECT_EQ(frame.width, kW);
    EXPECT_EQ(frame.height, kH);
    const double psnr = ColourPsnr(RgbaOf(frame), picture);
    EXPECT_GE(psnr, c.minPsnr);
    std::printf("%s: %.1f dB\n", c.name, psnr);
  }
}

// A flat model that notes the sample count of the environment it is
// attached to.
class SampleCountModel : public olmrender::PlaneRenderModel {
 public:
  // The pointer is not owned. The integer must live at least until OnInit has run; the test
  // declares it ahead of the renderer.
  explicit SampleCountModel(int* sampleCount)
      : olmrender::PlaneRenderModel(olmrender::RenderModelType(olmrender::RenderModelType::PLANE)),
        sampleCount_(sampleCount) {}

 protected:
  // By now the model has its appContext_, so the setup can be read. The base class's OnInit must
  // still be called, or the plane model would miss its own set-up.
  void OnInit() override {
    *sampleCount_ = appContext_->gfx()->GfxSetup().SampleCount;
    olmrender::PlaneRenderModel::OnInit();
  }

 private:
  int* sampleCount_;
};

TEST_F(RenderStageTest, ItsEnvironmentDrawsWithFourSamples) {
  // Starts at zero, so a result of 4 also shows that OnInit was reached.
  int sampleCount = 0;
  auto render = Make([&sampleCount] { return std::make_shared<SampleCountModel>(&sampleCount); });
  ASSERT_EQ(Run(render, {Input(SampleOf(PatternRgba(kW, kH)))}), kWekNoError);
  EXPECT_EQ(sampleCount, 4);
  EXPECT_EQ(out.samples.size(), 1u);
}

// The equirectangular road really remaps: the sphere turned a quarter about
// the vertical axis is the panorama shifted by a quarter of its width.
TEST_F(RenderStageTest, AnEquirectangularClipTurnedAQuarterIsThePanoramaShiftedAQuarter) {
  const cv::Mat picture = PatternRgba(kW, kH);
  auto render = Make([] {
    auto model = std::make_shared<olmrender::PlaneStitchingRenderModel>(
        olmrender::RenderModelType(olmrender::RenderModelType::PLANE_EQUIRECTANGULAR));
    model->SetSphereRotation(glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 1, 0)));
    return model;
  });
  ASSERT_EQ(Run(render, {Input(SampleOf(picture))}), kWekNoError);
  ASSERT_EQ(out.samples.size(), 1u);
  const cv::Mat turned = RgbaOf(*out.samples[0]->GetFrame());
  // Builds the panorama rotated left by the given number of columns, with those cut off wrapped
  // round to the right end. For by = 80, output column 0 is picture column 80 and the last column
  // is picture column 79.
  auto shifted = [&](int by) {
    cv::Mat m;
    cv::hconcat(picture.colRange(by, kW), picture.colRange(0, by), m);
    return m;
  };
  const double quarter = ColourPsnr(turned, shifted(kW / 4));
  // Shifting by 240 columns equals a quarter turn the other way. This bound catches a wrong
  // direction, and the one against the unturned picture catches a rotation that was ignored. Below
  // 20 dB means more than about 25 levels of root mean square error.
  const double other = ColourPsnr(turned, shifted(kW - kW / 4));
  EXPECT_GE(quarter, 45.0);
  EXPECT_LT(other, 20.0);
  EXPECT_LT(ColourPsnr(turned, picture), 20.0);
}

TEST_F(RenderStageTest, TheCropRectangleFillsTheOutputAndAnIdentityViewHasNoOrientation) {
  const cv::Mat picture = PatternRgba(kW, kH);
  auto render = Make(FlatModel);
  // Replaces the notifier set by Make, so updates is not filled in this test, while
  // outputCallback_ stays connected. It must supply the model again, and it is set before Run
  // reaches ClipStart.
  auto notifier = std::make_shared<RenderNotifier>();
  notifier->createRenderModel = [](int, RenderModelPtr& out) { out = FlatModel(); };
  notifier->updateCrop = [](int, double, double, double, double, int& x, int& y, int& w, int& h) {
    // The crop is the middle of the picture: x 80, y 40, 160 wide and 80 high. Filling 320x160
    // with it enlarges it twofold, as the resized reference does.
    x = kW / 4;
    y = kH / 4;
    w = kW / 2;
    h = kH / 2;
  };
  render->SetRenderNotifier(notifier);
  std::vector<glm::vec3> orientations;
  render->spatialAudioCallback_ = [&](double, std::shared_ptr<AudioSpatialInfo>& info) {
    orientations.emplace_back(info->values[0], info->values[1], info->values[2]);
  };
  ASSERT_EQ(Run(render, {Input(SampleOf(picture))}), kWekNoError);
  ASSERT_EQ(out.samples.size(), 1u);
  cv::Mat centre;
  cv::resize(picture(cv::Rect(kW / 4, kH / 4, kW / 2, kH / 2)), centre, cv::Size(kW, kH), 0, 0, cv::INTER_LINEAR);
  EXPECT_GE(ColourPsnr(RgbaOf(*out.samples[0]->GetFrame()), centre), 25.0);
  // One unit gives one orientation, and for an unrotated view its three values must be exactly
  // zero, not just close to it.
  ASSERT_EQ(orientations.size(), 1u);
  EXPECT_EQ(orientations[0], glm::vec3(0.0f));
}

// Decoded frames as the readers give them, the 4:2:2 of an x264 4:2:2
// recording among them.
TEST_F(RenderStageTest, PlanarDecodedFramesComeOutAsTheirPicture) {
  // Softened, so that chroma subsampling itself loses little.
  cv::Mat picture;
  cv::GaussianBlur(PatternRgba(kW, kH), picture, cv::Size(9, 9), 3.0);
  for (AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P}) {
    SCOPED_TRACE(format);
    out.samples.clear();
    auto sample = std::make_shared<cvn::MediaSample>(testing_render::PlanarFrameOf(picture, format));
    // The sample is built by hand from a planar frame, so it has to be assigned to clip 0 here.
    sample->GetMeta()->clipIndex = 0;
    ASSERT_EQ(Run(Make(FlatModel), {Input(sample)}), kWekNoError);
    ASSERT_EQ(out.samples.size(), 1u);
    const double psnr = ColourPsnr(RgbaOf(*out.samples[0]->GetFrame()), picture);
    EXPECT_GE(psnr, 30.0);
  }
}

TEST_F(RenderStageTest, MarkedUnitsTakeTheFrameInsertSizeAndFramelessUnitsShowTheLastGroupAgain) {
  const cv::Mat first = PatternRgba(kW, kH, 0);
  auto render = Make(FlatModel);
  // The order carries the test: a normal unit puts up a group, the frameless one has to show that
  // group again, and the marked one repeats the picture for the other size.
  ASSERT_EQ(Run(render, {Input(SampleOf(first)), Frameless(), Input(SampleOf(first), true)}), kWekNoError);
  ASSERT_EQ(out.samples.size(), 3u);
  EXPECT_GE(ColourPsnr(RgbaOf(*out.samples[1]->GetFrame()), first), 45.0);
  // 320 + 32 = 352 by 160 + 32 = 192, the second size pair from Make.
  EXPECT_EQ(out.samples[2]->GetFrame()->width, kW + 32);
  EXPECT_EQ(out.samples[2]->GetFrame()->height, kH + 32);
  // The frameless unit is reported to updateUnit like the others.
  EXPECT_EQ(updates.size(), 3u);
}

TEST_F(RenderStageTest, MotionBlurSubFramesAccumulateAndOnlyTheTargetComesOut) {
  const cv::Mat a = PatternRgba(kW, kH, 0), b = PatternRgba(kW, kH, 16);
  auto head = std::make_shared<MotionBlur>();
  // The ratios are not plain weights, which would add up to 1.5. The expected mean fits blending
  // each sub-frame over what has gathered so far: the first is taken whole, then half of it is
  // mixed with half of the second. A channel of 100 and then 200 gives 150.
  head->ratio = 1.0;
  auto target = std::make_shared<MotionBlur>();
  target->ratio = 0.5;
  target->isTarget = true;
  auto render = Make(FlatModel);
  ASSERT_EQ(Run(render, {Input(SampleOf(a), false, head), Input(SampleOf(b), false, target)}), kWekNoError);
  // Two units go in and one frame comes out, because the first sub-frame is not marked as the
  // target.
  ASSERT_EQ(out.samples.size(), 1u);
  cv::Mat mean;
  cv::addWeighted(a, 0.5, b, 0.5, 0.0, mean);
  EXPECT_GE(ColourPsnr(RgbaOf(*out.samples[0]->GetFrame()), mean), 40.0);
}

// PrepareUnit waits on its own thread for the clip's start, and a start
// that fails releases it with the error.
TEST_F(RenderStageTest, PrepareUnitWaitsForTheClipStartAndAFailedStartReleasesIt) {
  for (bool withModel : {true, false}) {
    SCOPED_TRACE(withModel);
    auto render = Make(withModel ? ModelFactory(FlatModel) : ModelFactory());
    ASSERT_EQ(render->Start(), kWekNoError);
    auto prepared =
        std::async(std::launch::async, [&] { return render->PrepareUnit(Input(SampleOf(PatternRgba(kW, kH)))); });
    // A timeout is the wanted result: the call has not returned while no clip was started. A slow
    // machine can't make this check fail, since a thread that starts late times out as well.
    EXPECT_EQ(prepared.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    const FErrorPtr started = render->ClipStart(0);
    // The limit is far longer than a wake-up takes, so a waiter that is not released shows up as a
    // failure here.
    ASSERT_EQ(prepared.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The waiting thread gets what ClipStart returned: success with a model, the same error
    // without one.
    EXPECT_EQ(prepared.get(), started);
    EXPECT_EQ(started == kWekNoError, withModel);
    render->ClipEnd(0);
    render->End();
  }
}

// The units come from a function so that each case builds its own inputs when it runs. outputs is
// the number of frames delivered before the failure, not after it.
struct FailureCase {
  const char* name;
  ModelFactory model;
  int format;
  std::function<std::vector<RenderInputPtr>()> units;
  size_t outputs;
};

// Before: an unready upload drew the previous group, a frameless first unit
// or a missing model stopped the process, a failed allocation handed the
// target a frameless sample, a frame the model refused was drawn as the
// clear colour and written.
TEST_F(RenderStageTest, FailuresEndTheUnitWithAKeptErrorAndNoOutput) {
  auto picture = [] { return Input(SampleOf(PatternRgba(kW, kH))); };
  auto stitched = [] {
    // The model starts out as a plain equirectangular one and is switched to dynamic stitching
    // through the reference to its own type. No lens offset is set on it, which is what the case
    // relies on to fail.
    auto model = EquiModel();
    olmrender::RenderModelType& type = model->GetRenderModelType();
    type.SetType(olmrender::RenderModelType::PLANE_STITCHING);
    type.SetUseExteranlMapWhileDynamicStitch(true);
    type.SetDynamicStitchType(1);
    return model;
  };
  // A dewarped lens without an offset has no object to draw the frame.
  auto refusing = [] {
    return std::make_shared<olmrender::PlaneStitchingRenderModel>(
        olmrender::RenderModelType(olmrender::RenderModelType::PLANE_FISHEYE_DEWARP));
  };
  const FailureCase cases[] = {
      {"textures not ready", FlatModel, AV_PIX_FMT_RGBA,
       [&] {
         // The first unit yields the single expected output. The third is good again and shows
         // that the kept error holds it back, since the count stays at 1.
         return std::vector<RenderInputPtr>{picture(), Input(UnloadableSample()), picture()};
       },
       1},
      {"empty group", FlatModel, AV_PIX_FMT_RGBA,
       [&] {
         // With the frameless unit first there is no earlier group to show again, so it is an
         // error here, unlike a frameless unit that follows a good one.
         return std::vector<RenderInputPtr>{Frameless(), picture()};
       },
       0},
      {"no model", nullptr, AV_PIX_FMT_RGBA, [&] { return std::vector<RenderInputPtr>{picture()}; }, 0},
      {"stitching without lenses", stitched, AV_PIX_FMT_RGBA, [&] { return std::vector<RenderInputPtr>{picture()}; }, 0},
      {"a frame the model refuses", refusing, AV_PIX_FMT_RGBA,
       [&] {
         return std::vector<RenderInputPtr>{picture(), picture()};
       },
       0},
      {"output frame allocation", FlatModel, AV_PIX_FMT_NONE, [&] { return std::vector<RenderInputPtr>{picture()}; },
       0},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    out.samples.clear();
    // The format is also what breaks the allocation case: AV_PIX_FMT_NONE describes no picture, so
    // no output frame can be allocated for it.
    auto render = Make(c.model, c.format);
    const FErrorPtr error = Run(render, c.units());
    ASSERT_NE(error, kWekNoError);
    EXPECT_EQ(out.samples.size(), c.outputs);
    // Run has already gone through ClipEnd and End, so these checks show that the first error
    // outlasts the clip and that further good units get it back from both Render and PrepareUnit.
    EXPECT_EQ(render->GetLastError(), error);
    EXPECT_EQ(render->Render(picture()), error);
    EXPECT_EQ(render->PrepareUnit(picture()), error);
  }
}

}  // namespace
}  // namespace wek
