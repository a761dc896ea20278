/*
 * Estimates red and blue levels relative to green and divides the image by them. The analysis
 * splits the image into 4 x 4 cells, sums the unsaturated blocks of each and reduces the sixteen
 * sums per channel to one ratio. Both apply steps share a row driver that checks the matrices and
 * ratios before a pixel is divided. The ratios are divisors, not gains, and have to be passed on
 * as such between the steps.
 */
#include "isp/white_balance/bgr_auto_white_balance.h"

#include <algorithm>
#include <cmath>

#include "isp/common/containers.h"
#include "isp/common/isp_log.h"
#include "isp/common/levels.h"
#include "isp/common/parallel_rows.h"

namespace ulv::isp {

namespace {

bool ValidBgr(const cv::Mat& m) { return m.data != nullptr && m.total() > 0 && m.dims > 0 && m.type() == CV_16UC3; }

// Band k of the grid: start and length along a dimension of n.
void Band(int n, int k, int* start, int* length) {
  // The last band takes the remainder: n = 100 gives q = 12, starts 0, 24, 48, 72 and lengths 24,
  // 24, 24, 28. Below n = 8 the first three bands are empty and the last one covers everything.
  const int q = n / 8;
  *start = 2 * q * k;
  *length = k < 3 ? 2 * q : n - 6 * q;
}

// The accepted B, G, R sums of one cell's whole 8 x 8 blocks.
void CellSums(const cv::Mat& image, const cv::Rect& cell, int max_value, float* sb, float* sg, float* sr) {
  // The small start value keeps the sums above zero, so a cell without an accepted block reports
  // equal channels instead of zeros.
  double acc[3] = {0.001, 0.001, 0.001};
  const int limit = max_value - 25;
  // Rounding down to a multiple of 8 leaves out partial blocks: a cell 28 pixels high is read for
  // 24 rows.
  for (int by = 0; by < cell.height / 8 * 8; by += 8) {
    for (int bx = 0; bx < cell.width / 8 * 8; bx += 8) {
      // The whole block is summed; one sample above the limit drops it.
      int32_t block[3] = {0, 0, 0};
      int peak = 0;
      for (int y = 0; y < 8; ++y) {
        const uint16_t* row = image.ptr<uint16_t>(cell.y + by + y) + 3 * (cell.x + bx);
        for (int x = 0; x < 8; ++x) {
          block[0] += row[3 * x];
          block[1] += row[3 * x + 1];
          block[2] += row[3 * x + 2];
          peak = std::max({peak, static_cast<int>(row[3 * x]), static_cast<int>(row[3 * x + 1]),
                           static_cast<int>(row[3 * x + 2])});
        }
      }
      if (peak > limit) continue;
      for (int ch = 0; ch < 3; ++ch) acc[ch] += block[ch];
    }
  }
  *sb = static_cast<float>(acc[0]);
  *sg = static_cast<float>(acc[1]);
  *sr = static_cast<float>(acc[2]);
}

// The clamp of both apply steps: 0 below 0, else at most max_value (held within 16 bits).
uint16_t ToSample(float x, float top) {
  // A NaN fails this comparison and becomes 0, which keeps the integer cast below defined. The
  // cast drops the fraction, so 99.9 gives 99.
  x = x >= 0.f ? x : 0.f;
  x = top < x ? top : x;
  return static_cast<uint16_t>(static_cast<int>(x));
}

float TopOf(int max_value) { return static_cast<float>(std::min(std::max(max_value, 0), 65535)); }

// row(source row, destination row, pixels) for every row.
template <typename Row>
aError ApplyRows(cv::InputArray src, cv::OutputArray dst, const WBRatios& ratios, const Row& row) {
  // Host matrices are required because the rows are reached through plain pointers.
  if (!IsHostMat(src) || !IsHostMat(dst)) return Failure(-10);
  const cv::Mat in = src.getMat();
  if (!ValidBgr(in)) ISP_REFUSE(kLogV, -10, "ulv: invalid input.");
  // Every channel is divided by its ratio.
  const float divisors[3] = {ratios.r, ratios.g, ratios.b};
  if (!internal::PositiveFinite(divisors, 3)) ISP_REFUSE(kLogV, -10, "ulv: invalid ratios.");
  // An existing buffer of the same size and type is kept, so dst may be src. This works because
  // the row functions read a pixel's inputs before they overwrite them.
  dst.create(in.size(), CV_16UC3);
  cv::Mat& out = dst.getMatRef();
  ParallelRows(0, in.rows, 1, [&](int y) { row(in.ptr<uint16_t>(y), out.ptr<uint16_t>(y), in.cols); });
  return Success();
}

// One pixel of the underwater apply step.
void UnderwaterPixel(const uint16_t* s, uint16_t* d, const float* divisor, uint16_t low, float top) {
  float v[3];
  for (int c = 0; c < 3; ++c) {
    float x = (1.0f / divisor[c]) * static_cast<float>(s[c]);
    // Below 1 % of the range the unchanged sample is blended into the gained one.
    if (s[c] < low) {
      // With low = 40, a sample of 10 and a divisor of 0.5, the gained value is 20, kept is 300 /
      // 40 = 7 and the result is 7 + 200 / 40 = 12. At low = 0 no sample is below it, so the
      // division by low is not reached.
      const int32_t kept = ((low - s[c]) * s[c]) / low;
      x = static_cast<float>(kept) + static_cast<float>(s[c]) * x / static_cast<float>(low);
    }
    v[c] = x;
  }
  // The names are references into v, so the corrections below reach the final write.
  float& b = v[0];
  float& g = v[1];
  float& r = v[2];
  // The peak comes from the source pixel, not the gained one: red or blue may rise to 1.5 times
  // the brightest original channel before the correction starts. Green alone does not start it.
  const float m = static_cast<float>(std::max({s[0], s[1], s[2]}));
  const float limit = std::min(top, 1.5f * m);
  // Over-bright red or blue: keep the sum, shrink the chroma (t, u) as far as clipping to the limit would.
  if (r > limit || b > limit) {
    const float cb = std::min(limit, b), cg = std::min(limit, g), cr = std::min(limit, r);
    const float sum = (g + r) + b;
    float t = (2.f * b - r) - g;
    float u = (r - g) * 1.732058f;
    const float ct = (2.f * cb - cr) - cg;
    const float cu = (cr - cg) * 1.732058f;
    // A grey pixel has t = u = 0 and would divide zero by zero.
    if (!(r == g && g == b)) {
      // The root is the share of chroma that clipping would leave. A share of 0.5 gives k = 1 -
      // 0.25 = 0.75, so the colour shrinks less than plain clipping would shrink it.
      const float k = 1.f - std::pow(1.f - std::sqrt((ct * ct + cu * cu) / (t * t + u * u)), 2.f);
      t *= k;
      u *= k;
    }
    b = static_cast<float>(static_cast<double>(t) / 3.0 + static_cast<double>(sum) / 3.0);
    // Inverts the chroma transform: base is the mean of red and green, and u / 3.464116 half their
    // difference. The three channels add up to sum whatever k is, which holds the brightness until
    // the final clamp.
    const float base = sum / 3.f - t / 6.f;
    g = base - u / 3.464116f;
    r = u / 3.464116f + base;
  }
  for (int c = 0; c < 3; ++c) d[c] = ToSample(v[c], top);
}

}  // namespace

// On failure ratios is left as it was.
aError BgrAutoWBAnalyze(cv::InputArray src, int max_value, WBRatios& ratios) {
  if (!IsHostMat(src)) return Failure(-10);
  const cv::Mat image = src.getMat();
  if (!ValidBgr(image)) ISP_REFUSE(kLogV, -10, "ulv: input is invalid");
  float sb[16], sg[16], sr[16];
  for (int j = 0; j < 4; ++j) {
    int y, h;
    Band(image.rows, j, &y, &h);
    for (int k = 0; k < 4; ++k) {
      int x, w;
      Band(image.cols, k, &x, &w);
      // All three sum arrays use the same cell index, so each red or blue sum is paired with the
      // green sum of its own cell.
      const int cell = 4 * j + k;
      CellSums(image, cv::Rect(x, y, w, h), max_value, &sb[cell], &sg[cell], &sr[cell]);
    }
  }
  ratios.r = internal::TrimmedRatio(sr, sg);
  ratios.g = 1.f;
  ratios.b = internal::TrimmedRatio(sb, sg);
  return Success();
}

aError BgrAutoWBApply(cv::InputArray src, cv::OutputArray dst, int max_value, const WBRatios& ratios) {
  const float top = TopOf(max_value);
  const float b = ratios.b, g = ratios.g, r = ratios.r;
  // ApplyRows has verified that the ratios are positive and finite before this runs. A sample of
  // 1000 with ratio 0.5 becomes 2000, or max_value if that is lower.
  return ApplyRows(src, dst, ratios, [=](const uint16_t* s, uint16_t* d, int n) {
    for (int x = 0; x < n; ++x) {
      d[3 * x] = ToSample(static_cast<float>(s[3 * x]) / b, top);
      d[3 * x + 1] = ToSample(static_cast<float>(s[3 * x + 1]) / g, top);
      d[3 * x + 2] = ToSample(static_cast<float>(s[3 * x + 2]) / r, top);
    }
  });
}

aError UnderwaterAutoWBApply(cv::InputArray src, cv::OutputArray dst, int max_value, const WBRatios& ratios) {
  const float top = TopOf(max_value);
  // One per cent of the clamped range: 4095 gives 40. A max_value below 100 gives 0, which turns
  // the dark blending off.
  const uint16_t low = static_cast<uint16_t>(std::min(std::max(max_value, 0), 65535) / 100);
  // Ordered blue, green, red to match the channel index in UnderwaterPixel.
  const float divisor[3] = {ratios.b, ratios.g, ratios.r};
  return ApplyRows(src, dst, ratios, [&](const uint16_t* s, uint16_t* d, int n) {
    for (int x = 0; x < n; ++x) UnderwaterPixel(s + 3 * x, d + 3 * x, divisor, low, top);
  });
}

aError BgrAutoWB(cv::InputArray src, cv::OutputArray dst, int max_value) {
  if (!IsHostMat(src)) return Failure(-10);
  WBRatios ratios;
  const aError analysed = BgrAutoWBAnalyze(src, max_value, ratios);
  // Returning here leaves dst untouched when the analysis fails.
  if (analysed.code != 0) return analysed;
  return BgrAutoWBApply(src, dst, max_value, ratios);
}

}  // namespace ulv::isp
