/*
 * Two in-place passes over dense 8-bit B, G, R images. Saturation pushes the smaller channels away
 * from the largest one, weighted by lookup tables; the fringe pass lowers blue and red near strong
 * blue. Both refuse other formats before changing a pixel.
 */
#include "isp/color/vibrance.h"

#include <algorithm>
#include <array>

#include <opencv2/imgproc.hpp>

#include "isp/common/isp_log.h"
#include "isp/common/parallel_rows.h"

namespace ulv::isp {

namespace {

bool IsBgr8(const cv::Mat& image) {
  return image.data != nullptr && image.total() > 0 && image.dims > 0 && image.type() == CV_8UC3;
}

}  // namespace

aError Saturation(cv::Mat& image, int amount) {
  // The passes address the pixels as one dense buffer.
  if (!IsBgr8(image) || !image.isContinuous()) return Failure(-10);
  if (amount == 0) return Success();
  const int strength = amount > 100 ? 128 : amount < -100 ? -128 : static_cast<int>(amount * 1.28);
  std::array<int, 128> t_sat;
  // Full weight 32 for s from 32 to 50, falling to a floor of 10 on both sides.
  for (int s = 0; s < 128; ++s) t_sat[s] = std::max(10, std::min({32, s, 82 - s}));
  std::array<int, 256> t_luma;
  // Full weight 16 from 16 to 184, and 0 from 215 up, which leaves very bright pixels alone.
  for (int l = 0; l < 256; ++l) t_luma[l] = std::max(0, std::min({l, 16, (216 - l) / 2}));
  const int cols = image.cols;
  uint8_t* data = image.ptr<uint8_t>();
  ParallelRows(0, image.rows, 1, [&](int y) {
    uint8_t* px = data + static_cast<size_t>(y) * cols * 3;
    for (int x = 0; x < cols; ++x, px += 3) {
      const int b = px[0], g = px[1], r = px[2];
      const int l = (b + r + 2 * g) >> 2;
      const int mx = std::max({b, g, r}), mn = std::min({b, g, r});
      // The + 1 avoids dividing by 0 for black and keeps s at 126 or less, inside the table.
      const int s = (mx - mn) * 127 / (mx + 1);
      // At most 32 * 16 * 128 = 65536, which the shift by 16 turns into 1. For (100, 150, 200) and
      // amount 50, w is 19 * 16 * 64 = 19456 and the result (71, 136, 200).
      const int w = t_sat[s] * t_luma[l == 0 ? 1 : l] * strength;
      if (w <= 0) continue;
      for (int c = 0; c < 3; ++c)
        if (px[c] != mx) px[c] = cv::saturate_cast<uint8_t>(px[c] - (((mx - px[c]) * w) >> 16));
    }
  });
  return Success();
}

aError BgrPurpleFringeFix(const cv::Mat& image_in) {
  if (!IsBgr8(image_in) || !image_in.isContinuous()) return Failure(-10);
  // Shares its pixels with the argument, so the caller's image changes despite the const.
  cv::Mat image = image_in;
  const int n = image.rows * image.cols;
  cv::Mat mask(image.rows, image.cols, CV_32FC1);
  const uint8_t* px = image.ptr<uint8_t>();
  float* m = mask.ptr<float>();
  for (int i = 0; i < n; ++i) {
    const float v = (static_cast<float>(px[3 * i]) / 255.f - 0.9f) / 0.10000002f;
    m[i] = v < 0.f ? 0.f : std::min(1.f, v);
  }
  cv::Mat blurred;
  // Spreads the mask two pixels outwards, reaching fringes beside the bright area.
  cv::blur(mask, blurred, cv::Size(5, 5));
  const float* bm = blurred.ptr<float>();
  uint8_t* out = image.ptr<uint8_t>();
  for (int i = 0; i < n; ++i) {
    int level = static_cast<int>(bm[i] * 255.f);
    if (level == 0) continue;
    uint8_t* p = out + 3 * i;
    const int d0 = std::max(p[0] - p[1], 0), d2 = std::max(p[2] - p[1], 0);
    if (d0 == 0 || d2 == 0) continue;
    // Neither channel drops below green. (200, 100, 110) under a full mask gives e = 10 and level
    // = 66, hence (134, 100, 100).
    level = std::min(level, d0);
    const int e = std::min(d2, static_cast<int>(static_cast<float>(level) * 0.33f));
    level = std::min(level, static_cast<int>(static_cast<float>(e) / 0.15f));
    p[0] = static_cast<uint8_t>(p[0] - level);
    p[2] = static_cast<uint8_t>(p[2] - e);
  }
  return Success();
}

}  // namespace ulv::isp
