// Asynchronous against synchronous stitching of one clip through the
// stitcher's own entry: a dual-fisheye clip of a near object whose parallax
// changes from frame to frame, stitched with the dynamic (video) stitch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <tbb/global_control.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "Algo/BlenderConfig.h"
#include "Algo/DynamicStitcher.h"
#include "Algo/StitchMaps.h"
#include "Algo/StitcherImpl.h"
#include "Base/FrameTextureData.h"
#include "awl/dispatch_queue2.h"
#include "av_toolbox/frame_util.h"
#include "dual_fisheye_scene.h"
#include "editor2/MediaSample.h"

using namespace olmrender;
using namespace cvn::stitcher::testing;

namespace {

#if defined(__SANITIZE_THREAD__)
// Under the thread sanitizer the scheduler's and OpenCV's pools, which are
// not built with it, run their loops on the calling thread: their hand-overs
// are invisible to it. What stays concurrent is the stitcher's own worker
// queue and the caller, which is what this test checks.
struct SequentialPools {
  SequentialPools() { cv::setNumThreads(0); }
  tbb::global_control oneThread{tbb::global_control::max_allowed_parallelism, 1};
} sequentialPools;
#endif

constexpr int kSide = 200;
constexpr int kFrames = 4;

std::shared_ptr<AVFrame> Yuv420Of(const cv::Mat& bgr) {
  auto frame = cvn::NewVideoAVFrame(bgr.cols, bgr.rows, AV_PIX_FMT_YUV420P, 1);
  cv::Mat i420;
  cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
  const int w = bgr.cols, h = bgr.rows;
  for (int r = 0; r < h; ++r) std::memcpy(frame->data[0] + r * frame->linesize[0], i420.ptr(r), w);
  const uchar* u = i420.ptr(h);
  const uchar* v = u + (w / 2) * (h / 2);
  for (int r = 0; r < h / 2; ++r) {
    std::memcpy(frame->data[1] + r * frame->linesize[1], u + r * (w / 2), w / 2);
    std::memcpy(frame->data[2] + r * frame->linesize[2], v + r * (w / 2), w / 2);
  }
  return frame;
}

std::shared_ptr<FrameTextureData> FrameData(const cv::Mat& bgr, double srcTimeMs) {
  auto sample = std::make_shared<cvn::MediaSample>(Yuv420Of(bgr));
  auto meta = std::make_shared<cvn::MediaSampleMeta>();
  meta->auxInt2 = 1;
  meta->srcTimeMs = srcTimeMs;
  meta->sampleTime = cvn::MediaSampleTime(0, srcTimeMs, srcTimeMs);
  sample->SetMeta(meta);
  return std::make_shared<FrameTextureData>(std::vector<TextureData>{TextureData{nullptr, sample, 0}});
}

// The stitched picture of a side-by-side frame through a merged uv map and
// its alpha map (normalised coordinates of the whole frame).
cv::Mat Draw(const cv::Mat& frame, const StitchInfo& info) {
  cv::Mat left, right;
  MergedMap::SplitToLensMaps(*info.uvMap, false, left, right);
  auto pixels = [&](const cv::Mat& uv) {
    cv::Mat px;
    cv::multiply(uv, cv::Scalar(frame.cols, frame.rows), px);
    return px;
  };
  cv::Mat a, b;
  cv::remap(frame, a, pixels(left), cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::remap(frame, b, pixels(right), cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  const cv::Mat alpha(info.alphaMap->Height(), info.alphaMap->Width(), CV_32FC1,
                      const_cast<uint8_t*>(info.alphaMap->Data()));
  cv::Mat a3, fa, fb, out;
  cv::merge(std::vector<cv::Mat>(3, alpha), a3);
  a.convertTo(fa, CV_32FC3);
  b.convertTo(fb, CV_32FC3);
  cv::Mat blend = fa.mul(a3) + fb.mul(cv::Scalar::all(1.0) - a3);
  blend.convertTo(out, CV_8UC3);
  return out;
}

struct Clip {
  DualFisheyeRig rig = backToBackRig(kSide, 21);
  std::vector<cv::Mat> frames;
};

const Clip& clip() {
  static const Clip c = [] {
    Clip clip;
    const cv::Mat background = texturedEquirect(2 * kSide, kSide, 5);
    const cv::Mat object = texturedEquirect(2 * kSide, kSide, 23);
    const cv::Rect region(3 * kSide / 2 - 12, kSide / 2 - 25, 24, 50);
    for (int k = 0; k < kFrames; ++k)
      clip.frames.push_back(renderParallaxPair(background, object, region, 0.2 + 0.3 * k, clip.rig, 1));
    return clip;
  }();
  return c;
}

std::unique_ptr<DynamicStitcher> Stitcher(bool async) {
  auto s = std::make_unique<DynamicStitcher>(clip().rig.offsetText(), 2 * kSide, kSide, 16.0 / 57.29577951308232, 0);
  s->SetDynamicStitchType(VIDEO);
  s->SetAsyncStitch(async);
  return s;
}

int MaxDifference(const cv::Mat& a, const cv::Mat& b) {
  double m = 0;
  cv::minMaxLoc(cv::abs(a - b), nullptr, &m);
  cv::Mat d;
  cv::absdiff(a, b, d);
  cv::minMaxLoc(d.reshape(1), nullptr, &m);
  return static_cast<int>(m);
}

TEST(AsyncStitch, ResultsLagOneFrameBehindTheSynchronousStitch) {
  auto sync = Stitcher(false);
  auto async = Stitcher(true);
  std::vector<StitchInfo> syncMaps;
  std::vector<cv::Mat> asyncOut;
  for (int k = 0; k < kFrames; ++k) {
    const double t = 40.0 * k;
    StitchInfo a, b;
    ASSERT_TRUE(sync->Process(FrameData(clip().frames[k], t), cvn::MediaSampleTime(0, t, t), a)) << k;
    {
      // A worker that is scheduled before the caller would publish this
      // frame's own result before Process takes the newest one. It stitches
      // under the blender lock, so holding that lock keeps it at the frame
      // before; Process itself never takes it once the first result is out.
      std::unique_lock<std::mutex> holdWorker(async->Impl().blenderMutex_, std::defer_lock);
      if (k > 0) holdWorker.lock();
      ASSERT_TRUE(async->Process(FrameData(clip().frames[k], t), cvn::MediaSampleTime(0, t, t), b)) << k;
    }
    syncMaps.push_back(a);
    asyncOut.push_back(Draw(clip().frames[k], b));
    // The worker finishes this frame before the next one is sent, so each
    // frame takes the result of the frame before it.
    async->Impl().queue_->WaitUntilEmpty();
  }
  ASSERT_EQ(asyncOut.size(), syncMaps.size());
  EXPECT_TRUE(async->IsAsyncStitch());
  // Frame 0 takes the first result, made from the static geometry before any
  // seam was measured: shown, not asserted.
  std::printf("frame 0: async against sync %d LSB (the first result)\n",
              MaxDifference(asyncOut[0], Draw(clip().frames[0], syncMaps[0])));
  for (int k = 1; k < kFrames; ++k) {
    // The maps of frame k - 1 drawn on frame k.
    const int lagged = MaxDifference(asyncOut[k], Draw(clip().frames[k], syncMaps[k - 1]));
    const int same = MaxDifference(asyncOut[k], Draw(clip().frames[k], syncMaps[k]));
    std::printf("frame %d: async against the sync maps of frame %d: %d LSB, of frame %d: %d LSB\n", k, k - 1,
                lagged, k, same);
    EXPECT_LE(lagged, 1) << k;
  }
}

TEST(AsyncStitch, FreeRunningClipGivesAResultForEveryFrame) {
  auto async = Stitcher(true);
  async->SetUpdateInterval(2);
  int results = 0;
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < kFrames; ++k) {
      const double t = 40.0 * (round * kFrames + k);
      StitchInfo info;
      if (async->Process(FrameData(clip().frames[k], t), cvn::MediaSampleTime(0, t, t), info)) ++results;
      EXPECT_TRUE(info.uvMap && info.alphaMap);
    }
  }
  EXPECT_EQ(results, 3 * kFrames);
  EXPECT_EQ(async->Impl().frameCounter_, 3 * kFrames);
}

}  // namespace
