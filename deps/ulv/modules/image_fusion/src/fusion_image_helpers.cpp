// The image operations shared by the ratio-map algorithms.
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <tbb/parallel_for.h>

#include "image_fusion/image_fusion_base.h"

namespace ulv {

namespace {

// Resamples wrap-around panoramas through a rotation, widens them with wrapped columns so filters
// can cross the left-right edge, and turns images plus a blended target into per-pixel gain maps.
// The rotation maps carry a one-column shift that RemapExtend's padding cancels, so the two belong
// together. The extend methods make margins that the side fusions later fade back into the centre.
// Gain maps start in the CalRatio family and are then tamed in place by the two control methods.
// No method touches a field; everything passes through the arguments.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// Applied to a column vector, the product turns about z first, then y, then x. The sine signs of
// rx and rz are opposite to those of ry, so negating the angles does not give the inverse in this
// order; the transpose does.
cv::Matx33f rotation(float ax, float ay, float az) {
  const cv::Matx33f rx(1, 0, 0, 0, std::cos(ax), std::sin(ax), 0, -std::sin(ax), std::cos(ax));
  const cv::Matx33f ry(std::cos(ay), 0, std::sin(ay), 0, 1, 0, -std::sin(ay), 0, std::cos(ay));
  const cv::Matx33f rz(std::cos(az), std::sin(az), 0, -std::sin(az), std::cos(az), 0, 0, 0, 1);
  return rx * ry * rz;
}

// Rotated (x', y', z') of sphere pixel (i, j) of a W x H panorama.
cv::Vec3f rotatedDirection(const cv::Matx33f& R, int i, int j, int W, int H) {
  // Row 0 is the pole theta = 0, and theta stays below pi because i is less than H.
  const float theta = static_cast<float>(i) * kPi / static_cast<float>(H);
  const float phi = static_cast<float>(j) * kTwoPi / static_cast<float>(W);
  const cv::Vec3f d(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                    std::cos(theta));
  return R * d;
}

float longitudeOf(const cv::Vec3f& p) {
  // The small term keeps the division defined at the poles, where x and y are both 0. acos covers
  // only 0 to pi, so a negative y is mirrored into the other half: (0, -1, 0) gives pi / 2, then 3
  // pi / 2.
  float lambda = std::acos(p[0] / std::sqrt(p[0] * p[0] + p[1] * p[1] + 1e-10f));
  if (p[1] < 0) lambda = kTwoPi - lambda;
  return lambda;
}

// src widened by k wrapped columns on each side.
cv::Mat wrapPad(const cv::Mat& src, int k) {
  // k must not exceed src.cols, or the column ranges below fall outside the source.
  cv::Mat padded(src.rows, src.cols + 2 * k, src.type());
  src.copyTo(padded.colRange(k, k + src.cols));
  if (k > 0) {
    src.colRange(src.cols - k, src.cols).copyTo(padded.colRange(0, k));
    src.colRange(0, k).copyTo(padded.colRange(k + src.cols, 2 * k + src.cols));
  }
  return padded;
}

// Cross-fade of the centre's two ends with the margins' processed copies; the
// centre is E columns wide, 2 x rows for a 2:1 panorama.
void crossFade(const cv::Mat& padded, cv::Mat& dst, int firstRow, int lastRow, int E) {
  // Both margins hold d columns; with d = 0 the fades do not run, so nothing divides by zero.
  // Pixels are read as 8-bit, and rows outside firstRow .. lastRow keep the plain centre.
  const int R = padded.rows, d = (padded.cols - E) / 2;
  const cv::Mat left = padded.colRange(0, d).clone();
  const cv::Mat right = padded.colRange(padded.cols - d, padded.cols).clone();
  dst = padded.colRange(d, d + E).clone();
  const int n = padded.channels();
  for (int r = std::max(firstRow, 0); r <= std::min(lastRow, R - 1); ++r) {
    uint8_t* out = dst.ptr<uint8_t>(r);
    const uint8_t* lm = left.ptr<uint8_t>(r);
    const uint8_t* rm = right.ptr<uint8_t>(r);
    for (int j = 0; j < d; ++j) {
      // The centre's weight grows from one half at the cut towards 1 inwards; with d = 10, column
      // 0 gets 0.5 and column 9 gets 0.95. Column j of the right margin shows the same panorama
      // column as centre column j.
      const float G = static_cast<float>(j) / static_cast<float>(2 * d) + 0.5f;
      for (int k = 0; k < n; ++k) {
        uint8_t& v = out[j * n + k];
        v = static_cast<uint8_t>(static_cast<float>(rm[j * n + k]) * (1.0f - G) + static_cast<float>(v) * G);
      }
    }
    for (int j = E - d; j < E; ++j) {
      // K counts from the start of the right fade and also indexes the left margin, which holds
      // the wrapped copy of these columns. With E = 100 and d = 10, column 90 has weight 1 and
      // column 99 has 0.55, so both ends meet near equal shares.
      const int K = j + d - E;
      const float M = 1.0f - static_cast<float>(K) / static_cast<float>(2 * d);
      for (int k = 0; k < n; ++k) {
        uint8_t& v = out[j * n + k];
        v = static_cast<uint8_t>(static_cast<float>(lm[K * n + k]) * (1.0f - M) + static_cast<float>(v) * M);
      }
    }
  }
}

void ensureZeros(cv::Mat& ratio, const cv::Mat& like) {
  // A map that already fits keeps its old values; only a new one starts at 0. This matters to
  // callers that fill part of the rows.
  const int type = CV_MAKETYPE(CV_32F, like.channels());
  if (ratio.rows != like.rows || ratio.cols != like.cols || ratio.type() != type || ratio.empty())
    ratio = cv::Mat::zeros(like.rows, like.cols, type);
}

template <typename T>
void gainRowOf(const cv::Mat& target, const cv::Mat& src, cv::Mat& ratio, int row) {
  const T* t = target.ptr<T>(row);
  const T* s = src.ptr<T>(row);
  float* out = ratio.ptr<float>(row);
  const int n = src.cols * src.channels();
  // The offset of 255 avoids division by zero and holds the gain of 8-bit levels within 0.5 .. 2:
  // target 100 over source 50 gives 355 / 305, about 1.16.
  for (int e = 0; e < n; ++e)
    out[e] = (static_cast<float>(t[e]) + 255.0f) / (static_cast<float>(s[e]) + 255.0f);
}

// 8-bit images, or float images of 8-bit levels.
void gainRow(const cv::Mat& target, const cv::Mat& src, cv::Mat& ratio, int row) {
  // The depth is taken from src alone, so target must have the same one.
  if (src.depth() == CV_32F)
    gainRowOf<float>(target, src, ratio, row);
  else
    gainRowOf<uint8_t>(target, src, ratio, row);
}

}  // namespace

void ImageFusionBase::GetRotateMap(float ax, float ay, float az, cv::Size size, cv::Mat& mapX,
                                   cv::Mat& mapY) const {
  const int W = size.width, H = size.height;
  mapX = cv::Mat::zeros(H, W, CV_32F);
  mapY = cv::Mat::zeros(H, W, CV_32F);
  const cv::Matx33f R = rotation(ax, ay, az);
  cv::parallel_for_(cv::Range(0, H), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) {
      float* mx = mapX.ptr<float>(i);
      float* my = mapY.ptr<float>(i);
      for (int j = 0; j < W; ++j) {
        const cv::Vec3f p = rotatedDirection(R, i, j, W, H);
        const float theta = std::acos(p[2]);
        // The added 1 addresses the image after RemapExtend has put one wrapped column in front:
        // with W = 8, longitude pi gives 4 + 1 = 5, where source column 4 then sits. Used on an
        // unpadded image, the map would be one column off.
        mx[j] = std::min(static_cast<float>(W - 1),
                         static_cast<float>(W) * longitudeOf(p) / kPi * 0.5f) + 1.0f;
        my[j] = std::min(static_cast<float>(H - 1), static_cast<float>(H - 1) * theta / kPi);
      }
    }
  });
}

void ImageFusionBase::GetRotateMap2(float ax, float ay, float az, cv::Size size,
                                    cv::Mat& map) const {
  const int W = size.width, H = size.height;
  map = cv::Mat::zeros(H, W, CV_32FC2);
  const cv::Matx33f R = rotation(ax, ay, az);
  for (int i = 0; i < H; ++i)
    for (int j = 0; j < W; ++j) {
      const cv::Vec3f p = rotatedDirection(R, i, j, W, H);
      // Unlike GetRotateMap, z is divided by the vector's length before acos; the x coordinate has
      // the same shift by one.
      const float theta = std::acos(p[2] / std::sqrt(p[2] * p[2] + p[0] * p[0] + p[1] * p[1] + 1e-10f));
      map.at<cv::Vec2f>(i, j) = cv::Vec2f(
          std::min(static_cast<float>(W - 1), static_cast<float>(W) * longitudeOf(p) / kPi * 0.5f) + 1.0f,
          std::min(static_cast<float>(H - 1), static_cast<float>(H - 1) * theta / kPi));
    }
}

void ImageFusionBase::RemapExtend(const cv::Mat& src, const cv::Mat& mapX, const cv::Mat& mapY,
                                  cv::Mat& dst) const {
  // One wrapped column per side lets the bilinear sample blend the last column with the first.
  // Positions beyond the padding read 0.
  const cv::Mat padded = wrapPad(src, 1);
  cv::remap(padded, dst, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
}

void ImageFusionBase::RemapExtendInPlace(cv::Mat& img, const cv::Mat& mapX,
                                         const cv::Mat& mapY) const {
  cv::Mat out;
  RemapExtend(img, mapX, mapY, out);
  // img gets a new buffer, so other headers on the old pixels do not see the result.
  img = out;
}

void ImageFusionBase::BlurExtend(cv::Size ksize, cv::Mat& img) const {
  // Half a window of wrapped columns gives the edge pixels true neighbours from the other side.
  // The reflected border then shows only at the top and bottom, since the padding is cut off
  // again.
  const int k = ksize.width / 2;
  cv::Mat padded = wrapPad(img, k);
  cv::blur(padded, padded, ksize, cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  padded.colRange(k, k + img.cols).copyTo(img);
}

void ImageFusionBase::ExtendLeftRight(const cv::Mat& src, cv::Mat& dst, float fraction) const {
  // Halves round to even in the default mode, so 10 columns at 0.25 give 2. dst must not be src
  // when pad is above 0, because create would replace the pixels being read.
  const int pad = static_cast<int>(std::nearbyint(static_cast<float>(src.cols) * fraction));
  if (dst.rows != src.rows || dst.cols != src.cols + 2 * pad || dst.type() != src.type())
    dst.create(src.rows, src.cols + 2 * pad, src.type());
  src.copyTo(dst.colRange(pad, pad + src.cols));
  if (pad > 0) {
    src.colRange(0, pad).copyTo(dst.colRange(src.cols + pad, src.cols + 2 * pad));
    src.colRange(src.cols - pad, src.cols).copyTo(dst.colRange(0, pad));
  }
}

void ImageFusionBase::ExtendLeftRightInPlace(cv::Mat& img) const {
  // This pad is truncated where ExtendLeftRight rounds: 128 columns give 12 here and 13 there at a
  // fraction of 0.1.
  const int pad = static_cast<int>(0.1 * img.cols);
  const cv::Mat src = img.clone();
  img = cv::Mat::zeros(src.rows, src.cols + 2 * pad, src.type());
  src.copyTo(img.colRange(pad, pad + src.cols));
  if (pad > 0) {
    src.colRange(0, pad).copyTo(img.colRange(src.cols + pad, src.cols + 2 * pad));
    src.colRange(src.cols - pad, src.cols).copyTo(img.colRange(0, pad));
  }
}

void ImageFusionBase::FusionSide(const cv::Mat& padded, cv::Mat& dst, int width) const {
  // Without a positive width the centre is taken to be twice as wide as it is high.
  crossFade(padded, dst, 0, padded.rows - 1, width > 0 ? width : 2 * padded.rows);
}

void ImageFusionBase::FusionSideRows(const cv::Mat& padded, cv::Mat& dst, int firstRow,
                                     int lastRow, int width) const {
  crossFade(padded, dst, firstRow, lastRow, width > 0 ? width : 2 * padded.rows);
}

void ImageFusionBase::FusionSideInPlace(cv::Mat& img) const {
  cv::Mat out;
  crossFade(img, out, 0, img.rows - 1, 2 * img.rows);
  img = out;
}

void ImageFusionBase::CalRatio(const cv::Mat& src1, const cv::Mat& src2, const cv::Mat& target,
                               cv::Mat& ratio1, cv::Mat& ratio2) const {
  CalRatioPair(src1, src2, target, target, ratio1, ratio2);
}

void ImageFusionBase::CalRatioPair(const cv::Mat& src1, const cv::Mat& src2,
                                   const cv::Mat& target1, const cv::Mat& target2,
                                   cv::Mat& ratio1, cv::Mat& ratio2) const {
  ensureZeros(ratio1, target1);
  ensureZeros(ratio2, target2);
  const int h = src1.rows / 2;
  // Image 1 supplies gains for the upper half and image 2 for the lower half. The second loop must
  // wait for this one, as it spreads rows h - 1 and h across the opposite halves.
  tbb::parallel_for(0, h, [&](int d) {
    gainRow(target1, src1, ratio1, d);
    gainRow(target2, src2, ratio2, h + d);
  });
  tbb::parallel_for(0, h, [&](int d) {
    ratio1.row(h - 1).copyTo(ratio1.row(h + d));
    ratio2.row(h).copyTo(ratio2.row(d));
  });
}

void ImageFusionBase::CalRatioPairBand(const cv::Mat& src1, const cv::Mat& src2,
                                       const cv::Mat& target1, const cv::Mat& target2,
                                       cv::Mat& ratio1, cv::Mat& ratio2, int skipRows) const {
  ensureZeros(ratio1, target1);
  ensureZeros(ratio2, target2);
  const int h = src1.rows / 2;
  // n rows on each side of the middle are handled: 100 rows with skipRows = 30 give n = 20, so
  // rows 30 .. 69 are written. The rest keep what ensureZeros left there.
  const int n = h - skipRows;
  if (n <= 0) return;
  tbb::parallel_for(0, n, [&](int d) {
    gainRow(target1, src1, ratio1, h - 1 - d);
    gainRow(target2, src2, ratio2, h + d);
  });
  tbb::parallel_for(0, n, [&](int d) {
    ratio1.row(h - 1).copyTo(ratio1.row(h + d));
    ratio2.row(h).copyTo(ratio2.row(h - 1 - d));
  });
}

void ImageFusionBase::ControlRatioMap(cv::Mat& ratio1, cv::Mat& ratio2) const {
  const int q = static_cast<int>(0.25 * ratio1.rows);
  if (q <= 0) return;
  const int n = ratio1.cols * ratio1.channels();
  tbb::parallel_for(0, q, [&](int d) {
    // The outermost row becomes exactly 1 and the gain returns in full q rows further in: with q =
    // 25, a gain of 1.5 in row 5 becomes 1.1. ratio2 is faded from the bottom and must match
    // ratio1 in size and channels.
    const float x = static_cast<float>(d) / static_cast<float>(q);
    float* a = ratio1.ptr<float>(d);
    float* b = ratio2.ptr<float>(ratio1.rows - 1 - d);
    for (int e = 0; e < n; ++e) {
      a[e] = x * a[e] + (1.0f - x);
      b[e] = x * b[e] + (1.0f - x);
    }
  });
}

void ImageFusionBase::ControlLeftAndRight(cv::Mat& ratio) const {
  const int band = static_cast<int>(0.1 * ratio.cols);
  if (band <= 0) return;
  const int n = ratio.channels(), cols = ratio.cols;
  tbb::parallel_for(0, ratio.rows, [&](int r) {
    float* v = ratio.ptr<float>(r);
    for (int k = 0; k < n; ++k) {
      // Both edge values are read before the loop, whose first step overwrites them; the floor
      // keeps the divisions defined.
      const float hL = std::max(1e-6f, v[k]), hR = std::max(1e-6f, v[(cols - 1) * n + k]);
      const float m = (hL + hR) * 0.5f;
      for (int x = 0; x < band; ++x) {
        const float o = static_cast<float>(x) / static_cast<float>(band);
        // Edges of 1.2 and 0.8 have mean 1, so the factors 0.833 and 1.25 bring both to 1. The
        // factors reach 1 linearly over the band, and the two bands cannot overlap at a tenth of
        // the width each.
        v[x * n + k] *= (1.0f - m / hL) * o + m / hL;
        v[(cols - 1 - x) * n + k] *= (1.0f - m / hR) * o + m / hR;
      }
    }
  });
}

}  // namespace ulv
