// The direction of gravity in a recording and the upright angle of a plane
// video.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <string>
#include <vector>

#include "lens/lens_calib.h"
#include "view_filters/imu_sample.h"

namespace cvn {

// The most common direction of a set of vectors (one per column): a mode on
// the sphere; (0, 0, −1) when the vectors carry no weight.
Eigen::Vector3d DominantDirection(const Eigen::Matrix3Xd& vectors);

// The rotation that turns the dominant accelerometer direction onto −z.
Eigen::Quaterniond RobustGravityAlignment(const std::vector<ImuSample>& samples, int gyroType);

// The mean accelerometer direction in the frame of the first lens; NaN when
// the offset gives no lens.
Eigen::Vector3d DownDirectionInLens(const std::vector<ImuSample>& samples, const std::string& offset, int gyroType);

// The in-plane angle (radians) that turns a plane video upright; +∞ when
// gravity is nearer the optical axis than maxVertical allows, when the
// samples are empty or when the offset gives no lens.
double MainRotationAngle2D(const std::vector<ImuSample>& samples, const std::string& offset, int gyroType,
                           double maxVertical);
double MainRotationAngle2D(const std::vector<ImuSample>& samples, const LensCalibList& lenses, int gyroType,
                           double maxVertical);

}  // namespace cvn
