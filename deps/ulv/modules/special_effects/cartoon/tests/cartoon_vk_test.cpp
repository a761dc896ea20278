// The Vulkan cartoon back-end on lavapipe under the validation layer: the
// blur kernels against cv::GaussianBlur on the sampler's 2 x 2 taps, the
// eigenvector kernel against cv::eigen, the forward flow walk against its
// weighted sum, and the pipeline's codes and latency.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "cartoon/cartoon_style_base.h"
#include "cartoon/cartoon_style_vk.h"
#include "cartoon_test_support.h"
#include "vulkan_test_support.h"

using namespace cartoon_test;

namespace ulv {
// Reaches the texture the flow stage downloads its smoothed edges from.
struct CartoonStyleVkAccess {
  static std::shared_ptr<VulkanTexture>& SmoothedEdges(CartoonStyleVk& vk) { return vk.lic_tex_; }
};
}  // namespace ulv

namespace {

// A texture whose every download fails, as one would on a lost device.
class NoDownload : public ulv::VulkanTexture {
 public:
  using ulv::VulkanTexture::VulkanTexture;
  ulv::aError Download(cv::Mat&) override { return ulv::aError(-60, "download failed"); }
};

class CartoonVkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ulv_test::UseValidatedLavapipe();
    if (!ulv::VulkanDevice::DefaultDevice()) GTEST_SKIP() << "no Vulkan device";
    ulv_test::ClearValidationMessages();
  }
  void TearDown() override { EXPECT_EQ("", ulv_test::ValidationMessages()); }

  // A Vulkan facade after `frames` calls; its buffers and scratch images hold the stages.
  ulv::CartoonStyleBase* Run(ulv::CartoonStyle& style, const std::vector<cv::Mat>& frames) {
    EXPECT_EQ(style.open(ulv::VULKAN).code, 0);
    style.SetPixelFormat(ulv::BGRA32);
    cv::Mat out;
    for (const cv::Mat& f : frames) style.CartoonFrame(f, &out);
    return style.Implementation();
  }
};

// One pass of the blur kernels: each tap is the mean of the 2 x 2 texels from
// (x + j, y), the Gaussian of the taps quantised to 8 bits. `vertical` runs
// down the columns.
cv::Mat BlurPass(const cv::Mat& in8, int taps, double sigma, bool vertical) {
  const int pad = 12;
  cv::Mat f, padded, mean, blurred;
  in8.convertTo(f, CV_32F, 1.0 / 255.0);
  cv::copyMakeBorder(f, padded, pad, pad, pad, pad, cv::BORDER_REPLICATE);
  cv::boxFilter(padded, mean, -1, cv::Size(2, 2), cv::Point(0, 0), true, cv::BORDER_REPLICATE);
  const cv::Size k = vertical ? cv::Size(1, taps) : cv::Size(taps, 1);
  cv::GaussianBlur(mean, blurred, k, sigma, sigma, cv::BORDER_REPLICATE);
  cv::Mat out;
  blurred(cv::Rect(pad, pad, in8.cols, in8.rows)).convertTo(out, CV_8U, 255.0);
  return out;
}

}  // namespace

TEST_F(CartoonVkTest, WorkingSizes) {
  const struct { int w, h, ws, hs; } cases[] = {{1920, 1080, 1344, 756}, {100, 10, 70, 7}, {33, 20, 23, 14}};
  for (const auto& c : cases) {
    ulv::CartoonStyleVk vk;
    ASSERT_EQ(vk.Init(c.w, c.h).code, 0);
    EXPECT_EQ(vk.WorkingWidth(), c.ws);
    EXPECT_EQ(vk.WorkingHeight(), c.hs);
  }
}

TEST_F(CartoonVkTest, BlurKernelsAreBothGaussiansOfTheSamplerTaps) {
  ulv::CartoonStyle style;
  ulv::CartoonStyleBase* impl = Run(style, {Scene(96, 64)});
  const cv::Mat luma = impl->flow_luma_.clone();  // the frame's grey, rotated on
  const cv::Mat& both = impl->narrow_blur_;
  ASSERT_EQ(both.type(), CV_8UC4);
  const struct { int channel, taps; double sigma; } blurs[] = {{0, 5, 0.8}, {1, 21, 3.6}};
  for (const auto& b : blurs) {
    const cv::Mat want = BlurPass(BlurPass(luma, b.taps, b.sigma, false), b.taps, b.sigma, true);
    cv::Mat got;
    cv::extractChannel(both, got, b.channel);
    // Two passes, each quantised to 8 bits by the storage image and read
    // back through the sampler's 8-bit filtering: within 2 levels, 1 on average.
    cv::Mat got_f, want_f;
    got.convertTo(got_f, CV_32F);
    want.convertTo(want_f, CV_32F);
    const double bias = cv::mean(got_f - want_f)[0];
    std::printf("blur channel %d against cv::GaussianBlur: max %g levels off, mean %+.3f\n", b.channel,
                cv::norm(got, want, cv::NORM_INF), bias);
    EXPECT_LE(cv::norm(got, want, cv::NORM_INF), 2.0) << b.channel;
    EXPECT_LT(std::fabs(bias), 1.0) << b.channel;
  }
  // A uniform grey blurs to itself in both channels.
  ulv::CartoonStyle flat;
  ulv::CartoonStyleBase* f = Run(flat, {Uniform(40, 24, cv::Scalar(77, 77, 77, 255))});
  cv::Mat grey;
  cv::extractChannel(f->narrow_blur_, grey, 1);
  EXPECT_EQ(cv::countNonZero(grey != f->flow_luma_.at<uint8_t>(0, 0)), 0);
  EXPECT_EQ(cv::countNonZero(f->flow_edges_ != 255), 0);
}

TEST_F(CartoonVkTest, EigenvectorKernelGivesTangentsPerpendicularToTheDominantEigenvector) {
  ulv::CartoonStyle style;
  ulv::CartoonStyleBase* impl = Run(style, {Scene(120, 80)});
  const cv::Mat& tensor = impl->smoothed_tensor_;
  cv::Mat field;
  impl->flow_vectors_.convertTo(field, CV_32F);
  ASSERT_EQ(field.size(), cv::Size(84, 56));
  ASSERT_EQ(tensor.size(), field.size());
  double worst = 0;
  int compared = 0;
  for (int y = 0; y < field.rows; ++y)
    for (int x = 0; x < field.cols; ++x) {
      const cv::Vec4f t = tensor.at<cv::Vec4f>(y, x);
      const cv::Vec4f v = field.at<cv::Vec4f>(y, x);
      ASSERT_NEAR(std::hypot(v[0], v[1]), 2.0, 4e-3);
      ASSERT_NEAR(v[2], t[2], 1e-3 * std::max(1.0f, t[2]));  // G passed through
      const double gap = std::hypot(t[0] - t[2], 2.0 * t[1]);
      if (gap < 1e-2 * (t[0] + t[2]) || t[0] + t[2] < 1e-6f) continue;
      ++compared;
      worst = std::max(worst, TangentError(t[0], t[1], t[2], v[0], v[1]));
    }
  EXPECT_LT(worst, 4e-3);  // half-float outputs
  EXPECT_GT(compared, field.rows * field.cols / 2);
}

TEST_F(CartoonVkTest, FlatAreasGetTheVectorAlongTheRows) {
  // A zero tensor: theta = atan2(-0, +0) = -0, so the vector is (2, 0), as
  // on the CPU; the walk then follows the rows.
  ulv::CartoonStyle flat;
  ulv::CartoonStyleBase* f = Run(flat, {Uniform(40, 24, cv::Scalar(77, 77, 77, 255))});
  std::vector<cv::Mat> channels;
  cv::split(f->smoothed_tensor_, channels);
  for (int c = 0; c < 3; ++c) ASSERT_EQ(cv::countNonZero(channels[c] != 0.0f), 0) << c;  // E, F, G
  cv::Mat field;
  f->flow_vectors_.convertTo(field, CV_32F);
  cv::split(field, channels);
  EXPECT_EQ(cv::countNonZero(channels[0] != 2.0f), 0);
  EXPECT_EQ(cv::countNonZero(channels[1] != 0.0f), 0);
}

TEST_F(CartoonVkTest, FlowKernelWalksForwardAlongTheField) {
  // Horizontal bands: the field is (2, 0) everywhere, so the walk of (x, y)
  // samples x, x + 2, ..., x + 18 of its row, clamped at the right edge.
  ulv::CartoonStyle style;
  ulv::CartoonStyleBase* impl = Run(style, {HorizontalBands(90, 56)});
  const cv::Mat edges = impl->flow_edges_.clone();
  ASSERT_GT(cv::countNonZero(edges != 255), 0);
  cv::Mat out;
  ASSERT_EQ(style.CartoonFrame(cv::Mat(), &out).code, -20);  // the flow stage runs
  cv::Mat want(edges.size(), CV_8UC1);
  for (int y = 0; y < edges.rows; ++y)
    for (int x = 0; x < edges.cols; ++x) {
      double s = 0, cs = 0;
      for (int k = 0; k < 10; ++k) {
        const double c = std::exp(-k * k / 32.0);
        s += c * edges.at<uint8_t>(y, std::min(x + 2 * k, edges.cols - 1)) / 255.0;
        cs += c;
      }
      want.at<uint8_t>(y, x) = static_cast<uint8_t>(std::lround(255.0 * s / cs));
    }
  cv::boxFilter(want, want, -1, cv::Size(2, 2), cv::Point(1, 1), true, cv::BORDER_REFLECT_101);
  EXPECT_LE(cv::norm(impl->compose_edges_, want, cv::NORM_INF), 1.0);
}

TEST_F(CartoonVkTest, TwoFramesOfLatencyAndTheDrain) {
  const cv::Mat f1 = Scene(64, 48, 0), f2 = Scene(64, 48, 1), f3 = Scene(64, 48, 2);
  const cv::Mat c1 = CartoonOf(ulv::VULKAN, f1), c2 = CartoonOf(ulv::VULKAN, f2), c3 = CartoonOf(ulv::VULKAN, f3);
  ASSERT_FALSE(c1.empty());
  ASSERT_EQ(c1.type(), CV_8UC4);
  ASSERT_GT(cv::norm(c1, c2, cv::NORM_INF), 0.0);

  // After the drain, an empty frame in the empty pipeline asks to call again.
  const std::vector<Step> steps = Stream(ulv::VULKAN, {f1, f2, f3, cv::Mat(), cv::Mat(), cv::Mat(), f1});
  const int codes[] = {-20, -20, 0, 0, -21, -20, -20};
  const cv::Mat* shows[] = {nullptr, nullptr, &c1, &c2, &c3, nullptr, nullptr};
  ASSERT_EQ(steps.size(), 7u);
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].code, codes[i]) << i;
    if (shows[i] != nullptr) EXPECT_EQ(cv::norm(steps[i].out, *shows[i], cv::NORM_INF), 0.0) << i;
  }
  // One frame, then empty frames: -20, -20, then -21 with its cartoon.
  const std::vector<Step> one = Stream(ulv::VULKAN, {f2, cv::Mat(), cv::Mat()});
  EXPECT_EQ(one[1].code, -20);
  EXPECT_EQ(one[2].code, -21);
  EXPECT_EQ(cv::norm(one[2].out, c2, cv::NORM_INF), 0.0);
}

// The flow stage of the middle frame cannot download its smoothed edges:
// that frame leaves with the download's failure, not as a cartoon of the
// edges the image still held, and the frames around it as they do alone.
TEST_F(CartoonVkTest, AFrameWhoseFlowStageFailsLeavesWithTheFailure) {
  const cv::Mat frames[] = {Scene(64, 48, 0), Scene(64, 48, 1), Scene(64, 48, 2)};
  ulv::CartoonStyle style;
  ASSERT_EQ(style.open(ulv::VULKAN).code, 0);
  style.SetPixelFormat(ulv::BGRA32);
  std::vector<Step> steps;
  for (int call = 0; call < 5; ++call) {
    cv::Mat out;
    if (call == 2) {
      // The call that smooths the middle frame's edges.
      auto& vk = *dynamic_cast<ulv::CartoonStyleVk*>(style.Implementation());
      std::shared_ptr<ulv::VulkanTexture>& edges = ulv::CartoonStyleVkAccess::SmoothedEdges(vk);
      const std::shared_ptr<ulv::VulkanTexture> kept = edges;
      edges = std::make_shared<NoDownload>(ulv::VulkanDevice::DefaultDevice());
      steps.push_back({style.CartoonFrame(frames[call], &out).code, out.clone()});
      edges = kept;
      continue;
    }
    steps.push_back({style.CartoonFrame(call < 3 ? frames[call] : cv::Mat(), &out).code, out.clone()});
  }
  const int codes[] = {-20, -20, 0, -60, -21};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(steps[i].code, codes[i]) << i;
  EXPECT_EQ(cv::norm(steps[2].out, CartoonOf(ulv::VULKAN, frames[0]), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(steps[4].out, CartoonOf(ulv::VULKAN, frames[2]), cv::NORM_INF), 0.0);
}

TEST_F(CartoonVkTest, OutlinesAndFlatAreas) {
  // A white frame: edges stay 255 through the walk and the 2 x 2 blur, so the
  // overlay gives Y = (Y * 255) >> 8; a frame of height 2 has no outline.
  for (cv::Size size : {cv::Size(48, 32), cv::Size(48, 2)}) {
    ulv::CartoonStyle style;
    ulv::CartoonStyleBase* impl = Run(style, {Uniform(size.width, size.height, cv::Scalar::all(255)), cv::Mat()});
    EXPECT_EQ(cv::countNonZero(impl->compose_edges_ != 255), 0) << size;
  }
  // The scene's dark line comes out black-lined: some pixel's luminance is 0.
  const cv::Mat out = CartoonOf(ulv::VULKAN, Scene(96, 64));
  cv::Mat grey;
  cv::cvtColor(out, grey, cv::COLOR_BGRA2GRAY);
  double lo = 0, hi = 0;
  cv::minMaxLoc(grey, &lo, &hi);
  EXPECT_LT(lo, 60.0);
  EXPECT_GT(hi, 150.0);
}

// Frames of odd width or height are drawn at their own size: away from the
// last column and row they match the cartoon of the same scene one pixel
// larger each way, and they carry the scene's outline like it.
TEST_F(CartoonVkTest, OddSizesAreDrawn) {
  const cv::Mat scene = Scene(98, 64);
  for (cv::Size size : {cv::Size(97, 63), cv::Size(97, 64), cv::Size(98, 63)}) {
    SCOPED_TRACE(testing::Message() << size);
    const cv::Mat odd = CartoonOf(ulv::VULKAN, scene(cv::Rect(cv::Point(0, 0), size)).clone());
    const cv::Mat even = CartoonOf(ulv::VULKAN, scene);
    ASSERT_EQ(odd.size(), size);
    ASSERT_EQ(odd.type(), CV_8UC4);
    const cv::Rect inner(0, 0, size.width - 24, size.height - 24);
    cv::Mat diff;
    cv::absdiff(odd(inner), even(inner), diff);
    const double mean = cv::mean(diff.reshape(1))[0];
    std::printf("odd %dx%d against 98x64: mean %.3f, max %g levels\n", size.width, size.height, mean,
                cv::norm(odd(inner), even(inner), cv::NORM_INF));
    EXPECT_LT(mean, 1.0);
  }
}
