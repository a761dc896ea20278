/*
 * Evens out brightness between two lens images by computing one block of gains per lens on the
 * sphere. init prepares what stays fixed between frames: the lens maps, the blend weights cut to
 * valid pixels and the fade templates. calcGainMap remaps a frame with those maps, takes one
 * brightness ratio from the overlap bands with the help of calcSimilarityMask, and turns it into
 * gains that are refined per pixel and then blurred. init has to run first with at least two lens
 * maps, because the sphere size is read from lensMaps_[0] and lensMaps_[1].
 */
#include "ColorAdjustment/color_adjustment_raw.h"

#include <cmath>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "ColorAdjustment/parallel_rows.h"
#include "lens_offset/rotation.h"

namespace cvn::stitcher {
namespace {

// A lens image onto the sphere through its normalised lens map, nearest
// neighbour on eight threads; a frame of another type cannot be adjusted.
void RemapToSphere(const cv::Mat& image, cv::Mat& sphere, const cv::Mat& lensMap) {
  if (!cvn::RemapNormalized(image, sphere, lensMap, 8)) throw std::invalid_argument("not supported type");
}

}  // namespace

void ColorAdjustmentRaw::init(const std::vector<cv::Mat>& lensMaps, const std::vector<cv::Mat>& narrow,
                              const std::vector<cv::Mat>& wide) {
  lensMaps_.clear();
  weights_.clear();
  validMasks_.assign(lensMaps.size(), cv::Mat());
  if (&wide != &wideTemplates_) wideTemplates_ = wide;
  for (size_t i = 0; i < narrow.size() && i < lensMaps.size(); ++i) {
    lensMaps_.push_back(lensMaps[i]);
    // Cloned because the blur below works in place and would otherwise change the caller's
    // template; lensMaps_ and wideTemplates_ share their pixels with the caller.
    weights_.push_back(narrow[i].clone());
    calcValidMask(lensMaps[i], validMasks_[i]);
    cv::GaussianBlur(weights_[i], weights_[i], cv::Size(3, 3), 5.0, 5.0, cv::BORDER_REFLECT_101);
    // The blur spreads weight past the edge of the lens image; the minimum with the 0/1 mask
    // brings those pixels back to 0.
    weights_[i] = cv::min(weights_[i], validMasks_[i]);
  }
}

void ColorAdjustmentRaw::calcValidMask(const cv::Mat& lensMap, cv::Mat& mask) {
  // Only ones are written below, so a mask that already has the map's size keeps its old values
  // elsewhere; init passes empty ones, which start at zero.
  if (mask.rows != lensMap.rows || mask.cols != lensMap.cols)
    mask = cv::Mat::zeros(lensMap.rows, lensMap.cols, CV_32FC1);
  parallelRows(0, lensMap.rows, [&](int y) {
    const cv::Vec2f* m = lensMap.ptr<cv::Vec2f>(y);
    float* out = mask.ptr<float>(y);
    for (int x = 0; x < lensMap.cols; ++x)
      if (m[x][0] * m[x][1] > 0.0f) out[x] = 1.0f;
  });
}

// Marks pixels whose 3x3 windows agree in pattern, whatever their brightness. The correlation
// subtracts no mean but is divided by both norms, so a constant factor cancels: windows of 100 and
// 200 give 180000 / sqrt(360000 * 90000) = 1. The outermost rows and columns have no full window
// and stay 0.
void ColorAdjustmentRaw::calcSimilarityMask(const cv::Mat& a, const cv::Mat& b, cv::Mat& mask) {
  mask = cv::Mat::zeros(a.rows, a.cols, CV_8UC1);
  for (int y = 1; y < a.rows - 1; ++y)
    for (int x = 1; x < a.cols - 1; ++x) {
      float ab = 0.0f, aa = 0.0f, bb = 0.0f;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const float va = a.at<uint16_t>(y + dy, x + dx), vb = b.at<uint16_t>(y + dy, x + dx);
          ab += va * vb;
          aa += va * va;
          bb += vb * vb;
        }
      // The small terms keep black windows from dividing by zero; such windows give 0 and are not
      // marked.
      const float ncc = ab / std::sqrt((bb + 1e-8f) * (aa + 1e-8f));
      if (ncc > 0.98f) mask.at<uint8_t>(y, x) = 255;
    }
}

void ColorAdjustmentRaw::remapToSphere(const std::vector<cv::Mat>& images, std::vector<cv::Mat>& out) const {
  const int W = lensMaps_[0].cols, H = lensMaps_[1].rows;
  out.resize(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    if (out[i].rows != H || out[i].cols != W || out[i].type() != images[i].type())
      out[i] = cv::Mat(H, W, images[i].type());
    RemapToSphere(images[i], out[i], lensMaps_[i]);
  }
}

void ColorAdjustmentRaw::calcGainMap(const std::vector<cv::Mat>& images, cv::Mat& gainMap) {
  const int n = static_cast<int>(images.size());
  const int W = lensMaps_[0].cols, H = lensMaps_[1].rows;
  // Two bands centred on the columns W/4 and 3W/4, over the middle 80% of the rows.
  const int top = static_cast<int>(0.1 * H), h = static_cast<int>(0.8 * H);
  // For a seam angle of 190 and W = 3600 the bands are 10 * 3600 / 360 = 100 columns wide and
  // start at columns 850 and 2650. An angle of 180 or less gives no band, and J stays 1.
  const int w = static_cast<int>((seamAngle_ - 180.0f) * static_cast<float>(W) / 360.0f);
  const int xL = W / 4 - w / 2, xR = static_cast<int>(0.75 * W - w / 2);
  std::vector<cv::Mat> sphere(n), gray(n);
  for (int i = 0; i < n; ++i) {
    sphere[i] = cv::Mat(H, W, images[i].type());
    RemapToSphere(images[i], sphere[i], lensMaps_[i]);
    cv::cvtColor(sphere[i], gray[i], cv::COLOR_BGR2GRAY);
    cv::GaussianBlur(sphere[i], sphere[i], cv::Size(3, 3), 2.0, 2.0, cv::BORDER_REFLECT_101);
    cv::GaussianBlur(gray[i], gray[i], cv::Size(3, 3), 2.0, 2.0, cv::BORDER_REFLECT_101);
  }
  float J = 1.0f;
  if (w > 0 && h > 0 && n >= 2) {
    cv::Mat strip[2];
    for (int i = 0; i < 2; ++i)
      cv::vconcat(gray[i](cv::Rect(xL, top, w, h)), gray[i](cv::Rect(xR, top, w, h)), strip[i]);
    cv::Mat mask;
    calcSimilarityMask(strip[0], strip[1], mask);
    float A = 0.0f, B = 0.0f;
    for (int y = 0; y < mask.rows; ++y)
      for (int x = 0; x < mask.cols; ++x)
        if (mask.at<uint8_t>(y, x) != 0) {
          A += strip[0].at<uint16_t>(y, x);
          B += strip[1].at<uint16_t>(y, x);
        }
    J = B > 0.0f ? A / B : 1.0f;
  }
  gainMap = cv::Mat::zeros(n * H, W, CV_32FC3);
  std::vector<cv::Mat> block(n);
  // Each block is a view of its rows in gainMap, so writing to it fills the result.
  for (int i = 0; i < n; ++i) block[i] = gainMap.rowRange(i * H, (i + 1) * H);
  if (n >= 2) {
    // The darker lens gets the gain above 1: J = 1.25 gives 1 and 1.25, J = 0.8 gives 1.25 and 1.
    const float g0 = J > 1.0f ? 1.0f : 1.0f / J, g1 = J > 1.0f ? J : 1.0f;
    block[0].setTo(cv::Scalar::all(g0));
    block[1].setTo(cv::Scalar::all(g1));
  }
  for (cv::Mat& t : wideTemplates_)
    if (t.channels() != 3) {
      cv::Mat three;
      cv::merge(std::vector<cv::Mat>{t, t, t}, three);
      // Stored back in the member, so later frames find the three channels that the product with a
      // block needs.
      t = three;
    }
  // The raised lens keeps its gain across the seam and drops to 1 in its own hemisphere.
  if (n >= 2 && wideTemplates_.size() >= 2) {
    const int raised = J > 1.0f ? 1 : 0;
    // With a gain of 1.2 the result is 1.1 where the other lens's template is 0.5, and 1 where it
    // is 0.
    cv::Mat faded = (block[raised] - cv::Scalar::all(1.0)).mul(wideTemplates_[1 - raised]) + cv::Scalar::all(1.0);
    faded.copyTo(block[raised]);
  }
  const int lenses = std::min<int>(n, static_cast<int>(weights_.size()));
  parallelRows(0, H, [&](int y) {
    for (int x = 0; x < W; ++x) {
      float s[3] = {0.0f, 0.0f, 0.0f}, sw = 0.0f;
      for (int k = 0; k < lenses; ++k) {
        const float wk = weights_[k].at<float>(y, x);
        const cv::Vec3w& I = sphere[k].at<cv::Vec3w>(y, x);
        const cv::Vec3f& G = block[k].at<cv::Vec3f>(y, x);
        for (int c = 0; c < 3; ++c) s[c] += static_cast<float>(I[c]) * G[c] * wk;
        sw += wk;
      }
      // No lens sees the pixel: its gains stay.
      if (sw == 0.0f) continue;
      if (sw != 1.0f)
        for (float& v : s) v /= sw;
      // The lenses are pulled towards one common mean. With equal weights, values 1000 and 800 and
      // gains 1 and 1.2, the mean is 980 and the gains become 0.98 and 1.225. The cap of 1.1 * G +
      // 0.1 limits the rise where a lens is dark, and a zero channel keeps its gain because it
      // cannot be a divisor.
      for (int k = 0; k < lenses; ++k) {
        const cv::Vec3w& I = sphere[k].at<cv::Vec3w>(y, x);
        cv::Vec3f& G = block[k].at<cv::Vec3f>(y, x);
        for (int c = 0; c < 3; ++c)
          if (I[c] != 0)
            G[c] = static_cast<float>(std::min<double>(s[c] / static_cast<float>(I[c]), 1.1 * G[c] + 0.1));
      }
    }
  });
  // Each block on its own: the next lens's gains are no border of this one.
  for (cv::Mat& b : block)
    cv::GaussianBlur(b, b, cv::Size(13, 13), 2.0, 2.0, cv::BORDER_REFLECT_101 | cv::BORDER_ISOLATED);
}

}  // namespace cvn::stitcher
