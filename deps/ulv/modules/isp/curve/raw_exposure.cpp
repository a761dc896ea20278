/*
 * Brightens raw mosaic images by a gain around each cell position's black level, with the gain
 * either measured from the green histogram or given by the caller. Both routes turn black level,
 * white level and gain into four lookup tables, one per position in the 2x2 cell, and then map the
 * image through them in parallel row pairs. The automatic route also scales the ISO in the output
 * parameters, and copies the image unchanged when there is nothing to gain.
 */
#include "isp/curve/raw_exposure.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "isp/common/containers.h"
#include "isp/common/isp_log.h"
#include "isp/common/levels.h"
#include "isp/common/parallel_rows.h"
#include "isp/common/raw_type.h"
#include "isp/common/sample_math.h"
#include "isp/curve/histogram.h"

namespace ulv::isp {

namespace {

// Four tables of 65536 entries, one per cell position p = 2 * (row parity) + column parity.
using PositionTables = std::vector<uint16_t>;

// Cuts the fraction off, which is why callers add 0.5 first where they want rounding.
uint16_t Entry(float v) { return TruncToSample(v, 65535.f); }

// dst(y, x) = table[position of (y, x)][src(y, x)]; an odd last row or column is a partial cell.
void ApplyTables(const cv::Mat& src, cv::Mat& dst, const PositionTables& tables) {
  // `a` stands for the row parity, which holds because r is the even first row of a pair.
  ParallelRowPairs(src.rows, [&](int r) {
    for (int a = 0; a < 2 && r + a < src.rows; ++a) {
      const uint16_t* in = src.ptr<uint16_t>(r + a);
      uint16_t* out = dst.ptr<uint16_t>(r + a);
      // Skips two tables for an odd row: position 2 * 1 + 1 = 3, odd row and odd column, starts at
      // entry 3 * 65536.
      const uint16_t* even = tables.data() + (2 * a) * 65536;
      const uint16_t* odd = even + 65536;
      int j = 0;
      for (; j + 1 < src.cols; j += 2) {
        out[j] = even[in[j]];
        out[j + 1] = odd[in[j + 1]];
      }
      if (j < src.cols) out[j] = even[in[j]];
    }
  });
}

bool ValidRaw(const cv::Mat& src) { return !src.empty() && src.type() == CV_16UC1; }

// trunc(iso * gain), held within the record's 32-bit field.
uint32_t ScaledIso(uint32_t iso, float gain) {
  const float v = static_cast<float>(iso) * gain;
  // The negated test also sends NaN to 0. The limit below is the largest float under 2^32, so the
  // conversion never sees a value outside the 32-bit range.
  if (!(v > 0.f)) return 0;
  return v < 4294967040.f ? static_cast<uint32_t>(v) : 0xFFFFFFFFu;
}

}  // namespace

namespace curve {

aError RawAutoExposureCPU(const cv::Mat& src, cv::Mat& dst, const DngImageParams& params_in,
                          DngImageParams& params_out, float clip_fraction) {
  if (!ValidRaw(src)) ISP_REFUSE(kLogV, -10, "ulv: input is empty or not CV_16UC1");
  if (!internal::SampleLevels(params_in.black_level, 4, params_in.white_level))
    ISP_REFUSE(kLogV, -10, "ulv: invalid black or white level.");
  if (!std::isfinite(clip_fraction) || clip_fraction < 0.f || clip_fraction > 1.f)
    ISP_REFUSE(kLogV, -10, "ulv: clip fraction should lie within 0 ... 1.");
  if (!dst.empty() && (dst.type() != src.type() || dst.size() != src.size()))
    ISP_LOG(kLogW) << "ulv: input/output size or type not matching";
  std::vector<uint32_t> counts(4096);
  // Runs before the destination is created, so a failed histogram leaves `dst` as it was.
  ISP_CHECK_CALL(kLogV, RawHistogramG(src, params_in, counts.data(), 4));
  dst.create(src.size(), src.type());

  std::vector<uint64_t> cumulative(4096);
  uint64_t running = 0;
  for (int k = 0; k < 4096; ++k) cumulative[k] = running += counts[k];
  const uint64_t total = cumulative[4095];
  // Copied before the gain is known, so the early return for an unchanged image still hands back
  // complete parameters with the original ISO.
  params_out = params_in;
  float gain = 0.f;
  if (total > 0) {
    int top = 0;
    while (cumulative[top] != total) ++top;
    // The count that must lie at or below the bright end: with 1000 samples and a clip fraction of
    // 0.25 it is 750.
    const uint64_t thr = static_cast<uint32_t>((1.f - clip_fraction) * static_cast<float>(total));
    int p = top;
    while (p >= 0 && cumulative[p] >= thr) --p;
    // The loop stops below the first bin that reaches the threshold, so that bin is p + 1 and its
    // upper edge is (p + 2) * 16. With p = 105 the edge is 1712. A clip fraction of 1 makes the
    // threshold 0 and runs p down to -1, giving 16.
    const float bright = static_cast<float>((p + 2) * 16);
    const uint32_t filter = FilterCodeFromRawType(params_in.raw_type);
    float green_black = 0.f;
    for (int pos = 0; pos < 4; ++pos) {
      if (ColorAtPosition(filter, pos) == 1) {
        green_black = params_in.black_level[pos];
        break;
      }
    }
    // Chosen so that the bright end lands on white: white 4112, black 512 and bright 1712 give
    // 3600 / 1200 = 3. A bright end below black gives a negative gain, which the next test turns
    // into a plain copy.
    gain = (params_in.white_level - green_black) / (bright - green_black);
  }
  // No sample counted, the bright end already at white, or (an infinite
  // gain) no green above its black level: nothing to gain.
  if (!(gain >= 1.001f) || !std::isfinite(gain)) {
    src.copyTo(dst);
    return Success();
  }
  const float white = params_in.white_level;
  PositionTables tables(4 * 65536);
  for (int p = 0; p < 4; ++p) {
    const float b = params_in.black_level[p];
    uint16_t* t = tables.data() + p * 65536;
    // Levels up to black are kept, so noise below it is not spread out; above it the distance from
    // black is scaled and capped at white. With black 512 and gain 3, level 1012 becomes 500 * 3 +
    // 512 = 2012.
    for (int l = 0; l < 65536; ++l) {
      const float level = static_cast<float>(l);
      if (level <= b) t[l] = static_cast<uint16_t>(l);
      else if (level <= white) t[l] = Entry(std::min(white, (level - b) * gain + b + 0.5f));
      else t[l] = Entry(white + 0.5f);
    }
  }
  // Scaled by the gain put into the tables, so ISO 100 with gain 3 is reported as 300.
  params_out.iso = ScaledIso(params_in.iso, gain);
  ApplyTables(src, dst, tables);
  return Success();
}

}  // namespace curve

aError RawAutoExposure(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params_in,
                       DngImageParams& params_out, float clip_fraction) {
  if (IsDeviceMat(src)) return Failure(-3);
  if (!IsHostMat(src) || !IsHostMat(dst)) ISP_REFUSE(kLogV, -3, "ulv: unsupported data type.");
  return curve::RawAutoExposureCPU(src.getMat(), dst.getMatRef(), params_in, params_out, clip_fraction);
}

// Applies a gain chosen by the caller, which may be below 1 and so darken. There are no output
// parameters, so the ISO is left for the caller to adjust.
aError RawExposureComp(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params_in,
                       float exposure_gain) {
  if (!IsHostMat(src) || !IsHostMat(dst)) return Failure(-3);
  const cv::Mat in = src.getMat();
  if (!ValidRaw(in)) ISP_REFUSE(kLogV, -10, "ulv: input is empty or not CV_16UC1");
  if (!internal::SampleLevels(params_in.black_level, 4, params_in.white_level))
    ISP_REFUSE(kLogV, -10, "ulv: invalid black or white level.");
  if (!internal::PositiveFinite(&exposure_gain, 1)) ISP_REFUSE(kLogV, -10, "ulv: invalid exposure gain.");
  dst.create(in.size(), in.type());
  uint32_t filter = 0;
  ISP_CHECK_CALL(kLogV, GetFilterFromRawType(params_in.raw_type, &filter));
  const float white = params_in.white_level;
  PositionTables tables(4 * 65536);
  for (int p = 0; p < 4; ++p) {
    const float b = params_in.black_level[p];
    uint16_t* t = tables.data() + p * 65536;
    for (int l = 0; l < 65536; ++l) {
      const float level = static_cast<float>(l);
      // Unlike the automatic route, levels below black are scaled too, moving away from black for
      // gains above 1. With black 512 and gain 2, level 400 becomes 288, and level 100 would be
      // -312 and is held at 0.
      const float v = (level - b) * exposure_gain + b + 0.5f;
      t[l] = level <= white ? Entry(std::min(std::max(v, 0.f), white)) : Entry(white + 0.5f);
    }
  }
  cv::Mat& out = dst.getMatRef();
  ApplyTables(in, out, tables);
  return Success();
}

}  // namespace ulv::isp
