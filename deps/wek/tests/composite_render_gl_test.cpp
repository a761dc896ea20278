// The export's composite model and the transitions of the 360 render stage
// on llvmpipe: sub-models laid out by the stage's rectangles fill exactly
// those rectangles with their pictures, in a transition and in a clip; a
// transition whose previous-clip frames went through the cut-scene cache
// is drawn with the next clip's frames, side by side or through a Lottie
// mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Media/RenderExport/Cutscene/cutscene_cache_mgr.h"
#include "Media/RenderExport/Cutscene/default_cache_mapper.h"
#include "Media/RenderExport/multiview_rect_info.h"
#include "Render/DyrRender/RenderExport2/dyr_composite_rendermodel.h"
#include "Render/DyrRender/RenderExport2/render_exporter2_render.h"
#include "Render/DyrRender/WEKFilter/Filters/double_watch_filter.h"
#include "Render/DyrRender/WEKFilter/Filters/lottie_filter.h"
#include "Render/DyrRender/WEKFilter/Filters/multiview_filter.h"
#include "RenderModel/plane_render_model.h"
#include "RenderModel/plane_stitching_render_model.h"
#include "awl/path_util.h"
#include "awl/file_util.h"
#include "awl/uuid.h"
#include "render_fixtures.h"
#include "test_media.h"

namespace wek {
namespace {

using frender::DYRCompositeRenderModel;
using testing_render::ColourPsnr;
using testing_render::PatternRgba;
using testing_render::RgbaOf;
using testing_render::SampleOf;

// Pictures of kW x kH; the transition target holds two side by side.
constexpr int kW = 160, kH = 120;
constexpr int kTargetW = 2 * kW, kTargetH = kH;

std::shared_ptr<olmrender::RenderModel> FlatModel() {
  return std::make_shared<olmrender::PlaneRenderModel>(olmrender::RenderModelType(olmrender::RenderModelType::PLANE));
}

// A composite over two flat sub-models, without names: sub-model 0 shows
// the transition frame (the previous clip, texture 1 of a transition
// group), sub-model 1 the next clip's frame (texture 0).
// A clip composite (`transition` false) gives both sub-models the clip's
// one frame.
std::shared_ptr<DYRCompositeRenderModel> Composite(int32_t strategy,
                                                   std::shared_ptr<olmrender::FilterObject> merge = nullptr,
                                                   bool transition = true) {
  olmrender::CompositeRenderModel::Setup setup;
  setup.mode = merge ? olmrender::CompositeRenderModel::kMergeFilter : olmrender::CompositeRenderModel::kPlaneLayout;
  setup.mergeFilter = std::move(merge);
  // Planes sit side by side; a merge filter takes both pictures whole.
  const bool planes = setup.mode == olmrender::CompositeRenderModel::kPlaneLayout;
  using Indices = std::vector<std::vector<size_t>>;
  setup.subModels.emplace_back(FlatModel(), olmrender::SubModelLayout(0.0f, 0.0f, planes ? 0.5f : 1.0f, 1.0f), "",
                               transition ? Indices{{1}} : Indices{});
  setup.subModels.emplace_back(FlatModel(),
                               planes ? olmrender::SubModelLayout(0.5f, 0.0f, 0.5f, 1.0f) : olmrender::SubModelLayout(),
                               "", transition ? Indices{{0}} : Indices{});
  auto model = std::make_shared<DYRCompositeRenderModel>(setup);
  model->SetStrategy(strategy);
  return model;
}

// A rectangle in fractions of the viewport, y from the top.
struct Rect {
  float x, y, w, h;
  cv::Rect Pixels() const {
    return cv::Rect(cvRound(x * kTargetW), cvRound(y * kTargetH), cvRound(w * kTargetW), cvRound(h * kTargetH));
  }
};

olmrender::SubModelLayout Layout(const Rect& r) { return olmrender::SubModelLayout(r.x, r.y, r.w, r.h); }

class TransitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = awl::JoinPath(cvn::mp4repair::testing::TestDir(), "transition-" + awl::GenerateUuid());
    cache_ = std::make_unique<CutsceneCacheMgr2>("file://" + root_);
    cache_->SetCacheMapper(std::make_shared<DefaultCacheMapper>("DefaultCacheMapper"));
  }
  void TearDown() override {
    cache_.reset();
    awl::RemovePath(root_, true);
  }

  // The stage over a flat clip model; the transition model comes from
  // `transition` (empty: none).
  std::shared_ptr<frender::RenderExporter2Render> Make(std::function<RenderModelPtr()> transition) {
    auto render = std::make_shared<frender::RenderExporter2Render>(kTargetW, kTargetH, kTargetW, kTargetH,
                                                                   AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA, 1, 1);
    render->SetColorInfo(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
    render->SetClearColor({0.0f, 0.0f, 0.0f, 1.0f});
    auto notifier = std::make_shared<RenderNotifier>();
    notifier->createRenderModel = [](int, RenderModelPtr& out) { out = FlatModel(); };
    notifier->createCutsceneRenderModel = [transition](int, int, RenderModelPtr& out) {
      out = transition ? transition() : nullptr;
    };
    notifier->updateLottie = [this](int prev, int next, double media, double start, double end,
                                            std::shared_ptr<LottieUpdateInfo>& info) {
      lottieAsks.push_back({prev, next, media, start, end});
      info = lottie;
    };
    notifier->updateCutsceneUnit = [this](int prev, double, double, double, double, int next, double, double,
                                              double, double media) { unitReports.push_back({prev, next, media}); };
    render->SetRenderNotifier(notifier);
    render->outputCallback_ = [this](const cvn::MediaSamplePtr& sample, bool isCutscene) {
      EXPECT_TRUE(isCutscene);
      outputs.push_back(sample);
    };
    EXPECT_EQ(render->Start(), kWekNoError);
    return render;
  }

  // The previous clip's tail written into the cut-scene cache and read back.
  std::vector<cvn::MediaSamplePtr> ThroughTheCache(const std::vector<cv::Mat>& pictures) {
    for (size_t i = 0; i < pictures.size(); ++i) {
      EXPECT_EQ(cache_->PushCutPrev(SampleOf(pictures[i], 0, 1000.0 + 40.0 * i)), kWekNoError);
    }
    std::vector<cvn::MediaSamplePtr> back;
    for (;;) {
      cvn::MediaSamplePtr sample;
      EXPECT_EQ(cache_->PopCutPrev(sample), kWekNoError);
      if (!sample) return back;
      back.push_back(sample);
    }
  }

  static RenderInputPtr Unit(const cvn::MediaSamplePtr& next, const cvn::MediaSamplePtr& prev) {
    return std::make_shared<RenderInput>(std::vector<cvn::MediaSamplePtr>{next}, false, false, 0, nullptr, prev);
  }

  struct LottieAsk {
    int prev, next;
    double media, start, end;
  };
  struct UnitReport {
    int prev, next;
    double media;
  };
  std::vector<cvn::MediaSamplePtr> outputs;
  std::vector<LottieAsk> lottieAsks;
  std::vector<UnitReport> unitReports;
  std::shared_ptr<LottieUpdateInfo> lottie;
  std::string root_;
  std::unique_ptr<CutsceneCacheMgr2> cache_;
};

// Each sub-model fills the rectangle the stage gives it with its picture,
// the later one over the earlier one; sub-model 1 of the picture-in-picture
// case shrinks to half its size.
TEST_F(TransitionTest, SubModelsFillTheirRectanglesWithTheirPictures) {
  struct Case {
    const char* name;
    Rect first, second;
  };
  const Case cases[] = {
      {"side by side", {0.0f, 0.0f, 0.5f, 1.0f}, {0.5f, 0.0f, 0.5f, 1.0f}},
      {"swapped", {0.5f, 0.0f, 0.5f, 1.0f}, {0.0f, 0.0f, 0.5f, 1.0f}},
      {"picture in picture", {0.0f, 0.0f, 0.5f, 1.0f}, {0.5f, 0.25f, 0.25f, 0.5f}},
  };
  const cv::Mat prev = PatternRgba(kW, kH, 0), next = PatternRgba(kW, kH, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outputs.clear();
    std::shared_ptr<DYRCompositeRenderModel> model;
    auto render = Make([&model] { return model = Composite(DYRCompositeRenderModel::BSUB_PLANES); });
    ASSERT_EQ(render->ClipStart(1), kWekNoError);
    ASSERT_EQ(render->CutsceneStart(0, 1, 900.0, 1100.0), kWekNoError);
    model->UpdateSubModelLayout(Layout(c.first), 0, false, 0.0f);
    model->UpdateSubModelLayout(Layout(c.second), 1, false, 0.0f);
    ASSERT_EQ(render->RenderCutscene(Unit(SampleOf(next, 1, 1000.0), SampleOf(prev, 0, 1000.0))), kWekNoError);
    ASSERT_EQ(outputs.size(), 1u);
    const cv::Mat got = RgbaOf(*outputs[0]->GetFrame());
    ASSERT_EQ(got.cols, kTargetW);
    ASSERT_EQ(got.rows, kTargetH);
    cv::Mat expected(kTargetH, kTargetW, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    const cv::Rect a = c.first.Pixels(), b = c.second.Pixels();
    cv::Mat scaled;
    cv::resize(prev, scaled, a.size(), 0, 0, cv::INTER_AREA);
    scaled.copyTo(expected(a));
    cv::resize(next, scaled, b.size(), 0, 0, cv::INTER_AREA);
    scaled.copyTo(expected(b));
    for (const cv::Rect& r : {a, b}) {
      const double psnr = ColourPsnr(got(r), expected(r));
      std::printf("%s: %dx%d at (%d,%d) %.1f dB\n", c.name, r.width, r.height, r.x, r.y, psnr);
      EXPECT_GE(psnr, 35.0);
    }
    // Outside both rectangles the target keeps its clear colour.
    if (a.x != b.x) {
      cv::Mat outside(kTargetH, kTargetW, CV_8UC1, cv::Scalar(255));
      outside(a).setTo(0);
      outside(b).setTo(0);
      cv::Mat rgb;
      cv::cvtColor(got, rgb, cv::COLOR_RGBA2RGB);
      EXPECT_EQ(cv::countNonZero(outside) == 0 ? 0.0 : cv::mean(rgb, outside)[0] + cv::mean(rgb, outside)[1], 0.0);
    }
    // The stage's GL environment ends with End: no model may outlive it here.
    model.reset();
    EXPECT_EQ(render->End(), kWekNoError);
  }
}

// The previous clip's frames come back from the cut-scene cache (a lossy
// file per frame) and are drawn beside the next clip's frames, in order;
// the stage asks the notifier for each unit's views.
TEST_F(TransitionTest, FramesReadBackFromTheCacheAreDrawnBesideTheNextClip) {
  std::vector<cv::Mat> prev, next;
  for (int i = 0; i < 3; ++i) {
    prev.push_back(PatternRgba(kW, kH, 4 * i));
    next.push_back(PatternRgba(kW, kH, 40 + 4 * i));
  }
  const std::vector<cvn::MediaSamplePtr> cached = ThroughTheCache(prev);
  ASSERT_EQ(cached.size(), prev.size());
  auto render = Make([] { return Composite(DYRCompositeRenderModel::BSUB_PLANES); });
  ASSERT_EQ(render->ClipStart(1), kWekNoError);
  ASSERT_EQ(render->CutsceneStart(0, 1, 1000.0, 1120.0), kWekNoError);
  for (size_t i = 0; i < cached.size(); ++i) {
    EXPECT_EQ(cached[i]->GetMeta()->mediaTimeMs, 1000.0 + 40.0 * i);
    ASSERT_EQ(render->RenderCutscene(Unit(SampleOf(next[i], 1, 2000.0 + 40.0 * i), cached[i])), kWekNoError);
  }
  ASSERT_EQ(outputs.size(), cached.size());
  for (size_t i = 0; i < outputs.size(); ++i) {
    SCOPED_TRACE(i);
    const cv::Mat got = RgbaOf(*outputs[i]->GetFrame());
    const double left = ColourPsnr(got(cv::Rect(0, 0, kW, kH)), prev[i]);
    const double right = ColourPsnr(got(cv::Rect(kW, 0, kW, kH)), next[i]);
    std::printf("transition frame %zu: cached %.1f dB, next %.1f dB\n", i, left, right);
    EXPECT_GE(left, 40.0);
    EXPECT_GE(right, 40.0);
    ASSERT_EQ(unitReports.size(), outputs.size());
    EXPECT_EQ(unitReports[i].prev, 0);
    EXPECT_EQ(unitReports[i].next, 1);
    EXPECT_EQ(unitReports[i].media, 2000.0 + 40.0 * i);
  }
  // Side-by-side planes ask for Lottie values too; the times are the unit's
  // and the transition's.
  ASSERT_EQ(lottieAsks.size(), outputs.size());
  EXPECT_EQ(lottieAsks[1].media, 2040.0);
  EXPECT_EQ(lottieAsks[1].start, 1000.0);
  EXPECT_EQ(lottieAsks[1].end, 1120.0);
  EXPECT_EQ(render->End(), kWekNoError);
}

// Through the Lottie merge: the mask's alpha picks the previous clip's
// picture (alpha 0) or the next one's (alpha 255); a second transition only
// swaps the model, and a model that asks for no Lottie update gets none.
TEST_F(TransitionTest, ALottieMaskPicksBetweenTheClipsAndLaterTransitionsSwapTheModel) {
  cv::Mat mask(kTargetH, kTargetW, CV_8UC4, cv::Scalar(0, 0, 0, 0));
  mask(cv::Rect(0, 0, kTargetW / 4, kTargetH)).setTo(cv::Scalar(0, 0, 0, 255));
  lottie = std::make_shared<LottieUpdateInfo>();
  lottie->mask = std::make_shared<LottieUpdateInfo::MaskImage>();
  *lottie->mask = {mask.data, kTargetW, kTargetH};
  int32_t strategy = DYRCompositeRenderModel::BLOTTIE_MERGE;
  std::weak_ptr<DYRCompositeRenderModel> current;
  auto render = Make([&strategy, &current] {
    auto model = Composite(strategy, strategy == DYRCompositeRenderModel::BLOTTIE_MERGE
                                         ? std::make_shared<frender::LottieFilter>()
                                         : nullptr);
    current = model;
    return model;
  });
  const cv::Mat prev = PatternRgba(kTargetW, kTargetH, 0), next = PatternRgba(kTargetW, kTargetH, 8);
  const std::vector<cvn::MediaSamplePtr> cached = ThroughTheCache({prev});
  ASSERT_EQ(cached.size(), 1u);
  ASSERT_EQ(render->ClipStart(1), kWekNoError);
  ASSERT_EQ(render->CutsceneStart(0, 1, 0.0, 500.0), kWekNoError);
  ASSERT_EQ(render->RenderCutscene(Unit(SampleOf(next, 1, 100.0), cached[0])), kWekNoError);
  ASSERT_EQ(outputs.size(), 1u);
  const cv::Mat got = RgbaOf(*outputs[0]->GetFrame());
  const cv::Rect masked(0, 0, kTargetW / 4, kTargetH), open(kTargetW / 4, 0, kTargetW * 3 / 4, kTargetH);
  const double fromNext = ColourPsnr(got(masked), next(masked));
  const double fromPrev = ColourPsnr(got(open), prev(open));
  std::printf("lottie mask: next %.1f dB, cached previous %.1f dB\n", fromNext, fromPrev);
  EXPECT_GE(fromNext, 40.0);
  EXPECT_GE(fromPrev, 40.0);
  EXPECT_EQ(lottieAsks.size(), 1u);
  // A picture the animation shrinks is sampled with mirrored repeat.
  auto wrapModes = [&current] {
    std::vector<int> modes;
    for (const auto& sub : current.lock()->GetSetup().subModels) modes.push_back(sub.wrapMode);
    return modes;
  };
  EXPECT_EQ(wrapModes(), (std::vector<int>{0, 0}));
  lottie = std::make_shared<LottieUpdateInfo>();
  lottie->transform = std::make_shared<LottieUpdateInfo::TransitionTransform>();
  lottie->transform->inScaleX = 0.8f;
  ASSERT_EQ(render->RenderCutscene(Unit(SampleOf(next, 1, 133.0), SampleOf(prev, 0, 133.0))), kWekNoError);
  EXPECT_EQ(wrapModes(), (std::vector<int>{2, 0}));
  outputs.resize(1);

  strategy = DYRCompositeRenderModel::BNO_LOTTIE_UPDATE;
  ASSERT_EQ(render->CutsceneStart(1, 2, 0.0, 500.0), kWekNoError);
  ASSERT_EQ(render->RenderCutscene(Unit(SampleOf(next, 2, 200.0), SampleOf(prev, 1, 200.0))), kWekNoError);
  EXPECT_EQ(outputs.size(), 2u);
  EXPECT_EQ(lottieAsks.size(), 2u);
  EXPECT_EQ(render->End(), kWekNoError);
}

// With the debug switch each transition unit leaves the next clip's and the
// cached picture as JPEG files, one number per unit, in the temporary
// folder; a cached frame (not RGBA) is uploaded as RGBA.
TEST_F(TransitionTest, TheDebugSwitchKeepsBothPicturesOfEachTransitionUnit) {
  const std::filesystem::path tmp = std::filesystem::path(root_) / "tmp";
  std::filesystem::create_directories(tmp);
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  std::vector<cv::Mat> prev, next;
  for (int i = 0; i < 2; ++i) {
    prev.push_back(PatternRgba(kW, kH, 4 * i));
    next.push_back(PatternRgba(kW, kH, 40 + 4 * i));
  }
  const std::vector<cvn::MediaSamplePtr> cached = ThroughTheCache(prev);
  ASSERT_EQ(cached.size(), prev.size());
  ASSERT_NE(cached[0]->GetFrame()->format, AV_PIX_FMT_RGBA);
  auto render = Make([] { return Composite(DYRCompositeRenderModel::BSUB_PLANES); });
  render->SetDebug(true);
  ASSERT_EQ(render->ClipStart(1), kWekNoError);
  ASSERT_EQ(render->CutsceneStart(0, 1, 1000.0, 1080.0), kWekNoError);
  for (size_t i = 0; i < cached.size(); ++i) {
    ASSERT_EQ(render->RenderCutscene(Unit(SampleOf(next[i], 1, 2000.0 + 40.0 * i), cached[i])), kWekNoError);
    EXPECT_EQ(cached[i]->GetFrame()->format, AV_PIX_FMT_RGBA);
    EXPECT_EQ(cached[i]->GetMeta()->keyFrame, cached[i]->GetFrame()->key_frame);
  }
  EXPECT_EQ(render->End(), kWekNoError);
  if (oldTmp) {
    setenv("TMPDIR", savedTmp.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }

  const std::filesystem::path folder = tmp / "render_cutscene";
  std::vector<int> numbers;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("next", 0) == 0) numbers.push_back(std::stoi(name.substr(4)));
  }
  ASSERT_EQ(numbers.size(), 2u);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers[1], numbers[0] + 1);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::string n = std::to_string(numbers[i]);
    const cv::Mat nextPicture = cv::imread((folder / ("next" + n + ".jpg")).string());
    const cv::Mat prevPicture = cv::imread((folder / ("prev" + n + ".jpg")).string());
    ASSERT_FALSE(nextPicture.empty());
    ASSERT_FALSE(prevPicture.empty());
    cv::Mat nextBgr, prevBgr;
    cv::cvtColor(next[i], nextBgr, cv::COLOR_RGBA2BGR);
    cv::cvtColor(prev[i], prevBgr, cv::COLOR_RGBA2BGR);
    const double nextPsnr = cv::PSNR(nextPicture, nextBgr), prevPsnr = cv::PSNR(prevPicture, prevBgr);
    // Colours stay in their channels: the picture is far from its RGB swap.
    cv::Mat swapped;
    cv::cvtColor(next[i], swapped, cv::COLOR_RGBA2RGB);
    const double swappedPsnr = cv::PSNR(nextPicture, swapped);
    std::printf("debug pictures %zu: next %.1f dB, previous %.1f dB, next swapped %.1f dB\n", i, nextPsnr, prevPsnr,
                swappedPsnr);
    // The JPEG's halved chroma costs the pattern's sharp blue squares.
    EXPECT_GE(nextPsnr, 24.0);
    EXPECT_GE(prevPsnr, 24.0);
    EXPECT_LT(swappedPsnr, nextPsnr - 8.0);
  }
}

// A transition without a model is an error that every later transition
// unit returns, without output.
TEST_F(TransitionTest, ATransitionWithoutModelIsAKeptError) {
  auto render = Make(nullptr);
  ASSERT_EQ(render->ClipStart(1), kWekNoError);
  const FErrorPtr error = render->CutsceneStart(0, 1, 0.0, 100.0);
  ASSERT_NE(error, kWekNoError);
  const cv::Mat picture = PatternRgba(kW, kH);
  EXPECT_EQ(render->RenderCutscene(Unit(SampleOf(picture, 1), SampleOf(picture, 0))), error);
  EXPECT_TRUE(outputs.empty());
  render->End();
}

// A clip whose model is a composite takes the main and inset rectangles the
// application reports per frame: the inset over the main view, or, with
// the main stream on the right (sub-model 1), the main view over all.
TEST(CompositeClipTest, TheApplicationsRectanglesLayOutTheClipsSubModels) {
  struct Case {
    const char* name;
    bool mainRight;
  };
  const cv::Mat picture = PatternRgba(kTargetW, kTargetH);
  const Rect inset{0.5f, 0.25f, 0.5f, 0.5f};
  for (const Case& c : {Case{"inset over the main view", false}, Case{"main stream on the right", true}}) {
    SCOPED_TRACE(c.name);
    auto render = std::make_shared<frender::RenderExporter2Render>(kTargetW, kTargetH, kTargetW, kTargetH,
                                                                   AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA, 1, 1);
    render->SetColorInfo(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
    auto notifier = std::make_shared<RenderNotifier>();
    notifier->createRenderModel = [](int, RenderModelPtr& out) {
      out = Composite(DYRCompositeRenderModel::BSUB_PLANES, nullptr, false);
    };
    int asked = 0;
    notifier->updateMultiview = [&](int clip, double, double, double, double media,
                                          std::shared_ptr<MultiviewRectInfo>& info) {
      ++asked;
      EXPECT_EQ(clip, 0);
      EXPECT_EQ(media, 66.0);
      EXPECT_EQ(info, nullptr);
      info = std::make_shared<MultiviewRectInfo>();
      info->mainStreamRect = {0.0f, 0.0f, 1.0f, 1.0f};
      info->multiviewRect = {inset.x, inset.y, inset.w, inset.h};
      info->mainRight = c.mainRight;
      return true;
    };
    render->SetRenderNotifier(notifier);
    std::vector<cvn::MediaSamplePtr> outputs;
    render->outputCallback_ = [&outputs](const cvn::MediaSamplePtr& sample, bool) { outputs.push_back(sample); };
    ASSERT_EQ(render->Start(), kWekNoError);
    ASSERT_EQ(render->ClipStart(0), kWekNoError);
    auto unit = std::make_shared<RenderInput>(std::vector<cvn::MediaSamplePtr>{SampleOf(picture, 0, 66.0)}, false,
                                              false, 0, nullptr, nullptr);
    ASSERT_EQ(render->PrepareUnit(unit), kWekNoError);
    ASSERT_EQ(render->Render(unit), kWekNoError);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(outputs.size(), 1u);
    cv::Mat expected = picture.clone();
    if (!c.mainRight) {
      cv::Mat scaled;
      cv::resize(picture, scaled, inset.Pixels().size(), 0, 0, cv::INTER_AREA);
      scaled.copyTo(expected(inset.Pixels()));
    }
    const double psnr = ColourPsnr(RgbaOf(*outputs[0]->GetFrame()), expected);
    std::printf("%s: %.1f dB\n", c.name, psnr);
    EXPECT_GE(psnr, 35.0);
    outputs.clear();
    ASSERT_EQ(render->ClipEnd(0), kWekNoError);
    ASSERT_EQ(render->End(), kWekNoError);
  }
}

// The orientation reported for spatial sound is the first sub-model's view
// when the clip's model is a composite.
TEST(CompositeClipTest, SpatialSoundFollowsTheFirstSubModelsView) {
  const cv::Mat picture = PatternRgba(kTargetW, kTargetH);
  auto turned = [] {
    auto model = std::make_shared<olmrender::PlaneStitchingRenderModel>(
        olmrender::RenderModelType(olmrender::RenderModelType::PLANE_EQUIRECTANGULAR));
    model->SetSphereRotation(glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 1, 0)));
    return model;
  };
  auto orientations = [&picture](std::function<RenderModelPtr()> make) {
    auto render = std::make_shared<frender::RenderExporter2Render>(kTargetW, kTargetH, kTargetW, kTargetH,
                                                                   AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA, 1, 1);
    auto notifier = std::make_shared<RenderNotifier>();
    notifier->createRenderModel = [make](int, RenderModelPtr& out) { out = make(); };
    render->SetRenderNotifier(notifier);
    render->outputCallback_ = [](const cvn::MediaSamplePtr&, bool) {};
    EXPECT_EQ(render->Start(), kWekNoError);
    std::vector<glm::vec3> seen;
    render->spatialAudioCallback_ = [&seen](double, std::shared_ptr<AudioSpatialInfo>& info) {
      seen.emplace_back(info->values[0], info->values[1], info->values[2]);
    };
    EXPECT_EQ(render->ClipStart(0), kWekNoError);
    for (int i = 0; i < 2; ++i) {
      auto unit = std::make_shared<RenderInput>(std::vector<cvn::MediaSamplePtr>{SampleOf(picture, 0, 33.0 * i)},
                                                false, false, 0, nullptr, nullptr);
      EXPECT_EQ(render->Render(unit), kWekNoError);
    }
    render->ClipEnd(0);
    render->End();
    return seen;
  };
  const std::vector<glm::vec3> alone = orientations(turned);
  const std::vector<glm::vec3> composed = orientations([&turned] {
    olmrender::CompositeRenderModel::Setup setup;
    setup.subModels.emplace_back(turned(), olmrender::SubModelLayout(), "", std::vector<std::vector<size_t>>{});
    setup.subModels.emplace_back(FlatModel(), olmrender::SubModelLayout(), "", std::vector<std::vector<size_t>>{});
    return std::make_shared<DYRCompositeRenderModel>(setup);
  });
  ASSERT_EQ(alone.size(), 2u);
  ASSERT_EQ(composed.size(), 2u);
  EXPECT_GT(glm::length(alone[1]), 1.0f);  // a quarter turn
  for (size_t i = 0; i < alone.size(); ++i) {
    EXPECT_NEAR(composed[i].x, alone[i].x, 1e-5);
    EXPECT_NEAR(composed[i].y, alone[i].y, 1e-5);
    EXPECT_NEAR(composed[i].z, alone[i].z, 1e-5);
  }
}

// ---------------------------------------------------------------- composite model calls

// The layout calls reach the filters the strategy names: the double watch
// filter of sub-model 1 for planes, the multiview merge filter's inset or
// main rectangle with y turned upwards.
TEST(DYRCompositeRenderModel, LayoutCallsReachTheStrategysFilters) {
  auto watch = std::make_shared<frender::DoubleWatchFilter>();
  auto planes = Composite(DYRCompositeRenderModel::BSUB_PLANES);
  planes->GetSetup().subModels[1].renderModel->SetPostFilters({watch});
  EXPECT_EQ(planes->GetSetup().subModels[0].name, "composite_object_0");
  EXPECT_EQ(planes->GetSetup().subModels[1].name, "composite_object_1");
  planes->UpdateSubModelLayout(Layout({0.25f, 0.0f, 0.5f, 1.0f}), 1, false, 0.0f);
  EXPECT_FLOAT_EQ(watch->GetXOffset(), 0.25f);
  // Calls that do not fit the strategy change nothing.
  planes->UpdateCropRect({0, 0, 1, 1});
  planes->UpdateMutiViewRenderState(true);

  auto multiview = std::make_shared<frender::MultiViewFilter>(0.0f, 0.0f);
  auto merged = Composite(DYRCompositeRenderModel::BMULTIVIEW_MERGE, multiview);
  struct Case {
    bool inset;
    int first;  // index of the rectangle's four values in the filter's record
  };
  for (const Case& c : {Case{true, 1}, Case{false, 16}}) {
    SCOPED_TRACE(c.inset);
    merged->UpdateSubModelLayout(Layout({0.7f, 0.1f, 0.25f, 0.25f}), 0, c.inset, 0.1f);
    const std::array<float, 20>& p = multiview->GetParams();
    EXPECT_FLOAT_EQ(p[c.first + 0], 0.7f);
    EXPECT_FLOAT_EQ(p[c.first + 1], 0.9f);
    EXPECT_FLOAT_EQ(p[c.first + 2], 0.95f);
    EXPECT_FLOAT_EQ(p[c.first + 3], 0.65f);
  }
  merged->UpdateMutiViewRenderState(true);
  EXPECT_EQ(multiview->GetParams()[0], 1.0f);
}

}  // namespace
}  // namespace wek
