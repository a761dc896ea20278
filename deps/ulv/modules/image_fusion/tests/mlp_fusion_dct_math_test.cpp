// The all-GPU DCT solve's arithmetic on the host, against OpenCV's
// orthonormal DCT of the same planes.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "image_fusion/mlp_fusion_dct_math.h"

namespace ulv {
namespace {

using namespace mlp_cuda;

template <typename T, int C>
View<T, C> viewOf(cv::Mat& m) {
  View<T, C> v;
  v.data = m.data;
  v.step = m.step[0];
  v.cols = m.cols;
  v.rows = m.rows;
  return v;
}

// Every element of an image of `like`'s size and `type` from `element`.
template <typename Element>
cv::Mat Each(const cv::Mat& like, int type, Element&& element) {
  // The new image starts unset, so element has to write the whole pixel it is handed. It gets the
  // row before the column.
  cv::Mat out(like.size(), type);
  for (int y = 0; y < out.rows; ++y)
    for (int x = 0; x < out.cols; ++x) element(y, x, out.ptr(y) + x * out.elemSize());
  return out;
}

TEST(MlpDctSolve, RowsThenColumnsAreTheTwoDimensionalDctAndBack) {
  cv::Mat image(6, 10, CV_8UC3);
  cv::randu(image, 0, 256);
  cv::Mat planes;
  image.convertTo(planes, CV_32FC3);
  // Any positive divisors will do here; staying at 0.5 or above keeps the quotients from
  // magnifying rounding errors.
  cv::Mat eigen(image.size(), CV_32FC1);
  cv::randu(eigen, 0.5, 4.0);
  const Gains in = viewOf<float, 3>(planes);
  const Plane e = viewOf<float, 1>(eigen);

  // The row pass must be complete before the column pass, since a column element sums over all
  // rows of this result.
  cv::Mat rows =
      Each(planes, CV_32FC3, [&](int y, int x, uint8_t* p) { dctRowElement(in, y, x, reinterpret_cast<float*>(p)); });
  const Gains r = viewOf<float, 3>(rows);
  const cv::Mat solved = Each(planes, CV_32FC3, [&](int y, int x, uint8_t* p) {
    dctColumnDivElement(r, e, y, x, reinterpret_cast<float*>(p));
  });
  // cv::dct takes one channel at a time, hence the split and the merge around it.
  std::vector<cv::Mat> channels, expected;
  cv::split(planes, channels);
  for (const cv::Mat& c : channels) {
    cv::Mat d, q;
    cv::dct(c, d);
    cv::divide(d, eigen, q);
    expected.push_back(q);
  }
  cv::Mat merged;
  cv::merge(expected, merged);
  // The constant term of an orthonormal 6 x 10 DCT can reach 255 * sqrt(60), about 1975, so the
  // tolerance is near one part in a million.
  EXPECT_LT(cv::norm(solved, merged, cv::NORM_INF), 2e-3);

  // The division alone, and the inverse pair undoing the transform (eigenvalues 1).
  cv::Mat ones(image.size(), CV_32FC1, cv::Scalar(1.0f));
  // Dividing by 1 leaves the bare transform, which the inverse below needs to return to the image.
  cv::Mat forward = Each(planes, CV_32FC3, [&](int y, int x, uint8_t* p) {
    dctColumnDivElement(r, viewOf<float, 1>(ones), y, x, reinterpret_cast<float*>(p));
  });
  cv::Mat twos(image.size(), CV_32FC1, cv::Scalar(2.0f));
  const cv::Mat halved = Each(planes, CV_32FC3, [&](int y, int x, uint8_t* p) {
    divElement(viewOf<float, 3>(forward), viewOf<float, 1>(twos), y, x, reinterpret_cast<float*>(p));
  });
  EXPECT_LT(cv::norm(halved * 2.0, forward, cv::NORM_INF), 1e-4);
  cv::Mat back_rows = Each(planes, CV_32FC3, [&](int y, int x, uint8_t* p) {
    idctRowElement(viewOf<float, 3>(forward), y, x, reinterpret_cast<float*>(p));
  });
  const cv::Mat back =
      Each(planes, CV_8UC3, [&](int y, int x, uint8_t* p) { idctColumnElement(viewOf<float, 3>(back_rows), y, x, p); });
  // Truncated, so a value a hair below its byte drops by one.
  EXPECT_LE(cv::norm(back, image, cv::NORM_INF), 1.0);
}

TEST(MlpDctSolve, AlphaBlendsTruncateAndStayInBytes) {
  struct Case {
    float a, b, alpha;
    int out;
  };
  // 200 * 0.25 + 100 * 0.75 = 125; 127.5 is cut to 127, not rounded to 128; 300 and -5 are clamped
  // to 255 and 0.
  const Case cases[] = {{200, 100, 0.25f, 125}, {255, 0, 0.5f, 127}, {300, 0, 1.0f, 255}, {-5, 0, 1.0f, 0}};
  for (const Case& c : cases) {
    const float fa[3] = {c.a, c.a, c.a}, fb[3] = {c.b, c.b, c.b};
    uint8_t out[3];
    alphaBlendElement(fa, fb, c.alpha, out);
    EXPECT_EQ(out[0], c.out) << c.a << " " << c.b << " " << c.alpha;
    // Bytes cannot hold 300 or -5, so those two cases run through the float inputs alone.
    if (c.a < 0 || c.a > 255) continue;
    const uint8_t ba[3] = {static_cast<uint8_t>(c.a), 0, 0}, bb[3] = {static_cast<uint8_t>(c.b), 0, 0};
    alphaBlendElement(ba, bb, c.alpha, out);
    EXPECT_EQ(out[0], c.out);
  }
}

}  // namespace
}  // namespace ulv
