// The 360 render stage on a dual-fisheye clip (llvmpipe under a private
// Xvfb): a pair of back-to-back lenses rendered from a known panorama comes
// out stitched, with its maps and lens gains made on the stitch and fusion
// queues; a failed stitch renders without maps and does not shift the
// results of the units after it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Render/DyrRender/RenderExport2/render_exporter2_render.h"
#include "RenderModel/plane_stitching_render_model.h"
#include "TemplateBlender/template_blender.h"
#include "av_toolbox/frame_util.h"
#include "dual_fisheye_scene.h"
#include "render_fixtures.h"

namespace wek {
namespace {

using cvn::stitcher::testing::backToBackRig;
using cvn::stitcher::testing::DualFisheyeRig;
using cvn::stitcher::testing::latitudeMask;
using cvn::stitcher::testing::maskedPsnr;
using cvn::stitcher::testing::renderDualFisheye;
using cvn::stitcher::testing::seamBandMask;
using cvn::stitcher::testing::texturedEquirect;
using testing_render::FrameOf;
using testing_render::RgbaOf;

constexpr int kSide = 480;                   // lens side; the frame is 2 kSide x kSide
constexpr int kW = 2 * kSide, kH = kSide;    // the stitched output

struct Scene {
  DualFisheyeRig rig = backToBackRig(kSide, 41);
  cv::Mat source = texturedEquirect(kW, kH, 7);  // BGR
  cv::Mat fisheye = renderDualFisheye(source, rig, 2);
};

const Scene& TheScene() {
  static const Scene scene;
  return scene;
}

std::shared_ptr<olmrender::RenderModel> StitchModel(const std::string& offset, bool fusion, bool colorAdjust = false,
                                                    bool optimizeStitch = false,
                                                    std::pair<int32_t, int32_t> alphaMapSize = {800, 800}) {
  olmrender::RenderModelType type(olmrender::RenderModelType::PLANE_STITCHING);
  type.SetPovOutputSize(alphaMapSize.first, alphaMapSize.second);
  type.SetOffset(offset, 1);
  type.SetUseExteranlMapWhileDynamicStitch(true);
  type.SetDynamicStitchType(2);
  type.ImageFusionEnable(fusion);
  type.ColorAdjustEnable(colorAdjust);
  type.SetStitchOptimize(optimizeStitch);
  return std::make_shared<olmrender::PlaneStitchingRenderModel>(type);
}

cvn::MediaSamplePtr FisheyeSample(const cv::Mat& bgr, double ms) {
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  auto sample = std::make_shared<cvn::MediaSample>(FrameOf(rgba));
  cvn::MediaSampleMeta& meta = *sample->GetMeta();
  meta.clipIndex = 0;
  meta.auxInt2 = 1;
  meta.srcTimeMs = meta.mediaTimeMs = meta.progressSrcTimeMs = ms;
  meta.sampleTime = cvn::MediaSampleTime(0, ms, ms);
  return sample;
}

RenderInputPtr Input(const cvn::MediaSamplePtr& sample) {
  return std::make_shared<RenderInput>(std::vector<cvn::MediaSamplePtr>{sample}, true, false, 0, nullptr, nullptr);
}

cv::Mat BgrOf(const AVFrame& frame) {
  cv::Mat bgr;
  cv::cvtColor(RgbaOf(frame), bgr, cv::COLOR_RGBA2BGR);
  return bgr;
}

class StitchRenderStageTest : public ::testing::Test {
 protected:
  std::shared_ptr<frender::RenderExporter2Render> Make(std::function<std::shared_ptr<olmrender::RenderModel>()> model) {
    auto render = std::make_shared<frender::RenderExporter2Render>(kW, kH, kW, kH, AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA, 1, 1);
    render->SetColorInfo(AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG);
    auto notifier = std::make_shared<RenderNotifier>();
    notifier->createRenderModel = [model](int, RenderModelPtr& out) { out = model(); };
    notifier->updateUnit = [](int, double, double, double, double, int, bool) {};
    render->SetRenderNotifier(notifier);
    render->outputCallback_ = [this](const cvn::MediaSamplePtr& sample, bool) { outputs.push_back(sample); };
    return render;
  }
  // All units with a frame are prepared before the first renders, as the
  // filter may do.
  FErrorPtr Run(const std::shared_ptr<frender::RenderExporter2Render>& render,
                const std::vector<RenderInputPtr>& units) {
    FErrorPtr first;
    auto keep = [&first](const FErrorPtr& e) {
      if (!first) first = e;
    };
    keep(render->Start());
    keep(render->ClipStart(0));
    for (const RenderInputPtr& unit : units) {
      if (!unit->noFrame_) keep(render->PrepareUnit(unit));
    }
    for (const RenderInputPtr& unit : units) keep(render->Render(unit));
    keep(render->ClipEnd(0));
    keep(render->End());
    return first;
  }

  // Two clips of three units each, all prepared before the first renders:
  // every unit gives a frame that matches the scene away from the poles.
  void ExpectTwoClipsStitched(const std::shared_ptr<frender::RenderExporter2Render>& render) {
    const Scene& scene = TheScene();
    ASSERT_EQ(render->Start(), kWekNoError);
    const cv::Mat away = latitudeMask(kW, kH, 70.0);
    for (int clip = 0; clip < 2; ++clip) {
      SCOPED_TRACE(clip);
      outputs.clear();
      ASSERT_EQ(render->ClipStart(clip), kWekNoError);
      std::vector<RenderInputPtr> units;
      for (int i = 0; i < 3; ++i) {
        auto sample = FisheyeSample(scene.fisheye, 33.0 * i);
        sample->GetMeta()->clipIndex = clip;
        units.push_back(Input(sample));
        ASSERT_EQ(render->PrepareUnit(units.back()), kWekNoError);
      }
      for (const RenderInputPtr& unit : units) ASSERT_EQ(render->Render(unit), kWekNoError);
      ASSERT_EQ(render->ClipEnd(clip), kWekNoError);
      ASSERT_EQ(outputs.size(), 3u);
      for (const cvn::MediaSamplePtr& output : outputs) {
        const double psnr = maskedPsnr(BgrOf(*output->GetFrame()), scene.source, away);
        EXPECT_GE(psnr, 24.0) << "stitch against the source, dB";
      }
    }
    ASSERT_EQ(render->End(), kWekNoError);
  }

  std::vector<cvn::MediaSamplePtr> outputs;
};

// The template blend of the same frame on the CPU, at the output size.
cv::Mat CpuTemplateBlend(const Scene& scene) {
  cvn::stitcher::TemplateBlender blender(cvn::stitcher::BGR_CPU, 0);
  blender.setMapSize(kW, kH);
  EXPECT_EQ(blender.init(scene.rig.offsetText()).code, 0);
  cv::Mat out(kH, kW, CV_8UC3, cv::Scalar::all(0));
  EXPECT_EQ(blender.blendImage(scene.fisheye, out), 0);
  return out;
}

TEST_F(StitchRenderStageTest, ADualFisheyeUnitComesOutAsThePanoramaItWasRenderedFrom) {
  const Scene& scene = TheScene();
  const cv::Mat away = latitudeMask(kW, kH, 70.0);
  const cv::Mat cpu = CpuTemplateBlend(scene);
  for (bool fusion : {false, true}) {
    SCOPED_TRACE(fusion ? "with fusion" : "without fusion");
    outputs.clear();
    const std::string offset = scene.rig.offsetText();
    auto render = Make([offset, fusion] { return StitchModel(offset, fusion); });
    // The frameless unit shows the first group again, with the maps it has,
    // and takes no result of the third.
    const RenderInputPtr frameless = Input(std::make_shared<cvn::MediaSample>(std::shared_ptr<AVFrame>()));
    ASSERT_TRUE(frameless->noFrame_);
    ASSERT_EQ(Run(render, {Input(FisheyeSample(scene.fisheye, 0)), frameless, Input(FisheyeSample(scene.fisheye, 33))}),
              kWekNoError);
    ASSERT_EQ(outputs.size(), 3u);
    for (size_t i = 0; i < outputs.size(); ++i) {
      SCOPED_TRACE(i);
      const AVFrame& frame = *outputs[i]->GetFrame();
      ASSERT_EQ(frame.width, kW);
      ASSERT_EQ(frame.height, kH);
      const cv::Mat out = BgrOf(frame);
      const double psnr = maskedPsnr(out, scene.source, away);
      const double seam = maskedPsnr(out, scene.source, seamBandMask(kW, kH, 5.0) & away);
      const double againstCpu = maskedPsnr(out, cpu, away);
      std::printf("stitched against the source: %.2f dB, seam band %.2f dB; against the CPU template blend %.2f dB\n",
                  psnr, seam, againstCpu);
      // The v360 round trip of the same scene scores 26.4 dB. The GL object
      // and the CPU blend resample the lens pictures each in their own way,
      // both at about 26.6 dB from the source: they differ by about as
      // much, not by a misplaced map (which scores below 15 dB).
      EXPECT_GE(psnr, 26.4);
      EXPECT_GE(seam, psnr - 1.0);
      EXPECT_GE(againstCpu, 30.0);
    }
  }
}

// The colour-adjust result is made once a clip, by the first unit's stitch,
// and taken by that unit's render: a second clip asks again and does not wait
// for a result that will not come. The blender makes no colour-adjust map for
// this lens type: before, the object then dropped every frame (black
// output); now it draws the lenses without the map.
TEST_F(StitchRenderStageTest, EachClipTakesItsColourAdjustMapOnce) {
  const Scene& scene = TheScene();
  const std::string offset = scene.rig.offsetText();
  ExpectTwoClipsStitched(Make([offset] { return StitchModel(offset, true, true); }));
}

// A clip with the stitch optimisation: its fisheye alpha map is made once a
// clip by the stitch queue and every unit of the clip carries it to the
// object, which weighs the lenses with it. Before, the object found no map
// and dropped every frame; a second clip asks again.
TEST_F(StitchRenderStageTest, EveryUnitOfAnOptimisedClipCarriesTheFisheyeAlphaMap) {
  const Scene& scene = TheScene();
  const std::string offset = scene.rig.offsetText();
  ExpectTwoClipsStitched(Make([offset] { return StitchModel(offset, false, false, true); }));
}

// The fisheye alpha map of an optimised clip is made at the size its type
// gives for it (the point-of-view output size), not at a size of the stage's
// own: a coarse map weighs the lenses otherwise than the default 800 x 800
// one, while both still give the scene.
TEST_F(StitchRenderStageTest, TheFisheyeAlphaMapTakesTheSizeOfItsType) {
  const Scene& scene = TheScene();
  const std::string offset = scene.rig.offsetText();
  const cv::Mat away = latitudeMask(kW, kH, 70.0);
  std::vector<cv::Mat> frames;
  for (const std::pair<int32_t, int32_t> size : {std::pair<int32_t, int32_t>{800, 800}, {24, 12}}) {
    SCOPED_TRACE(size.first);
    outputs.clear();
    auto render = Make([offset, size] { return StitchModel(offset, false, false, true, size); });
    ASSERT_EQ(Run(render, {Input(FisheyeSample(scene.fisheye, 0))}), kWekNoError);
    ASSERT_EQ(outputs.size(), 1u);
    frames.push_back(BgrOf(*outputs[0]->GetFrame()));
    EXPECT_GE(maskedPsnr(frames.back(), scene.source, away), 20.0);
  }
  cv::Mat d;
  cv::absdiff(frames[0], frames[1], d);
  double largest = 0;
  cv::minMaxLoc(d.reshape(1), nullptr, &largest);
  std::printf("default against coarse fisheye alpha map: largest difference %.0f\n", largest);
  EXPECT_GT(largest, 4.0);
}

// A clip whose model stitches in its own object (no external maps): the
// dynamic stitch of a near object, synchronous and on the stitcher's worker
// queue. The asynchronous export has as many frames; a frame whose result
// the worker had not published yet shows the first result, made from the
// static geometry before any seam was measured; every later frame is the
// synchronous one within 1 LSB.
TEST_F(StitchRenderStageTest, AsynchronousObjectStitchExportsTheSynchronousFrames) {
  const DualFisheyeRig rig = backToBackRig(kSide, 41);
  const cv::Mat background = texturedEquirect(kW, kH, 7);
  const cv::Mat object = texturedEquirect(kW, kH, 31);
  const cv::Rect region(3 * kW / 4 - 30, kH / 2 - 60, 60, 120);
  const cv::Mat fisheye = cvn::stitcher::testing::renderParallaxPair(background, object, region, 0.8, rig, 1);
  const std::string offset = rig.offsetText();
  auto exportClip = [&](bool async) {
    outputs.clear();
    auto render = Make([offset, async] {
      olmrender::RenderModelType type(olmrender::RenderModelType::PLANE_STITCHING);
      type.SetOffset(offset, 1);
      type.SetDynamicStitchType(2);
      type.SetAsyncStitch(async);
      return std::make_shared<olmrender::PlaneStitchingRenderModel>(type);
    });
    std::vector<RenderInputPtr> units;
    for (int i = 0; i < 8; ++i) units.push_back(Input(FisheyeSample(fisheye, 33.0 * i)));
    EXPECT_EQ(Run(render, units), kWekNoError);
    std::vector<cv::Mat> frames;
    for (const cvn::MediaSamplePtr& o : outputs) frames.push_back(BgrOf(*o->GetFrame()));
    return frames;
  };
  const std::vector<cv::Mat> sync = exportClip(false);
  const std::vector<cv::Mat> async = exportClip(true);
  ASSERT_EQ(sync.size(), 8u);
  ASSERT_EQ(async.size(), sync.size());
  auto lsb = [](const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d;
    cv::absdiff(a, b, d);
    double m = 0;
    cv::minMaxLoc(d.reshape(1), nullptr, &m);
    return static_cast<int>(m);
  };
  int firstResultFrames = 0;
  for (size_t k = 0; k < sync.size(); ++k) {
    const int d = lsb(async[k], sync[k]);
    std::printf("frame %zu: asynchronous against synchronous export %d LSB\n", k, d);
    if (d > 1) {
      EXPECT_EQ(static_cast<int>(k), firstResultFrames) << "only leading frames show the first result";
      ++firstResultFrames;
    }
  }
  // How many leading frames the worker leaves to the first result depends on
  // the machine; the count is shown, not asserted.
  std::printf("%d of %zu frames showed the first result, the rest are the synchronous frames\n", firstResultFrames,
              sync.size());
}

// The right lens 1.2 times brighter with a gamma: fused, the brightness
// step where the lenses meet is gone, unfused it is not.
TEST_F(StitchRenderStageTest, FusionEvensOutABrighterLensAcrossTheSeam) {
  const Scene& scene = TheScene();
  cv::Mat brighter = scene.fisheye.clone();
  cv::Mat right = brighter.colRange(kSide, 2 * kSide);
  cv::Mat lut(1, 256, CV_8U);
  for (int i = 0; i < 256; ++i) lut.at<uint8_t>(i) = cv::saturate_cast<uint8_t>(255.0 * 1.2 * std::pow(i / 255.0, 0.9));
  cv::LUT(right, lut, right);
  const std::string offset = scene.rig.offsetText();
  auto stitched = [&](const cv::Mat& fisheye, bool fusion) {
    outputs.clear();
    auto render = Make([offset, fusion] { return StitchModel(offset, fusion); });
    EXPECT_EQ(Run(render, {Input(FisheyeSample(fisheye, 0))}), kWekNoError);
    cv::Mat out = outputs.empty() ? cv::Mat(kH, kW, CV_8UC3, cv::Scalar::all(0)) : BgrOf(*outputs[0]->GetFrame());
    cv::Mat grey;
    cv::cvtColor(out, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(grey, CV_32F);
    return grey;
  };
  const cv::Mat plain = stitched(scene.fisheye, false);
  // The largest change of the brightening's column profile over 8 columns,
  // rows within 60 degrees of the equator.
  auto step = [&](const cv::Mat& grey) {
    const cv::Mat band = grey.rowRange(kH / 6, kH - kH / 6), base = plain.rowRange(kH / 6, kH - kH / 6);
    cv::Mat gain, profile;
    cv::divide(band + 1.0, base + 1.0, gain);
    cv::reduce(gain, profile, 0, cv::REDUCE_AVG);
    double worst = 0;
    for (int c = 0; c < kW; ++c)
      worst = std::max(worst, double(std::fabs(profile.at<float>(0, (c + 8) % kW) - profile.at<float>(0, c))));
    return worst;
  };
  const double unfused = step(stitched(brighter, false));
  const double fused = step(stitched(brighter, true));
  std::printf("brightness step across the seam: unfused %.3f, fused %.3f\n", unfused, fused);
  EXPECT_GT(unfused, 0.08);
  EXPECT_LT(fused, unfused / 2.5);
}

}  // namespace
}  // namespace wek
