// Colour science of the colour topic: correlated colour temperature and CIE
// 1931 xy chromaticity, the colour temperature of a camera white-balance
// reference under one or two XYZ-to-camera matrices (interpolated by inverse
// temperature), and the conversion of a white-balanced 16-bit camera image
// into linear sRGB through a matrix derived from the colour profile.
#pragma once

#include <cstdint>
#include <utility>

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"
#include "isp/common/dng_image_params.h"

namespace ulv::isp {

// Profiles come with the raw parameter record; there is no other source.
ColorProfile GetColorProfile();

// Converts `image` (CV_16UC3, white-balanced camera B, G, R) to linear sRGB in place.
aError ConvertCameraRGB2SRGB(cv::Mat& image, uint16_t white_level, const ColorProfile& profile,
                             const float (&neutral)[3]);

namespace color {

using Matrix3 = cv::Matx33f;

// Linear sRGB (D65) to CIE XYZ.
extern const Matrix3 kSrgbToXyz;

// (0.34, 0.35) with a warning outside 1667 K ... 25000 K.
std::pair<float, float> TemperatureToCIExy(float temperature);
float CIExyToTemperature(float x, float y);
// Kelvin of an EXIF light-source code; 0 for codes without one.
float IlluminantToTemperature(uint32_t illuminant);
float NeutralToTemperature(const float (&neutral)[3], const Matrix3& color_matrix);
float NeutralToTemperature(const float (&neutral)[3], float temperature1, float temperature2,
                           const Matrix3& color_matrix1, const Matrix3& color_matrix2);
Matrix3 CameraRGB2SRGBMatrix(const ColorProfile& profile, const float (&neutral)[3]);
bool IsIdentityMatrix(const float (&m)[9]);
Matrix3 NormalizeRows(const Matrix3& m);
// Applies `matrix` (row-major) to the channels in memory order.
aError ConvertCameraRGB2SRGB(cv::Mat& image, uint16_t white_level, const float (&matrix)[9]);

}  // namespace color

}  // namespace ulv::isp
