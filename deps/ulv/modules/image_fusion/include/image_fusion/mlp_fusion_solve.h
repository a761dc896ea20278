// The host step of the MLP fusion on CUDA: the eigenvalues of the screened
// Laplacian in the cosine basis and the solve of (lambda - Laplacian) u = rhs
// with mirrored borders.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace ulv {

// H x Wp eigenvalues (the transform of the five-point stencil), magnitudes
// below eps pushed out to +-eps.
cv::Mat MlpEigenMap(int H, int Wp, float lambda, float eps);

// Each channel of the CV_32FC3 right-hand side transformed, divided by the
// eigenvalues and transformed back; the CV_8UC3 solution.
void MlpDctSolve(const cv::Mat& rhs, const cv::Mat& eigen, cv::Mat& fused);

// The same solve from a gradient field instead of a ready right-hand side:
// `field` holds the image, its forward differences across and down (last
// column or row 0) and those differences shifted one column right and one
// row down with wrap (as ImageFusionMLPCpu::GetGradients or BlendGradients
// give them), all 32-bit float of one channel count. The right-hand side is
// lambda times the image minus the divergence of the field, which with the
// zero last differences is the Laplacian with mirrored borders; the channels
// are solved in parallel. The 8-bit solution has the field's channel count.
// Nothing in the program calls it: GetRatioMap solves its own right-hand side.
void MlpGradientSolve(const std::vector<cv::Mat>& field, const cv::Mat& eigen, float lambda, cv::Mat& fused);

}  // namespace ulv
