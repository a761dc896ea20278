/*
 * Builds the look-up tables that the back-ends read for each frame, and applies the final colour
 * grade. Init fills them from the parameters, so a parameter changed later does not reach them
 * until Init runs again. ColorLookup only reads its table, which lets rows run in parallel.
 */
#include "cartoon/cartoon_style_base.h"

#include <cmath>
#include <sstream>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "Utils/image_constants.h"

namespace ulv {

namespace {

uint8_t SaturateRound(float v) {
  const float r = std::nearbyint(v);
  // Clamped before the cast, since converting an out-of-range float to uint8_t is undefined.
  return static_cast<uint8_t>(r < 0.0f ? 0.0f : (r > 255.0f ? 255.0f : r));
}

}  // namespace

aError CartoonStyleBase::Init(int width, int height) {
  flow_weights_.assign(static_cast<size_t>(std::max(flow_weight_count_, 0)), 0);
  for (int i = 0; i < flow_weight_count_; ++i) {
    // Gaussian fall-off scaled by 256: with spread 32, i = 0 gives 256 and i = 9 gives 20.
    flow_weights_[i] = static_cast<int32_t>(expf(-static_cast<float>(i * i) / weight_spread_) * 256.0f);
  }

  level_table_.assign(256, 0);
  for (int v = 0; v < 256; ++v) {
    // Snaps to the nearest multiple of 51, leaving six levels: 25 gives 0, 26 gives 51, 100 gives
    // 102.
    level_table_[v] = SaturateRound(floorf(static_cast<float>(v) * 0.019607844f + 0.5f) * 51.0f);
  }

  std::istringstream text0(kCartoonLutText0), text1(kCartoonLutText1), text2(kCartoonLutText2);
  for (auto& entry : colour_table_) {
    int v0 = 0, v1 = 0, v2 = 0;
    text0 >> v0;
    text1 >> v1;
    text2 >> v2;
    entry = {static_cast<uint8_t>(v0), static_cast<uint8_t>(v1), static_cast<uint8_t>(v2)};
  }

  const float tau = params_[2], phi = params_[3];
  edge_table_.assign(256, std::vector<uint8_t>(256, 0));
  for (int n = 0; n < 256; ++n) {
    for (int m = 0; m < 256; ++m) {
      const float d = static_cast<float>(n) - static_cast<float>(m) * tau;
      // With tau 0.97 and phi 10, a wide value m = 99 puts the threshold at 96.03: narrow n = 97
      // gives 255, 96 gives 181, 95 gives 0.
      edge_table_[n][m] = d >= 0.0f ? 255 : SaturateRound((tanhf(d * phi) + 1.0f) * 255.0f);
    }
  }

  width_ = width;
  height_ = height;
  return aError::Ok();
}

aError CartoonStyleBase::ProcessFrame(cv::Mat, cv::Mat*) { return aError(-2, std::string()); }

void CartoonStyleBase::ColorLookup(cv::Mat& image) const {
  const int cols = image.cols;
  tbb::parallel_for(tbb::blocked_range<int>(0, image.rows), [&](const tbb::blocked_range<int>& r) {
    for (int y = r.begin(); y < r.end(); ++y) {
      uint8_t* p = image.ptr<uint8_t>(y);
      for (int x = 0; x < cols; ++x, p += 3) {
        int h[3], f[3];
        for (int i = 0; i < 3; ++i) {
          h[i] = p[i] >> 4;
          f[i] = p[i] & 15;
        }
        int sum[3] = {0, 0, 0};
        for (int corner = 0; corner < 8; ++corner) {
          const int b0 = corner >> 2 & 1, b1 = corner >> 1 & 1, b2 = corner & 1;
          // The upper neighbour is held at node 15, so inputs from 240 up use the last node on
          // both sides.
          const int index = std::min(h[0] + b0, 15) * 256 + std::min(h[1] + b1, 15) * 16 +
                            std::min(h[2] + b2, 15);
          const int weight = (b0 ? f[0] : 16 - f[0]) * (b1 ? f[1] : 16 - f[1]) * (b2 ? f[2] : 16 - f[2]);
          const auto& e = colour_table_[index];
          sum[0] += weight * e[0];
          sum[1] += weight * e[1];
          sum[2] += weight * e[2];
        }
        // The eight weights add up to 16 * 16 * 16 = 4096, hence the shift by 12.
        p[0] = static_cast<uint8_t>(sum[0] >> 12);
        p[1] = static_cast<uint8_t>(sum[1] >> 12);
        p[2] = static_cast<uint8_t>(sum[2] >> 12);
      }
    }
  });
}

}  // namespace ulv
