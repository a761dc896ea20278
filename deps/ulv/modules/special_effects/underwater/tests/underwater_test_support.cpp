/*
 * Builds synthetic frames and colour table files for the underwater tests and measures how far two
 * frames differ. The pixels depend only on the arguments, so equal calls give equal frames. A
 * table is made by sampling a map such as SwapOuter at its grid nodes.
 */
#include "underwater_test_support.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "test_media.h"

namespace underwater_test {

namespace media = cvn::mp4repair::testing;

cv::Mat Underwater(int width, int height, int seed) {
  cv::Mat bgr(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    // Runs from 1 in the top row to 1/height in the bottom one. With the texture's swing of 20,
    // blue stays within 100 to 200 and red within 25 to 45, so nothing saturates.
    const double haze = 1.0 - static_cast<double>(y) / height;  // far away at the top
    for (int x = 0; x < width; ++x) {
      const double texture = 20.0 * std::sin((x + 3 * seed) * 0.21) * std::cos(y * 0.17);
      const double b = 120 + 60 * haze + texture, g = 100 + 50 * haze + texture * 0.8, r = 25 + 20 * (1 - haze);
      bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uint8_t>(b), cv::saturate_cast<uint8_t>(g),
                                          cv::saturate_cast<uint8_t>(r));
    }
  }
  // The seed moves this circle and the texture; the rectangle stays in place.
  cv::circle(bgr, {width / 3 + seed, height * 2 / 3}, height / 6, cv::Scalar(60, 90, 70), cv::FILLED);
  cv::rectangle(bgr, {width / 2, height / 2}, {width * 4 / 5, height * 9 / 10}, cv::Scalar(90, 110, 60), cv::FILLED);
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  return bgra;
}

cv::Mat ToRgba(const cv::Mat& bgra) {
  cv::Mat rgba;
  cv::cvtColor(bgra, rgba, cv::COLOR_BGRA2RGBA);
  return rgba;
}

std::string WriteTable(int step, const std::function<std::array<uint8_t, 3>(int, int, int)>& map) {
  // Rounds 255 / step up and adds the node at 0: step 17 gives 271 / 17 + 1 = 16 nodes ending
  // exactly at 255, step 16 gives 17, the last clamped from 256.
  const int size = (256 + step - 2) / step + 1;
  std::vector<uint8_t> bytes(12);
  const int32_t header[3] = {16, 256, step};
  std::memcpy(bytes.data(), header, 12);
  for (int i0 = 0; i0 < size; ++i0)
    for (int i1 = 0; i1 < size; ++i1)
      for (int i2 = 0; i2 < size; ++i2) {
        const auto v = map(std::min(i0 * step, 255), std::min(i1 * step, 255), std::min(i2 * step, 255));
        bytes.insert(bytes.end(), v.begin(), v.end());
      }
  const std::string path = media::ScratchPath("underwater-table", "lut");
  media::WriteBytes(path, bytes);
  return path;
}

std::array<uint8_t, 3> IdentityMap(int c0, int c1, int c2) {
  return {static_cast<uint8_t>(c0), static_cast<uint8_t>(c1), static_cast<uint8_t>(c2)};
}

std::array<uint8_t, 3> SwapOuter(int c0, int c1, int c2) {
  return {static_cast<uint8_t>(c2), static_cast<uint8_t>(c1), static_cast<uint8_t>(c0)};
}

double MaxColourDiff(const cv::Mat& a, const cv::Mat& b) {
  std::vector<cv::Mat> ca, cb;
  cv::split(a, ca);
  cv::split(b, cb);
  double worst = 0;
  // Alpha is left out, so callers check it themselves.
  for (int c = 0; c < 3; ++c) worst = std::max(worst, cv::norm(ca[c], cb[c], cv::NORM_INF));
  return worst;
}

}  // namespace underwater_test
