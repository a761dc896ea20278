// Bilinear sampling of a two-channel position map that leaves out invalid
// neighbours and bridges the template seam (a neighbour more than half the
// range away is moved by the range).
#pragma once

#include <opencv2/core.hpp>

namespace cvn::stitcher {

void bilinearSample32FC2Unwrap(const cv::Mat& map, const float pos[2], float out[2],
                               const float invalid[2], const float range[2], const float half[2],
                               bool wrapX, bool wrapY, bool skipInvalid, bool unwrap);

// c0 + c1 t + ... + c4 t^4 of the lens type's default curve, t in degrees.
double evalLensPolynomial(double angle, int lensType);

}  // namespace cvn::stitcher
