// The host step of the MLP fusion on CUDA: the eigenvalues of the screened
// Laplacian in the cosine basis and the solve of (lambda - Laplacian) u = rhs
// with mirrored borders.
#pragma once

#include <opencv2/core.hpp>

namespace ulv {

// H x Wp eigenvalues (the transform of the five-point stencil), magnitudes
// below eps pushed out to +-eps.
cv::Mat MlpEigenMap(int H, int Wp, float lambda, float eps);

// Each channel of the CV_32FC3 right-hand side transformed, divided by the
// eigenvalues and transformed back; the CV_8UC3 solution.
void MlpDctSolve(const cv::Mat& rhs, const cv::Mat& eigen, cv::Mat& fused);

}  // namespace ulv
