/*
 * Builds synthetic BGRA frames and plays them through a fresh CartoonStyle, so that tests can
 * compare a frame's result inside a stream with its result alone. CartoonOf rests on Stream, which
 * records the code and image of each call in order. TangentError is independent of both and checks
 * a single vector against OpenCV's eigen solver.
 */
#include "cartoon_test_support.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace cartoon_test {

// The seed changes only the background's red value, 140 + 20 * seed: seed 2 gives 180, while seed
// 6 gives 260, which wraps to 4 in eight bits.
cv::Mat Scene(int width, int height, int seed) {
  cv::Mat bgr(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uint8_t>(60 + 120 * x / width),
                                          static_cast<uint8_t>(90 + 100 * y / height),
                                          static_cast<uint8_t>(140 + seed * 20));
  cv::circle(bgr, {width / 3, height / 2}, height / 4, cv::Scalar(30, 200, 240), cv::FILLED, cv::LINE_AA);
  cv::rectangle(bgr, {width / 2, height / 5}, {width * 7 / 8, height * 3 / 5}, cv::Scalar(220, 40, 60),
                cv::FILLED, cv::LINE_AA);
  cv::line(bgr, {0, height - 1}, {width - 1, height / 3}, cv::Scalar(10, 10, 10), 3, cv::LINE_AA);
  cv::ellipse(bgr, {width * 2 / 3, height * 3 / 4}, {width / 6, height / 10}, 30.0, 0, 360,
              cv::Scalar(250, 250, 250), 2, cv::LINE_AA);
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  return bgra;
}

cv::Mat Uniform(int width, int height, cv::Scalar bgra) { return cv::Mat(height, width, CV_8UC4, bgra); }

cv::Mat HorizontalBands(int width, int height) {
  cv::Mat bgra(height, width, CV_8UC4);
  for (int y = 0; y < height; ++y) {
    // Bands are seven rows high, starting dark: rows 0 to 6 are 40, rows 7 to 13 are 200.
    const uint8_t v = static_cast<uint8_t>((y / 7) % 2 ? 200 : 40);
    bgra.row(y).setTo(cv::Scalar(v, v, v, 255));
  }
  return bgra;
}

std::vector<Step> Stream(int compute_type, const std::vector<cv::Mat>& frames) {
  ulv::CartoonStyle style;
  std::vector<Step> steps;
  // A back-end that does not open yields no steps, which CartoonOf turns into an empty image.
  if (!style.open(compute_type).ok()) return steps;
  style.SetPixelFormat(ulv::BGRA32);
  for (const cv::Mat& frame : frames) {
    cv::Mat out;
    const int code = style.CartoonFrame(frame, &out).code;
    // The clone gives each step its own pixels, whatever later happens to the buffer behind out.
    steps.push_back({code, out.clone()});
  }
  return steps;
}

cv::Mat CartoonOf(int compute_type, const cv::Mat& frame) {
  // The first -21 ends the search, so steps after it are ignored; without one the result is empty.
  const std::vector<Step> steps = Stream(compute_type, {frame, cv::Mat(), cv::Mat(), cv::Mat()});
  for (const Step& s : steps)
    if (s.code == -21) return s.out;
  return cv::Mat();
}

double TangentError(float e, float f, float g, float vx, float vy) {
  cv::Mat m = (cv::Mat_<double>(2, 2) << e, f, f, g), values, vectors;
  cv::eigen(m, values, vectors);
  // cv::eigen sorts by value, highest first; the dominant one has the larger magnitude.
  const int dominant = std::fabs(values.at<double>(0)) >= std::fabs(values.at<double>(1)) ? 0 : 1;
  const double ex = vectors.at<double>(dominant, 0), ey = vectors.at<double>(dominant, 1);
  // Rows from cv::eigen have unit length, so only the tested vector's length is divided out; a
  // zero vector would give NaN.
  const double norm = std::hypot(vx, vy);
  // The tangent is perpendicular to the eigenvector: their dot product vanishes.
  return std::fabs(ex * vx + ey * vy) / norm;
}

}  // namespace cartoon_test
