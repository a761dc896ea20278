// The numbered enumerations the render stabiliser, its gyro filter and their
// dumps share, with their printable names.
#pragma once

#include <cstdint>
#include <ostream>

#include "Stabilization/Stabilizer.h"
#include "view_filters/gyro_type.h"

namespace olmrender {

// Decides which filter type setter is accepted: SetFootageFilterType needs kOfflineFilter and
// SetOnlineFilterType needs kOnlineFilter.
enum class GyroFilterCategory : int32_t {
  kOfflineFilter = 0,
  kOnlineFilter = 1,
  kMultiBatchFilter = 10,
};

std::ostream& operator<<(std::ostream& out, StabType type);
std::ostream& operator<<(std::ostream& out, GyroFilterCategory category);

}  // namespace olmrender

namespace cvn {
namespace Stabilizer {

// Used with the offline category. The numbers are not contiguous, 4 being followed by 10, so don't
// use them as array indexes or loop over them.
enum class FootageFilterType : int32_t {
  CVN_UNKNOWN = -1,
  CVN_VIEWPORT = 0,
  CVN_ORIENT = 1,
  CVN_EULER_ORIENT = 2,
  CVN_SPLINE_SMOOTH = 3,
  CVN_AUTO_FOV = 4,
  CVN_ORIENT_CASCADE_KF = 10,
  CVN_ORIENT_ESKF = 11,
};

// Used with the online category. The numbers overlap those of FootageFilterType with other
// meanings, so a bare number needs its enum to be read.
enum class OnlineFilterType : int32_t {
  CVN_UNKNOWN = -1,
  CVN_GIMBAL = 0,
  CVN_NONLINEAR_SLIDING_WINDOW = 1,
  CVN_NONLINEAR = 2,
  CVN_NONLINEAR_SLIDING_WINDOW_PRO = 3,
  CVN_PATHPLAN_SLIDING_WINDOW = 4,
  CVN_NONLINEAR_NO_BUFFER = 5,
};

enum class GyroAlgorithm : int32_t {
  CVN_UNKNOWN = -1,
  CVN_MAHONY_FILTER = 0,
  CVN_COMPLEMENT_FILTER = 1,
  CVN_MADGWICK_FILTER = 2,
  CVN_KALMAN_FILTER = 3,
  CVN_CARDBOARD_EKF = 4,
  CVN_MIXED_FILTER = 5,
  CVN_AKF_FILTER = 6,
  CVN_UKF_FILTER = 7,
  CVN_BATCH_OPTIMIZE = 8,
  CVN_BLOCK_OPTIMIZE = 9,
  CVN_BRUTE_INTEGRATE = 10,
};

// Declared in the enum's own namespace so that argument-dependent lookup finds it from olmrender
// code that streams a filter type.
std::ostream& operator<<(std::ostream& out, FootageFilterType type);
std::ostream& operator<<(std::ostream& out, OnlineFilterType type);
std::ostream& operator<<(std::ostream& out, GyroAlgorithm algorithm);
std::ostream& operator<<(std::ostream& out, GYROTYPE type);

}  // namespace Stabilizer
}  // namespace cvn
