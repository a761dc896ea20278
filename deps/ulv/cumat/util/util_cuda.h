// The sizes the image matrix's types stand for, its Gaussian weights and the
// text of a CUDA failure: plain host code, checked on any machine.
#pragma once

#include <string>
#include <vector>

namespace ulv {

// Bytes of one element of an image type (low 12 bits of an OpenCV type code).
int ElementSize(int type);
int ChannelsOf(int type);
int DepthOf(int type);

// Normalised weights exp(-d^2 / (2 sigma^2)) of `taps` offsets centred on taps / 2.
std::vector<float> GaussianWeights(int taps, float sigma);

// The fixed Gaussian mask's weights for its taps (CUMatImplFilter::maskTaps).
std::vector<float> GaussianMaskWeights(int taps);

// The text a failed CUDA status is logged with: "<runtime text> in <file> at line <n>\n".
std::string CudaFailureText(const char* errorText, const char* file, int line);

}  // namespace ulv
