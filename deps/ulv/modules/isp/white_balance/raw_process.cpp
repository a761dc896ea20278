/*
 * Develops a 16-bit single-channel mosaic in three layers. RawProcessWithDngParams checks black
 * against white level and unpacks the parameters, RawProcess refuses unusable input, and
 * RawProcessCPU does the arithmetic without checking again, so calls should come in through the
 * outer two. RawProcessCPU first prepares four gains, four black offsets and a normalised copy of
 * the gain map, then works through the image in 2x2 cells that only read this shared state.
 */
#include "isp/white_balance/raw_process.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "isp/common/containers.h"
#include "isp/common/isp_log.h"
#include "isp/common/parallel_rows.h"
#include "isp/common/raw_type.h"

namespace ulv::isp {

namespace internal {

aError RawProcessCPU(const cv::Mat& src, cv::Mat& dst, int raw_type, const float (&neutral)[3],
                     std::array<float, 4> black_level, const cv::Mat& gain_map, cv::Mat& luma_gain_map,
                     RawProcessFlags flags) {
  const uint32_t filters = FilterCodeFromRawType(raw_type);
  float gain[4] = {1.f, 1.f, 1.f, 1.f};
  float add_back[4] = {0.f, 0.f, 0.f, 0.f};
  for (int k = 0; k < 4; ++k) {
    // Samples are divided by this gain. A colour with neutral 0.5 against 1.0 for green gets gain
    // 0.5, so a black-subtracted 100 becomes 200, while green keeps gain 1.
    if (flags.white_balance) gain[k] = neutral[ColorAtPosition(filters, k)] / neutral[1];
    if (!flags.remove_black) add_back[k] = black_level[k];
  }
  const bool vignette = flags.vignette && !gain_map.empty();
  const int mw = gain_map.cols;
  // The map holds four planes stacked vertically, one per cell position. With 48 rows, mh is 12
  // and plane 2 covers rows 24 to 35.
  const int mh = gain_map.rows / 4;
  // The planes are views into this copy, so the division below leaves the caller's map unchanged.
  cv::Mat work = gain_map.clone();
  cv::Mat planes[4];
  if (vignette) {
    luma_gain_map.create(mh, mw, gain_map.type());
    for (int p = 0; p < 4; ++p) planes[p] = work.rowRange(p * mh, p * mh + mh);
    for (int i = 0; i < mh; ++i) {
      for (int j = 0; j < mw; ++j) {
        // Gains 2.0, 2.2, 2.2 and 2.4 give m = 2.0. The planes keep 1.0, 1.1, 1.1 and 1.2, and the
        // luma map gets sqrt(2), about 1.414.
        float m = 1000.f;
        for (int p = 0; p < 4; ++p) m = std::min(m, planes[p].at<float>(i, j));
        for (int p = 0; p < 4; ++p) planes[p].at<float>(i, j) /= m;
        luma_gain_map.at<float>(i, j) = std::sqrt(m);
      }
    }
  }
  dst.create(src.size(), src.type());
  // At least 1, so that a single row or column does not divide by zero.
  const float row_span = static_cast<float>(std::max(src.rows - 1, 1));
  const float col_span = static_cast<float>(std::max(src.cols - 1, 1));
  ParallelRowPairs(src.rows, [&](int y) {
    int y0 = 0, y1 = 0;
    float wy = 0.f;
    if (vignette) {
      // Maps the cell to a map row: y = 50 of 101 rows with mh = 11 gives 5.05, so rows 5 and 6
      // blend with wy = 0.05. Near the bottom edge fy can pass mh - 1, and the clamps then make
      // both rows the last one.
      const float fy = (static_cast<float>(y) + 0.5f) / row_span * static_cast<float>(mh - 1);
      y0 = std::min(static_cast<int>(fy), mh - 1);
      y1 = std::min(mh - 1, y0 + 1);
      wy = fy - static_cast<float>(y0);
    }
    for (int x = 0; x < src.cols; x += 2) {
      float v[4] = {1.f, 1.f, 1.f, 1.f};
      if (vignette) {
        const float fx = (static_cast<float>(x) + 0.5f) / col_span * static_cast<float>(mw - 1);
        const int x0 = std::min(static_cast<int>(fx), mw - 1);
        const int x1 = std::min(mw - 1, x0 + 1);
        const float wx = fx - static_cast<float>(x0);
        for (int k = 0; k < 4; ++k) {
          const cv::Mat& P = planes[k];
          v[k] = (1 - wy) * (1 - wx) * P.at<float>(y0, x0) + (1 - wy) * wx * P.at<float>(y0, x1) +
                 wy * (1 - wx) * P.at<float>(y1, x0) + wy * wx * P.at<float>(y1, x1);
        }
      }
      // The bounds leave out the missing row or column of a cell when the image has an odd size.
      for (int a = 0; a < 2 && y + a < src.rows; ++a) {
        for (int c = 0; c < 2 && x + c < src.cols; ++c) {
          const int k = 2 * a + c;
          const float s = static_cast<float>(src.ptr<uint16_t>(y + a)[x + c]);
          // Black goes first and comes back last, so neither gain scales it. Sample 1100 with
          // black 100, gain 0.5 and v 1.1 gives 1000 / 0.5 * 1.1 + 100 = 2300.
          const float value = (s - black_level[k]) / gain[k] * v[k] + add_back[k];
          // Rounds and clamps to 0..65535, so a sample below black becomes 0 when black is not
          // added back.
          dst.ptr<uint16_t>(y + a)[x + c] = cv::saturate_cast<uint16_t>(value);
        }
      }
    }
  });
  return Success();
}

}  // namespace internal

aError RawProcess(cv::InputArray src, cv::OutputArray dst, int raw_type, const float (&neutral)[3],
                  std::array<float, 4> black_level, const cv::Mat& gain_map, cv::OutputArray luma_gain_map,
                  RawProcessFlags flags) {
  if (!IsHostMat(src) || !IsHostMat(dst)) ISP_REFUSE(kLogV, -3, "ulv: unsupported data type.");
  const cv::Mat in = src.getMat();
  if (in.type() != CV_16UC1 || in.empty()) ISP_REFUSE(kLogV, -10, "ulv: input invalid.");
  // Fewer than four rows would make planes of height zero. An empty map passes, because it only
  // switches the shading correction off.
  if (flags.vignette && !gain_map.empty() && (gain_map.type() != CV_32FC1 || gain_map.rows < 4))
    ISP_REFUSE(kLogV, -10, "ulv: gain map invalid.");
  // A NaN level or a neutral of no light leaves no sample value.
  if (!std::all_of(black_level.begin(), black_level.end(),
                   [](float b) { return std::isfinite(b) && b >= 0.0f && b <= 65535.0f; }))
    ISP_REFUSE(kLogV, -10, "ulv: invalid black level.");
  // The neutral is a divisor only with white balance on, so it is not checked otherwise.
  if (flags.white_balance &&
      !std::all_of(std::begin(neutral), std::end(neutral), [](float n) { return std::isfinite(n) && n > 0.0f; }))
    ISP_REFUSE(kLogV, -10, "ulv: invalid neutral.");
  cv::Mat dropped;
  const bool wanted = luma_gain_map.needed() && IsHostMat(luma_gain_map);
  cv::Mat& luma = wanted ? luma_gain_map.getMatRef() : dropped;
  return internal::RawProcessCPU(in, dst.getMatRef(), raw_type, neutral, black_level, gain_map, luma, flags);
}

aError RawProcessWithDngParams(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params,
                               cv::OutputArray luma_gain_map, RawProcessFlags flags) {
  const std::array<float, 4> black = {params.black_level[0], params.black_level[1], params.black_level[2],
                                      params.black_level[3]};
  // A NaN on either side makes the comparison false and is refused too.
  if (!std::all_of(black.begin(), black.end(), [&params](float b) { return b <= params.white_level; }))
    ISP_REFUSE(kLogV, -10, "ulv: invalid black level.");
  return RawProcess(src, dst, params.raw_type, params.neutral, black, params.gain_map, luma_gain_map, flags);
}

}  // namespace ulv::isp
