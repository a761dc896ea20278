/*
 * Measures how the colours of two lenses differ along their overlap and turns that into gain
 * images or tone tables. setSphereMap has to run first, because the alpha and lens map setters
 * sample through the turn map it builds; edge compensation uses the circles, lens maps and pano
 * size present at its call. apply then resamples both frames with the turned lens maps, transposes
 * them so that a seam position becomes a row, and works on pixel pairs that nearly agree. Gain
 * maps are row ranges of one stacked image, so writing a map changes the stack.
 */
#include "ColorAdjustment/color_adjustment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ColorAdjustment/bilinear_sample.h"
#include "ColorAdjustment/parallel_rows.h"
#include "ColorAdjustment/remap_bilinear.h"
#include "ColorAdjustment/tone_curve_estimation.h"
#include "lens_offset/rotation.h"

namespace cvn {
namespace {

constexpr float kTwoPi = 6.2831855f;

// Sums the accepted pairs into s0 and s1 and then divides in place, so both must arrive as zero;
// meanOfMatchingPixels sees to that. A and B need the same size and type, and the mask the same
// size.
template <typename T>
void accumulateMatching(const cv::Mat& A, const cv::Mat& B, const cv::Mat& mask, int from, int to,
                        int threshold, cv::Scalar& s0, cv::Scalar& s1) {
  const int ch = A.channels();
  long count = 0;
  for (int x = from; x < to; ++x) {
    // The second modulo handles windows that start before row 0: with 1000 rows, x = -3 gives -3
    // and then 997.
    const int r = ((x % A.rows) + A.rows) % A.rows;
    const T* a = A.ptr<T>(r);
    const T* b = B.ptr<T>(r);
    const uchar* m = mask.ptr<uchar>(r);
    for (int c = 0; c < A.cols; ++c) {
      if (m[c] == 0) continue;
      int d = 0;
      for (int k = 0; k < ch; ++k) {
        d = std::max(d, std::abs(static_cast<int>(a[c * ch + k]) - static_cast<int>(b[c * ch + k])));
      }
      // A difference equal to the threshold is rejected, so 255 on 8-bit data drops only pairs
      // where a channel is 0 in one image and 255 in the other.
      if (d >= threshold) continue;
      for (int k = 0; k < ch && k < 4; ++k) {
        s0[k] += a[c * ch + k];
        s1[k] += b[c * ch + k];
      }
      ++count;
    }
  }
  if (count > 0) {
    for (int k = 0; k < 4; ++k) {
      s0[k] /= static_cast<double>(count);
      s1[k] /= static_cast<double>(count);
    }
  }
}

float maxChannelDifference(const cv::Scalar& s0, const cv::Scalar& s1) {
  return static_cast<float>(std::max({std::fabs(s0[2] - s1[2]), std::fabs(s0[1] - s1[1]),
                                      std::fabs(s0[0] - s1[0])}));
}

}  // namespace

void ColorAdjustment::meanOfMatchingPixels(const cv::Mat& A, const cv::Mat& B, const cv::Mat& mask, int from,
                                           int to, int threshold, cv::Scalar& s0, cv::Scalar& s1) {
  s0 = cv::Scalar::all(0);
  s1 = cv::Scalar::all(0);
  if (A.rows == 0) return;
  if (A.depth() == CV_8U) {
    accumulateMatching<uchar>(A, B, mask, from, to, threshold, s0, s1);
  } else if (A.depth() == CV_16U) {
    accumulateMatching<ushort>(A, B, mask, from, to, threshold, s0, s1);
  }
}

// Appends without clearing and pushes to both lists together, so entry i of L0 and entry i of L1
// come from the same pixel. Calls with overlapping row windows add the shared pixels again.
void ColorAdjustment::collectMatchingPixels(const cv::Mat& A, const cv::Mat& B, const cv::Mat& mask, int from,
                                            int to, int threshold, std::vector<cv::Vec3b>& L0,
                                            std::vector<cv::Vec3b>& L1) {
  if (A.rows == 0 || A.type() != CV_8UC3) return;
  for (int x = from; x < to; ++x) {
    const int r = ((x % A.rows) + A.rows) % A.rows;
    const cv::Vec3b* a = A.ptr<cv::Vec3b>(r);
    const cv::Vec3b* b = B.ptr<cv::Vec3b>(r);
    const uchar* m = mask.ptr<uchar>(r);
    for (int c = 0; c < A.cols; ++c) {
      if (m[c] == 0) continue;
      int d = 0;
      for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(a[c][k] - b[c][k]));
      if (d < threshold) {
        L0.push_back(a[c]);
        L1.push_back(b[c]);
      }
    }
  }
}

void thresholdPositive(const cv::Mat& src, cv::Mat& dst) {
  if (dst.rows != src.rows || dst.cols != src.cols) dst = cv::Mat::zeros(src.size(), CV_8U);
  stitcher::parallelRows(0, src.rows, [&](int i) {
    const float* s = src.ptr<float>(i);
    uchar* d = dst.ptr<uchar>(i);
    for (int j = 0; j < src.cols; ++j) d[j] = s[j] > 0.0f ? 255 : 0;
  });
}

void ColorAdjustment::setLensOffset(const LensOffset& offset) {
  offset.GetFisheyeCircles(circleCentersX_, circleCentersY_, circleRadii_);
  offset.GetImageSizes(imageWidths_, imageHeights_);
}

// Each output pixel reads its ray from the sphere map, turns it by R and stores the pano position
// of the turned ray. Longitude runs against x: with 1024 columns an azimuth of pi/2 lands at 768,
// and an azimuth of 0 at 1024, one past the last column.
void ColorAdjustment::buildRotationMap(cv::Mat& M, const cv::Matx33f& R) const {
  stitcher::parallelRows(0, M.rows, [&](int i) {
    cv::Vec2f* out = M.ptr<cv::Vec2f>(i);
    for (int j = 0; j < M.cols; ++j) {
      cv::Vec3f v(0, 0, 0);
      stitcher::bilinearSample32FC3WrapX(sphereMap_, cv::Vec2f(j, i), v, 3);
      const cv::Vec3f w = R * v;
      const float n = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
      const float a = std::fmod(std::atan2(w[1] / n, w[0] / n) + kTwoPi, kTwoPi);
      out[j] = cv::Vec2f((kTwoPi - a) / kTwoPi * static_cast<float>(M.cols),
                         static_cast<float>(std::acos(w[2] / n) / 3.141592653589793 * (M.rows - 1)));
    }
  });
}

void ColorAdjustment::setSphereMap(const cv::Mat& sphereMap) {
  panoWidth_ = sphereMap.cols;
  panoHeight_ = sphereMap.rows;
  sphereMap_ = sphereMap;
  // The two turns are inverses: the +90 map brings alphas and lens maps into the seam-aligned
  // layout, the -90 map brings finished gains back.
  for (const auto& [angle, map] :
       {std::pair<float, cv::Mat*>{90.0f, &forwardRotationMap_}, {-90.0f, &backwardRotationMap_}}) {
    cv::Matx33f R = cv::Matx33f::eye();
    RotationMatrixY(angle, R);
    if (map->rows != panoHeight_ || map->cols != panoWidth_ || map->type() != CV_32FC2) {
      map->create(panoHeight_, panoWidth_, CV_32FC2);
    }
    buildRotationMap(*map, R);
  }
}

void ColorAdjustment::setAlphaMaps(const std::vector<cv::Mat>& alphas) {
  for (const cv::Mat& a : alphas) alphaMaps_.push_back(a);
  const int n = static_cast<int>(alphas.size());
  if (n == 0) return;
  const int H = alphas[0].rows, W = alphas[0].cols;
  rotatedAlphas_.assign(n, cv::Mat());
  coverageMasks_.assign(n, cv::Mat());
  gainMaps_.assign(n, cv::Mat());
  cv::Mat stacked = cv::Mat::zeros(n * H, W, CV_8U);
  // Ones until a gain-ramp pass fills it: a blend through it is unchanged.
  gainImage_ = cv::Mat(n * H, W, CV_32FC3, cv::Scalar::all(1.0));
  stitcher::parallelRows(0, n, [&](int k) {
    rotatedAlphas_[k] = cv::Mat::zeros(alphas[k].size(), CV_32F);
    stitcher::remapBilinear32FC1(alphas[k], rotatedAlphas_[k], forwardRotationMap_, 2, 0);
    cv::Mat view = stacked.rowRange(k * H, (k + 1) * H);
    thresholdPositive(rotatedAlphas_[k], view);
    coverageMasks_[k] = view;
    // Sharing memory with gainImage_ lets applyGainRamps fill the maps and getGainImage return the
    // result without a merge; reallocating a map would break that link.
    gainMaps_[k] = gainImage_.rowRange(k * H, (k + 1) * H);
  });
  // Both masks hold 0 or 255 and the 8-bit product saturates: 255 * 255 becomes 255, and anything
  // times 0 stays 0.
  if (coverageMasks_.size() == 2) {
    cv::multiply(coverageMasks_[0], coverageMasks_[1], overlapMask_);
  }
}

void ColorAdjustment::setLensMaps(const std::vector<cv::Mat>& maps) {
  if (&maps != &lensMaps_) lensMaps_ = maps;
  rotatedLensMaps_.assign(lensMaps_.size(), cv::Mat());
  stitcher::parallelRows(0, static_cast<int>(lensMaps_.size()), [&](int k) {
    rotatedLensMaps_[k] = cv::Mat::zeros(lensMaps_[k].size(), lensMaps_[k].type());
    stitcher::remapBilinear32FC2(lensMaps_[k], rotatedLensMaps_[k], forwardRotationMap_, 2, 0);
  });
}

void ColorAdjustment::setEdgeCompensation(bool on) {
  edgeCompensation_ = on;
  if (!on) return;
  edgeFactorMap_ = cv::Mat(2 * panoHeight_, panoWidth_, CV_32F, cv::Scalar(1.0));
  // Without circles or lens maps for both lenses the factors stay 1.
  if (circleRadii_.size() < 2 || imageWidths_.empty() || imageHeights_.empty() ||
      lensMaps_.size() < 2) {
    return;
  }
  const float w0 = static_cast<float>(imageWidths_[0]);
  const float h0 = static_cast<float>(imageHeights_[0]);
  stitcher::parallelRows(0, panoHeight_, [&](int i) {
    for (int k = 0; k < 2; ++k) {
      if (i >= lensMaps_[k].rows || circleRadii_[k] <= 0.0f) continue;
      const cv::Vec2f* m = lensMaps_[k].ptr<cv::Vec2f>(i);
      float* f = edgeFactorMap_.ptr<float>(k * panoHeight_ + i);
      for (int j = 0; j < panoWidth_ && j < lensMaps_[k].cols; ++j) {
        const float dx = m[j][0] * w0 - circleCentersX_[k];
        const float dy = m[j][1] * h0 - circleCentersY_[k];
        const float r = std::sqrt(dx * dx + dy * dy) / circleRadii_[k];
        // Starts from 1 without a jump and grows with the radius: r = 0.95 gives 1.05 and the rim
        // gives 1.1.
        if (r > 0.9f) f[j] = 1.0f + (r - 0.9f);
      }
    }
  });
}

void ColorAdjustment::apply(const std::vector<cv::Mat>& frames) {
  if (mode_ == 1) {
    applyGainRamps(frames);
  } else if (mode_ == 2) {
    estimateToneLuts(frames);
  }
}

void ColorAdjustment::rotatedFrames(const std::vector<cv::Mat>& frames, cv::Mat rotated[2]) const {
  const int t = frames[0].type();
  stitcher::parallelRows(0, 2, [&](int k) {
    rotated[k] = cv::Mat::zeros(rotatedLensMaps_[k].size(), t);
    if (t == CV_8UC3) {
      stitcher::remapBilinearMasked8UC3(frames[k], rotated[k], rotatedLensMaps_[k], overlapMask_,
                                        0, 1);
    } else if (t == CV_16UC1) {
      stitcher::remapBilinearMasked16UC1(frames[k], rotated[k], rotatedLensMaps_[k], overlapMask_,
                                         0, 1);
    }
  });
}

void ColorAdjustment::applyGainRamps(const std::vector<cv::Mat>& frames) {
  // Set up for two lenses, one frame per lens.
  if (frames.size() < 2 || coverageMasks_.size() < 2 || rotatedLensMaps_.size() < 2 ||
      overlapMask_.empty()) {
    return;
  }
  const int W = coverageMasks_[0].cols;
  const int H = coverageMasks_[1].rows;
  cv::Mat F[2];
  rotatedFrames(frames, F);
  // meanOfMatchingPixels walks rows, so after the transpose a row window stands for a stretch of
  // seam columns.
  const cv::Mat T0 = F[0].t(), T1 = F[1].t(), Tm = overlapMask_.t();
  const int window = W / 20;
  const int half = window / 2;
  const bool deep = frames[0].type() == CV_16UC1;
  const int first = deep ? 10000 : 255;
  const int extra = deep ? 1000 : 30;
  cv::Mat C0(W, 1, CV_32FC3), C1(W, 1, CV_32FC3);
  // Two passes per seam column. The first threshold is loose and gives rough means; the second
  // allows their difference plus a margin, so a steady offset between the lenses is accepted while
  // larger mismatches drop out. For 8-bit means of 100 and 112 it is 30 + 12 = 42.
  stitcher::parallelRows(0, W, [&](int e) {
    cv::Scalar s0, s1;
    meanOfMatchingPixels(T0, T1, Tm, e - half, e + half, first, s0, s1);
    const int second = extra + static_cast<int>(maxChannelDifference(s0, s1));
    meanOfMatchingPixels(T0, T1, Tm, e - half, e + half, second, s0, s1);
    C0.at<cv::Vec3f>(e) = cv::Vec3f(s0[0], s0[1], s0[2]);
    C1.at<cv::Vec3f>(e) = cv::Vec3f(s1[0], s1[1], s1[2]);
  });
  for (cv::Mat& g : gainMaps_) g.setTo(cv::Scalar::all(1.0));
  // The ramp begins H / k rows in: the default ratio 0.5 gives k = 4, so with H = 512 the first
  // 128 rows keep gain 1.
  const float k = 1.0f / ((1.0f - rampRatio_) * 0.5f);
  stitcher::parallelRows(0, W, [&](int a) {
    cv::Vec3f m0(0, 0, 0), m1(0, 0, 0);
    // A mean over 21 columns smooths the gains along the seam, and it wraps so that the left and
    // right edges of the pano agree.
    for (int i = -10; i <= 10; ++i) {
      const int r = ((a + i) % W + W) % W;
      m0 += C0.at<cv::Vec3f>(r);
      m1 += C1.at<cv::Vec3f>(r);
    }
    float p[3], q[3];
    for (int c = 0; c < 3; ++c) {
      m0[c] = static_cast<float>(m0[c] * (1.0 / 21.0));
      m1[c] = static_cast<float>(m1[c] * (1.0 / 21.0));
      float avg = (m0[c] + m1[c]) * 0.5f;
      if (!(avg > 0.0f)) avg = 1.0f;
      // The 4 / H slope reaches the full correction at the middle row when rampRatio_ is 0.5. With
      // means 90 and 110 the average is 100 and p is 0.1 * 4 / 512; at j = 256, B is 128, so lens
      // 0 gets 1.1 and lens 1 about 0.9, which takes both to about 99.
      p[c] = static_cast<float>((1.0f - m0[c] / avg) * 4.0f * (1.0 / H));
      q[c] = static_cast<float>((1.0f - m1[c] / avg) * 4.0f * (1.0 / H));
    }
    const float Hk = static_cast<float>(H) / k;
    for (int j = 0; j < H; ++j) {
      const int B = static_cast<int>(std::max(static_cast<float>(j) - Hk, 0.0f));
      const int E = static_cast<int>(std::max(static_cast<float>(H - j - 1) - Hk, 0.0f));
      cv::Vec3f& g0 = gainMaps_[0].at<cv::Vec3f>(j, a);
      cv::Vec3f& g1 = gainMaps_[1].at<cv::Vec3f>(j, a);
      for (int c = 0; c < 3; ++c) {
        g0[c] = std::max(1.0f + p[c] * static_cast<float>(B), 0.0f);
        g1[c] = std::max(1.0f + q[c] * static_cast<float>(E), 0.0f);
      }
    }
  });
  for (int lens = 0; lens < 2; ++lens) {
    // The remap writes into the same pixels it would read, so it needs a copy of the source.
    const cv::Mat copy = gainMaps_[lens].clone();
    stitcher::remapBilinear32FC3(copy, gainMaps_[lens], backwardRotationMap_, 0, 0);
  }
  // Edge factors belong to unturned pano pixels, so they are applied only after the gains are
  // turned back.
  if (edgeCompensation_ && edgeFactorMap_.rows == gainImage_.rows &&
      edgeFactorMap_.cols == gainImage_.cols) {
    stitcher::parallelRows(0, gainImage_.rows, [&](int r) {
      cv::Vec3f* g = gainImage_.ptr<cv::Vec3f>(r);
      const float* f = edgeFactorMap_.ptr<float>(r);
      for (int c = 0; c < gainImage_.cols; ++c) g[c] *= f[c];
    });
  }
}

void ColorAdjustment::estimateToneLuts(const std::vector<cv::Mat>& frames) {
  if (frames.size() < 2 || coverageMasks_.size() < 2 || rotatedLensMaps_.size() < 2 ||
      overlapMask_.empty() || frames[0].type() != CV_8UC3) {
    return;
  }
  const int n = coverageMasks_[0].cols;
  cv::Mat F[2];
  rotatedFrames(frames, F);
  const cv::Mat T0 = F[0].t(), T1 = F[1].t(), Tm = overlapMask_.t();
  const int W = n / 40;
  std::vector<cv::Vec3b> S0, S1;
  // The window covers C - 2W to C - 1, so its centre C - W visits every seam column once: with n =
  // 1024, W is 25 and C runs from 25 to 1048. Windows overlap, so one pair can be collected up to
  // 2W times.
  for (int C = W; C < W + n; ++C) {
    cv::Scalar s0, s1;
    meanOfMatchingPixels(T0, T1, Tm, C - 2 * W, C, 255, s0, s1);
    const int threshold = static_cast<int>(maxChannelDifference(s0, s1) + 30.0);
    collectMatchingPixels(T0, T1, Tm, C - 2 * W, C, threshold, S0, S1);
  }
  auto bytes = [](const std::vector<cv::Vec3b>& v) {
    const uchar* p = v.empty() ? nullptr : &v[0][0];
    return std::vector<uchar>(p, p + 3 * v.size());
  };
  const std::vector<std::vector<uchar>> first = {bytes(S0), bytes(S1)};
  // The swapped order makes gains[0] belong to lens 0 against lens 1, and gains[1] to the reverse.
  const std::vector<std::vector<uchar>> second = {first[1], first[0]};
  std::vector<double> gains;
  estimateToneGains(first, second, gains);
  if (gains.size() < 2) return;
  lens0Lut_ = makeToneCurveLut(gains[0]);
  lens1Lut_ = makeToneCurveLut(gains[1]);
}

}  // namespace cvn
