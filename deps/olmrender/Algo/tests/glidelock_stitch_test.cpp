// The stitcher's glidelock road: under a sequence stabiliser with dynamic
// vertices, each frame's maps come from a glidelock warp map. A still
// camera draws the scene as the template road does; a turning one reports
// the frame's rotation; without dynamic vertices the warp is off again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <opencv2/core/cuda.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
}

#include "Algo/DynamicStitcher.h"
#include "Algo/StitcherImpl.h"
#include "awl/dispatch_queue2.h"
#include "Algo/StitchMaps.h"
#include "GlidelockRender/glidelock_render2.h"
#include "llog/testing/log_capture.h"
#include "Base/FrameTextureData.h"
#include "Stabilization/sequence_stabilizer.h"
#include "Stabilization/single_gyro_stabilizer.h"
#include "av_toolbox/frame_util.h"
#include "dual_fisheye_scene.h"
#include "editor2/MediaSample.h"
#include "extra_info/memory_source.h"
#include "extra_info/reader/v3_reader.h"
#include "extra_info/serializer/gyro_record.h"
#include "extra_info/writer/v3_writer.h"
#include "lens_offset/offset_convert.h"

using namespace olmrender;

namespace {

constexpr int kSide = 320;
constexpr double kGyroStartMs = 5000;

// Body rates (rad/s) about z from `turnFrom` seconds on, gravity along -z,
// at 200 Hz on the gyro clock from kGyroStartMs.
std::vector<extra_info::GyroRecord> Camera(double seconds, double rate, double turnFrom) {
  std::vector<extra_info::GyroRecord> records;
  for (int i = 0; i < seconds * 200; ++i) {
    extra_info::GyroRecord r{};
    r.timestamp = static_cast<int64_t>(kGyroStartMs) + i * 5;
    r.gz = i / 200.0 >= turnFrom ? rate : 0.0;
    r.az = -1.0;
    records.push_back(r);
  }
  return records;
}

// The records through a camera trailer of our writer, as the stabiliser reads them.
std::shared_ptr<RawDataMemBuffer> Trailer(const std::vector<extra_info::GyroRecord>& records) {
  const auto* p = reinterpret_cast<const uint8_t*>(records.data());
  const std::vector<uint8_t> payload(p, p + records.size() * sizeof(extra_info::GyroRecord));
  const std::vector<uint8_t> media(512, 0x5a);
  extra_info::MemorySource source(media.data(), static_cast<int32_t>(media.size()));
  extra_info::ExtraInfoHeader header;
  header.version = 3;
  header.offset = static_cast<int64_t>(media.size());
  extra_info::V3Writer writer(&source, &header);
  extra_info::FrameInfo frame{3, 1};
  EXPECT_EQ(writer.WriteFrame(&frame, payload.data(), static_cast<int32_t>(payload.size())), 0);
  extra_info::ExtraInfoHeader parsed;
  extra_info::V3Reader reader(&source, &parsed);
  EXPECT_EQ(reader.Parse(), 0);
  std::vector<uint8_t> read(payload.size());
  EXPECT_EQ(reader.ReadFrame(3, read.data(), static_cast<int32_t>(read.size()), 0), 0);
  return std::make_shared<RawDataMemBuffer>(awl::WritableBufferRef(read.data(), static_cast<int>(read.size())), 56);
}

std::shared_ptr<SequenceStabilizer> Stabilizer(double rate, double turnFrom) {
  auto stabilizer = std::make_shared<SequenceStabilizer>(
      std::make_shared<FixGyroData>(-1, kGyroStartMs, Trailer(Camera(4, rate, turnFrom))), StabType::kFullDirectional,
      cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  std::vector<cvn::MediaSampleTime> pts;
  for (int i = 0; i < 90; ++i) pts.emplace_back(0, i * 1000.0 / 30.0);
  stabilizer->SetVideoPtsList(pts);
  EXPECT_EQ(stabilizer->LoadData(), SequenceStabilizer::kLoaded);
  return stabilizer;
}

std::shared_ptr<AVFrame> FrameOf(const cv::Mat& bgr) {
  auto frame = cvn::NewVideoAVFrame(bgr.cols, bgr.rows, AV_PIX_FMT_RGB24, 1);
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  for (int r = 0; r < rgb.rows; ++r) std::memcpy(frame->data[0] + r * frame->linesize[0], rgb.ptr(r), rgb.cols * 3);
  return frame;
}

// One texture a picture: the side-by-side frame, or a picture a lens.
std::shared_ptr<FrameTextureData> FrameAt(const std::vector<cv::Mat>& pictures, double ms) {
  std::vector<TextureData> textures;
  for (const cv::Mat& bgr : pictures) {
    auto sample = std::make_shared<cvn::MediaSample>(FrameOf(bgr));
    auto meta = std::make_shared<cvn::MediaSampleMeta>();
    meta->auxInt2 = 1;
    meta->clipIndex = 0;
    meta->srcTimeMs = ms;
    meta->sampleTime = cvn::MediaSampleTime(0, ms, ms);
    sample->SetMeta(meta);
    textures.push_back(TextureData{nullptr, sample, 0});
  }
  return std::make_shared<FrameTextureData>(std::move(textures));
}

std::shared_ptr<FrameTextureData> FrameAt(const cv::Mat& bgr, double ms) {
  return FrameAt(std::vector<cv::Mat>{bgr}, ms);
}

struct MapDifference {
  double maxPixels = 0;  // largest position difference, in frame pixels
  int coverageChanges = 0;  // cells that one map sees and the other does not
};

// Two stitches' merged uv maps compared lens by lens where the stitch weighs
// that lens, in pixels of the side-by-side frame they address.
MapDifference Compare(const StitchInfo& a, const StitchInfo& b, int frameWidth, int frameHeight) {
  MapDifference d;
  const auto* p = reinterpret_cast<const float*>(a.uvMap->Data());
  const auto* q = reinterpret_cast<const float*>(b.uvMap->Data());
  const auto* alpha = reinterpret_cast<const float*>(b.alphaMap->Data());
  for (size_t cell = 0; cell < static_cast<size_t>(a.uvMap->Width()) * a.uvMap->Height(); ++cell) {
    for (int lens = 0; lens < 2; ++lens) {
      const float weight = lens == 0 ? alpha[cell] : 1 - alpha[cell];
      if (weight <= 0) continue;
      const size_t i = cell * 4 + lens * 2;
      const bool seenA = p[i + 1] >= 0, seenB = q[i + 1] >= 0;
      if (seenA != seenB) ++d.coverageChanges;
      if (!seenA || !seenB) continue;
      d.maxPixels = std::max({d.maxPixels, double{std::fabs(p[i] - q[i])} * frameWidth,
                              double{std::fabs(p[i + 1] - q[i + 1])} * frameHeight});
    }
  }
  return d;
}

// The stitched picture the maps draw from the side-by-side frame.
cv::Mat Draw(const cv::Mat& frame, const StitchInfo& info) {
  cv::Mat left, right;
  MergedMap::SplitToLensMaps(*info.uvMap, false, left, right);
  auto pixels = [&](const cv::Mat& uv) {
    cv::Mat px(uv.size(), CV_32FC2);
    for (int r = 0; r < uv.rows; ++r)
      for (int c = 0; c < uv.cols; ++c) {
        const cv::Vec2f v = uv.at<cv::Vec2f>(r, c);
        px.at<cv::Vec2f>(r, c) = {v[0] * frame.cols, v[1] * frame.rows};
      }
    return px;
  };
  cv::Mat a, b;
  cv::remap(frame, a, pixels(left), cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  cv::remap(frame, b, pixels(right), cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  const cv::Mat alpha(info.alphaMap->Height(), info.alphaMap->Width(), CV_32FC1,
                      const_cast<uint8_t*>(info.alphaMap->Data()));
  cv::Mat w;
  cv::resize(alpha, w, a.size());
  cv::Mat out(a.size(), CV_8UC3);
  for (int r = 0; r < a.rows; ++r)
    for (int c = 0; c < a.cols; ++c) {
      const float k = w.at<float>(r, c);
      const cv::Vec3f v = k * cv::Vec3f(a.at<cv::Vec3b>(r, c)) + (1 - k) * cv::Vec3f(b.at<cv::Vec3b>(r, c));
      out.at<cv::Vec3b>(r, c) = cv::Vec3b(cv::saturate_cast<uchar>(v[0]), cv::saturate_cast<uchar>(v[1]),
                                          cv::saturate_cast<uchar>(v[2]));
    }
  return out;
}

TEST(GlidelockStitch, WarpMapsFollowTheStabilizer) {
  const auto rig = cvn::stitcher::testing::backToBackRig(kSide, 41);
  const cv::Mat source = cvn::stitcher::testing::texturedEquirect(2 * kSide, kSide, 5);
  const cv::Mat frame = cvn::stitcher::testing::renderDualFisheye(source, rig, 2);
  const cv::Mat away = cvn::stitcher::testing::latitudeMask(2 * kSide, kSide, 70.0);

  DynamicStitcher plain(rig.offsetText(), 2 * kSide, kSide, 0.2, 0);
  StitchInfo reference;
  ASSERT_TRUE(plain.Process(FrameAt(frame, 0), cvn::MediaSampleTime(0, 0, 0), reference));
  const double plainPsnr = cvn::stitcher::testing::maskedPsnr(Draw(frame, reference), source, away);

  DynamicStitcher still(rig.offsetText(), 2 * kSide, kSide, 0.2, 0);
  still.SetDynamicVertex(true);
  still.SetStabilizer(Stabilizer(0.0, 0.0));
  StitchInfo warped;
  ASSERT_TRUE(still.Process(FrameAt(frame, 0), cvn::MediaSampleTime(0, 0, 0), warped));
  ASSERT_TRUE(warped.stabQuat.has_value());
  EXPECT_NEAR((*warped.stabQuat)[3], 1.0f, 1e-4f) << "a still camera is not turned";
  // The warp maps hold positions over the image size as the template maps
  // do: drawn the same way, the still camera's warp draws the scene as the
  // template road does.
  const double stillPsnr = cvn::stitcher::testing::maskedPsnr(Draw(frame, warped), source, away);
  std::printf("template road %.2f dB, glidelock road of a still camera %.2f dB\n", plainPsnr, stillPsnr);
  EXPECT_GE(stillPsnr, plainPsnr - 1.5);

  // A camera turning about its vertical axis from 0.5 s on: the maps are
  // drawn against the frame's own orientation (only the readout's motion
  // stays in them) and its rotation, 0.8 rad/s for 1.5 s, is reported for
  // the renderer.
  DynamicStitcher turning(rig.offsetText(), 2 * kSide, kSide, 0.2, 0);
  turning.SetDynamicVertex(true);
  turning.SetStabilizer(Stabilizer(0.8, 0.5));
  StitchInfo turned;
  ASSERT_TRUE(turning.Process(FrameAt(frame, 2000), cvn::MediaSampleTime(0, 2000, 2000), turned));
  ASSERT_TRUE(turned.stabQuat.has_value());
  const double angle = 2 * std::acos(std::min(1.0f, std::fabs((*turned.stabQuat)[3]))) * 180 / M_PI;
  const double turnedPsnr = cvn::stitcher::testing::maskedPsnr(Draw(frame, turned), source, away);
  std::printf("turning camera: %.1f degrees, drawn against the unturned scene %.2f dB\n", angle, turnedPsnr);
  EXPECT_NEAR(angle, 0.8 * 1.5 * 180 / M_PI, 2.0);
  EXPECT_GE(turnedPsnr, stillPsnr - 3.0);

  // Without dynamic vertices the warp is off: the template road's maps.
  still.SetDynamicVertex(false);
  StitchInfo off;
  ASSERT_TRUE(still.Process(FrameAt(frame, 33), cvn::MediaSampleTime(0, 33, 33), off));
  EXPECT_FALSE(off.stabQuat.has_value());
  EXPECT_EQ(std::memcmp(off.uvMap->Data(), reference.uvMap->Data(), reference.uvMap->DataSize()), 0);
}

// The preparation builds the glidelock system a dynamic-vertex stitcher
// under a sequence stabiliser waits for; a single-gyro stabiliser turns the
// warp off and only has its data version watched: a change of it stitches
// the same frame again.
TEST(GlidelockStitch, PreparationBuildsTheSystemAndASingleGyroStabiliserOnlyIsWatched) {
  const auto rig = cvn::stitcher::testing::backToBackRig(kSide, 41);
  const cv::Mat frame = cvn::stitcher::testing::renderDualFisheye(
      cvn::stitcher::testing::texturedEquirect(2 * kSide, kSide, 5), rig, 2);
  DynamicStitcher s(rig.offsetText(), 2 * kSide, kSide, 0.2, 0);
  s.SetDynamicVertex(true);
  s.SetStabilizer(Stabilizer(0.0, 0.0));
  EXPECT_FALSE(s.IsReady());
  const auto first = FrameAt(frame, 0);
  s.UpdateCudaContext(first);
  EXPECT_NE(s.Impl().glidelock_, nullptr);
  EXPECT_TRUE(s.IsReady());

  auto single = std::make_shared<SingleGyroStabilizer>(extra_info::GyroRecord{}, CameraName(), rig.offsetText());
  {
    llog::testing::LogCapture log;
    s.SetStabilizer(single);
    EXPECT_TRUE(log.Contains("Not sequence stabilizer, glidelock will disable"));
  }
  EXPECT_EQ(s.Impl().stabilizer_, nullptr);
  EXPECT_EQ(s.Impl().singleStabilizer_.get(), single.get());
  EXPECT_EQ(s.Impl().glidelock_, nullptr);
  EXPECT_TRUE(s.IsReady()) << "no glidelock system to wait for";
  StitchInfo a, b, c;
  ASSERT_TRUE(s.Process(first, cvn::MediaSampleTime(0, 0, 0), a));
  EXPECT_FALSE(a.stabQuat.has_value());
  ASSERT_TRUE(s.Process(first, cvn::MediaSampleTime(0, 0, 0), b));
  EXPECT_EQ(b.uvMap, a.uvMap) << "the same frame is served from the cache";
  single->SetStabType(single->GetStabType() == StabType::kStill ? StabType::kZDirectional : StabType::kStill);
  ASSERT_TRUE(s.Process(first, cvn::MediaSampleTime(0, 0, 0), c));
  EXPECT_NE(c.uvMap, a.uvMap) << "the stabiliser's data changed";
}

// The Vulkan flag of the hardware flags computes the warp maps on Vulkan:
// the same maps as the CPU's for a turning camera, and the same rotation.
TEST(GlidelockStitch, TheVulkanFlagComputesTheSameWarpMapsOnVulkan) {
  if (!glidelock::IsComputeTypeAvailable(glidelock::VULKAN)) GTEST_SKIP() << "no Vulkan device";
  const auto rig = cvn::stitcher::testing::backToBackRig(kSide, 41);
  const cv::Mat frame = cvn::stitcher::testing::renderDualFisheye(
      cvn::stitcher::testing::texturedEquirect(2 * kSide, kSide, 5), rig, 2);
  StitchInfo maps[2];
  for (int hwflags : {0, 8}) {
    DynamicStitcher turning(rig.offsetText(), 2 * kSide, kSide, 0.2, hwflags);
    turning.SetDynamicVertex(true);
    turning.SetStabilizer(Stabilizer(0.8, 0.5));
    llog::testing::LogCapture log;
    ASSERT_TRUE(turning.Process(FrameAt(frame, 2000), cvn::MediaSampleTime(0, 2000, 2000), maps[hwflags != 0]));
    EXPECT_TRUE(log.Contains(hwflags ? "glidelock ON, compute type: VULKAN" : "glidelock ON, compute type: CPU"));
    EXPECT_EQ(turning.Impl().useVulkanGlidelock_, hwflags != 0);
  }
  const MapDifference d = Compare(maps[0], maps[1], 2 * kSide, kSide);
  std::printf("Vulkan warp maps against the CPU's: %.4f px at most, %d cells seen by one only\n", d.maxPixels,
              d.coverageChanges);
  EXPECT_LT(d.maxPixels, 0.05);
  EXPECT_LE(d.coverageChanges, 4);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR((*maps[0].stabQuat)[k], (*maps[1].stabQuat)[k], 1e-5f);
}

// A still camera under the stabiliser: the warp maps carry no rotation, so
// they must give the unstabilised stitch of the same frames, on either frame
// layout and either offset format.
TEST(GlidelockStitch, AStillCameraStitchesAsTheUnstabilisedRoad) {
  const auto rig = cvn::stitcher::testing::backToBackRig(kSide, 41);
  const cv::Mat source = cvn::stitcher::testing::texturedEquirect(2 * kSide, kSide, 5);
  const cv::Mat frame = cvn::stitcher::testing::renderDualFisheye(source, rig, 2);
  std::string newOffset;
  ASSERT_EQ(cvn::OffsetConvert::ConvertToV2(rig.offsetText(), newOffset), 0);
  const std::vector<cv::Mat> lenses{frame.colRange(0, kSide).clone(), frame.colRange(kSide, 2 * kSide).clone()};
  struct Road {
    const char* name;
    bool lensPictures;  // a picture a lens, else both side by side in one
    bool newOffsets;
  };
  for (const Road& road : {Road{"one picture, legacy offset", false, false},
                           Road{"a picture a lens, legacy offset", true, false},
                           Road{"one picture, new offset", false, true},
                           Road{"a picture a lens, new offset", true, true}}) {
    SCOPED_TRACE(road.name);
    const std::string offset = road.newOffsets ? newOffset : rig.offsetText();
    const std::vector<cv::Mat> pictures = road.lensPictures ? lenses : std::vector<cv::Mat>{frame};
    DynamicStitcher plain(offset, 2 * kSide, kSide, 0.2, 0);
    StitchInfo unstabilised;
    ASSERT_TRUE(plain.Process(FrameAt(pictures, 0), cvn::MediaSampleTime(0, 0, 0), unstabilised));
    DynamicStitcher still(offset, 2 * kSide, kSide, 0.2, 0);
    still.SetDynamicVertex(true);
    still.SetStabilizer(Stabilizer(0.0, 0.0));
    StitchInfo stabilised;
    ASSERT_TRUE(still.Process(FrameAt(pictures, 0), cvn::MediaSampleTime(0, 0, 0), stabilised));
    ASSERT_TRUE(stabilised.stabQuat.has_value());

    const MapDifference d = Compare(stabilised, unstabilised, frame.cols, frame.rows);
    const double psnr = cv::PSNR(Draw(frame, stabilised), Draw(frame, unstabilised));
    std::printf("%s: maps differ by %.4f px at most, %d cells change cover; pictures %.2f dB apart\n", road.name,
                d.maxPixels, d.coverageChanges, psnr);
    EXPECT_LT(d.maxPixels, 0.01);
    EXPECT_EQ(d.coverageChanges, 0);
    EXPECT_GE(psnr, 50.0);
  }
}

// A frame decoded at half the calibration's size (the full-size picture
// resampled by cv::resize, as a decoder's scaler halves it): the static and
// the warp maps reach it through the rescaled lenses, and the still camera
// draws the scene about as well as from a frame rendered at that size for a
// calibration of that size. (The rescale keeps the corner pixel centres,
// a quarter pixel at the rim from where the scaler puts them: measured
// 26.39 dB against 26.91 dB.)
TEST(GlidelockStitch, AFrameAtHalfTheCalibrationSizeStitchesThroughTheRescaledLenses) {
  const cv::Mat source = cvn::stitcher::testing::texturedEquirect(2 * kSide, kSide, 5);
  const cv::Mat away = cvn::stitcher::testing::latitudeMask(2 * kSide, kSide, 70.0);
  auto drawn = [&](const cvn::stitcher::testing::DualFisheyeRig& rig, const cv::Mat& frame) {
    std::string offset;
    EXPECT_EQ(cvn::OffsetConvert::ConvertToV2(rig.offsetText(), offset), 0);
    DynamicStitcher still(offset, 2 * kSide, kSide, 0.2, 0);
    still.SetDynamicVertex(true);
    still.SetStabilizer(Stabilizer(0.0, 0.0));
    StitchInfo info;
    EXPECT_TRUE(still.Process(FrameAt(frame, 0), cvn::MediaSampleTime(0, 0, 0), info));
    return cvn::stitcher::testing::maskedPsnr(Draw(frame, info), source, away);
  };
  const auto rig = cvn::stitcher::testing::backToBackRig(kSide, 41);
  const double direct = drawn(rig, cvn::stitcher::testing::renderDualFisheye(source, rig, 2));
  const auto large = cvn::stitcher::testing::backToBackRig(2 * kSide, 41);
  cv::Mat half;
  cv::resize(cvn::stitcher::testing::renderDualFisheye(source, large, 2), half, cv::Size(2 * kSide, kSide), 0, 0,
             cv::INTER_AREA);
  const double halved = drawn(large, half);
  std::printf("frame rendered at the calibration's size %.2f dB, halved from twice it %.2f dB\n", direct, halved);
  EXPECT_GE(halved, direct - 1.0);
}

}  // namespace

namespace {

// Asynchronous stitching under the stabiliser: the worker hands back the
// blender's seam flows, and each frame's own warp map is bent with them by
// the map updater. On a near object (a seam that the flows bend) the maps
// match the synchronous stitch, which bends the warp map inside the blender.
TEST(GlidelockStitch, AsynchronousFlowsBendEachFramesWarpMap) {
  const auto rig = cvn::stitcher::testing::backToBackRig(kSide, 41);
  const cv::Mat background = cvn::stitcher::testing::texturedEquirect(2 * kSide, kSide, 5);
  const cv::Mat object = cvn::stitcher::testing::texturedEquirect(2 * kSide, kSide, 29);
  const cv::Rect region(3 * kSide / 2 - 20, kSide / 2 - 40, 40, 80);
  const cv::Mat frame = cvn::stitcher::testing::renderParallaxPair(background, object, region, 0.8, rig, 1);

  auto make = [&](bool async) {
    auto s = std::make_unique<DynamicStitcher>(rig.offsetText(), 2 * kSide, kSide, 0.2, 0);
    s->SetDynamicStitchType(2);
    s->SetDynamicVertex(true);
    s->SetStabilizer(Stabilizer(0.0, 0.0));
    s->SetAsyncStitch(async);
    return s;
  };
  auto sync = make(false), async = make(true);
  StitchInfo first, firstSync;
  ASSERT_TRUE(async->Process(FrameAt(frame, 0), cvn::MediaSampleTime(0, 0, 0), first));
  ASSERT_TRUE(sync->Process(FrameAt(frame, 0), cvn::MediaSampleTime(0, 0, 0), firstSync));
  ASSERT_TRUE(first.stabQuat.has_value());
  const MapDifference bent = Compare(first, firstSync, frame.cols, frame.rows);
  std::printf("first async result (warp map, no seam yet) against the synchronous stitch: %.3f px\n",
              bent.maxPixels);
  EXPECT_GT(bent.maxPixels, 0.5) << "the synchronous stitch bends the seam at the object";
  for (int k = 1; k < 4; ++k) {
    async->Impl().queue_->WaitUntilEmpty();
    const double ms = 33.0 * k;
    StitchInfo a, b;
    ASSERT_TRUE(async->Process(FrameAt(frame, ms), cvn::MediaSampleTime(0, ms, ms), a)) << k;
    ASSERT_TRUE(sync->Process(FrameAt(frame, ms), cvn::MediaSampleTime(0, ms, ms), b)) << k;
    ASSERT_TRUE(a.stabQuat.has_value());
    const MapDifference d = Compare(a, b, frame.cols, frame.rows);
    std::printf("frame %d: async (map updater) against sync: %.4f px, %d cells change cover\n", k, d.maxPixels,
                d.coverageChanges);
    EXPECT_LT(d.maxPixels, 0.01) << k;
    EXPECT_EQ(d.coverageChanges, 0) << k;
  }
}

// The worker's flows composed on the host, and on the device for the CUDA
// blender's results: a device that cannot take the lens maps fails the frame.
TEST(GlidelockStitch, FlowsComposedOnTheDeviceFailWithoutOne) {
  if (cv::cuda::getCudaEnabledDeviceCount() > 0) GTEST_SKIP() << "OpenCV reaches a CUDA device";
  const auto rig = cvn::stitcher::testing::backToBackRig(kSide, 41);
  const cv::Mat frame = cvn::stitcher::testing::texturedEquirect(2 * kSide, kSide, 5);
  auto stitcher = std::make_unique<DynamicStitcher>(rig.offsetText(), 2 * kSide, kSide, 0.2, 0);
  stitcher->SetDynamicStitchType(2);
  stitcher->SetDynamicVertex(true);
  stitcher->SetStabilizer(Stabilizer(0.0, 0.0));
  stitcher->SetAsyncStitch(true);
  StitchInfo info;
  ASSERT_TRUE(stitcher->Process(FrameAt(frame, 0), cvn::MediaSampleTime(0, 0, 0), info));
  StitcherImpl& impl = stitcher->Impl();
  impl.queue_->WaitUntilEmpty();
  const std::shared_ptr<StitcherImpl::AsyncResult> result = impl.WaitForResult();
  ASSERT_TRUE(result && result->success);
  ASSERT_FALSE(result->leftFlowMap.empty());
  EXPECT_TRUE(result->leftFlowMapGpu.empty()) << "a CPU blender's flows stay on the host";
  cv::Mat left, right;
  EXPECT_TRUE(impl.GlidelockApplyToMapUpdaterAndGetMap(result->mapUpdater, false, false, result->leftFlowMap,
                                                       result->rightFlowMap, left, right));
  EXPECT_EQ(left.size(), cv::Size(2 * kSide, kSide));
  llog::testing::LogCapture log;
  EXPECT_FALSE(impl.GlidelockApplyToMapUpdaterAndGetMap(result->mapUpdater, true, false, result->leftFlowMap,
                                                        result->rightFlowMap, left, right));
  EXPECT_TRUE(log.Contains("AsyncMapUpdater update map using last flow fail, because"));
}

}  // namespace
