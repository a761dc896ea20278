/*
 * Balances raw and BGR images by a given neutral, or a raw image in place by gains taken from its
 * own sums. The public entry points check the storage kind, the levels and the neutral, then call
 * internal functions that check pixel types and sizes. For raw host images, each direction builds
 * one table of black levels and scales per cell position and runs the same row-pair loop with its
 * own sample function. Device images go to a CUDA launch that takes the parameters directly
 * instead of that table. whiteBalance stands apart, returning no status and reporting bad input
 * only by a message.
 */
#include "isp/white_balance/fixed_white_balance.h"

#include <cstdio>

#include "isp/common/containers.h"
#include "isp/common/cuda_device.h"
#include "isp/common/isp_log.h"
#include "isp/common/levels.h"
#include "isp/common/parallel_rows.h"
#include "isp/common/raw_type.h"
#include "isp/common/sample_math.h"
#include "isp/white_balance/raw_balance_kernels.h"
#include "isp/white_balance/raw_balance_math.h"

namespace ulv::isp {

namespace internal {

namespace {

// Builds the table shared by both directions; stretch_from is the input level that lands on the
// white level. All divisions by the neutral's green and the white level happen here once, so both
// must be nonzero on entry.
RawBalanceTerms BalanceTerms(int raw_type, const float (&black_level)[4], float white_level,
                             const float (&neutral)[3], float stretch_from) {
  const uint32_t filters = FilterCodeFromRawType(raw_type);
  RawBalanceTerms t{};
  for (int k = 0; k < 4; ++k) {
    t.black[k] = black_level[k];
    // Green has ratio 1 and only stretches. With white 1023, stretch_from 1008, black 64 and a red
    // neutral half of green, red gets 944 * 0.5 / 1023, about 0.461, so a red sample of 536 (472
    // above black) already reaches 1023.
    t.scale[k] = (stretch_from - black_level[k]) * (neutral[ColorAtPosition(filters, k)] / neutral[1]) / white_level;
  }
  t.white = white_level;
  return t;
}

// Both raw host paths work on row pairs; an odd last row or column is a partial cell.
template <typename Sample>
void BalanceRaw(const cv::Mat& src, cv::Mat& dst, const RawBalanceTerms& terms, const Sample& sample) {
  ParallelRowPairs(src.rows, [&](int y) {
    for (int a = 0; a < 2 && y + a < src.rows; ++a) {
      const uint16_t* in = src.ptr<uint16_t>(y + a);
      uint16_t* out = dst.ptr<uint16_t>(y + a);
      // Row a of the cell holds positions 2a and 2a + 1, so the even columns of the second row use
      // entry 2 and the odd ones entry 3.
      const int even = 2 * a, odd = even + 1;
      const int pairs = src.cols / 2;
      for (int i = 0; i < pairs; ++i) {
        out[2 * i] = sample(in[2 * i], terms, even);
        out[2 * i + 1] = sample(in[2 * i + 1], terms, odd);
      }
      // An odd width ends on an even column, so the leftover sample takes the left position of its
      // cell row.
      if (src.cols % 2 != 0) out[src.cols - 1] = sample(in[src.cols - 1], terms, even);
    }
  });
}

// Allocates only an empty destination. One that already has a size is never reallocated, so it
// must match the source exactly or the call is refused.
aError CheckRawPair(const cv::Mat& src, cv::Mat& dst) {
  if (dst.empty()) dst.create(src.size(), src.type());
  if (src.type() != CV_16UC1 || dst.type() != CV_16UC1 || dst.size() != src.size())
    ISP_REFUSE(kLogV, -10, "ulv: input output data type not matched. ");
  return Success();
}

}  // namespace

RawBalanceTerms ForwardBalanceTerms(int raw_type, const float (&black_level)[4], float white_level,
                                    const float (&neutral)[3]) {
  // Integer division drops the remainder: 1023 / 16 * 16 gives 1008 and 4095 gives 4080. Samples
  // from the rounded level upwards therefore reach full scale, while the output limit stays at the
  // unrounded white level.
  const float white16 = static_cast<float>(static_cast<int>(white_level) / 16 * 16);
  return BalanceTerms(raw_type, black_level, white_level, neutral, white16);
}

RawBalanceTerms InverseBalanceTerms(int raw_type, const float (&black_level)[4], float white_level,
                                    const float (&neutral)[3]) {
  // Without the rounding of the forward terms, the white level maps onto itself: with white 1023,
  // black 64 and a neutral ratio of 1, a sample of 1023 becomes about 959 + 64 = 1023.
  return BalanceTerms(raw_type, black_level, white_level, neutral, white_level);
}

// Each output depends only on the sample at the same place, so src and dst may share their pixels.
// Levels and neutral are not checked here; RawBalance does that before the call.
aError RawWhiteBalancingCPU(const cv::Mat& src, cv::Mat& dst, int raw_type, const float (&black_level)[4],
                            float white_level, const float (&neutral)[3]) {
  const aError checked = CheckRawPair(src, dst);
  if (checked.code != 0) return checked;
  BalanceRaw(src, dst, ForwardBalanceTerms(raw_type, black_level, white_level, neutral),
             [](uint16_t s, const RawBalanceTerms& t, int pos) { return ForwardBalanceSample(s, t, pos); });
  return Success();
}

aError InvRawWhiteBalancingCPU(const cv::Mat& src, cv::Mat& dst, int raw_type, const float (&black_level)[4],
                               float white_level, const float (&neutral)[3]) {
  const aError checked = CheckRawPair(src, dst);
  if (checked.code != 0) return checked;
  BalanceRaw(src, dst, InverseBalanceTerms(raw_type, black_level, white_level, neutral),
             [](uint16_t s, const RawBalanceTerms& t, int pos) { return InverseBalanceSample(s, t, pos); });
  return Success();
}

// The GpuMat headers are passed by value but share the caller's device memory, so results reach
// the caller, whereas an allocation made here would not. That is why the size is checked rather
// than created.
aError RawWhiteBalancingCUDA(cv::cuda::GpuMat src, cv::cuda::GpuMat dst, int raw_type,
                             const float (&black_level)[4], float white_level, const float (&neutral)[3],
                             bool inverse) {
  if (black_level[0] != black_level[1])
    ISP_LOG(kLogW) << "ulv: 4-channel differnet black level for CUDA has not been implemented yet.";
  if (src.type() != CV_16UC1 || dst.type() != CV_16UC1)
    ISP_REFUSE(kLogV, -10, "ulv: input output data type not matched. ");
  if (dst.rows != src.rows || dst.cols != src.cols) ISP_REFUSE(kLogV, -11, "ulv: output not initilized. ");
  const uint32_t filters = FilterCodeFromRawType(raw_type);
  // Asked after the argument checks, so wrong types or sizes return their own codes even where no
  // device is present.
  const aError device = CheckCudaDevice();
  if (device.code != 0) return device;
  std::string error;
  // The kernels take position 0's black level for every position.
  if (!LaunchRawBalance(src, dst, filters, black_level[0], white_level, neutral, inverse, &error)) {
    ISP_LOG(kLogV) << "ulv: cuda error: " << error;
    return aError(-1, error);
  }
  return Success();
}

aError BgrWhiteBalancingCPU(const cv::Mat& src, cv::Mat& dst, const float (&black_level)[3], float white_level,
                            const float (&neutral)[3]) {
  if (dst.empty()) dst.create(src.size(), src.type());
  if (src.type() != CV_16UC3 || dst.type() != CV_16UC3 || dst.size() != src.size())
    ISP_REFUSE(kLogV, -10, "ulv: input output data type not matched. ");
  const float w = white_level;
  // Channels run blue, green, red while the neutral runs red, green, blue, hence neutral[2] for
  // channel 0. The stretch starts from the white level itself, not from a rounded one. With w =
  // 1000, a blue black level of 200 and a blue neutral half of green, the divisor is 0.4 and a
  // sample of 400 becomes 200 / 0.4 = 500.
  const float e[3] = {(neutral[2] / neutral[1]) * (w - black_level[0]) / w, (w - black_level[1]) / w,
                      (neutral[0] / neutral[1]) * (w - black_level[2]) / w};
  ParallelRows(0, src.rows, 1, [&](int y) {
    const uint16_t* in = src.ptr<uint16_t>(y);
    uint16_t* out = dst.ptr<uint16_t>(y);
    for (int i = 0; i < src.cols * 3; ++i) {
      const int ch = i % 3;
      out[i] = TruncToSample((static_cast<float>(in[i]) - black_level[ch]) / e[ch] + 0.5f, w);
    }
  });
  return Success();
}

aError WhiteBalancing16UCPU(const cv::Mat& src, cv::Mat& dst, uint16_t max_value, const float (&neutral)[3]) {
  if (src.type() != CV_16UC3 || dst.type() != CV_16UC3)
    ISP_REFUSE(kLogV, -10, "ulv: input output data type != CV_16UC3. ");
  if (src.size() != dst.size()) ISP_REFUSE(kLogV, -11, "ulv: input output data size not match. ");
  // Here the neutral is used as it is, so green is divided as well, and no black level is removed.
  // With neutral[0] = 0.5, a channel 2 sample of 100 becomes 200, or max_value if that is lower.
  const float divisor[3] = {neutral[2], neutral[1], neutral[0]};
  const float top = static_cast<float>(max_value);
  ParallelRows(0, src.rows, 1, [&](int y) {
    const uint16_t* in = src.ptr<uint16_t>(y);
    uint16_t* out = dst.ptr<uint16_t>(y);
    for (int i = 0; i < src.cols * 3; ++i)
      out[i] = TruncToSample(static_cast<float>(in[i]) / divisor[i % 3] + 0.5f, top);
  });
  return Success();
}

aError WhiteBalancing16U(cv::InputArray src, cv::OutputArray dst, uint16_t max_value, const float (&neutral)[3]) {
  // Tested first so that a device source leaves through Failure; the refusal below, with the same
  // code, covers the remaining storage kinds.
  if (IsDeviceMat(src)) return Failure(-3);
  if (!IsHostMat(src) || !IsHostMat(dst)) ISP_REFUSE(kLogV, -3, "ulv: unsupported data type.");
  if (!PositiveFinite(neutral, 3)) ISP_REFUSE(kLogV, -10, "ulv: invalid neutral.");
  return WhiteBalancing16UCPU(src.getMat(), dst.getMatRef(), max_value, neutral);
}

}  // namespace internal

namespace {

// Levels within the 16-bit range, the white level above every black level,
// and neutrals to divide by.
aError CheckLevels(const float* black_level, int n, float white_level, const float (&neutral)[3]) {
  // The pointer and count let one check serve the four cell positions of a raw image and the three
  // channels of a BGR image.
  if (!internal::SampleLevels(black_level, n, white_level)) ISP_REFUSE(kLogV, -10, "ulv: invalid black or white level.");
  if (!internal::PositiveFinite(neutral, 3)) ISP_REFUSE(kLogV, -10, "ulv: invalid neutral.");
  return Success();
}

aError RawBalance(cv::InputArray src, cv::OutputArray dst, int raw_type, const float (&black_level)[4],
                  float white_level, const float (&neutral)[3], bool inverse) {
  // Source and destination must be of the same kind; a host image paired with a device image
  // satisfies neither flag and is refused.
  const bool host = IsHostMat(src) && IsHostMat(dst), device = IsDeviceMat(src) && IsDeviceMat(dst);
  if (!host && !device) ISP_REFUSE(kLogV, -3, "ulv: unsupported data type.");
  const aError levels = CheckLevels(black_level, 4, white_level, neutral);
  if (levels.code != 0) return levels;
  if (host) {
    // getMatRef hands over the caller's own Mat, so a destination allocated further down becomes
    // visible to the caller.
    return inverse ? internal::InvRawWhiteBalancingCPU(src.getMat(), dst.getMatRef(), raw_type, black_level,
                                                       white_level, neutral)
                   : internal::RawWhiteBalancingCPU(src.getMat(), dst.getMatRef(), raw_type, black_level,
                                                    white_level, neutral);
  }
  return internal::RawWhiteBalancingCUDA(DeviceMatOf(src), DeviceMatOf(dst), raw_type, black_level, white_level,
                                         neutral, inverse);
}

}  // namespace

aError RawWhiteBalancing(cv::InputArray src, cv::OutputArray dst, int raw_type, const float (&black_level)[4],
                         float white_level, const float (&neutral)[3]) {
  return RawBalance(src, dst, raw_type, black_level, white_level, neutral, false);
}

aError RawWhiteBalancing(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params) {
  return RawBalance(src, dst, params.raw_type, params.black_level, params.white_level, params.neutral, false);
}

aError InvRawWhiteBalancing(cv::InputArray src, cv::OutputArray dst, int raw_type, const float (&black_level)[4],
                            float white_level, const float (&neutral)[3]) {
  return RawBalance(src, dst, raw_type, black_level, white_level, neutral, true);
}

aError InvRawWhiteBalancing(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params) {
  return RawBalance(src, dst, params.raw_type, params.black_level, params.white_level, params.neutral, true);
}

aError BgrWhiteBalancing(cv::InputArray src, cv::OutputArray dst, const float (&black_level)[3], float white_level,
                         const float (&neutral)[3]) {
  if (!IsHostMat(src) || !IsHostMat(dst)) ISP_REFUSE(kLogV, -3, "ulv: unsupported data type.");
  const aError levels = CheckLevels(black_level, 3, white_level, neutral);
  if (levels.code != 0) return levels;
  return internal::BgrWhiteBalancingCPU(src.getMat(), dst.getMatRef(), black_level, white_level, neutral);
}

aError BgrWhiteBalancing(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params) {
  // The zeros stay in place for raw type 8; the neutral is still divided out, with no stretch
  // because the range then starts at 0.
  float channel_black[3] = {0.f, 0.f, 0.f};
  // Raw type 8 marks an image without a colour filter: no black levels.
  if (params.raw_type != 8) {
    uint32_t filters = 0;
    GetFilterFromRawType(params.raw_type, &filters);
    for (int ch = 0; ch < 3; ++ch) {
      for (int pos = 0; pos < 4; ++pos) {
        // Channel ch holds colour 2 - ch. The first matching position wins, so green takes the
        // level of its lower-numbered position: for an RGGB cell, channels 0, 1 and 2 read
        // positions 3, 1 and 0.
        if (ColorAtPosition(filters, pos) == 2 - ch) {
          channel_black[ch] = params.black_level[pos];
          break;
        }
      }
    }
  }
  return BgrWhiteBalancing(src, dst, channel_black, params.white_level, params.neutral);
}

// Works in two passes: the first sums each colour over all whole cells, the second scales red and
// blue so that their sums approach that of green. Green samples are never written, and an odd last
// row or column is neither counted nor changed.
void whiteBalance(cv::Mat& raw, int black_level, int max_value, int raw_type) {
  // Cell positions (row * 2 + column) of red, the two greens and blue.
  int red, green1, green2, blue;
  switch (raw_type) {
    case RAW_GRBG: green1 = 0; red = 1; blue = 2; green2 = 3; break;
    case RAW_RGGB: red = 0; green1 = 1; green2 = 2; blue = 3; break;
    case RAW_BGGR: blue = 0; green1 = 1; green2 = 2; red = 3; break;
    case RAW_GBRG: green1 = 0; blue = 1; red = 2; green2 = 3; break;
    default:
      std::printf("whiteBalance: invailid raw type\n");
      std::fflush(stdout);
      return;
  }
  if (raw.type() != CV_16UC1) {
    ISP_LOG(kLogV) << "ulv: input is not CV_16UC1";
    return;
  }
  // The high bit of the position selects the row and the low bit the column, so position 2 is the
  // left sample of the second row.
  const auto at = [&](int y, int x, int pos) -> uint16_t& {
    return raw.ptr<uint16_t>(y + (pos >> 1))[x + (pos & 1)];
  };
  float sr = 0.f, sg = 0.f, sb = 0.f;
  for (int y = 0; y + 1 < raw.rows; y += 2) {
    for (int x = 0; x + 1 < raw.cols; x += 2) {
      sr += static_cast<float>(at(y, x, red) - black_level);
      sb += static_cast<float>(at(y, x, blue) - black_level);
      // The two greens are averaged, so every cell adds one value per colour and the sums can be
      // compared directly.
      sg += 0.5f * static_cast<float>(at(y, x, green1) + at(y, x, green2) - 2 * black_level);
    }
  }
  // The small offsets keep the division defined when a sum is 0; an image lying entirely at the
  // black level gets gains of 1 and stays as it is.
  const float gain_r = (sg + 0.01f) / (sr + 0.01f);
  const float gain_b = (sg + 0.01f) / (sb + 0.01f);
  const auto scaled = [&](uint16_t v, float gain) {
    // The gain applies to the part above black and the black level is added back. With black 64
    // and gain 2, a sample of 164 becomes 100 * 2 + 64 = 264.
    const float f = static_cast<float>(v - black_level) * gain + static_cast<float>(black_level) + 0.5f;
    return TruncToSample(f, static_cast<float>(max_value));
  };
  // This pass overwrites the samples that the sums were read from, so it must not be merged into
  // the first loop.
  for (int y = 0; y + 1 < raw.rows; y += 2) {
    for (int x = 0; x + 1 < raw.cols; x += 2) {
      at(y, x, red) = scaled(at(y, x, red), gain_r);
      at(y, x, blue) = scaled(at(y, x, blue), gain_b);
    }
  }
}

}  // namespace ulv::isp
