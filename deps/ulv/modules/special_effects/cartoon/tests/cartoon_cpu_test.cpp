// The CPU cartoon back-end: each stage against its closed form (edges from
// cv::GaussianBlur through the tanh threshold, edge tangents from cv::eigen,
// the flow smoothing's weighted sums) and the pipeline's codes and latency.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "cartoon/cartoon_stages.h"
#include "cartoon/cartoon_style_base.h"
#include "cartoon/cartoon_style_cpu.h"
#include "cartoon_test_support.h"

using namespace cartoon_test;

namespace {

// The back-end after one frame: its analysis buffers hold that frame's stages.
struct Analysed {
  ulv::CartoonStyle style;
  ulv::CartoonStyleBase* impl = nullptr;
  explicit Analysed(const cv::Mat& frame, bool alternate = false) {
    EXPECT_EQ(style.open(ulv::CPU).code, 0);
    style.SetPixelFormat(ulv::BGRA32);
    style.SetAlternateMode(alternate);
    cv::Mat out;
    EXPECT_EQ(style.CartoonFrame(frame, &out).code, -20);
    impl = style.Implementation();
  }
};

uint8_t EdgeOf(int n, int m) {
  const float d = static_cast<float>(n) - static_cast<float>(m) * 0.97f;
  if (d >= 0.0f) return 255;
  return static_cast<uint8_t>(std::nearbyint((std::tanh(d * 10.0f) + 1.0f) * 255.0f));
}

}  // namespace

TEST(CartoonCpuStages, EdgesAreTheThresholdedDifferenceOfGaussians) {
  for (bool alternate : {false, true}) {
    Analysed a(Scene(96, 64), alternate);
    const cv::Mat& luma = a.impl->analysis_luma_;
    cv::Mat narrow, wide;
    if (alternate) {
      cv::Mat f, nf, wf;
      luma.convertTo(f, CV_32F);
      cv::GaussianBlur(f, nf, cv::Size(), 0.8);
      cv::GaussianBlur(f, wf, cv::Size(), 0.8 * 4.5);
      nf.convertTo(narrow, CV_8U);
      wf.convertTo(wide, CV_8U);
    } else {
      cv::GaussianBlur(luma, narrow, cv::Size(), 0.8);
      cv::GaussianBlur(luma, wide, cv::Size(), 0.8 * 4.5);
    }
    const cv::Mat& edges = a.impl->analysis_edges_;
    ASSERT_EQ(edges.size(), luma.size());
    int lines = 0;
    for (int y = 0; y < luma.rows; ++y)
      for (int x = 0; x < luma.cols; ++x) {
        const bool border = x == 0 || y == 0 || x == luma.cols - 1 || y == luma.rows - 1;
        const uint8_t want = border ? 255 : EdgeOf(narrow.at<uint8_t>(y, x), wide.at<uint8_t>(y, x));
        ASSERT_EQ(edges.at<uint8_t>(y, x), want) << alternate << " " << x << "," << y;
        lines += want == 0;
      }
    EXPECT_GT(lines, 50);  // the scene's outlines are found
  }
}

TEST(CartoonCpuStages, EdgesOfFlatOrTinyImagesStayWhite) {
  for (cv::Size size : {cv::Size(50, 2), cv::Size(40, 30)}) {
    Analysed a(Uniform(size.width, size.height, cv::Scalar(10, 120, 200, 255)));
    EXPECT_EQ(cv::countNonZero(a.impl->analysis_edges_ != 255), 0) << size;
  }
}

TEST(CartoonCpuStages, TangentsArePerpendicularToTheDominantEigenvector) {
  Analysed a(Scene(96, 64));
  const cv::Mat& tensor = a.impl->smoothed_tensor_;
  const cv::Mat& field = a.impl->analysis_vectors_;
  ASSERT_EQ(field.type(), CV_32FC2);
  double worst = 0;
  int compared = 0;
  for (int y = 0; y < field.rows; ++y)
    for (int x = 0; x < field.cols; ++x) {
      const cv::Vec3f t = tensor.at<cv::Vec3f>(y, x);
      const cv::Vec2f v = field.at<cv::Vec2f>(y, x);
      ASSERT_NEAR(std::hypot(v[0], v[1]), 2.0, 1e-5);
      // Flat or isotropic: no direction to compare.
      const double gap = std::hypot(t[0] - t[2], 2.0 * t[1]);
      if (gap < 1e-3 * (t[0] + t[2]) || t[0] + t[2] < 1e-6f) continue;
      ++compared;
      worst = std::max(worst, TangentError(t[0], t[1], t[2], v[0], v[1]));
    }
  EXPECT_LT(worst, 1e-3);
  EXPECT_GT(compared, field.rows * field.cols / 2);
}

TEST(CartoonCpuStages, AxisAlignedEdgesGetTangentsAlongThem) {
  // Vertical stripes: gy = 0 everywhere, so the tensor has no cross term.
  cv::Mat stripes = HorizontalBands(64, 48).t();
  Analysed a(stripes);
  const cv::Vec2f inside = a.impl->analysis_vectors_.at<cv::Vec2f>(24, 20);
  EXPECT_NEAR(inside[0], 0.0f, 1e-6f);
  EXPECT_NEAR(std::fabs(inside[1]), 2.0f, 1e-6f);
  Analysed flat(Uniform(32, 32, cv::Scalar(50, 60, 70, 255)));
  const cv::Vec2f none = flat.impl->analysis_vectors_.at<cv::Vec2f>(10, 10);
  EXPECT_EQ(none, cv::Vec2f(2.0f, 0.0f));
}

TEST(CartoonCpuStages, FlowSmoothingWeightedSums) {
  ulv::CartoonStyleCpu style;
  ASSERT_EQ(style.Init(8, 8).code, 0);
  const cv::Mat white(20, 40, CV_8UC1, cv::Scalar(255));
  const cv::Mat along_x(20, 40, CV_32FC2, cv::Scalar(2.0f, 0.0f));
  const auto& w = style.flow_weights_;
  const cv::Mat once = ulv::cartoon::FlowSmooth(white, along_x, 10, w, 1e-10f, true);
  const cv::Mat twice = ulv::cartoon::FlowSmooth(once, along_x, 5, w, 1e-10f, true);
  EXPECT_EQ(once.at<uint8_t>(10, 20), 254);   // 255 * 2260 / 2261
  EXPECT_EQ(twice.at<uint8_t>(10, 20), 253);  // 254 * 1642 / 1643
  // At column 0 the backward walk leaves the image after the start pixel.
  EXPECT_EQ(once.at<uint8_t>(10, 0), 255 * (1130 + 248) / (1 + 1130 + 248));

  // One line of edges: every sample the walk takes along the row counts.
  cv::Mat line(20, 40, CV_8UC1, cv::Scalar(255));
  line.col(26).setTo(0);
  const cv::Mat smoothed = ulv::cartoon::FlowSmooth(line, along_x, 10, w, 1e-10f, true);
  // From column 20 forward the walk visits 20 (w[1]), 22, 24, then 26 with w[4].
  EXPECT_EQ(smoothed.at<uint8_t>(10, 20), (255 * (2260 - w[4])) / 2261);
  // A zero vector stops the walk at once: only the start weight of 1 remains, sum 0.
  const cv::Mat still(20, 40, CV_32FC2, cv::Scalar(0.0f, 0.0f));
  EXPECT_EQ(ulv::cartoon::FlowSmooth(white, still, 10, w, 1e-10f, true).at<uint8_t>(5, 5), 0);

  // The one-directional form samples the rounded positions forward, w[0] included.
  const cv::Mat forward = ulv::cartoon::FlowSmooth(line, along_x, 10, w, 1e-10f, false);
  int64_t sum = 0, weights = 1;
  for (int k = 0; k < 10; ++k) {
    const int x = std::min(20 + 2 * k, 39);
    weights += w[k];
    sum += static_cast<int64_t>(w[k]) * line.at<uint8_t>(10, x);
  }
  EXPECT_EQ(forward.at<uint8_t>(10, 20), sum / weights);
}

TEST(CartoonCpuStages, ColourAbstractionResizesByTheScale) {
  // Widths that a fifth does not divide: OpenCV's resize by the factor itself,
  // the bilateral filter, and back to the frame's size.
  for (cv::Size size : {cv::Size(53, 37), cv::Size(40, 30)}) {
    cv::Mat colour(size, CV_8UC3);
    cv::randu(colour, 0, 256);
    cv::Mat small, filtered, want;
    cv::resize(colour, small, cv::Size(), 0.2, 0.2, cv::INTER_LINEAR);
    cv::bilateralFilter(small, filtered, 7, 9, 7, cv::BORDER_REFLECT_101);
    cv::resize(filtered, want, size, 0, 0, cv::INTER_LINEAR);
    cv::Mat got = colour.clone(), scratch_small, scratch_filtered;
    ulv::cartoon::AbstractColour(got, 0.2f, scratch_small, scratch_filtered);
    EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0.0) << size;
  }
}

TEST(CartoonCpuPipeline, WhiteAreasLeaveTheOverlayAt252) {
  const cv::Mat out = CartoonOf(ulv::CPU, Uniform(64, 48, cv::Scalar(255, 255, 255, 255)));
  ASSERT_EQ(out.type(), CV_8UC4);
  // Y 255 at level 255 with flowed edges of 253: (255 * 253) >> 8 = 252, grey.
  cv::Mat yuv(1, 1, CV_8UC3, cv::Scalar(252, 128, 128)), bgr;
  cv::cvtColor(yuv, bgr, cv::COLOR_YUV2BGR);
  ulv::CartoonStyleCpu grade;
  grade.Init(8, 8);
  grade.ColorLookup(bgr);
  const cv::Vec4b centre = out.at<cv::Vec4b>(24, 32);
  const cv::Vec3b want = bgr.at<cv::Vec3b>(0, 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(centre[k], want[k]) << k;
  EXPECT_EQ(centre[3], 255);
}

TEST(CartoonCpuPipeline, TwoFramesOfLatencyAndTheDrain) {
  std::vector<cv::Mat> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(Scene(80, 48, i));
  std::vector<cv::Mat> alone;
  for (const cv::Mat& f : frames) alone.push_back(CartoonOf(ulv::CPU, f));
  for (int i = 1; i < 4; ++i) ASSERT_GT(cv::norm(alone[i], alone[0], cv::NORM_INF), 0.0);

  const std::vector<Step> steps =
      Stream(ulv::CPU, {frames[0], frames[1], frames[2], frames[3], cv::Mat(), cv::Mat(), frames[0]});
  const int codes[] = {-20, -20, 0, 0, 0, -21, -20};
  const int shows[] = {-1, -1, 0, 1, 2, 3, -1};
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].code, codes[i]) << i;
    if (shows[i] >= 0) EXPECT_EQ(cv::norm(steps[i].out, alone[shows[i]], cv::NORM_INF), 0.0) << i;
  }
}

TEST(CartoonCpuPipeline, ShortStreamsAndTheRenderHandlesWay) {
  const cv::Mat f = Scene(64, 40, 2);
  const cv::Mat cartoon = CartoonOf(ulv::CPU, f);
  // One frame then empty frames: -20, -20, then -21 with the frame's cartoon.
  const std::vector<Step> one = Stream(ulv::CPU, {f, cv::Mat(), cv::Mat()});
  ASSERT_EQ(one.size(), 3u);
  EXPECT_EQ(one[0].code, -20);
  EXPECT_EQ(one[1].code, -20);
  EXPECT_EQ(one[2].code, -21);
  EXPECT_EQ(cv::norm(one[2].out, cartoon, cv::NORM_INF), 0.0);
  // An empty frame as the very first call of the back-end is refused.
  ulv::CartoonStyleCpu cpu;
  cpu.Init(64, 40);
  cv::Mat out;
  EXPECT_EQ(cpu.ProcessFrame(cv::Mat(), &out).code, -10);
  // The same frame repeated while -20: its cartoon comes with the third call.
  const std::vector<Step> repeated = Stream(ulv::CPU, {f, f, f});
  EXPECT_EQ(repeated[2].code, 0);
  EXPECT_EQ(cv::norm(repeated[2].out, cartoon, cv::NORM_INF), 0.0);
}

TEST(CartoonCpuPipeline, FramesOfAFewRowsComeOut) {
  // The colour abstraction works at a fifth of the size: never below one pixel.
  for (cv::Size size : {cv::Size(48, 2), cv::Size(3, 3), cv::Size(1, 1)}) {
    const cv::Mat out = CartoonOf(ulv::CPU, Uniform(size.width, size.height, cv::Scalar(40, 90, 160, 255)));
    EXPECT_EQ(out.size(), size);
  }
}

TEST(CartoonCpuPipeline, TwoObjectsDrainIndependently) {
  const cv::Mat a = Scene(48, 32, 0), b = Scene(48, 32, 3);
  ulv::CartoonStyle first, second;
  for (ulv::CartoonStyle* s : {&first, &second}) {
    ASSERT_EQ(s->open(ulv::CPU).code, 0);
    s->SetPixelFormat(ulv::BGRA32);
  }
  cv::Mat out;
  // Interleaved streams: the second one's frames do not end the first one's drain.
  EXPECT_EQ(first.CartoonFrame(a, &out).code, -20);
  EXPECT_EQ(first.CartoonFrame(cv::Mat(), &out).code, -20);
  EXPECT_EQ(second.CartoonFrame(b, &out).code, -20);
  EXPECT_EQ(second.CartoonFrame(b, &out).code, -20);
  EXPECT_EQ(second.CartoonFrame(b, &out).code, 0);
  EXPECT_EQ(first.CartoonFrame(cv::Mat(), &out).code, -21);
  EXPECT_EQ(cv::norm(out, CartoonOf(ulv::CPU, a), cv::NORM_INF), 0.0);
}

TEST(CartoonCpuPipeline, FrameOfAnotherSizeIsProcessedAtItsOwnSize) {
  const std::vector<Step> steps =
      Stream(ulv::CPU, {Scene(64, 40), Scene(48, 30), Scene(48, 30), cv::Mat(), cv::Mat()});
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[2].out.size(), cv::Size(64, 40));
  EXPECT_EQ(steps[3].out.size(), cv::Size(48, 30));
  EXPECT_EQ(steps[4].code, -21);
  EXPECT_EQ(steps[4].out.size(), cv::Size(48, 30));
}

// A three-channel frame in a BGRA32 stream cannot be converted: that frame
// leaves with the conversion's failure, also as the stream's last frame, not
// as a cartoon of whatever the stage images still held, and the frames
// around it come out as they do alone.
TEST(CartoonCpuPipeline, AFrameItsStageCannotReadLeavesWithTheFailure) {
  const cv::Mat before = Scene(64, 40, 0), after = Scene(64, 40, 2);
  cv::Mat three;
  cv::cvtColor(Scene(64, 40, 1), three, cv::COLOR_BGRA2BGR);
  const cv::Mat none;
  struct Case {
    const char* name;
    std::vector<cv::Mat> frames;
    std::vector<int> codes;  // 1: the failure, neither 0, -20 nor -21
    std::vector<const cv::Mat*> shows;
  };
  const Case cases[] = {
      {"in the middle",
       {before, three, after, none, none},
       {-20, -20, 0, 1, -21},
       {nullptr, nullptr, &before, nullptr, &after}},
      {"the last frame", {before, three, none, none}, {-20, -20, 0, 1}, {nullptr, nullptr, &before, nullptr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Step> steps = Stream(ulv::CPU, c.frames);
    ASSERT_EQ(steps.size(), c.codes.size());
    for (size_t i = 0; i < steps.size(); ++i) {
      if (c.codes[i] == 1) {
        EXPECT_TRUE(steps[i].code != 0 && steps[i].code != -20 && steps[i].code != -21) << i << ": " << steps[i].code;
      } else {
        EXPECT_EQ(steps[i].code, c.codes[i]) << i;
      }
      if (c.shows[i] != nullptr)
        EXPECT_EQ(cv::norm(steps[i].out, CartoonOf(ulv::CPU, *c.shows[i]), cv::NORM_INF), 0.0) << i;
    }
  }
}
