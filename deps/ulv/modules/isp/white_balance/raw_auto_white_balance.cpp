/*
 * Estimates the neutral of a raw image and can apply it at once. The record's levels are first
 * reduced to integers per cell position; the image is then split into 16 blocks, each giving one
 * sum per colour, and trimmed ratios of those sums against green form the result. Applying it uses
 * the same integer levels for the divisors, so estimate and output agree on black and white. Both
 * public functions run CheckRaw before any level is converted.
 */
#include "isp/white_balance/raw_auto_white_balance.h"

#include <vector>

#include "isp/common/containers.h"
#include "isp/common/isp_log.h"
#include "isp/common/levels.h"
#include "isp/common/parallel_rows.h"
#include "isp/common/raw_type.h"
#include "isp/common/sample_math.h"

namespace ulv::isp {

namespace {

// Integer levels indexed by cell position, except black_of_colour, which is indexed by colour; for
// green it holds the level of the first green position.
struct RawLevels {
  uint16_t black16[4];
  uint16_t white;  // white level rounded down to a multiple of 16
  int colour[4];
  uint16_t black_of_colour[3];
};

RawLevels LevelsOf(const DngImageParams& params) {
  RawLevels l{};
  const uint32_t filter = FilterCodeFromRawType(params.raw_type);
  for (int pos = 0; pos < 4; ++pos) {
    l.black16[pos] = static_cast<uint16_t>(static_cast<int>(params.black_level[pos]));
    l.colour[pos] = ColorAtPosition(filter, pos);
  }
  // Clearing the low four bits turns 1023 into 1008.
  l.white = static_cast<uint16_t>(static_cast<int>(params.white_level) & 0xFFF0);
  for (int k = 0; k < 3; ++k) {
    for (int pos = 0; pos < 4; ++pos) {
      if (l.colour[pos] == k) {
        l.black_of_colour[k] = l.black16[pos];
        break;
      }
    }
  }
  return l;
}

// Sums of colour 0, green and colour 2 over the accepted 4 x 4 tiles of the
// half-resolution image of one block.
void BlockSums(const cv::Mat& src, const RawLevels& l, const cv::Rect& block, float* s0, float* sg, float* s2) {
  const int hh = block.height / 2, hw = block.width / 2;
  // Half-resolution pixel: channel 2 colour 0, channel 1 mean green, channel 0 colour 2.
  std::vector<uint16_t> half(static_cast<size_t>(hh) * hw * 3, 0);
  int channel[4];
  for (int pos = 0; pos < 4; ++pos) channel[pos] = 2 - l.colour[pos];
  const int white = l.white;
  // Removes the black level and clamps to 0..white, so samples below black count as 0 rather than
  // lowering a sum.
  const auto level = [white](int v, int black) {
    v -= black;
    return v < 0 ? 0 : (v > white ? white : v);
  };
  for (int py = 0; py < hh; ++py) {
    const uint16_t* r0 = src.ptr<uint16_t>(block.y + 2 * py) + block.x;
    const uint16_t* r1 = src.ptr<uint16_t>(block.y + 2 * py + 1) + block.x;
    uint16_t* p = &half[static_cast<size_t>(py) * hw * 3];
    for (int px = 0; px < hw; ++px, p += 3) {
      int sum[3] = {0, 0, 0};
      sum[channel[0]] += level(r0[2 * px], l.black16[0]);
      sum[channel[1]] += level(r0[2 * px + 1], l.black16[1]);
      sum[channel[2]] += level(r1[2 * px], l.black16[2]);
      sum[channel[3]] += level(r1[2 * px + 1], l.black16[3]);
      p[0] = static_cast<uint16_t>(sum[0]);
      // Two green samples were added into this channel, so halving puts it on the same scale as
      // the single red and blue samples.
      p[1] = static_cast<uint16_t>(sum[1] >> 1);
      p[2] = static_cast<uint16_t>(sum[2]);
    }
  }
  int limit[3];
  // With white 1008 and black 64 the limit is 919, so a red sample of 983 is kept and one of 984
  // drops its tile.
  for (int ch = 0; ch < 3; ++ch) limit[ch] = static_cast<int>(l.white) - l.black_of_colour[2 - ch] - 25;
  // The small start value keeps the sums above zero even when every tile of the block is dropped.
  double acc[3] = {0.001, 0.001, 0.001};
  for (int ty = 0; ty + 4 <= hh; ty += 4) {
    for (int tx = 0; tx + 4 <= hw; tx += 4) {
      // The whole tile is summed; one value above its channel's limit drops it.
      int32_t tile[3] = {0, 0, 0};
      bool drop = false;
      for (int y = ty; y < ty + 4; ++y) {
        const uint16_t* p = &half[(static_cast<size_t>(y) * hw + tx) * 3];
        // Twelve values are four pixels of three interleaved channels, so i % 3 is the channel.
        for (int i = 0; i < 12; ++i) {
          tile[i % 3] += p[i];
          drop |= p[i] > limit[i % 3];
        }
      }
      if (drop) continue;
      for (int ch = 0; ch < 3; ++ch) acc[ch] += tile[ch];
    }
  }
  *s0 = static_cast<float>(acc[2]);
  *sg = static_cast<float>(acc[1]);
  *s2 = static_cast<float>(acc[0]);
}

WBRatios Estimate(const cv::Mat& src, const RawLevels& l) {
  float s0[16], sg[16], s2[16];
  // Block sizes are forced even so that each block starts on a cell boundary and the position
  // order holds. The last row and column of blocks take the remainder: 1084 rows give three blocks
  // of 270 and one of 274.
  const int bh = (src.rows / 8) * 2, bw = (src.cols / 8) * 2;
  for (int i = 0; i < 16; ++i) {
    const int br = i / 4, bc = i % 4;
    const int y = br * bh, x = bc * bw;
    const int h = br < 3 ? bh : src.rows - 3 * bh;
    const int w = bc < 3 ? bw : src.cols - 3 * bw;
    BlockSums(src, l, cv::Rect(x, y, w, h), &s0[i], &sg[i], &s2[i]);
  }
  WBRatios r;
  r.r = internal::TrimmedRatio(s0, sg);
  r.g = 1.f;
  r.b = internal::TrimmedRatio(s2, sg);
  return r;
}

aError CheckRaw(const cv::Mat& src, const DngImageParams& params) {
  if (src.type() != CV_16UC1) ISP_REFUSE(kLogV, -10, "ulv: input should be CV_16UC1.");
  // The levels are truncated to 16-bit integers.
  bool levels = internal::SampleLevel(params.white_level);
  for (float b : params.black_level) levels = levels && internal::SampleLevel(b);
  if (!levels) ISP_REFUSE(kLogV, -10, "ulv: invalid black or white level.");
  uint32_t filter = 0;
  ISP_CHECK_CALL(kLogV, GetFilterFromRawType(params.raw_type, &filter));
  return Success();
}

}  // namespace

namespace internal {

// Checks nothing itself; the image and record must already have passed CheckRaw.
aError RawAutoWhiteBalancingCPU(cv::Mat src, const DngImageParams& params, WBRatios& neutral) {
  neutral = Estimate(src, LevelsOf(params));
  return Success();
}

}  // namespace internal

// On any refusal neutral keeps its previous value, since it is written only after all checks.
aError RawAutoWhiteBalancing(cv::InputArray src, const DngImageParams& params, WBRatios& neutral) {
  if (IsDeviceMat(src)) return Failure(-3);
  if (!IsHostMat(src)) ISP_REFUSE(kLogV, -3, "ulv: unsupported data type.");
  const cv::Mat in = src.getMat();
  const aError checked = CheckRaw(in, params);
  if (checked.code != 0) return checked;
  return internal::RawAutoWhiteBalancingCPU(in, params, neutral);
}

aError RawAutoWBApply(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params) {
  if (!IsHostMat(src) || !IsHostMat(dst)) return Failure(-10);
  const cv::Mat in = src.getMat();
  const aError checked = CheckRaw(in, params);
  if (checked.code != 0) return checked;
  const RawLevels l = LevelsOf(params);
  // The stretch divides by the range between each black level and the white
  // level rounded down to a multiple of 16.
  for (int pos = 0; pos < 4; ++pos)
    if (l.white <= l.black16[pos]) ISP_REFUSE(kLogV, -10, "ulv: invalid black or white level.");
  const WBRatios ratios = Estimate(in, l);
  const float by_colour[3] = {ratios.r, 1.f, ratios.b};
  float divisor[4];
  for (int pos = 0; pos < 4; ++pos) {
    // With white 1008, black 64 and a red ratio of 0.5 the divisor is about 0.468, so a red sample
    // of 300 becomes 236 / 0.468, about 504. The output tops out at the rounded white level.
    divisor[pos] = static_cast<float>(l.white - l.black16[pos]) * by_colour[l.colour[pos]] /
                   static_cast<float>(l.white);
  }
  // A destination that already has this size and type keeps its memory, so balancing in place
  // works: each output reads only its own sample.
  dst.create(in.size(), in.type());
  cv::Mat& out = dst.getMatRef();
  const float white = static_cast<float>(l.white);
  ParallelRowPairs(in.rows, [&](int y) {
    for (int a = 0; a < 2 && y + a < in.rows; ++a) {
      const uint16_t* s = in.ptr<uint16_t>(y + a);
      uint16_t* d = out.ptr<uint16_t>(y + a);
      const auto balanced = [&](uint16_t v, int pos) {
        return TruncToSample(static_cast<float>(v - l.black16[pos]) / divisor[pos] + 0.5f, white);
      };
      const int even = 2 * a, odd = even + 1;
      const int pairs = in.cols / 2;
      for (int i = 0; i < pairs; ++i) {
        d[2 * i] = balanced(s[2 * i], even);
        d[2 * i + 1] = balanced(s[2 * i + 1], odd);
      }
      if (in.cols % 2 != 0) d[in.cols - 1] = balanced(s[in.cols - 1], even);
    }
  });
  return Success();
}

}  // namespace ulv::isp
