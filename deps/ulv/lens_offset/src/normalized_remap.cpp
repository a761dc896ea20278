/*
 * Fills dst by picking one source pixel per output pixel, without blending, through a map of
 * normalised positions that may differ in size from dst. The pixel type is chosen once from the
 * image type, then the rows are cut into bands and each band runs on its own thread.
 */
#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

#include "lens_offset/map_remap.h"

namespace cvn {

namespace {

// Truncated coordinate of a normalised position, within [0, size - 1].
inline int Index(float v, int size) {
  // With size 100, -0.3 gives 0, 41.9 gives 41 and 150 gives 99.
  return std::min(static_cast<int>(std::max(v, 0.0f)), size - 1);
}

template <typename Pixel>
void RemapRows(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, int first, int last) {
  for (int y = first; y < last; ++y) {
    // The map is stretched over dst: with 270 map rows and 1080 output rows, y = 541 reads map row
    // 135.
    const int my = Index(static_cast<float>(y) * map.rows / dst.rows, map.rows);
    const cv::Vec2f* m = map.ptr<cv::Vec2f>(my);
    Pixel* out = dst.ptr<Pixel>(y);
    for (int x = 0; x < dst.cols; ++x) {
      const cv::Vec2f uv = m[Index(static_cast<float>(x) * map.cols / dst.cols, map.cols)];
      // Scaling by size - 1 puts 1.0 exactly on the last row or column.
      out[x] = src.ptr<Pixel>(Index(uv[1] * (src.rows - 1), src.rows))[Index(uv[0] * (src.cols - 1), src.cols)];
    }
  }
}

template <typename Pixel>
void RemapInBands(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, int bands) {
  // Keeps step at 1 or more and the division away from zero.
  bands = std::max(1, std::min(bands, dst.rows));
  const int step = dst.rows / bands;
  std::vector<std::thread> threads;
  for (int b = 0; b < bands; ++b) {
    // The last band takes the remainder: 10 rows in 3 bands give 0-3, 3-6 and 6-10.
    const int first = b * step, last = b == bands - 1 ? dst.rows : first + step;
    // The row bounds are copied because they end with this loop turn; the images may be captured
    // by reference since the threads are joined before returning.
    threads.emplace_back([&, first, last] { RemapRows<Pixel>(src, dst, map, first, last); });
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace

void remapByNormalizedMap(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, int bands) {
  if (dst.empty() || map.empty() || src.empty()) return;
  if (dst.type() != src.type()) throw std::invalid_argument("not supported type");
  switch (src.type()) {
    case CV_8UC1: RemapInBands<uint8_t>(src, dst, map, bands); break;
    case CV_16UC1: RemapInBands<uint16_t>(src, dst, map, bands); break;
    case CV_8UC2: RemapInBands<cv::Vec2b>(src, dst, map, bands); break;
    case CV_16UC2: RemapInBands<cv::Vec2w>(src, dst, map, bands); break;
    case CV_8UC3: RemapInBands<cv::Vec3b>(src, dst, map, bands); break;
    case CV_16UC3: RemapInBands<cv::Vec3w>(src, dst, map, bands); break;
    default: throw std::invalid_argument("not supported type");
  }
}

}  // namespace cvn
