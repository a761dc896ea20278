// The MLP and MVC ratio-map algorithms through the engine: what they refuse,
// neutral maps for identical images, the channel counts they give, and the
// MVC membrane's corner cases.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "image_fusion/image_fusion2.h"
#include "image_fusion/image_fusion_mlp_cpu.h"
#include "image_fusion/image_fusion_mvc_cpu.h"

namespace ulv {

// The gradient-field members are private: nothing in the program calls them.
struct MlpGradientFieldAccess {
  static void CircShift(const cv::Mat& src, int& rows, int& cols, cv::Mat& dst) {
    ImageFusionMLPCpu::CircShift(src, rows, cols, dst);
  }
  static void GetGradients(const cv::Mat& img, std::vector<cv::Mat>& g) { ImageFusionMLPCpu::GetGradients(img, g); }
  static void BlendGradients(const cv::Mat& a, const cv::Mat& b, std::vector<cv::Mat>& out) {
    ImageFusionMLPCpu::BlendGradients(a, b, out);
  }
};

namespace {

cv::Mat texture(cv::Size size, int type, unsigned seed) {
  cv::Mat m(size, type);
  cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 60, 180);
  cv::GaussianBlur(m, m, cv::Size(0, 0), 2.0);
  return m;
}

double deviationFromOne(const cv::Mat& gains) {
  return cv::norm(gains, cv::Mat(gains.size(), gains.type(), cv::Scalar::all(1.0)), cv::NORM_INF);
}

// The gradient-field members: a circular shift of any sign, the forward
// differences and their shifted copies, and the masked blend of the two.
TEST(ImageFusionMLPCpu, GradientFieldMembers) {
  cv::Mat src(3, 4, CV_32F);
  for (int i = 0; i < 12; ++i) src.at<float>(i / 4, i % 4) = static_cast<float>(i);
  const struct { int rows, cols, wantRows, wantCols; } shifts[] = {{1, 2, 1, 2}, {-1, -1, 2, 3}, {4, 9, 1, 1}, {0, 0, 0, 0}};
  for (const auto& c : shifts) {
    int rows = c.rows, cols = c.cols;
    cv::Mat dst;
    MlpGradientFieldAccess::CircShift(src, rows, cols, dst);
    EXPECT_EQ(rows, c.wantRows);
    EXPECT_EQ(cols, c.wantCols);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        ASSERT_EQ(dst.at<float>(y, x), src.at<float>((y + 3 - c.wantRows) % 3, (x + 4 - c.wantCols) % 4))
            << c.rows << "," << c.cols << " at " << y << "," << x;
  }

  std::vector<cv::Mat> g;
  MlpGradientFieldAccess::GetGradients(src, g);
  ASSERT_EQ(g.size(), 5u);
  EXPECT_EQ(cv::norm(g[0], src, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::countNonZero(g[1].colRange(0, 3) != 1.0f), 0);  // across: +1 per column
  EXPECT_EQ(cv::countNonZero(g[1].col(3)), 0);
  EXPECT_EQ(cv::countNonZero(g[2].rowRange(0, 2) != 4.0f), 0);  // down: +4 per row
  EXPECT_EQ(cv::countNonZero(g[2].row(2)), 0);
  EXPECT_EQ(cv::countNonZero(g[3].col(0)), 0);  // the zero last column, wrapped to the front
  EXPECT_EQ(cv::countNonZero(g[4].row(0)), 0);

  // Above the softened seam the first image's planes, below it the second's.
  const cv::Mat a(20, 6, CV_8UC3, cv::Scalar(10, 20, 30)), b(20, 6, CV_8UC3, cv::Scalar(110, 120, 130));
  std::vector<cv::Mat> blended;
  MlpGradientFieldAccess::BlendGradients(a, b, blended);
  ASSERT_EQ(blended.size(), 5u);
  ASSERT_EQ(blended[0].type(), CV_32FC3);
  EXPECT_EQ(blended[0].at<cv::Vec3f>(2, 3), cv::Vec3f(10, 20, 30));
  EXPECT_EQ(blended[0].at<cv::Vec3f>(17, 3), cv::Vec3f(110, 120, 130));
  const cv::Vec3f seam = blended[0].at<cv::Vec3f>(10, 3);  // mask 2/5 on the first row below the half
  EXPECT_NEAR(seam[0], 0.4f * 10 + 0.6f * 110, 1e-4);
  EXPECT_EQ(cv::countNonZero(blended[1].reshape(1)), 0);  // flat images have no gradients
}

TEST(ImageFusionMLPCpu, RefusesWhatItCannotFuse) {
  struct InitCase {
    int width, height;
    const char* message;
  } inits[] = {{300, 100, "width != 2 * height"},
               {201, 100, "width != 2 * height"},
               {202, 101, "height % 2 != 0"},
               {0, 0, "height <= 0"}};
  for (const InitCase& c : inits) {
    ImageFusion2 engine(eComputeType::CPU, ImageFusion2::ALGO_MLP);
    const aError status = engine.Init(c.width, c.height);
    EXPECT_EQ(status.code, -10) << c.width << "x" << c.height;
    EXPECT_EQ(status.message, c.message) << c.width << "x" << c.height;
  }

  // The smallest panorama it takes: two rows, each image's half one row.
  {
    ImageFusion2 engine(eComputeType::CPU, ImageFusion2::ALGO_MLP);
    ASSERT_EQ(engine.Init(4, 2).code, 0);
    const cv::Mat tiny = texture(cv::Size(4, 2), CV_8UC3, 5);
    cv::Mat r1, r2;
    ASSERT_EQ(engine.GetRatioMap(tiny, tiny, r1, r2).code, 0);
    EXPECT_EQ(r1.size(), cv::Size(4, 2));
    EXPECT_EQ(r1.type(), CV_32FC3);
  }

  ImageFusion2 uninitialised(eComputeType::CPU, ImageFusion2::ALGO_MLP);
  const cv::Mat good = texture(cv::Size(200, 100), CV_8UC3, 1);
  cv::Mat r1, r2;
  EXPECT_EQ(uninitialised.GetRatioMap(good, good, r1, r2).code, -11);

  struct InputCase {
    const char* name;
    cv::Mat src1, src2;
    const char* message;
  } inputs[] = {
      {"16-bit", cv::Mat(100, 200, CV_16UC3, cv::Scalar::all(300)), good, "CV_8U != A.depth()"},
      {"float second", good, cv::Mat(100, 200, CV_32FC3, cv::Scalar::all(0.5)), "CV_8U != B.depth()"},
      {"another size", texture(cv::Size(300, 100), CV_8UC3, 2), good, "A.size() != cv::Size(width_, height_)"},
      {"pair of two sizes", good, texture(cv::Size(100, 50), CV_8UC3, 3), "B.size() != A.size()"},
      {"pair of two channel counts", good, texture(cv::Size(200, 100), CV_8UC1, 4), "B.channels() != A.channels()"},
  };
  for (const InputCase& c : inputs) {
    ImageFusion2 engine(eComputeType::CPU, ImageFusion2::ALGO_MLP);
    ASSERT_EQ(engine.Init(200, 100).code, 0);
    cv::Mat out1, out2;
    const aError status = engine.GetRatioMap(c.src1, c.src2, out1, out2);
    EXPECT_EQ(status.code, -10) << c.name;
    EXPECT_EQ(status.message, c.message) << c.name;
    EXPECT_TRUE(out1.empty()) << c.name;
  }
}

// Identical images stay as they are, up to the 8-bit rounding of the solved
// target (MLP), and up to two levels for MVC: with no seam column standing
// out every similarity is 0, the membrane 1, and its rounding adds a half
// step. The maps have the inputs' size and channel count.
TEST(RatioMapAlgorithms, IdenticalImagesGetNeutralMapsOfTheirChannelCount) {
  struct Case {
    int algorithm;
    int type;
    double tolerance;
  } cases[] = {{ImageFusion2::ALGO_MLP, CV_8UC3, 0.006},
               {ImageFusion2::ALGO_MLP, CV_8UC1, 0.006},
               {ImageFusion2::ALGO_MVC, CV_8UC3, 2.5 / 255},
               {ImageFusion2::ALGO_MVC, CV_8UC4, 1e-6}};  // not three channels: left uncorrected
  for (const Case& c : cases) {
    SCOPED_TRACE(cv::format("%s, %d channels", AlgoText(c.algorithm), CV_MAT_CN(c.type)));
    ImageFusion2 engine(eComputeType::CPU, c.algorithm);
    ASSERT_TRUE(engine.HasImplementation());
    ASSERT_EQ(engine.Init(200, 100).code, 0);
    const cv::Mat a = texture(cv::Size(200, 100), c.type, 7);
    cv::Mat r1, r2;
    ASSERT_EQ(engine.GetRatioMap(a, a.clone(), r1, r2).code, 0);
    ASSERT_EQ(r1.size(), cv::Size(200, 100));
    EXPECT_EQ(r1.type(), CV_MAKETYPE(CV_32F, CV_MAT_CN(c.type)));
    EXPECT_EQ(r2.type(), r1.type());
    EXPECT_LT(deviationFromOne(r1), c.tolerance);
    EXPECT_LT(deviationFromOne(r2), c.tolerance);
    // The engine's fast entry belongs to the MGP algorithm alone.
    cv::Mat before = r1.clone();
    EXPECT_EQ(engine.GetRatioMapFast(a, a, r1, r2, cv::Mat()).code, -2);
    EXPECT_EQ(cv::norm(r1, before, cv::NORM_INF), 0.0);
  }
}

TEST(ImageFusionMVCCpu, MembraneCornerCases) {
  ImageFusionMVCCpu mvc;
  ASSERT_EQ(mvc.Init(200, 100).code, 0);
  ASSERT_EQ(mvc.boundary().size(), 240u);
  EXPECT_EQ(mvc.boundary()[17], cv::Point(17, 50));

  // Every similarity 0: each membrane value is (0 + 1e-8) / (0 + 1e-8).
  const ImageFusionMVCCpu::SeamDiff difference(240, cv::Vec3f(9, -4, 30));
  cv::Mat membrane(100, 240, CV_32FC3, cv::Scalar::all(-7));
  mvc.InterpolateMembrane(mvc.boundary(), difference, std::vector<float>(240, 0.0f), membrane);
  EXPECT_LT(cv::norm(membrane, cv::Mat(100, 240, CV_32FC3, cv::Scalar::all(1.0)), cv::NORM_INF), 1e-6);

  // A difference the same along the whole seam spreads unchanged.
  mvc.InterpolateMembrane(mvc.boundary(), difference, std::vector<float>(240, 1.0f), membrane);
  EXPECT_LT(cv::norm(membrane, cv::Mat(100, 240, CV_32FC3, cv::Scalar(9, -4, 30)), cv::NORM_INF), 1e-3);

  // A zero membrane still moves pixels: v + 0.5 rounds to even.
  cv::Mat a(2, 2, CV_8UC3, cv::Scalar(7, 8, 0)), b(2, 2, CV_8UC3, cv::Scalar(254, 255, 3));
  mvc.ApplyMembrane(cv::Mat::zeros(2, 2, CV_32FC3), a, b);
  EXPECT_EQ(a.at<cv::Vec3b>(1, 1), cv::Vec3b(8, 8, 0));
  EXPECT_EQ(b.at<cv::Vec3b>(0, 1), cv::Vec3b(254, 255, 4));

  // Equal scores along the seam: every similarity becomes 0.
  const cv::Mat same(100, 240, CV_8UC3, cv::Scalar(100, 120, 90));
  std::vector<float> similarity;
  mvc.CalSeamSimilarity(same, same, similarity);
  ASSERT_EQ(similarity.size(), 240u);
  EXPECT_EQ(*std::max_element(similarity.begin(), similarity.end()), 0.0f);

  // A seam column four times as bright in one image scores 0; columns
  // that both images show near white score 1 whatever they hold.
  cv::Mat first = texture(cv::Size(240, 100), CV_8UC3, 10), second = first.clone();
  second.colRange(0, 40).setTo(cv::Scalar::all(200));
  first.colRange(0, 40).setTo(cv::Scalar::all(40));
  cv::randu(first.colRange(100, 240), 251, 256);
  cv::randu(second.colRange(100, 240), 251, 256);
  mvc.CalSeamSimilarity(first, second, similarity);
  EXPECT_EQ(similarity[20], 0.0f);
  EXPECT_EQ(similarity[170], 1.0f);
}

// The guided membrane weighs seam points of another grey level down: with
// two seam halves of different difference, each side of the image takes the
// difference of the half whose grey it shares. The alpha blend ramps over the
// four rows around the middle.
TEST(ImageFusionMVCCpu, GuidedMembraneAndAlphaBlend) {
  ImageFusionMVCCpu mvc;
  ASSERT_EQ(mvc.Init(200, 100).code, 0);
  cv::Mat image(100, 240, CV_8UC3, cv::Scalar::all(40));
  image.colRange(120, 240).setTo(cv::Scalar::all(200));
  ImageFusionMVCCpu::SeamDiff difference(240, cv::Vec3f(5, 5, 5));
  for (int d = 120; d < 240; ++d) difference[static_cast<size_t>(d)] = cv::Vec3f(-5, -5, -5);
  mvc.InterpolateMembraneGuided(std::vector<float>(240, 1.0f), difference, mvc.boundary(), image, image);
  const cv::Mat& m = mvc.membrane();
  ASSERT_EQ(m.size(), image.size());
  EXPECT_NEAR(m.at<cv::Vec3f>(10, 10)[0], 5.0f, 0.01f);
  EXPECT_NEAR(m.at<cv::Vec3f>(90, 230)[0], -5.0f, 0.01f);
  // Without the grey weight the far half pulls the value towards 0.
  cv::Mat plain(100, 240, CV_32FC3);
  mvc.InterpolateMembrane(mvc.boundary(), difference, std::vector<float>(240, 1.0f), plain);
  EXPECT_LT(plain.at<cv::Vec3f>(10, 10)[0], 4.0f);

  const cv::Mat top(20, 3, CV_8UC3, cv::Scalar::all(200)), bottom(20, 3, CV_8UC3, cv::Scalar::all(100));
  cv::Mat blended(20, 3, CV_8UC3, cv::Scalar::all(0));
  ImageFusionMVCCpu::AlphaBlend(top, bottom, blended);
  const int want[] = {200, 200, 180, 160, 140, 120, 100, 100};  // rows 6 .. 13
  for (int i = 0; i < 8; ++i) EXPECT_EQ(blended.at<cv::Vec3b>(6 + i, 1)[0], want[i]) << 6 + i;
  cv::Mat untouched = blended.clone();
  ::testing::internal::CaptureStdout();
  ImageFusionMVCCpu::AlphaBlend(cv::Mat(), bottom, untouched);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("error: alpha blending input empty \n"), std::string::npos);
}

TEST(ImageFusionMVCCpu, OddSizesAreReadAndWrittenInsideTheirBounds) {
  // 206 columns: 247 seam points on 248 padded columns; 101 rows: an odd last membrane row.
  for (const cv::Size size : {cv::Size(206, 103), cv::Size(205, 101), cv::Size(300, 100)}) {
    SCOPED_TRACE(cv::format("%dx%d", size.width, size.height));
    ImageFusion2 engine(eComputeType::CPU, ImageFusion2::ALGO_MVC);
    ASSERT_EQ(engine.Init(size.width, size.height).code, 0);
    const cv::Mat a = texture(size, CV_8UC3, 11);
    const cv::Mat b = a + cv::Scalar::all(30);
    cv::Mat r1, r2;
    ASSERT_EQ(engine.GetRatioMap(a, b, r1, r2).code, 0);
    ASSERT_EQ(r1.size(), size);
    EXPECT_TRUE(cv::checkRange(r1, true, nullptr, 0.4, 2.1));
    EXPECT_TRUE(cv::checkRange(r2, true, nullptr, 0.4, 2.1));
    double lo, hi;
    cv::minMaxLoc(r1.reshape(1), &lo, &hi);
    EXPECT_GT(hi, 1.03);
    cv::minMaxLoc(r2.reshape(1), &lo, &hi);
    EXPECT_LT(lo, 0.97);
  }
  // Two and three rows: one row on each side of the seam, no row below the
  // next for the similarity window; one row is refused.
  for (const cv::Size size : {cv::Size(4, 2), cv::Size(6, 3)}) {
    SCOPED_TRACE(cv::format("%dx%d", size.width, size.height));
    ImageFusion2 engine(eComputeType::CPU, ImageFusion2::ALGO_MVC);
    ASSERT_EQ(engine.Init(size.width, size.height).code, 0);
    const cv::Mat a = texture(size, CV_8UC3, 12);
    cv::Mat r1, r2;
    ASSERT_EQ(engine.GetRatioMap(a, a + cv::Scalar::all(30), r1, r2).code, 0);
    EXPECT_EQ(r1.size(), size);
    EXPECT_TRUE(cv::checkRange(r1, true, nullptr, 0.4, 2.1));
  }
  ImageFusion2 oneRow(eComputeType::CPU, ImageFusion2::ALGO_MVC);
  EXPECT_EQ(oneRow.Init(2, 1).code, -10);
}

}  // namespace
}  // namespace ulv
