// The per-sample arithmetic of the raw white balance: the host loops', which
// stretch to the white level, and the CUDA kernels', which keep the
// black-subtracted range.
#pragma once

#include <cmath>
#include <cstdint>

#include "isp/common/host_device.h"
#include "isp/common/sample_math.h"

namespace ulv::isp::internal {

// Per 2x2 cell position: black level and divisor (forward) or factor (inverse).
struct RawBalanceTerms {
  float black[4];
  float scale[4];
  float white;
};

// Forward terms: the black-subtracted sample is stretched from the white
// level rounded down to a multiple of 16 up to the white level and divided by
// the green-relative neutral of its colour.
RawBalanceTerms ForwardBalanceTerms(int raw_type, const float (&black_level)[4], float white_level,
                                    const float (&neutral)[3]);
// Inverse terms: the factor that undoes the forward balance about the white level itself.
RawBalanceTerms InverseBalanceTerms(int raw_type, const float (&black_level)[4], float white_level,
                                    const float (&neutral)[3]);

ISP_HOST_DEVICE inline uint16_t ForwardBalanceSample(uint16_t s, const RawBalanceTerms& t, int pos) {
  return TruncToSample((static_cast<float>(s) - t.black[pos]) / t.scale[pos] + 0.5f, t.white);
}

// trunc(s * factor + black) within [trunc(black), trunc(white)].
ISP_HOST_DEVICE inline uint16_t InverseBalanceSample(uint16_t s, const RawBalanceTerms& t, int pos) {
  const float v = static_cast<float>(s) * t.scale[pos] + t.black[pos];
  const float low = static_cast<float>(static_cast<int>(t.black[pos]));
  return TruncToSample(v < low ? low : v, t.white);
}

// The device kernels' arithmetic for one sample of colour c, with one black
// level for every position and the neutral of its colour as it is (n =
// neutral[c], not relative to green); no stretch to the white level.

// trunc(max(0, min(white - black, (s - black) / n + 0.5))): black-subtracted,
// up to white less black.
ISP_HOST_DEVICE inline uint16_t DeviceForwardBalanceSample(uint16_t s, float black, float white, float n) {
  const float v = (static_cast<float>(s) - black) / n + 0.5f;
  const float hi = white - black;
  return TruncToSample(v < hi ? v : hi, 65535.f);
}

// trunc(max(black, min(white, fma(s, n, 0.5) + black))).
ISP_HOST_DEVICE inline uint16_t DeviceInverseBalanceSample(uint16_t s, float black, float white, float n) {
  float v = fmaf(static_cast<float>(s), n, 0.5f) + black;
  v = v < white ? v : white;
  return TruncToSample(v > black ? v : black, 65535.f);
}

}  // namespace ulv::isp::internal
