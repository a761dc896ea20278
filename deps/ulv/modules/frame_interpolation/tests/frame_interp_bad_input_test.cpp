// Counts and scales no run of frames can be made with: refused with the
// operation's message, the caller's vector left as it was, nothing thrown.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_interpolation/frame_interp.h"
#include "log_capture.h"

namespace ulv {
namespace {

using block_flow::testing::LogOf;

TEST(FrameInterpBadInput, CountsAndScalesBeyondOneCall) {
  const cv::Mat pano(200, 400, CV_8UC3, cv::Scalar(20, 90, 160));
  struct Case {
    const char* name;
    int32_t count;
    float scale;
  };
  const Case cases[] = {
      {"count 2^31 - 1", std::numeric_limits<int32_t>::max(), 1.0f},
      {"count of 5 GB", 20000, 1.0f},
      {"negative count", -1, 1.0f},
      {"scale beyond float to int", 1, 1e30f},
      {"scale enlarging past 8K", 1, 100.0f},
      {"infinite scale", 1, std::numeric_limits<float>::infinity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameInterp interp;
    std::vector<cv::Mat> frames(2, cv::Mat(1, 1, CV_8UC1));
    const std::string log = LogOf([&] { interp.frameInterpolation(pano, pano, c.scale, c.count, frames, 0); });
    EXPECT_NE(log.find("FrameInterp::frameInterpolation(): invalid input."), std::string::npos);
    EXPECT_EQ(frames.size(), 2u);
    if (c.scale != 1.0f) continue;
    const std::string panoLog = LogOf([&] { interp.panoImageInterp(pano, pano, c.count, frames, 0); });
    EXPECT_NE(panoLog.find("pano interp input error"), std::string::npos);
    EXPECT_EQ(frames.size(), 2u);
  }
}

// A panorama far taller than wide would make pole views of gigabytes.
TEST(FrameInterpBadInput, PanoramaWhosePoleViewsExceedOneCall) {
  const cv::Mat tall(30000, 120, CV_8UC3, cv::Scalar::all(50));
  FrameInterp interp;
  std::vector<cv::Mat> frames;
  EXPECT_NE(LogOf([&] { interp.panoImageInterp(tall, tall, 1, frames, 0); }).find("pano interp input error"),
            std::string::npos);
  EXPECT_TRUE(frames.empty());
}

// Frames the middle-frame blend cannot take: no frame comes back, and the
// halving leaves the caller's vector as it was instead of empty frames.
TEST(FrameInterpBadInput, HalvingOfFramesTheBlendCannotTake) {
  struct Case {
    const char* name;
    cv::Mat frame;
    const char* logged;
  };
  const Case cases[] = {
      {"four channels", cv::Mat(48, 64, CV_8UC4, cv::Scalar::all(60)), " ulv: interp frame input must be 3 channel"},
      {"gray", cv::Mat(48, 64, CV_8UC1, cv::Scalar(60)), " ulv: interp frame input must be 3 channel"},
      {"16-bit", cv::Mat(48, 64, CV_16UC3, cv::Scalar::all(600)), " ulv: interp frame input error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameInterp interp;
    cv::Mat middle;
    EXPECT_NE(LogOf([&] { interp.InterpTwoFrame(c.frame, c.frame, middle); }).find(c.logged), std::string::npos);
    EXPECT_TRUE(middle.empty());
    for (int32_t count : {1, 3, 7}) {
      std::vector<cv::Mat> frames(2, cv::Mat(1, 1, CV_8UC1));
      interp.GetInterpolationFrames(c.frame, c.frame, frames, count);
      EXPECT_EQ(frames.size(), 2u) << count;
    }
  }
}

// Frames below 12 pixels have no level for OpenCV's DIS, and a wide low one
// has levels lower than its patch, where OpenCV's search reads outside the
// level: every entry answers those without a flow.
TEST(FrameInterpBadInput, FramesTheDisFlowCannotSearch) {
  for (const cv::Size size : {cv::Size(10, 10), cv::Size(187, 17)}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const cv::Mat frame(size, CV_8UC3, cv::Scalar(30, 60, 90));
    FrameInterp interp;
    interp.setFlowMethod(FrameInterp::kDisFlow);
    cv::Mat middle;
    EXPECT_NE(LogOf([&] { interp.InterpTwoFrame(frame, frame, middle); }).find("without flow"), std::string::npos);
    EXPECT_TRUE(middle.empty());
    std::vector<cv::Mat> halves(2, cv::Mat(1, 1, CV_8UC1));
    EXPECT_NO_THROW(interp.GetInterpolationFrames(frame, frame, halves, 3));
    EXPECT_EQ(halves.size(), 2u);
    interp.setFrame(frame, frame, 0);
    cv::Mat out;
    EXPECT_NO_THROW(interp.getInterpFrame(1, 0, out));  // the nearer frame stands in
    EXPECT_EQ(out.size(), size);
    std::vector<cv::Mat> run;
    EXPECT_NO_THROW(interp.frameInterpolation(frame, frame, 1.0f, 2, run, 0));
  }
}

}  // namespace
}  // namespace ulv
