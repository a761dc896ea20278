/*
 * Composes 3 x 3 rotations and samples images through lookup maps. The axis functions multiply a
 * caller's matrix in place on the right, so the order of calls decides the result: the turn added
 * last acts first on a column vector. Remapping picks a row routine by pixel type, splits the
 * destination rows over threads and reads one source pixel per output pixel, with float positions
 * clamped to valid indices.
 */
#include "lens_offset/rotation.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace cvn {
namespace {

constexpr float kDegToRad = 0.017453292f;

void Elementary(float angle, float& s, float& c) {
  const float a = std::fmod(angle, 360.0f) * kDegToRad;
  s = std::sin(a);
  c = std::cos(a);
}

// min(value, bound) where a NaN takes the bound, then floor(max(., 0)).
int ClampIndex(float value, int last) {
  // std::min would pass a NaN value through, so it is tested first. Bounding before the cast
  // matters because converting an out-of-range float to int is undefined. With last = 9, -3.2
  // gives 0, 4.9 gives 4 and 12 gives 9.
  float v = std::isnan(value) ? static_cast<float>(last) : std::min(value, static_cast<float>(last));
  v = std::max(v, 0.0f);
  return static_cast<int>(v);
}

template <typename Element>
void RemapBand(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, const std::vector<int>& mapCols,
               float sy, int begin, int end) {
  const int mapLastRow = map.rows - 1;
  const float srcLastCol = static_cast<float>(src.cols - 1);
  const float srcLastRow = static_cast<float>(src.rows - 1);
  for (int i = begin; i < end; ++i) {
    Element* out = dst.ptr<Element>(i);
    const int my = ClampIndex(static_cast<float>(i) * sy, mapLastRow);
    const cv::Vec2f* mapRow = map.ptr<cv::Vec2f>(my);
    for (int j = 0; j < dst.cols; ++j) {
      const cv::Vec2f uv = mapRow[mapCols[j]];
      // uv runs from 0 to 1 across the source, and the position is truncated, not interpolated:
      // with 101 columns, 0.509 gives column 50.
      const int px = ClampIndex(srcLastCol * uv[0], src.cols - 1);
      const int py = ClampIndex(srcLastRow * uv[1], src.rows - 1);
      out[j] = src.ptr<Element>(py)[px];
    }
  }
}

using BandFunction = void (*)(const cv::Mat&, cv::Mat&, const cv::Mat&, const std::vector<int>&,
                              float, int, int);

BandFunction BandFor(int type) {
  switch (type) {
    case CV_8UC1: return RemapBand<uint8_t>;
    case CV_8UC2: return RemapBand<cv::Vec2b>;
    case CV_8UC3: return RemapBand<cv::Vec3b>;
    case CV_16UC1: return RemapBand<uint16_t>;
    case CV_16UC2: return RemapBand<cv::Vec2w>;
    case CV_16UC3: return RemapBand<cv::Vec3w>;
    default: return nullptr;
  }
}

}  // namespace

void MatMul33InPlace(cv::Matx33f& M, const cv::Matx33f& N) {
  // The copy is needed because M is overwritten while its old values are still read. N must not be
  // M itself, as N is not copied.
  const cv::Matx33f a = M;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      M(r, c) = a(r, 0) * N(0, c) + a(r, 1) * N(1, c) + a(r, 2) * N(2, c);
    }
  }
}

void RotationMatrixX(float angle, cv::Matx33f& M) {
  float s, c;
  Elementary(angle, s, c);
  MatMul33InPlace(M, cv::Matx33f(1, 0, 0, 0, c, -s, 0, s, c));
}

void RotationMatrixY(float angle, cv::Matx33f& M) {
  float s, c;
  Elementary(angle, s, c);
  MatMul33InPlace(M, cv::Matx33f(c, 0, s, 0, 1, 0, -s, 0, c));
}

void RotationMatrixZ(float angle, cv::Matx33f& M) {
  float s, c;
  Elementary(angle, s, c);
  MatMul33InPlace(M, cv::Matx33f(c, -s, 0, s, c, 0, 0, 0, 1));
}

bool RemapNormalized(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, int threads) {
  const BandFunction band = BandFor(src.type());
  // dst is not allocated here: the caller supplies it with the source's type, and its size sets
  // the output size.
  if (!band || src.empty() || map.empty() || map.type() != CV_32FC2 || dst.empty() ||
      dst.type() != src.type()) {
    return false;
  }
  const float sx = static_cast<float>(map.cols) / static_cast<float>(dst.cols);
  const float sy = static_cast<float>(map.rows) / static_cast<float>(dst.rows);
  // The map column of a destination column is the same on every row.
  std::vector<int> mapCols(dst.cols);
  for (int j = 0; j < dst.cols; ++j) mapCols[j] = ClampIndex(static_cast<float>(j) * sx, map.cols - 1);
  // One band per thread; with fewer rows than threads the last band takes them all.
  const int count = std::max(1, threads);
  // Ten rows on four threads give bands of 2, 2, 2 and 4 rows. Bands do not overlap, so the
  // workers need no lock.
  const int per = dst.rows / count;
  std::vector<std::thread> workers;
  workers.reserve(count);
  for (int k = 0; k < count; ++k) {
    const int begin = k * per;
    const int end = (k == count - 1) ? dst.rows : (k + 1) * per;
    workers.emplace_back(band, std::cref(src), std::ref(dst), std::cref(map), std::cref(mapCols), sy,
                         begin, end);
  }
  // The workers hold references to mapCols and to the caller's matrices, so all of them must
  // finish before the return.
  for (auto& worker : workers) worker.join();
  return true;
}

void SampleMax2x2(const cv::Mat& mask, cv::Point2f point, uint8_t& out) {
  if (mask.empty() || mask.type() != CV_8UC1) {
    out = 0;
    return;
  }
  const int c0 = ClampIndex(point.x, mask.cols - 1);
  const int r0 = ClampIndex(point.y, mask.rows - 1);
  // On the last column or row the neighbour collapses onto the pixel itself, so no read leaves the
  // mask.
  const int c1 = std::min(c0 + 1, mask.cols - 1);
  const int r1 = std::min(r0 + 1, mask.rows - 1);
  out = std::max({mask.at<uint8_t>(r0, c0), mask.at<uint8_t>(r0, c1), mask.at<uint8_t>(r1, c0),
                  mask.at<uint8_t>(r1, c1)});
}

}  // namespace cvn
