// The adjust pass of ColorAdjustment: seam strips sampled through both lenses
// of a side-by-side dual-fisheye frame, the lightness and colour-ratio
// corrections made from them, and the small image operations they use.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <tbb/parallel_invoke.h>

#include "ColorAdjustment/color_adjustment.h"
#include "ColorAdjustment/parallel_rows.h"
#include "lens_offset/lens_offset.h"
#include "lens_offset/map_remap.h"
#include "lens_offset/rotation.h"
#include "lens_offset/sphere_map.h"
#include "lens_offset/wrap_sampling.h"
#include "llog/llog.h"
#include "Util/lens_defaults.h"

namespace cvn {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr double kPi = 3.14159265358979323846;

// std::rint rounds halves to even, so 2.5 becomes 2 and 3.5 becomes 4; values below 0 or above 255
// are clamped.
uchar roundToByte(float v) { return cv::saturate_cast<uchar>(std::rint(v)); }

template <typename Pixel>
int largestDifference(const Pixel* a, const Pixel* b, int channels) {
  int d = 0;
  for (int k = 0; k < channels; ++k) d = std::max(d, std::abs(int(a[k]) - int(b[k])));
  return d;
}

// Clears both outputs before anything else, so callers can reuse their arrays and get zeros when
// no pair is accepted. A null mask admits every pixel.
void meansOf(const cv::Mat& a, const cv::Mat& b, const cv::Mat* mask, double meansA[4],
             double meansB[4], int threshold) {
  std::fill(meansA, meansA + 4, 0.0);
  std::fill(meansB, meansB + 4, 0.0);
  CV_Assert(a.depth() == CV_8U && a.type() == b.type() && a.size() == b.size());
  CV_Assert(!mask || (mask->type() == CV_8UC1 && mask->size() == a.size()));
  const int ch = std::min(a.channels(), 4);
  long count = 0;
  for (int y = 0; y < a.rows; ++y) {
    const uchar* pa = a.ptr<uchar>(y);
    const uchar* pb = b.ptr<uchar>(y);
    const uchar* m = mask ? mask->ptr<uchar>(y) : nullptr;
    for (int x = 0; x < a.cols; ++x, pa += a.channels(), pb += a.channels()) {
      if (m && m[x] == 0) continue;
      if (largestDifference(pa, pb, a.channels()) >= threshold) continue;
      for (int k = 0; k < ch; ++k) {
        meansA[k] += pa[k];
        meansB[k] += pb[k];
      }
      ++count;
    }
  }
  if (count == 0) return;
  for (int k = 0; k < 4; ++k) {
    meansA[k] /= count;
    meansB[k] /= count;
  }
}

// Pixel is the channel type and Out the whole stored pixel, so Out must be exactly as wide as the
// image's channels together; the callers assert the image type for that reason. Both lists grow in
// step, which keeps entry i of each from the same position.
template <typename Pixel, typename Out>
void collectPairs(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask, std::vector<Out>& outA,
                  std::vector<Out>& outB, int from, int to, int threshold) {
  CV_Assert(a.type() == b.type() && a.size() == b.size() && mask.type() == CV_8UC1 &&
            mask.size() == a.size());
  if (a.rows == 0) return;
  const int ch = a.channels();
  for (int i = from; i < to; ++i) {
    const int r = ((i % a.rows) + a.rows) % a.rows;
    const Pixel* pa = a.ptr<Pixel>(r);
    const Pixel* pb = b.ptr<Pixel>(r);
    const uchar* m = mask.ptr<uchar>(r);
    for (int x = 0; x < a.cols; ++x) {
      if (m[x] == 0 || largestDifference(pa + x * ch, pb + x * ch, ch) >= threshold) continue;
      outA.push_back(*reinterpret_cast<const Out*>(pa + x * ch));
      outB.push_back(*reinterpret_cast<const Out*>(pb + x * ch));
    }
  }
}

// The strip of one lens: the 8-bit image sampled through its strip map. The
// strip maps are normalised: the buffer remap scales them by the frame's
// width and height.
cv::Mat stripOf(const cv::Mat& image, const cv::Mat& stripMap, int channels) {
  // Only the data pointer and the size are passed, no row step, so the image must be stored
  // without gaps between rows. Planes from cv::split are, and adjust refuses a frame that is not.
  cv::Mat strip(stripMap.rows, stripMap.cols, CV_8UC(channels));
  remapBilinear(image.data, strip.data, stripMap.ptr<float>(), image.cols, image.rows, strip.cols,
                strip.rows, channels, 1);
  return strip;
}

}  // namespace

// Fills the members that the map builders index per lens. It reports no failure itself: initAdjust
// judges the result by the vector sizes. The circles and image sizes are the same members that
// setLensOffset writes.
void ColorAdjustment::parseLensOffset(const std::string& offset) {
  LensOffset parsed;
  parsed.Parse(offset);
  parsed.GetLensTypes(lensTypes_);
  parsed.GetLensVersion(lensVersion_);
  parsed.GetRotations(rotationsX_, rotationsY_, rotationsZ_);
  parsed.GetFisheyeCircles(circleCentersX_, circleCentersY_, circleRadii_);
  parsed.GetImageSizes(imageWidths_, imageHeights_);
  lensFovs_.clear();
  for (int type : lensTypes_) lensFovs_.push_back(static_cast<float>(olmrender::GetDefaultFovByLensType(type)));
  parsed.GetLensCount(lensCount_);
}

bool ColorAdjustment::initAdjust(const std::string& offset, int width, int height) {
  // Cleared first so that a failed call also disables the maps of an earlier successful one.
  adjustReady_ = false;
  parseLensOffset(offset);
  fisheyeWidth_ = width;
  fisheyeHeight_ = height;
  auto hasTwo = [](const auto& v) { return v.size() >= 2; };
  // The builders index entries 0 and 1 and divide by radii and by ratios of the sizes, so these
  // must exist and be positive before they run.
  const bool twoLenses = lensCount_ >= 2 && hasTwo(lensTypes_) && hasTwo(rotationsX_) &&
                         hasTwo(rotationsY_) && hasTwo(rotationsZ_) && hasTwo(circleCentersX_) &&
                         hasTwo(circleCentersY_) && hasTwo(circleRadii_) && hasTwo(imageWidths_) &&
                         hasTwo(imageHeights_) && circleRadii_[0] > 0 && circleRadii_[1] > 0 &&
                         imageWidths_[0] > 0 && imageHeights_[0] > 0 && imageWidths_[1] > 0 &&
                         imageHeights_[1] > 0;
  if (!twoLenses || width < 2 || height < 1) return false;
  // The two tasks may run together because they write different members and only read the parsed
  // lens data.
  tbb::parallel_invoke([this] { buildAdjustMaps(); },
                       [this] {
                         shadingMap_.create(fisheyeHeight_, fisheyeWidth_, CV_32F);
                         buildShadingMap(shadingMap_);
                       });
  adjustReady_ = true;
  return true;
}

// For each lens, chains strip pixel to pano pixel with pano pixel to lens image position, so that
// adjust needs a single remap per strip.
void ColorAdjustment::buildAdjustMaps() {
  lens0StripMap_ = cv::Mat::zeros(stripHeight_, stripWidth_, CV_32FC2);
  lens1StripMap_ = cv::Mat::zeros(stripHeight_, stripWidth_, CV_32FC2);
  lens0PanoMap_ = cv::Mat::zeros(panoHeight_, panoWidth_, CV_32FC2);
  lens1PanoMap_ = cv::Mat::zeros(panoHeight_, panoWidth_, CV_32FC2);
  auto lensTask = [this](int k) {
    // Matrix products do not commute, so the order y, z, x has to stay. The lens's own y rotation
    // is increased by 90 degrees, and lens 0 takes another half turn about z.
    cv::Matx33f R = cv::Matx33f::eye();
    RotationMatrixY(rotationsY_[k] + 90.0f, R);
    RotationMatrixZ(rotationsZ_[k], R);
    RotationMatrixX(rotationsX_[k], R);
    if (k == 0) RotationMatrixZ(-180.0f, R);
    cv::Mat& pano = k == 0 ? lens0PanoMap_ : lens1PanoMap_;
    calcFisheye2SphereMap(pano.ptr<float>(), circleCentersX_[k], circleCentersY_[k], circleRadii_[k],
                          imageWidths_[k], imageHeights_[k], fisheyeWidth_, fisheyeHeight_, panoWidth_,
                          panoHeight_, lensTypes_[k], R.val, 0, 0, 0, 0, 0, lensFovs_[k], 1);
    // The mirroring must come before ComposeMaps, which carries the pano map's values into the
    // strip map.
    if (k == 0 && lensVersion_ == 5) mirrorPanoMapX(pano);
    cv::Mat strip = cv::Mat::zeros(stripHeight_, stripWidth_, CV_32FC2);
    if (k == 0) {
      buildLens0StripPanoMap(strip, 0);
    } else {
      buildLens1StripPanoMap(strip, 1);
    }
    cv::Mat& out = k == 0 ? lens0StripMap_ : lens1StripMap_;
    ComposeMaps(strip.ptr<float>(), pano.ptr<float>(), out.ptr<float>(), stripWidth_, stripHeight_,
                panoWidth_, panoHeight_);
  };
  tbb::parallel_invoke([&] { lensTask(1); }, [&] { lensTask(0); });
}

namespace {

// Strip rows run from the start to the end latitude; columns cross the seam
// at the strip's centre column, lens 0 seen from one side, lens 1 from the
// other.
void buildStripPanoMap(cv::Mat& map, float startAngle, float endAngle, float zAngle, bool lens0,
                       int panoWidth, int panoHeight) {
  const int rows = map.rows, cols = map.cols;
  // d is the angle between rows in degrees and k the pixels per radian, so columns are spaced like
  // rows. With 900 rows from -150 to 150, d is about 0.334 and k about 171.7; 30 columns give c =
  // 14.5, so the outer columns lie about 0.084 radians off the seam. At least two rows are needed,
  // or d divides by zero.
  const float d = (endAngle - startAngle) / static_cast<float>(rows - 1);
  const float k = 360.0f / d / kTwoPi;
  const float c = static_cast<float>(cols - 1) * 0.5f;
  cv::Matx33f Z = cv::Matx33f::eye();
  RotationMatrixZ(zAngle, Z);
  cvn::stitcher::parallelRows(0, rows, [&](int r) {
    const double phi = (r * d + startAngle) * kPi / 180.0;
    const float s = static_cast<float>(std::sin(phi)), co = static_cast<float>(std::cos(phi));
    cv::Vec2f* out = map.ptr<cv::Vec2f>(r);
    for (int j = 0; j < cols; ++j) {
      const float m = lens0 ? (c - static_cast<float>(j)) / k : (static_cast<float>(j) - c) / k;
      const cv::Vec3f v(m, lens0 ? -s : s, co);
      const cv::Vec3f w = Z * v;
      const float u = static_cast<float>(cv::norm(w));
      // The two extra turns keep the argument of fmod positive, so lambda falls between 0 and 2
      // pi. Longitude runs against the azimuth: pi/2 gives 1.5 pi, which is x = 767.25 on a
      // 1024-pixel pano.
      const float lambda = std::fmod(kTwoPi - std::atan2(w[1] / u, w[0] / u) + 2.0f * kTwoPi, kTwoPi);
      out[j] = cv::Vec2f(lambda * static_cast<float>(panoWidth - 1) / kTwoPi,
                         static_cast<float>(std::acos(w[2] / u) * (panoHeight - 1) / kPi));
    }
  });
}

}  // namespace

// The strip vectors of the two lenses differ by a half turn about z. With two lenses, i = 0 gives
// alpha = 0 here, while the lens 1 builder with i = 1 gives -180, which undoes that turn. Strip
// pixel (r, j) therefore names the same pano position for both lenses, and the strips can be
// compared pixel by pixel.
void ColorAdjustment::buildLens0StripPanoMap(cv::Mat& map, int i) const {
  const float n = static_cast<float>(std::max(lensCount_, 1));
  const float alpha = -((180.0f - 360.0f / n) * 0.5f + static_cast<float>(i) * 360.0f / n);
  buildStripPanoMap(map, stripStartAngle_, stripEndAngle_, alpha, true, panoWidth_, panoHeight_);
}

void ColorAdjustment::buildLens1StripPanoMap(cv::Mat& map, int i) const {
  const float n = static_cast<float>(std::max(lensCount_, 1));
  const float alpha = -(static_cast<float>(i) * 360.0f / n - (180.0f - 360.0f / n) * 0.5f);
  buildStripPanoMap(map, stripStartAngle_, stripEndAngle_, alpha, false, panoWidth_, panoHeight_);
}

void ColorAdjustment::buildShadingMap(cv::Mat& map) const {
  const float sx = static_cast<float>(imageWidths_[0]) / static_cast<float>(fisheyeWidth_);
  const float sy = static_cast<float>(imageHeights_[0]) / static_cast<float>(fisheyeHeight_);
  const int half = fisheyeWidth_ / 2;
  stitcher::parallelRows(0, fisheyeHeight_, [&](int y) {
    float* out = map.ptr<float>(y);
    for (int x = 0; x < fisheyeWidth_; ++x) {
      const int k = x < half ? 0 : 1;
      const float dx = static_cast<float>(x) / sx - circleCentersX_[k];
      const float dy = static_cast<float>(y) / sy - circleCentersY_[k];
      const float rho = std::sqrt(dx * dx + dy * dy) / circleRadii_[k];
      // Continuous at 0.7, where the exponent is 0, and exponential from there: the rim, rho = 1,
      // gets 2^0.3, about 1.23.
      out[x] = rho >= 0.7f ? std::pow(2.0f, (rho - 0.7f) * 1.0f) : 1.0f;
    }
  });
}

// Works in place in two rounds. Lightness is evened out in Lab first; the colour ratios are then
// measured on the BGR frame that already holds the corrected lightness, so the rounds cannot be
// swapped.
bool ColorAdjustment::adjust(cv::Mat& frame) const {
  if (!adjustReady_ || frame.type() != CV_8UC3 || frame.cols != fisheyeWidth_ ||
      frame.rows != fisheyeHeight_ || !frame.isContinuous()) {
    return false;
  }
  const int64 start = cv::getTickCount();
  const int W = frame.cols, half = W / 2;
  cv::Mat lab;
  cv::cvtColor(frame, lab, cv::COLOR_BGR2Lab);
  std::vector<cv::Mat> planes;
  cv::split(lab, planes);
  cv::Mat& L = planes[0];
  if (lensTypes_[0] == 15 || lensTypes_[0] == 23) {
    stitcher::parallelRows(0, L.rows, [&](int y) {
      uchar* l = L.ptr<uchar>(y);
      const float* g = shadingMap_.ptr<float>(y);
      for (int x = 0; x < L.cols; ++x) {
        const float v = l[x];
        // The shading gain weakens as the pixel gets brighter. With g = 1.23, v = 60 is scaled by
        // 1.207 to 72, while v = 200 is scaled by only 1.153 to 231.
        l[x] = roundToByte(((1.0f - v / 600.0f) * (g[x] - 1.0f) + 1.0f) * v);
      }
    });
  }
  cv::Mat A, B;
  tbb::parallel_invoke([&] { A = stripOf(L, lens0StripMap_, 1); },
                       [&] { B = stripOf(L, lens1StripMap_, 1); });
  double mA[4], mB[4];
  // The first call gives rough means; the second overwrites them, using a threshold that allows
  // for their difference. Means of 100 and 120 give 50, so pairs differing by 50 or more no longer
  // count.
  meanOfMatchingPixels(A, B, mA, mB, 255);
  meanOfMatchingPixels(A, B, mA, mB, static_cast<int>(std::abs(mB[0] - mA[0]) + 30.0));
  // A strip mean of 0 (black or unmapped) gives no factor: that half stays.
  if (mB[0] > mA[0]) {
    if (mA[0] > 0) {
      // A column range shares L's pixels but has gaps between its rows, which is why scaleImage
      // goes row by row.
      cv::Mat left = L.colRange(0, half);
      scaleImage(left, static_cast<float>(mB[0] / mA[0]), 0);
    }
  } else if (mB[0] > 0) {
    cv::Mat right = L.colRange(half, W);
    scaleImage(right, static_cast<float>(mA[0] / mB[0]), 0);
  }
  cv::merge(planes, lab);
  cv::cvtColor(lab, frame, cv::COLOR_Lab2BGR);

  cv::Mat A3, B3;
  tbb::parallel_invoke([&] { A3 = stripOf(frame, lens0StripMap_, 3); },
                       [&] { B3 = stripOf(frame, lens1StripMap_, 3); });
  double a[4], b[4];
  meanOfMatchingPixels(A3, B3, a, b, 30);
  // These values are the divisors below; when no pair agrees within the threshold they are all 0
  // and the colour step is skipped.
  if (a[1] > 0 && b[0] > 0 && b[1] > 0 && b[2] > 0) {
    // Green is the reference and keeps gain 1. With a = (90, 100, 110) and b = (80, 100, 120),
    // blue gets 0.9 / 0.8 = 1.125 and red 1.1 / 1.2, about 0.917.
    const float gains[3] = {static_cast<float>((a[0] / a[1]) / (b[0] / b[1])), 1.0f,
                            static_cast<float>((a[2] / a[1]) / (b[2] / b[1]))};
    stitcher::parallelRows(0, frame.rows, [&](int y) {
      uchar* p = frame.ptr<uchar>(y) + 3 * half;
      for (int x = half; x < W; ++x, p += 3) {
        for (int c = 0; c < 3; ++c) p[c] = roundToByte(static_cast<float>(p[c]) * gains[c]);
      }
    });
  }
  LLOG(INFO) << "adjustment time:" << (cv::getTickCount() - start) / cv::getTickFrequency();
  return true;
}

void ColorAdjustment::mirrorPanoMapX(cv::Mat& map) const {
  stitcher::parallelRows(0, panoHeight_, [&](int y) {
    cv::Vec2f* p = map.ptr<cv::Vec2f>(y);
    // Mirrors within the left half of a normalised side-by-side frame: 0.1 becomes 0.4 and 0.25
    // stays.
    for (int x = 0; x < panoWidth_; ++x) p[x][0] = 0.5f - p[x][0];
  });
}

void ColorAdjustment::buildDirectionMap(cv::Mat& map) const {
  stitcher::parallelRows(0, panoHeight_, [&](int y) {
    const float theta = static_cast<float>(y * kPi / (panoHeight_ - 1));
    cv::Vec3f* p = map.ptr<cv::Vec3f>(y);
    for (int x = 0; x < panoWidth_; ++x) {
      // The reverse of the position formula in buildStripPanoMap: the first and last columns both
      // point along azimuth 0, row 0 points along +z and the last row along -z.
      const float lambda = kTwoPi - static_cast<float>(x) * kTwoPi / static_cast<float>(panoWidth_ - 1);
      p[x] = cv::Vec3f(std::cos(lambda) * std::sin(theta), std::sin(lambda) * std::sin(theta), std::cos(theta));
    }
  });
}

void ColorAdjustment::applyRadialGains(cv::Mat& left, cv::Mat& right, float leftGain,
                                       float rightGain) const {
  CV_Assert(left.type() == CV_8UC1 && right.type() == CV_8UC1 && left.size() == right.size());
  if (circleRadii_.size() < 2) return;
  // Linear from 1 at rho = 0.7: a gain of 1.3 gives 1.15 at rho = 0.85. Past the rim the line
  // continues, and roundToByte clamps the product.
  auto gainAt = [](float rho, float gain) { return (gain - 1.0f) / 0.3f * (rho - 0.7f) + 1.0f; };
  for (int y = 0; y < left.rows; ++y) {
    uchar* l = left.ptr<uchar>(y);
    uchar* r = right.ptr<uchar>(y);
    for (int x = 0; x < left.cols; ++x) {
      const float rho0 = std::hypot(x - circleCentersX_[0], y - circleCentersY_[0]) / circleRadii_[0];
      // Circle 1 is given in whole-frame coordinates, so x in the right half is shifted by the
      // width of the left half.
      const float rho1 =
          std::hypot(x + left.cols - circleCentersX_[1], y - circleCentersY_[1]) / circleRadii_[1];
      if (rho0 > 0.7f) l[x] = roundToByte(gainAt(rho0, leftGain) * l[x]);
      if (rho1 > 0.7f) r[x] = roundToByte(gainAt(rho1, rightGain) * r[x]);
    }
  }
}

void ColorAdjustment::meanOfMatchingPixels(const cv::Mat& a, const cv::Mat& b, double meansA[4],
                                           double meansB[4], int threshold) {
  meansOf(a, b, nullptr, meansA, meansB, threshold);
}

void ColorAdjustment::meanOfMatchingPixels(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask,
                                           double meansA[4], double meansB[4], int threshold) {
  meansOf(a, b, &mask, meansA, meansB, threshold);
}

void ColorAdjustment::collectMatchingPixels(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask,
                                            std::vector<ushort>& outA, std::vector<ushort>& outB, int from, int to,
                           int threshold) {
  CV_Assert(a.type() == CV_16UC1);
  collectPairs<ushort>(a, b, mask, outA, outB, from, to, threshold);
}

void ColorAdjustment::collectMatchingPixels(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask,
                                            std::vector<cv::Vec3w>& outA, std::vector<cv::Vec3w>& outB, int from,
                           int to, int threshold) {
  CV_Assert(a.type() == CV_16UC3);
  collectPairs<ushort>(a, b, mask, outA, outB, from, to, threshold);
}

void ColorAdjustment::scaleImage(cv::Mat& image, float factor, int /*unused*/) {
  CV_Assert(image.depth() == CV_8U);
  const int bytes = image.cols * image.channels();
  for (int y = 0; y < image.rows; ++y) {
    uchar* p = image.ptr<uchar>(y);
    for (int x = 0; x < bytes; ++x) p[x] = roundToByte(static_cast<float>(p[x]) * factor);
  }
}

void ColorAdjustment::clampImage(cv::Mat& image, float low, float high) {
  CV_Assert(image.type() == CV_32FC3);
  for (int y = 0; y < image.rows; ++y) {
    float* p = image.ptr<float>(y);
    for (int x = 0; x < 3 * image.cols; ++x) {
      if (p[x] > high) {
        p[x] = high;
      } else if (p[x] < low) {
        p[x] = low;
      }
    }
  }
}

cv::Mat ColorAdjustment::compensateGains(cv::Mat& gains, const cv::Mat& a, const cv::Mat& b) {
  CV_Assert(a.type() == CV_8UC1 && b.type() == CV_8UC1 && a.size() == b.size() && !a.empty());
  const double N = static_cast<double>(a.rows) * a.cols;
  const double ma = cv::sum(a)[0] / N, mb = cv::sum(b)[0] / N;
  // Minimising 0.01 (ga ma - gb mb)^2 + 100 (1 - ga)^2 + 100 (1 - gb)^2 gives this system, so the
  // gains draw the means together but are held near 1. With ma = 100 and mb = 120 they are about
  // 1.058 and 0.930, which brings the means to 105.8 and 111.6.
  const cv::Matx22d A(200.0 * N + 0.02 * ma * ma * N, -0.02 * ma * mb * N, -0.02 * ma * mb * N,
                      200.0 * N + 0.02 * mb * mb * N);
  const cv::Matx21d rhs(200.0 * N, 200.0 * N);
  cv::solve(cv::Mat(A), cv::Mat(rhs), gains, cv::DECOMP_LU);
  return gains;
}

}  // namespace cvn
