// Turns between panoramas of one viewpoint, measured apart from the SLAM
// library: ORB matches as unit rays and the rotation that best aligns them.
#pragma once

#include <Eigen/Geometry>
#include <opencv2/core.hpp>

namespace repair::testing {

// Angle of a rotation, in degrees.
double Degrees(const Eigen::Matrix3d& r);
Eigen::Matrix3d About(const Eigen::Vector3d& axis, double deg);

// Direction of a pixel of a panorama.
using DirectionOf = Eigen::Vector3d (*)(double x, double y, int cols, int rows);

// The scene's own layout: longitude along the columns, colatitude down the
// rows, the last row at the pole.
Eigen::Vector3d SceneDirection(double x, double y, int cols, int rows);
// The exported panoramas: pixel centres spread evenly over the sphere.
Eigen::Vector3d ExportDirection(double x, double y, int cols, int rows);

// The panorama seen by a camera turned by r: the pixel looking along d shows
// the scene along r d.
cv::Mat Turned(const cv::Mat& scene, const Eigen::Matrix3d& r);

// The rotation taking a's rays onto b's, from the matches inside `mask`
// (8-bit, a's size; empty: away from the poles) that agree after the
// outliers are struck; false when too few do.
bool RotationBetween(const cv::Mat& a, const cv::Mat& b, DirectionOf direction, const cv::Mat& mask,
                     Eigen::Matrix3d& r);

// The angle of that rotation in degrees; negative when too few matches agree.
double TurnBetween(const cv::Mat& a, const cv::Mat& b, DirectionOf direction);

}  // namespace repair::testing
