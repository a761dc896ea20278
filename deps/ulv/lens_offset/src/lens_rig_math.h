// The lens orientation convention shared by the record and the conversions:
// angles in degrees, reduced modulo 360 and turned into radians in double.
#pragma once

#include <opencv2/core.hpp>

namespace cvn {
namespace detail {

void TurnX(float angle, cv::Matx33f& M);
void TurnY(float angle, cv::Matx33f& M);
void TurnZ(float angle, cv::Matx33f& M);

// Ry(rotY + 90) * Rz(rotZ) * Rx(rotX).
cv::Matx33f LensMatrix(float rotX, float rotY, float rotZ);
// The inverse of LensMatrix, with the y angle in the decomposition's range.
void LensAngles(const cv::Matx33f& M, float& rotX, float& rotY, float& rotZ);

}  // namespace detail
}  // namespace cvn
