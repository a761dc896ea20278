// The fixed-mask Gaussian filter's mask: a kernel size becomes the code of
// NPP's mask-size enumeration that the filter is called with (3 x 3 is 200,
// 5 x 5 201, 7 x 7 400, 9 x 9 500, 11 x 11 600, 13 x 13 700, 15 x 15 800),
// and the filter of our own that stands in for NPP's takes its taps from it.
#pragma once

namespace ulv {

class CUMatImplFilter {
 public:
  // An odd kernel size 3 .. 15 gives its mask code; any other size logs
  // "unsupported kernel size, use 5x5" and gives the 5 x 5 mask (201).
  static int maskSize(int kernelSize);
  // The taps per axis of a mask code of maskSize; 5 for any other code.
  static int maskTaps(int mask);
};

}  // namespace ulv
