// The stitch rotation of a two-lens offset: turns world directions into the
// frame whose axes follow the two lens axes, in which the template seam is
// laid out.
#pragma once

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

namespace cvn::stitcher {

// Whether a lens of this type, turned by the rotation angles (a, b, c), needs
// the stitch rotation: never for (0, 0, 0), (90, 0, 0) or (180, 0, 0).
bool isStitchRotationNeeded(int32_t lensType, float a, float b, float c);
// out becomes the 3 x 3 CV_32F rotation, or stays untouched for an offset
// that needs none.
void calcStitchRotation(std::string offset, cv::Mat& out);
// The stitch rotation of an offset text for the render side, which keeps
// the identity when out stays empty.
void calcStitchRotationFromOffset(std::string offset, cv::Mat& out);

// The lens rotation R_k of the template maker: about y by (y angle + 90),
// about z, about x, and for the turned lens about z by 180 degrees.
cv::Matx33f lensRotation(float angleX, float angleY, float angleZ, bool turned);

}  // namespace cvn::stitcher
