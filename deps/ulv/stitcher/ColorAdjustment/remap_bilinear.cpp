/*
 * Fills destination pixels by looking up a source point in a coordinate map and sampling the
 * source there. The public functions only fix the element type, the channel count and whether a
 * mask applies; remapWith does the work for all of them. It picks one sampler before the row loop,
 * and each row writes only its own destination pixels.
 */
#include "ColorAdjustment/remap_bilinear.h"

#include "ColorAdjustment/bilinear_sample.h"
#include "ColorAdjustment/parallel_rows.h"

namespace cvn::stitcher {
namespace {

// T and N must match the destination's element type, because its rows are accessed through typed
// pointers without a check; a mask needs the destination's size.
template <typename T, int N>
void remapWith(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, const cv::Mat* mask,
               unsigned borderMode, unsigned normalized) {
  // Returning here also keeps the scale factors below from dividing by zero.
  if (src.empty() || dst.empty()) return;
  // The index has eight values: border mode 2 with normalized 1 picks entry 6. Higher bits of both
  // arguments are ignored.
  const Sampler<T, N> sample = samplerTable<T, N>()[(borderMode & 3u) + 4u * (normalized & 1u)];
  const bool sameSize = map.rows == dst.rows && map.cols == dst.cols;
  // Map pixels per destination pixel: 100 map columns for 200 destination columns give 0.5, so x =
  // 51 reads the map at 25.5.
  const float sx = static_cast<float>(map.cols) / static_cast<float>(dst.cols);
  const float sy = static_cast<float>(map.rows) / static_cast<float>(dst.rows);
  const int channels = src.channels();
  parallelRows(0, dst.rows, [&](int y) {
        cv::Vec<T, N>* out = dst.ptr<cv::Vec<T, N>>(y);
        const uchar* m = mask ? mask->ptr<uchar>(y) : nullptr;
        for (int x = 0; x < dst.cols; ++x) {
          if (m && m[x] == 0) continue;
          // Starts at the point that both tests below reject.
          cv::Vec2f p(0.0f, 0.0f);
          if (sameSize) {
            p = map.at<cv::Vec2f>(y, x);
          } else {
            bilinearSample32FC2WrapX(map, cv::Vec2f(x * sx, y * sy), p, 2);
          }
          // A point such as (0, 5) is sampled under a mask but skipped without one.
          if (mask ? (p[0] == 0.0f && p[1] == 0.0f) : !(p[0] > 0.0f && p[1] > 0.0f)) continue;
          sample(src, p, out[x], channels);
        }
  });
}

}  // namespace

void remapBilinear32FC1(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, unsigned borderMode,
                        unsigned normalized) {
  remapWith<float, 1>(src, dst, map, nullptr, borderMode, normalized);
}

void remapBilinear32FC2(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, unsigned borderMode,
                        unsigned normalized) {
  remapWith<float, 2>(src, dst, map, nullptr, borderMode, normalized);
}

void remapBilinear32FC3(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, unsigned borderMode,
                        unsigned normalized) {
  remapWith<float, 3>(src, dst, map, nullptr, borderMode, normalized);
}

void remapBilinear8UC1(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, unsigned borderMode,
                       unsigned normalized) {
  remapWith<uchar, 1>(src, dst, map, nullptr, borderMode, normalized);
}

void remapBilinear8UC3(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, unsigned borderMode,
                       unsigned normalized) {
  remapWith<uchar, 3>(src, dst, map, nullptr, borderMode, normalized);
}

void remapBilinearMasked8UC3(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map,
                             const cv::Mat& mask, unsigned borderMode, unsigned normalized) {
  remapWith<uchar, 3>(src, dst, map, &mask, borderMode, normalized);
}

void remapBilinearMasked16UC1(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map,
                              const cv::Mat& mask, unsigned borderMode, unsigned normalized) {
  remapWith<ushort, 1>(src, dst, map, &mask, borderMode, normalized);
}

}  // namespace cvn::stitcher
