/*
 * Both lookups scan one table, so sizes and codes stay paired; an unsupported size such as 4 gives
 * 201, which maskTaps turns into 5 taps.
 */
#include "util/cumat_impl_filter.h"

#include "llog/llog.h"

namespace ulv {

namespace {

struct Mask {
  int taps;
  int code;
};

constexpr Mask kMasks[] = {{3, 200}, {5, 201}, {7, 400}, {9, 500}, {11, 600}, {13, 700}, {15, 800}};
constexpr int kFiveByFive = 201;

}  // namespace

int CUMatImplFilter::maskSize(int kernelSize) {
  for (const Mask& m : kMasks) {
    if (m.taps == kernelSize) return m.code;
  }
  LLOG(ERROR) << "unsupported kernel size, use 5x5";
  return kFiveByFive;
}

int CUMatImplFilter::maskTaps(int mask) {
  for (const Mask& m : kMasks) {
    if (m.code == mask) return m.taps;
  }
  return 5;
}

}  // namespace ulv
