/*
 * Estimates white balance from tiles inside a 128-pixel margin, leaving out tiles that hold nearly
 * saturated samples, and stretches levels per channel. The BGR path measures channel means,
 * multiplies the image by gains relative to green and truncates it at the white level, all in
 * place. Both raw estimators check the levels first, turn them into integers per Bayer position,
 * take tile means and combine these into a neutral, leaving the raw image unchanged. When a colour
 * has no positive mean they still succeed, with a neutral of 1.
 */
#include "isp/white_balance/auxiliary_white_balance.h"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "isp/common/containers.h"
#include "isp/common/isp_log.h"
#include "isp/common/levels.h"
#include "isp/common/raw_type.h"

namespace ulv::isp {

namespace {

// Being even, the margin keeps the 2 x 2 cells that start at it aligned with the Bayer pattern of
// the full image.
constexpr int kMargin = 128;

// The margin region [128, n - 128) of a dimension of n.
int MarginEnd(int n) { return n - kMargin; }

}  // namespace

namespace internal {

// Measures 8 x 8 tiles spaced 16 pixels apart, so about a quarter of the region is read. An image
// of 256 rows or columns or fewer has no tile; the gains are then 1 and just the truncation at the
// end takes effect.
aError BgrGrayWorldWBCPU(cv::Mat image, int white) {
  if (image.empty() || image.type() != CV_16UC3) ISP_REFUSE(kLogV, -10, "ulv: input should be CV_16UC3.");
  // Clearing the low four bits rounds the white level down to a multiple of 16: 4095 becomes 4080,
  // so a tile is dropped once a sample exceeds 4055, and the output ends at 4080.
  const int w16 = static_cast<uint16_t>(white) & 0xFFF0;
  double sum[3] = {0.0, 0.0, 0.0}, count[3] = {0.0, 0.0, 0.0};
  const int row_end = MarginEnd(image.rows), col_end = MarginEnd(image.cols);
  for (int ty = kMargin; ty < row_end; ty += 16) {
    for (int tx = kMargin; tx < col_end; tx += 16) {
      uint32_t tile_sum[3] = {0, 0, 0}, tile_count[3] = {0, 0, 0};
      bool drop = false;
      for (int y = ty; y < std::min(ty + 8, row_end) && !drop; ++y) {
        const uint16_t* row = image.ptr<uint16_t>(y);
        for (int x = tx; x < std::min(tx + 8, col_end) && !drop; ++x) {
          for (int ch = 0; ch < 3; ++ch) {
            const int v = row[3 * x + ch];
            if (v > w16 - 25) {
              drop = true;
              break;
            }
            tile_sum[ch] += v;
            ++tile_count[ch];
          }
        }
      }
      // The tile sums reach the totals only here, so a tile abandoned halfway leaves no partial
      // contribution.
      if (drop) continue;
      for (int ch = 0; ch < 3; ++ch) {
        sum[ch] += tile_sum[ch];
        count[ch] += tile_count[ch];
      }
    }
  }
  double mean[3];
  // A channel with a zero sum gets mean 1, which avoids 0 / 0 without tiles and a zero divisor in
  // the gains.
  for (int ch = 0; ch < 3; ++ch) mean[ch] = sum[ch] != 0.0 ? sum[ch] / count[ch] : 1.0;
  const cv::Scalar gains(mean[1] / mean[0], 1.0, mean[1] / mean[2]);
  // Source and destination are the same matrix, so size and type match and the result lands in the
  // caller's pixels. The product saturates at 65535 before the next call lowers it to the white
  // level.
  cv::multiply(image, gains, image);
  cv::threshold(image, image, w16, 0, cv::THRESH_TRUNC);
  return Success();
}

// Works on each channel separately: histogram, cumulative counts, the two bounds, then a linear
// remap in place. The negated comparisons in the check also reject NaN percentiles, and at least 3
// levels are needed for bins 1 to levels - 2 to exist.
void StretchLevels(cv::Mat& image, float low, float high, int levels) {
  // 16-bit values fill at most 65536 bins below the top one.
  if (image.type() != CV_16UC3 || levels < 3 || levels > kMaxStretchLevels || !(low >= 0.f) || !(low <= high) ||
      !(high <= 1.f))
    return;
  for (int ch = 0; ch < 3; ++ch) {
    std::vector<uint32_t> bins(levels, 0);
    for (int y = 0; y < image.rows; ++y) {
      const uint16_t* row = image.ptr<uint16_t>(y);
      for (int x = 0; x < image.cols; ++x) {
        const int v = row[3 * x + ch];
        // Skipping larger values keeps the index inside bins; the remap below still clamps those
        // samples to hi.
        if (v < levels) ++bins[v];
      }
    }
    std::vector<uint64_t> c(levels, 0);
    // Counting starts at bin 1 and ends at levels - 2, so samples of 0 and of levels - 1 have no
    // influence on the percentiles.
    c[1] = bins[1];
    for (int j = 2; j <= levels - 2; ++j) c[j] = c[j - 1] + bins[j];
    const float total = static_cast<float>(c[levels - 2]);
    // lo becomes the first level whose cumulative count reaches the low share, and stops at levels
    // - 2 at the latest.
    int lo = 1;
    while (lo < levels - 2 && static_cast<float>(c[lo]) < total * low) ++lo;
    int hi = 1;
    if (static_cast<float>(c[levels - 2]) <= total * high) {
      hi = levels - 1;
    } else {
      // Walks down to the highest level whose cumulative count is still within the high share and
      // takes the level above it. With counts 2, 8, 10 for levels 1 to 3 and high = 0.9, the bound
      // is 9, level 2 passes and hi is 3.
      for (int j = levels - 3; j >= 1; --j) {
        if (static_cast<float>(c[j]) <= total * high) {
          hi = j + 1;
          break;
        }
      }
    }
    hi = std::max(hi, lo);
    // With levels = 4098, lo = 100 and hi = 1124 the scale is 4096 / 1024 = 4, so 300 maps to 800
    // and 1124 to 4096. The small term keeps the division finite when hi equals lo; every sample
    // then maps to 0.
    const float scale = static_cast<float>(levels - 2) / static_cast<float>(hi - lo + 0.000001);
    for (int y = 0; y < image.rows; ++y) {
      uint16_t* row = image.ptr<uint16_t>(y);
      for (int x = 0; x < image.cols; ++x) {
        const int v = std::min(std::max(static_cast<int>(row[3 * x + ch]), lo), hi);
        row[3 * x + ch] = cv::saturate_cast<uint16_t>(static_cast<int>(static_cast<float>(v - lo) * scale));
      }
    }
  }
}

namespace {

// Black levels and colour codes are indexed by position in the 2 x 2 cell, 2 * (row & 1) + (column
// & 1), not by colour.
struct TileLevels {
  int black16[4];
  int white;
  int colour[4];
};

TileLevels TileLevelsOf(const DngImageParams& params) {
  TileLevels l{};
  uint32_t filter = 0;
  GetFilterFromRawType(params.raw_type, &filter);
  for (int pos = 0; pos < 4; ++pos) {
    l.black16[pos] = static_cast<uint16_t>(static_cast<int>(params.black_level[pos]));
    l.colour[pos] = ColorAtPosition(filter, pos);
  }
  l.white = static_cast<int>(params.white_level) & 0xFFF0;
  return l;
}

// Per-colour means of the black-subtracted samples of the accepted 8 x 8 tiles.
void TileMeans(const cv::Mat& src, const TileLevels& l, float* m) {
  double sum[4] = {0, 0, 0, 0}, count[4] = {0, 0, 0, 0};
  const int row_end = MarginEnd(src.rows), col_end = MarginEnd(src.cols);
  for (int ty = kMargin; ty < row_end; ty += 8) {
    for (int tx = kMargin; tx < col_end; tx += 8) {
      int32_t tile_sum[4] = {0, 0, 0, 0};
      uint32_t tile_count[4] = {0, 0, 0, 0};
      bool drop = false;
      for (int y = ty; y < std::min(ty + 8, row_end) && !drop; ++y) {
        const uint16_t* row = src.ptr<uint16_t>(y);
        for (int x = tx; x < std::min(tx + 8, col_end); ++x) {
          if (row[x] > l.white - 25) {
            drop = true;
            break;
          }
          const int pos = 2 * (y & 1) + (x & 1);
          tile_sum[l.colour[pos]] += row[x] - l.black16[pos];
          ++tile_count[l.colour[pos]];
        }
      }
      if (drop) continue;
      for (int k = 0; k < 4; ++k) {
        // Black subtraction is not clamped, so a tile sum can be negative; the test for a positive
        // total below turns such a colour into 0, meaning not measured.
        sum[k] += tile_sum[k];
        count[k] += tile_count[k];
      }
    }
  }
  for (int k = 0; k < 4; ++k) m[k] = sum[k] > 0 ? static_cast<float>(sum[k] / count[k]) : 0.f;
  // When colour 3 has no mean, copying colour 1 lets callers use (m[1] + m[3]) / 2 as the green
  // level either way.
  if (m[3] == 0.f) m[3] = m[1];
}

// Without a positive mean of every colour the formulas have nothing to divide by.
bool Measured(const float* m) { return m[0] > 0.f && m[1] + m[3] > 0.f && m[2] > 0.f; }

// Callers return success after this, so the warning is the one sign that the neutral is a default.
void Unmeasured(float* neutral) {
  ISP_LOG(kLogW) << "ulv: no tile measures every colour, neutral kept at 1. ";
  neutral[0] = neutral[1] = neutral[2] = 1.f;
}

// The levels are truncated to 16-bit integers.
aError CheckRawLevels(const cv::Mat& src, const DngImageParams& params) {
  if (src.type() != CV_16UC1) ISP_REFUSE(kLogV, -10, "ulv: input should be CV_16UC1.");
  bool levels = SampleLevel(params.white_level);
  for (float b : params.black_level) levels = levels && SampleLevel(b);
  if (!levels) ISP_REFUSE(kLogV, -10, "ulv: invalid black or white level.");
  return Success();
}

}  // namespace

aError RawAutoWBTileMeans(cv::Mat src, const DngImageParams& params, float (&neutral)[3]) {
  const aError checked = CheckRawLevels(src, params);
  if (checked.code != 0) return checked;
  const TileLevels l = TileLevelsOf(params);
  float m[4];
  TileMeans(src, l, m);
  if (!Measured(m)) {
    Unmeasured(neutral);
    return Success();
  }
  // v and w are the red and blue levels relative to green. Here s equals v / w, so the formulas
  // return v and w themselves: means 200, 400, 100, 400 give v = 0.5, w = 0.25, s = 2 and a
  // neutral of 0.5, 1, 0.25.
  const float v = m[0] / (m[1] + m[3]) * 2.f;
  const float w = m[2] / (m[1] + m[3]) * 2.f;
  const float s = m[0] / m[2];
  neutral[0] = ((s * s + 1.f) * v + w * s) / (s * s + 2.f);
  neutral[1] = 1.f;
  neutral[2] = (v * s + 2.f * w) / (s * s + 2.f);
  return Success();
}

aError RawAutoWBClippedGreen(cv::Mat src, const DngImageParams& params, float (&neutral)[3]) {
  const aError checked = CheckRawLevels(src, params);
  if (checked.code != 0) return checked;
  const TileLevels l = TileLevelsOf(params);
  float m[4];
  TileMeans(src, l, m);
  if (!Measured(m)) {
    Unmeasured(neutral);
    return Success();
  }
  const float v = m[0] / (m[1] + m[3]) * 2.f;
  const float w = m[2] / (m[1] + m[3]) * 2.f;
  // Sums of colours 0 and 2 over cells with clipped green. Such cells lie in tiles that TileMeans
  // drops, so s brings in information that v and w do not contain.
  double a0 = 0.0, a2 = 0.0;
  const int row_end = MarginEnd(src.rows), col_end = MarginEnd(src.cols);
  // A cell at an odd end of the region keeps only its samples inside it.
  for (int y = kMargin; y < row_end; y += 2) {
    for (int x = kMargin; x < col_end; x += 2) {
      bool counts = true;
      int32_t c0 = 0, c2 = 0;
      for (int pos = 0; pos < 4 && counts; ++pos) {
        const int cy = y + (pos >> 1), cx = x + (pos & 1);
        if (cy >= row_end || cx >= col_end) continue;
        const int s = src.ptr<uint16_t>(cy)[cx];
        if (l.colour[pos] == 1) {
          // A cell counts when its colour 1 samples have reached the white level while those of
          // colours 0 and 2 stay below it; the first failing sample ends the cell.
          counts = s >= l.white;
        } else {
          counts = s < l.white;
          if (l.colour[pos] == 0) c0 += s - l.black16[pos];
          if (l.colour[pos] == 2) c2 += s - l.black16[pos];
        }
      }
      if (!counts) continue;
      a0 += c0;
      a2 += c2;
    }
  }
  // Without a clipped-green blue sum the tile ratios stand as they are.
  const double s = a2 != 0.0 ? a0 / a2 : static_cast<double>(v) / w;
  // An s that differs from v / w pulls the result towards it. With v = 0.5, w = 0.25 and s = 1 the
  // neutral is 1.25 / 3 = 0.417 and 1 / 3 = 0.333, a ratio of 1.25 between the tile ratio 2 and
  // the measured 1.
  neutral[0] = static_cast<float>(((s * s + 1.0) * v + w * s) / (s * s + 2.0));
  neutral[1] = 1.f;
  neutral[2] = static_cast<float>((v * s + 2.0 * w) / (s * s + 2.0));
  return Success();
}

}  // namespace internal

aError BgrGrayWorldWB(cv::InputOutputArray image, int white) {
  if (IsDeviceMat(image)) return Failure(-2);
  // Other kinds have no pixels to balance here: a refusal, not a silent success.
  if (!IsHostMat(image)) ISP_REFUSE(kLogV, -3, "ulv: unsupported data type.");
  return internal::BgrGrayWorldWBCPU(image.getMat(), white);
}

}  // namespace ulv::isp
