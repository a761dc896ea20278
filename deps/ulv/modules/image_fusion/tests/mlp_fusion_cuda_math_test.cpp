// The MLP fusion's CUDA kernels, their arithmetic run on the host step by
// step as the CUDA fusion runs them, against the CPU MLP fusion on the same
// pair of panoramas; and the kernels' rules on maps made to show them.
#include <gtest/gtest.h>

#include <iostream>

#include <opencv2/imgproc.hpp>

#include "image_fusion/image_fusion2.h"
#include "image_fusion/mlp_fusion_cuda_math.h"
#include "image_fusion/mlp_fusion_solve.h"

namespace ulv {
namespace {

using namespace mlp_cuda;

// Wraps the Mat's own pixels without copying, so the Mat must outlive the view. The step is in
// bytes, and nothing compares T and C with the Mat's type: the caller has to name them right.
template <typename T, int C>
View<T, C> viewOf(cv::Mat& m) {
  View<T, C> v;
  v.data = m.data;
  v.step = m.step[0];
  v.cols = m.cols;
  v.rows = m.rows;
  return v;
}

// Calls pixel with the column first and then the row, row by row. One forEach ends before the next
// begins, so a stage may read any neighbour of what the stage before it wrote.
template <typename Pixel>
void forEach(int cols, int rows, Pixel&& pixel) {
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) pixel(x, y);
  }
}

// The rotation maps the fusion builds in Init.
struct RotationMaps : ImageFusionBase {
  aError Init(int, int) override { return aError::Ok(); }
  aError GetRatioMap(cv::InputArray, cv::InputArray, cv::OutputArray, cv::OutputArray) override {
    return aError::Ok();
  }
  // Shifts x by one column and leaves y as GetRotateMap gives it. The turn there and the turn back
  // both come through here, so both carry the same shift.
  void Make(float angle, cv::Size size, cv::Mat& x, cv::Mat& y) const {
    GetRotateMap(0, angle, 0, size, x, y);
    x -= 1.0f;
  }
};

// The CUDA fusion's road on the host: every kernel's arithmetic in order.
void ratioMapsOnHost(cv::Mat A, cv::Mat B, cv::Mat& out1, cv::Mat& out2) {
  const int W = A.cols, H = A.rows, Wp = paddedWidth(W);
  RotationMaps maps;
  cv::Mat fx, fy, ix, iy;
  maps.Make(1.5707964f, A.size(), fx, fy);
  maps.Make(-1.5707964f, A.size(), ix, iy);
  // remapExtendPixel writes nothing where the map points outside the image, so its targets must
  // start at zero. The clones give the second image buffers of its own; plain assignment would
  // share the first's pixels.
  cv::Mat w1 = cv::Mat::zeros(H, W, CV_8UC3), w2 = w1.clone();
  cv::Mat p1 = cv::Mat::zeros(H, Wp, CV_8UC3), p2 = p1.clone();
  forEach(W, H, [&](int x, int y) {
    remapExtendPixel(viewOf<uint8_t, 3>(A), viewOf<float, 1>(fx), viewOf<float, 1>(fy), x, y, viewOf<uint8_t, 3>(w1),
                     viewOf<uint8_t, 3>(p1));
    remapExtendPixel(viewOf<uint8_t, 3>(B), viewOf<float, 1>(fx), viewOf<float, 1>(fy), x, y, viewOf<uint8_t, 3>(w2),
                     viewOf<uint8_t, 3>(p2));
  });
  cv::Mat rhs(H, Wp, CV_32FC3);
  // Runs once both padded images are complete. The 1e-4 here and in the eigenvalue map below must
  // be the same number, or the division would solve another equation than the one this right-hand
  // side belongs to.
  forEach(Wp, H, [&](int x, int y) {
    laplacianPixel(viewOf<uint8_t, 3>(p1), viewOf<uint8_t, 3>(p2), x, y, 1e-4f, rhs.ptr<float>(y) + 3 * x);
  });
  cv::Mat fusedPadded, fused(H, W, CV_8UC3);
  MlpDctSolve(rhs, MlpEigenMap(H, Wp, 1e-4f, 1e-8f), fusedPadded);
  // The solve works on Wp columns; this brings the result back to W, the width of w1 and w2, which
  // the ratios compare it with.
  forEach(W, H, [&](int x, int y) { fusionSidePixel(viewOf<uint8_t, 3>(fusedPadded), W, x, y, fused.ptr<uint8_t>(y) + 3 * x); });
  cv::Mat r1(H, W, CV_32FC3), r2(H, W, CV_32FC3), b1(H, W, CV_32FC3), b2(H, W, CV_32FC3);
  forEach(W, H, [&](int x, int y) {
    ratioPixel(viewOf<uint8_t, 3>(w1), viewOf<uint8_t, 3>(w2), viewOf<uint8_t, 3>(fused), x, y,
               r1.ptr<float>(y) + 3 * x, r2.ptr<float>(y) + 3 * x);
  });
  // Radii of 1 column and 5 rows, so a window of 3 x 11 away from the borders. The means go to new
  // images because a blur in place would average pixels already blurred.
  forEach(W, H, [&](int x, int y) {
    boxMeanPixel(viewOf<float, 3>(r1), x, y, 1, 5, b1.ptr<float>(y) + 3 * x);
    boxMeanPixel(viewOf<float, 3>(r2), x, y, 1, 5, b2.ptr<float>(y) + 3 * x);
  });
  // One call fades both maps: y counts down from the top of b1 and up from the bottom of b2, so a
  // loop over H / 4 rows, 25 of 100, serves the two.
  forEach(W, H / 4, [&](int x, int y) { fadeRatioPixel(viewOf<float, 3>(b1), viewOf<float, 3>(b2), x, y, H / 4); });
  const int n = static_cast<int>(W * 0.1f);
  for (auto [turned, out] : {std::pair<cv::Mat*, cv::Mat*>{&b1, &out1}, {&b2, &out2}}) {
    out->create(H, W, CV_32FC3);
    forEach(W, H, [&](int x, int y) {
      remapConstantPixel(viewOf<float, 3>(*turned), ix.at<float>(y, x), iy.at<float>(y, x), out->ptr<float>(y) + 3 * x);
    });
    // col gives a view into the output, and the loop below changes the first and last columns
    // already at x = 0. The clones keep the original edge values for the x that follow.
    const cv::Mat edges = out->col(0).clone(), last = out->col(W - 1).clone();
    forEach(n, H, [&](int x, int y) {
      edgeMeanPixel(viewOf<float, 3>(*out), edges.ptr<float>(y), last.ptr<float>(y), x, y, n);
    });
  }
}

// Two exposures of one smooth scene, the second darker and tinted.
void scenePair(cv::Size size, cv::Mat& a, cv::Mat& b) {
  cv::Mat noise(size, CV_8UC3);
  cv::RNG(5).fill(noise, cv::RNG::UNIFORM, 40, 200);
  cv::GaussianBlur(noise, a, cv::Size(0, 0), 4.0);
  a.convertTo(b, CV_8UC3, 0.6, 6);
  cv::add(b, cv::Scalar(0, 0, 8), b);
}

TEST(MlpFusionCudaMath, TheKernelsRoadMatchesTheCpuFusion) {
  cv::Mat a, b;
  scenePair(cv::Size(200, 100), a, b);
  cv::Mat g1, g2;
  ratioMapsOnHost(a, b, g1, g2);
  ImageFusion2 cpu(eComputeType::CPU, ImageFusion2::ALGO_MLP);
  ASSERT_EQ(cpu.Init(200, 100).code, 0);
  cv::Mat c1, c2;
  ASSERT_EQ(cpu.GetRatioMap(a, b, c1, c2).code, 0);
  // The two roads turn the gains back through the same maps; they part only
  // where the CPU's wrapped columns and the kernels' zero border meet.
  cv::Mat d1, d2;
  cv::absdiff(g1, c1, d1);
  cv::absdiff(g2, c2, d2);
  // Columns 2 to 197 and rows 2 to 97: the checks on the largest difference leave out two pixels
  // at each border, which the means still count.
  const cv::Rect inside(2, 2, 196, 96);
  std::cout << "kernels' road against the CPU fusion: mean " << cv::mean(d1)[0] << " / " << cv::mean(d2)[0]
            << ", largest inside " << cv::norm(d1(inside), cv::NORM_INF) << " / " << cv::norm(d2(inside), cv::NORM_INF)
            << ", largest gain step " << cv::norm(c2 - cv::Scalar::all(1), cv::NORM_INF) << "\n";
  // Guards the comparison itself: if the CPU gains were about 1 throughout, two roads that
  // corrected nothing would agree as well.
  EXPECT_GT(cv::norm(c2 - cv::Scalar::all(1), cv::NORM_INF), 0.04) << "the pair needs a correction";
  EXPECT_LT(cv::mean(d1)[0], 2e-3) << "mean gain difference, lens 1";
  EXPECT_LT(cv::mean(d2)[0], 2e-3) << "mean gain difference, lens 2";
  EXPECT_LT(cv::norm(d1(inside), cv::NORM_INF), 0.01);
  EXPECT_LT(cv::norm(d2(inside), cv::NORM_INF), 0.01);

  // Identical inputs: gains of about 1.
  cv::Mat s1, s2;
  ratioMapsOnHost(a, a.clone(), s1, s2);
  // A fused value one level off moves the gain (f + 255) / (a + 255) by at most 1 / 255 = 0.0039,
  // which 0.006 lets through.
  EXPECT_LT(cv::norm(s1 - cv::Scalar::all(1), cv::NORM_INF), 0.006);
  EXPECT_LT(cv::norm(s2 - cv::Scalar::all(1), cv::NORM_INF), 0.006);
}

TEST(MlpFusionCudaMath, SizesAndTheEigenvalues) {
  EXPECT_EQ(paddedWidth(200), 240);
  EXPECT_EQ(leftMargin(200), 20);
  EXPECT_EQ(paddedWidth(3840), 4608);
  // 205 columns grow by 41, an odd number, so the two margins cannot be equally wide here.
  EXPECT_EQ(paddedWidth(205), 246);
  const cv::Mat e = MlpEigenMap(10, 24, 1e-4f, 1e-8f);
  double largest = 0;
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 24; ++c) {
      // The eigenvalues of lambda plus the five-point Laplacian with mirrored borders, in the DCT
      // basis. At r = 5, c = 12 both cosines are 0 and the value is 4.0001. The unequal sides
      // would show rows and columns being swapped.
      const double closed = 1e-4 + 4 - 2 * std::cos(CV_PI * c / 24) - 2 * std::cos(CV_PI * r / 10);
      largest = std::max(largest, std::fabs(e.at<float>(r, c) - closed));
    }
  }
  EXPECT_LT(largest, 1e-5);
  EXPECT_NEAR(e.at<float>(0, 0), 1e-4f, 1e-5) << "the smallest: lambda";
}

// The field of one image, built here by index: solving it must give the image
// back (the mirrored-border Laplacian of the field is the one the eigenvalues
// invert), for one and for three channels.
TEST(MlpFusionCudaMath, GradientFieldSolveReturnsTheImage) {
  const int H = 12, W = 20;
  for (const int channels : {1, 3}) {
    cv::Mat image8(H, W, CV_8UC(channels));
    // Values from 20 to 235 stay clear of 0 and 255, so clipping to bytes cannot hide a small
    // overshoot.
    cv::RNG(11).fill(image8, cv::RNG::UNIFORM, 20, 236);
    cv::Mat image;
    image8.convertTo(image, CV_32F);
    std::vector<cv::Mat> field(5);
    field[0] = image;
    // The last column of the x differences and the last row of the y differences are never written
    // below and keep this zero, which is what mirrors the border.
    for (int i = 1; i < 5; ++i) field[i] = cv::Mat::zeros(H, W, image.type());
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        for (int c = 0; c < channels; ++c) {
          const auto at = [&](cv::Mat& m, int r, int q) -> float& { return m.ptr<float>(r)[q * channels + c]; };
          if (x + 1 < W) at(field[1], y, x) = at(image, y, x + 1) - at(image, y, x);
          if (y + 1 < H) at(field[2], y, x) = at(image, y + 1, x) - at(image, y, x);
        }
      }
    }
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        for (int c = 0; c < channels; ++c) {
          // The copies wrap: x = 0 reads column W - 1 and y = 0 reads row H - 1, whose differences
          // are 0, so nothing crosses the border. Inside, for neighbours 5, 9, 6 the difference
          // less its copy is -3 - 4 = -7, the same as 5 - 2 * 9 + 6.
          const int xs = (x + W - 1) % W, ys = (y + H - 1) % H;
          field[3].ptr<float>(y)[x * channels + c] = field[1].ptr<float>(y)[xs * channels + c];
          field[4].ptr<float>(y)[x * channels + c] = field[2].ptr<float>(ys)[x * channels + c];
        }
      }
    }
    cv::Mat fused;
    MlpGradientSolve(field, MlpEigenMap(H, W, 1e-4f, 1e-8f), 1e-4f, fused);
    ASSERT_EQ(fused.type(), image8.type()) << channels;
    EXPECT_LE(cv::norm(fused, image8, cv::NORM_INF), 1.0) << channels;
  }
  // Starts with pixels in it, so the check below shows that the call empties the output rather
  // than leaving it as it was.
  cv::Mat untouched(2, 2, CV_8UC1, cv::Scalar(9));
  MlpGradientSolve({}, MlpEigenMap(H, W, 1e-4f, 1e-8f), 1e-4f, untouched);
  EXPECT_TRUE(untouched.empty()) << "a field of fewer than five planes solves nothing";
}

TEST(MlpFusionCudaMath, RowRulesOfTheGains) {
  const int W = 8, H = 12, m = H / 2;
  cv::Mat A(H, W, CV_8UC3), B(H, W, CV_8UC3), F(H, W, CV_8UC3);
  cv::RNG(3).fill(A, cv::RNG::UNIFORM, 0, 256);
  cv::RNG(4).fill(B, cv::RNG::UNIFORM, 0, 256);
  cv::RNG(5).fill(F, cv::RNG::UNIFORM, 0, 256);
  cv::Mat r1(H, W, CV_32FC3), r2(H, W, CV_32FC3);
  forEach(W, H, [&](int x, int y) {
    ratioPixel(viewOf<uint8_t, 3>(A), viewOf<uint8_t, 3>(B), viewOf<uint8_t, 3>(F), x, y, r1.ptr<float>(y) + 3 * x,
               r2.ptr<float>(y) + 3 * x);
  });
  // Of the 12 rows r1 repeats row 5 from row 6 down, and r2 repeats row 6 up to row 0.
  for (int y = m; y < H; ++y) EXPECT_EQ(cv::norm(r1.row(y), r1.row(m - 1), cv::NORM_INF), 0) << y;
  for (int y = 0; y <= m; ++y) EXPECT_EQ(cv::norm(r2.row(y), r2.row(m), cv::NORM_INF), 0) << y;
  const cv::Vec3b f = F.at<cv::Vec3b>(2, 3), a = A.at<cv::Vec3b>(2, 3);
  // The 255 added on both sides keeps a gain between 255 / 510 = 0.5 and 510 / 255 = 2, and a
  // black pixel from dividing by zero.
  EXPECT_FLOAT_EQ(r1.at<cv::Vec3f>(2, 3)[1], (f[1] + 255.0f) / (a[1] + 255.0f));

  forEach(W, H / 4, [&](int x, int y) { fadeRatioPixel(viewOf<float, 3>(r1), viewOf<float, 3>(r2), x, y, H / 4); });
  EXPECT_EQ(cv::norm(r1.row(0) - cv::Scalar::all(1), cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(r2.row(H - 1) - cv::Scalar::all(1), cv::NORM_INF), 0);

  // Both edges meet at their mean; an edge of 0 counts as 1e-6.
  cv::Mat g(3, 20, CV_32FC3);
  cv::RNG(6).fill(g, cv::RNG::UNIFORM, 0.8, 1.2);
  g.at<cv::Vec3f>(2, 0) = cv::Vec3f(0, 0, 0);
  const cv::Mat left = g.col(0).clone(), right = g.col(19).clone();
  forEach(2, 3, [&](int x, int y) { edgeMeanPixel(viewOf<float, 3>(g), left.ptr<float>(y), right.ptr<float>(y), x, y, 2); });
  // Row 2 is left to the check after this loop, because its left edge was set to 0.
  for (int y = 0; y < 2; ++y) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(g.at<cv::Vec3f>(y, 0)[c], g.at<cv::Vec3f>(y, 19)[c], 1e-6) << y;
  }
  EXPECT_NEAR(g.at<cv::Vec3f>(2, 19)[0], (1e-6f + right.at<cv::Vec3f>(2, 0)[0]) / 2, 1e-6);

  // The blur window shrinks at the borders: the corner averages 2 x 6 cells.
  cv::Mat ramp(12, 8, CV_32FC3);
  forEach(8, 12, [&](int x, int y) { ramp.at<cv::Vec3f>(y, x) = cv::Vec3f::all(static_cast<float>(10 * y + x)); });
  float mean[3];
  // Radius 1 across and 5 down: the sum is 306 and the mean 25.5. With the radii swapped the
  // window would be 6 x 2 and the mean 7.5, so the order of the arguments is tested too.
  boxMeanPixel(viewOf<float, 3>(ramp), 0, 0, 1, 5, mean);
  EXPECT_FLOAT_EQ(mean[0], (0.0f + 1 + 10 + 11 + 20 + 21 + 30 + 31 + 40 + 41 + 50 + 51) / 12);
}

TEST(MlpFusionCudaMath, TheTurnCopiesWrapIntoTheMargins) {
  const int W = 200, H = 100, pad = leftMargin(W);
  cv::Mat src(H, W, CV_8UC3);
  // The pixel names its own column and row, and the constant 7 tells a written pixel from the zero
  // fill even at column 0, row 0.
  forEach(W, H, [&](int x, int y) { src.at<cv::Vec3b>(y, x) = cv::Vec3b(x % 256, y, 7); });
  cv::Mat mx(H, W, CV_32F), my(H, W, CV_32F);
  forEach(W, H, [&](int x, int y) {
    mx.at<float>(y, x) = static_cast<float>(x);
    my.at<float>(y, x) = static_cast<float>(y);
  });
  mx.at<float>(0, 5) = -1.5f;  // outside: nothing written
  cv::Mat out = cv::Mat::zeros(H, W, CV_8UC3), padded = cv::Mat::zeros(H, paddedWidth(W), CV_8UC3);
  forEach(W, H, [&](int x, int y) {
    remapExtendPixel(viewOf<uint8_t, 3>(src), viewOf<float, 1>(mx), viewOf<float, 1>(my), x, y, viewOf<uint8_t, 3>(out),
                     viewOf<uint8_t, 3>(padded));
  });
  EXPECT_EQ(out.at<cv::Vec3b>(0, 5), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(out.at<cv::Vec3b>(3, 5), src.at<cv::Vec3b>(3, 5));
  // Starts at row 1 because the pixel skipped in row 0 is missing from the padded copy as well.
  EXPECT_EQ(cv::norm(padded(cv::Rect(pad, 1, W, H - 1)), src.rowRange(1, H), cv::NORM_INF), 0);
  // The left margin, columns 0 to 19, repeats source columns 180 to 199; the right one, 220 to
  // 239, repeats 0 to 19.
  EXPECT_EQ(cv::norm(padded(cv::Rect(0, 1, pad, H - 1)), src(cv::Rect(W - pad, 1, pad, H - 1)), cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(padded(cv::Rect(pad + W, 1, pad, H - 1)), src(cv::Rect(0, 1, pad, H - 1)), cv::NORM_INF), 0);
}

}  // namespace
}  // namespace ulv
