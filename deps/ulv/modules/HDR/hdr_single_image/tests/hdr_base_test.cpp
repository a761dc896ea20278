// The grey pipeline's parts with the numbers they must give.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "hdr_single_image/singleImageHdrBase.h"
#include "llog/testing/log_capture.h"

namespace {

// The base with its two frame operations answering nothing.
class Base : public ulv::singleImageHdrBase {
 public:
  ulv::aError hdrImage(const cv::Mat&, cv::Mat&) override { return ulv::aError(-2, ""); }
  ulv::aError hdrVideoFrame(const cv::Mat&, cv::Mat&) override { return ulv::aError(-2, ""); }
};

TEST(HdrProcessingSize, LongerSideBecomes480AndBothSidesEven) {
  struct Case {
    int width, height, expect_width, expect_height;
  };
  // The shorter side is 480 * short / long, brought down to an even number but not below 2: 565 *
  // 480 / 1000 = 271.2 gives 270, 3 * 480 / 481 = 2.99 gives 2, and 2 * 480 / 1000 = 0.96 still
  // gives 2. Frames smaller than 480 are enlarged, as 100x60 to 480x288.
  for (const Case& c : {Case{1920, 1080, 480, 270}, Case{1000, 565, 480, 270}, Case{320, 240, 480, 360},
                        Case{4000, 3000, 480, 360}, Case{3840, 2160, 480, 270}, Case{100, 60, 480, 288},
                        Case{1080, 1920, 270, 480}, Case{1, 1, 480, 480}, Case{481, 3, 480, 2}, Case{2, 2, 480, 480},
                        Case{1000, 2, 480, 2}, Case{1, 961, 2, 480}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(ulv::HdrProcessingSize(c.width, c.height), cv::Size(c.expect_width, c.expect_height));
  }
}

TEST(HdrToneCurve, MidGreyMeanGivesTheKnownEntries) {
  struct Case {
    int level, entry, value;
  };
  const auto normal = ulv::HdrToneCurve(128.0f, 0);
  const auto soft = ulv::HdrToneCurve(128.0f, 1);
  // Level 0 climbs 4 per entry at the dark end (16 gives 64, 32 gives 128) and then bends, so 64
  // gives 187 and not 256. Level 1 climbs 2 per entry, still reaching 128 at 64, and bends later.
  for (const Case& c : {Case{0, 0, 0}, Case{0, 1, 4}, Case{0, 16, 64}, Case{0, 32, 128}, Case{0, 64, 187},
                        Case{0, 128, 219}, Case{0, 255, 237}, Case{1, 64, 128}, Case{1, 128, 193},
                        Case{1, 255, 222}}) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " entry " + std::to_string(c.entry));
    EXPECT_EQ((c.level == 0 ? normal : soft)[c.entry], c.value);
  }
}

TEST(HdrToneCurve, BlackImageGivesTheSlopeLimitedRampWithoutReaching255) {
  const auto normal = ulv::HdrToneCurve(0.0f, 0);
  const auto soft = ulv::HdrToneCurve(0.0f, 1);
  for (int i = 0; i < 256; ++i) {
    // The ramp meets its ceiling of 254 between entries: 63 gives 252 and 64 gives 254, a step of
    // 2 instead of 4. The soft ramp lands on 254 exactly at entry 127.
    EXPECT_EQ(normal[i], i <= 63 ? 4 * i : 254) << i;
    EXPECT_EQ(soft[i], i <= 127 ? 2 * i : 254) << i;
  }
}

TEST(HdrToneCurve, MonotoneAndSlopeLimitedForEveryMeanAndLevel) {
  for (float mean : {0.0f, 0.5f, 1.0f, 3.0f, 17.0f, 64.0f, 128.0f, 200.0f, 254.5f, 255.0f}) {
    // Level 7 stands for a value that is neither 0 nor 1; it is held to the same slope limit of 4
    // as level 0.
    for (int level : {0, 1, 7}) {
      const auto table = ulv::HdrToneCurve(mean, level);
      const int limit = level == 1 ? 2 : 4;
      EXPECT_EQ(table[0], 0);
      for (int i = 1; i < 256; ++i) {
        // ASSERT ends the test at the first bad entry; EXPECT could print hundreds of failures for
        // one broken table.
        ASSERT_GE(table[i], table[i - 1]) << "mean " << mean << " level " << level << " entry " << i;
        ASSERT_LE(table[i] - table[i - 1], limit) << "mean " << mean << " level " << level << " entry " << i;
      }
    }
  }
}

TEST(HdrBase, ToneCurveFollowsTheMeanOfItsSource) {
  Base base;
  cv::Mat ramp(2, 256, CV_8U);
  for (int i = 0; i < 256; ++i) ramp.col(i).setTo(i);
  // One ramp yields three means: 127.5, about a quarter of that, and 0 for the all-black case.
  for (const cv::Mat& src : {ramp, cv::Mat(ramp / 4), cv::Mat(ramp * 0)}) {
    const float mean = static_cast<float>(cv::mean(src)[0]);
    SCOPED_TRACE(mean);
    auto table = ulv::HdrToneCurve(mean, 0);
    cv::Mat expected, out;
    // The Mat header borrows the table's memory without copying it, so table must be non-const and
    // must outlive the call.
    cv::LUT(src, cv::Mat(1, 256, CV_8U, table.data()), expected);
    base.ApplyToneCurve(src, out);
    EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0.0);
  }
}

TEST(HdrBase, WellExposednessTables) {
  Base base;
  base.init(4, 4);
  // Entry 0 lies 0.5 from mid-grey on a 0 to 1 scale, and 0.5 squared is 0.25: table 0 falls to
  // exp(-0.25 / 0.18), about 0.249. Tables 1 and 2 are narrower and fall to exp(-2), about 0.135.
  EXPECT_NEAR(base.weight_luts_[0][0], std::exp(-0.25 / 0.18), 1e-6);
  EXPECT_NEAR(base.weight_luts_[1][0], std::exp(-2.0), 1e-6);
  for (int k = 0; k < 3; ++k) {
    // The centre is 127.5, between two entries, so entry i mirrors 255 - i and the peak is shared
    // by 127 and 128.
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(base.weight_luts_[k][i], base.weight_luts_[k][255 - i], 1e-6);
    EXPECT_FLOAT_EQ(base.weight_luts_[k][127], base.weight_luts_[k][128]);
    for (int i = 0; i < 256; ++i) EXPECT_LE(base.weight_luts_[k][i], base.weight_luts_[k][127]);
  }
  EXPECT_EQ(base.weight_luts_[1], base.weight_luts_[2]);
}

TEST(HdrBase, WeightsSumToOneAndSkinTakesShareFromTheEnhancedGreys) {
  Base base;
  base.init(3, 1);
  std::vector<cv::Mat> greys{(cv::Mat_<uint8_t>(1, 3) << 0, 128, 255), (cv::Mat_<uint8_t>(1, 3) << 60, 128, 255),
                             (cv::Mat_<uint8_t>(1, 3) << 255, 30, 0)};
  std::vector<cv::Mat> weights(3);
  for (auto& w : weights) w.create(1, 3, CV_32F);
  base.CalWeights(greys, weights);
  for (int x = 0; x < 3; ++x) {
    const float sum = weights[0].at<float>(x) + weights[1].at<float>(x) + weights[2].at<float>(x);
    EXPECT_NEAR(sum, 1.0f, 1e-6) << x;
    // Grey 0's own weight never falls below its table's floor.
    EXPECT_GE(weights[0].at<float>(x), std::exp(-0.25f / 0.18f) / 3.0f) << x;
  }
  // ApplySkinWeights works in place and copying a Mat shares its pixels, so the earlier values
  // need real clones.
  const std::vector<cv::Mat> before{weights[0].clone(), weights[1].clone(), weights[2].clone()};
  ulv::singleImageHdrBase::ApplySkinWeights(weights, (cv::Mat_<float>(1, 3) << 1.0f, 0.0f, 0.5f));
  // Full skin: weights 1 and 2 shrink to 0.3 of their share, then renormalise.
  const float s0 = before[0].at<float>(0) + 0.3f * (before[1].at<float>(0) + before[2].at<float>(0));
  // With equal shares of 1/3, s0 would be 1/3 + 0.3 * 2/3 = 0.533, giving weight 0 a share of
  // 0.625 and the other two 0.1875 each.
  EXPECT_NEAR(weights[0].at<float>(0), before[0].at<float>(0) / s0, 1e-6);
  EXPECT_NEAR(weights[1].at<float>(0), 0.3f * before[1].at<float>(0) / s0, 1e-6);
  // Pixel 1 has no skin, so its weights keep their size, and as they already sum to 1 the
  // renormalising changes nothing.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(weights[k].at<float>(1), before[k].at<float>(1), 1e-6);
  // All-zero weights are left at 0 instead of dividing by nothing.
  std::vector<cv::Mat> zeros{cv::Mat::zeros(1, 2, CV_32F), cv::Mat::zeros(1, 2, CV_32F), cv::Mat::zeros(1, 2, CV_32F)};
  ulv::singleImageHdrBase::ApplySkinWeights(zeros, cv::Mat::zeros(1, 2, CV_32F));
  // A 0 / 0 would leave NaN, which counts as non-zero here, so the check catches it.
  for (const auto& z : zeros) EXPECT_EQ(cv::countNonZero(z), 0);
}

TEST(HdrBase, SkinDetection) {
  struct Case {
    uint8_t r, g, b;
    float skin;
  };
  // 20,15,14 has nearly the proportions of 152,107,101 but is far darker, and is not skin: the
  // colour ratio alone does not decide. Greys, black and white have no tint and give 0.
  for (const Case& c : {Case{152, 107, 101, 1.0f}, Case{128, 128, 128, 0.0f}, Case{20, 15, 14, 0.0f},
                        Case{0, 0, 0, 0.0f}, Case{255, 255, 255, 0.0f}}) {
    SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
    cv::Mat bgra(1, 1, CV_8UC4, cv::Scalar(c.b, c.g, c.r, 255));
    cv::Mat skin;
    ulv::singleImageHdrBase::DetectSkin(bgra, skin);
    // Must hold before at<float>, which would misread the bytes of any other type.
    ASSERT_EQ(skin.type(), CV_32FC1);
    EXPECT_NEAR(skin.at<float>(0, 0), c.skin, 1e-4);
  }
}

TEST(HdrBase, NormalizeFusedOfAFlatMapAndDetailBlend) {
  const cv::Mat grey = (cv::Mat_<uint8_t>(1, 3) << 0, 100, 255);
  cv::Mat fused(1, 3, CV_32F, cv::Scalar(42.0f));
  ulv::singleImageHdrBase::NormalizeFused(grey, fused);
  for (int x = 0; x < 3; ++x) {
    const float q = grey.at<uint8_t>(x);
    // The flat level 42 drops out and the result depends on the source grey alone: 100 gives 100 *
    // 100 / 255 * 100 / 255, about 15.4, while 0 and 255 stay as they are.
    EXPECT_NEAR(fused.at<float>(x), q * q / 255.0f * q / 255.0f, 1e-3) << x;
  }
  Base base;
  base.detail_weight_ = 0.25f;
  cv::Mat map(1, 3, CV_32F, cv::Scalar(100.0f));
  base.BlendDetail(grey, map);
  // A quarter of the grey plus three quarters of the map: 63.75 + 75 = 138.75.
  EXPECT_NEAR(map.at<float>(2), 255 * 0.25f + 75.0f, 1e-4);
}

TEST(HdrBase, DarkLimitAndLiftingTable) {
  const cv::Mat grey = (cv::Mat_<uint8_t>(1, 4) << 63, 64, 10, 0);
  cv::Mat fused = (cv::Mat_<float>(1, 4) << 200.0f, 200.0f, 5.0f, 3.0f);
  ulv::singleImageHdrBase::limitDarkLuminance(grey, fused);
  // Greys 63 and 64 sit on either side of the threshold: at 63 the fused 200 is cut to 124, at 64
  // it passes unchanged.
  EXPECT_EQ(fused.at<float>(0), 124.0f);
  EXPECT_EQ(fused.at<float>(1), 200.0f);
  EXPECT_EQ(fused.at<float>(2), 10.0f);  // never below the source grey
  EXPECT_EQ(fused.at<float>(3), 0.0f);
  Base base;
  base.InitV2Tables();
  EXPECT_EQ(base.lift_lut_[0], 20);
  EXPECT_EQ(base.lift_lut_[1], 22);
  EXPECT_EQ(base.lift_lut_[255], 255);
  // The kernel is indexed by a pair of greys: equal ones weigh 1, and ones 200 apart weigh 0.
  EXPECT_FLOAT_EQ(base.range_kernel_.at<float>(10, 10), 1.0f);
  EXPECT_FLOAT_EQ(base.range_kernel_.at<float>(0, 200), 0.0f);
}

TEST(HdrBase, SettingsAndTheirRefusals) {
  Base base;
  {
    llog::testing::LogCapture log;
    const ulv::aError refused = base.setPixelFormat(8);
    EXPECT_EQ(refused.code, -10);
    EXPECT_EQ(refused.message, "unsupport pixel format");
    EXPECT_TRUE(log.Contains("ulv: unsupport pixexl format:NV12"));
  }
  // A refused format leaves the earlier setting in force, here the one the base was constructed
  // with.
  EXPECT_EQ(base.pixel_format_, ulv::BGR24);
  {
    llog::testing::LogCapture log;
    EXPECT_EQ(base.setPixelFormat(6).code, 0);
    EXPECT_TRUE(log.Contains("set pixformt:YUV420"));
  }
  EXPECT_EQ(base.SetEnableSkin(true).code, 0);
  base.init(16, 8);
  {
    llog::testing::LogCapture log;
    const ulv::aError late = base.SetEnableSkin(false);
    EXPECT_EQ(late.code, -4);
    EXPECT_EQ(late.message, "SetEnableSkin(bool) should be called before init");
    EXPECT_TRUE(log.Contains("ulv: SetEnableSkin(bool) should be called before init"));
  }
  // The late call was refused without effect, so the value set before init still stands.
  EXPECT_TRUE(base.enable_skin_);
  base.setPixelFormat(3);
  cv::Mat image(2, 2, CV_8UC4, cv::Scalar(1, 2, 3, 4));
  // ConvertOutput takes the image in place, so comparing needs a clone made beforehand.
  const cv::Mat copy = image.clone();
  base.ConvertOutput(image);
  EXPECT_EQ(cv::norm(image, copy, cv::NORM_INF), 0.0);
}

}  // namespace
