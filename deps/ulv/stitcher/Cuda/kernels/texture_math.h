// One pixel of the CUDA texture conversion kernels, callable from the device
// and from the host: the channels keep their values (200 becomes 200.0), and
// a fourth channel added to three becomes 1.
#pragma once

#include "Cuda/kernels/template_blend_math.h"

namespace cvn::cudaTexture {

template <typename S, int SC, typename D, int DC>
CVN_HOST_DEVICE inline void convertTexel(const S* s, D* d) {
  for (int c = 0; c < SC; ++c) d[c] = static_cast<D>(s[c]);
  if (DC > SC) d[DC - 1] = static_cast<D>(1);
}

}  // namespace cvn::cudaTexture
