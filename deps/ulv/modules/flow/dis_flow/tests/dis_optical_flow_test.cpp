#include "dis_flow/dis_optical_flow.h"

#include <time.h>

#include <atomic>
#include <functional>

#include <gtest/gtest.h>
#include <opencv2/video/tracking.hpp>
#include <tbb/global_control.h>

#include "flow_test_images.h"

namespace ulv::flow {
namespace {

using testing::endpointError;
using testing::shiftedPair;

// CPU seconds this thread spends in run: unlike the time on the clock, it
// does not grow with the other work of a shared machine.
double cpuSeconds(const std::function<void()>& run) {
  timespec start{}, end{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  run();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
  return static_cast<double>(end.tv_sec - start.tv_sec) + 1e-9 * static_cast<double>(end.tv_nsec - start.tv_nsec);
}

// The least CPU time of interleaved runs of both, each kept on this thread
// (both run their parallel loops through tbb): the work each does, whatever
// else the machine runs. The best run is the one least disturbed by caches.
std::pair<double, double> bestTimes(const std::function<void()>& ours,
                                    const std::function<void()>& peer, int repeats) {
  const tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
  ours();  // warm-up: buffers
  peer();
  double a = 1e9, b = 1e9;
  for (int i = 0; i < repeats; ++i) {
    a = std::min(a, cpuSeconds(ours));
    b = std::min(b, cpuSeconds(peer));
  }
  return {a, b};
}

// The three presets against OpenCV's DIS on the same pair: error within 1.5x,
// CPU time within 2x.
TEST(DISOpticalFlow, PresetsMatchOpenCvOnShiftedTexture) {
  cv::Mat first, second;
  shiftedPair(cv::Size(640, 480), 3.4f, -1.7f, first, second);
  for (int preset : {0, 1, 2}) {
    SCOPED_TRACE(preset);
    auto ours = DISOpticalFlow::create(preset);
    auto peer = cv::DISOpticalFlow::create(preset);
    cv::Mat ourFlow, peerFlow;
    const auto [ourTime, peerTime] = bestTimes(
        [&] {
          ourFlow.release();
          ours->calc(first, second, ourFlow);
        },
        [&] {
          peerFlow.release();
          peer->calc(first, second, peerFlow);
        },
        9);
    const double ourError = endpointError(ourFlow, 3.4f, -1.7f);
    const double peerError = endpointError(peerFlow, 3.4f, -1.7f);
    RecordProperty("preset" + std::to_string(preset) + "_epe", std::to_string(ourError));
    std::printf("preset %d: error %.4f (peer %.4f), time %.2f ms (peer %.2f ms)\n", preset,
                ourError, peerError, ourTime * 1e3, peerTime * 1e3);
    EXPECT_LE(ourError, 1.5 * peerError);
    EXPECT_LE(ourTime, 2.0 * peerTime);
  }
}

TEST(DISOpticalFlow, SizeLimits) {
  auto dis = DISOpticalFlow::create(1);
  cv::Mat flow;
  cv::Mat tiny(11, 11, CV_8U, cv::Scalar(9));
  try {
    dis->calc(tiny, tiny, flow);
    FAIL() << "11x11 accepted";
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.code, cv::Error::StsBadSize);
    EXPECT_EQ(e.err, "The input image must have either width or height >= 12");
  }
  cv::Mat small(12, 12, CV_8U, cv::Scalar(9));
  dis->calc(small, small, flow);
  EXPECT_EQ(flow.size(), small.size());
  EXPECT_EQ(dis->getFinestScale(), 0);
  EXPECT_EQ(dis->getPatchSize(), 8);
}

TEST(DISOpticalFlow, InputChecksNameTheCondition) {
  auto dis = DISOpticalFlow::create(0);
  cv::Mat flow;
  const cv::Mat gray(64, 64, CV_8U, cv::Scalar(1));
  const cv::Mat colour(64, 64, CV_8UC3);
  const cv::Mat other(32, 64, CV_8U, cv::Scalar(1));
  struct Case {
    cv::Mat a, b;
    const char* text;
  } cases[] = {
      {colour, gray, "!I0.empty() && I0.depth() == CV_8U && I0.channels() == 1"},
      {gray, cv::Mat(), "!I1.empty() && I1.depth() == CV_8U && I1.channels() == 1"},
      {gray, other, "I0.sameSize(I1)"},
      {cv::Mat(gray.t())(cv::Rect(0, 0, 32, 64)), other.t(), "I0.isContinuous()"},
  };
  for (const Case& c : cases) {
    try {
      dis->calc(c.a, c.b, flow);
      ADD_FAILURE() << c.text;
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, cv::Error::StsAssert);
      EXPECT_EQ(e.err, c.text);
    }
  }
}

TEST(DISOpticalFlow, PatchSizeRaisesTheBorderOnly) {
  auto dis = DISOpticalFlow::create(0);
  dis->setPatchSize(20);
  dis->setPatchSize(8);
  // A border of 20 keeps 20-pixel patches inside the bordered image: a
  // large shifted pair still computes.
  dis->setPatchSize(20);
  dis->setPatchStride(10);
  cv::Mat first, second, flow;
  shiftedPair(cv::Size(320, 240), 2.0f, 1.0f, first, second);
  dis->calc(first, second, flow);
  EXPECT_LT(endpointError(flow, 2.0f, 1.0f, 24), 0.5);
}

// Counts the matrices allocated while it is the default allocator.
class CountingAllocator : public cv::MatAllocator {
 public:
  CountingAllocator() : base_(cv::Mat::getDefaultAllocator()) { cv::Mat::setDefaultAllocator(this); }
  ~CountingAllocator() override { cv::Mat::setDefaultAllocator(const_cast<cv::MatAllocator*>(base_)); }
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                         cv::UMatUsageFlags usage) const override {
    ++count;
    return base_->allocate(dims, sizes, type, data, step, flags, usage);
  }
  bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    return base_->allocate(data, flags, usage);
  }
  void deallocate(cv::UMatData* data) const override { base_->deallocate(data); }
  mutable std::atomic<int> count{0};

 private:
  const cv::MatAllocator* base_;
};

// The working buffers are sized once for the finest level and kept: a second
// call of the same size allocates only the new output flow.
TEST(DISOpticalFlow, RepeatedCallsReuseTheirBuffers) {
  cv::Mat first, second;
  shiftedPair(cv::Size(320, 240), 2.0f, 1.0f, first, second);
  auto dis = DISOpticalFlow::create(0);
  cv::Mat warm;
  dis->calc(first, second, warm);
  cv::Mat flow;
  int allocations = 0;
  {
    CountingAllocator counting;
    dis->calc(first, second, flow);
    allocations = counting.count;
  }
  EXPECT_EQ(allocations, 1);
  EXPECT_EQ(cv::norm(flow, warm, cv::NORM_INF), 0.0);
}

// Zero weights pull every level's flow 98 % toward the initial flow.
TEST(DISOpticalFlow, ZeroWeightsKeepTheInitialFlow) {
  cv::Mat first, second;
  shiftedPair(cv::Size(320, 240), 3.0f, 0.0f, first, second);
  auto dis = DISOpticalFlow::create(0);
  cv::Mat flow(first.size(), CV_32FC2, cv::Scalar(-2.0f, 1.0f));
  const cv::Mat weights(first.size(), CV_8U, cv::Scalar(0));
  dis->calc(first, second, flow, cv::noArray(), weights);
  EXPECT_LT(endpointError(flow, -2.0f, 1.0f), 0.25);
}

// With a flow limit the coarse search may not move beyond it.
TEST(DISOpticalFlow, FlowLimitHoldsTheSearch) {
  cv::Mat first, second, flow;
  shiftedPair(cv::Size(320, 240), 6.0f, 0.0f, first, second);
  auto dis = DISOpticalFlow::create(0);
  dis->setFlowLimit(1.0f, 1.0f);
  dis->calc(first, second, flow);
  cv::Mat planes[2];
  cv::split(flow, planes);
  EXPECT_LT(cv::mean(planes[0])[0], 3.0);
}

TEST(DISOpticalFlow, MasksExcludeInvalidSecondImage) {
  cv::Mat first, second, flow;
  shiftedPair(cv::Size(320, 240), 2.0f, 0.0f, first, second);
  // The right half of the second image is garbage and marked invalid.
  cv::Mat broken = second.clone();
  cv::randu(broken(cv::Rect(160, 0, 160, 240)), 0, 255);
  cv::Mat valid0(first.size(), CV_8U, cv::Scalar(255));
  cv::Mat valid1(first.size(), CV_8U, cv::Scalar(255));
  valid1(cv::Rect(160, 0, 160, 240)).setTo(0);
  auto dis = DISOpticalFlow::create(0);
  dis->setPerPixelMasking(true);
  std::vector<cv::Mat> masks = {valid0, valid1};
  dis->calc(first, broken, flow, masks);
  const cv::Mat left = flow(cv::Rect(0, 0, 140, 240));
  EXPECT_LT(endpointError(left, 2.0f, 0.0f), 0.6);
}

}  // namespace
}  // namespace ulv::flow
