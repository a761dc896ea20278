/*
 * Prints the stabiliser's enumerations to streams for logs and dumps. Most operators look the
 * number up in a constant table through WriteName, which falls back to showing the number itself.
 * The filter category is printed as a bare number, and gyro types take their names from
 * GyroTypeName.
 */
#include "Stabilization/stab_types.h"

#include <map>
#include <string>

namespace {

// Works for any enum that converts to int32_t. A value without an entry is still printed, for
// example as "Not named(3)", so an unexpected number from data shows up in the log.
template <typename Enum>
std::ostream& WriteName(std::ostream& out, Enum value, const std::map<int32_t, std::string>& names) {
  const auto it = names.find(static_cast<int32_t>(value));
  if (it != names.end()) return out << it->second;
  return out << "Not named(" << static_cast<int32_t>(value) << ")";
}

}  // namespace

namespace olmrender {

std::ostream& operator<<(std::ostream& out, StabType type) {
  // A function-local static is built on the first call and reused after that. The keys are the
  // enum's numeric values, so renumbering the enum means changing them too.
  static const std::map<int32_t, std::string> names = {
      {-1, "kStabOff"},
      {0, "kStill"},
      {1, "kZDirectional"},
      {2, "kFullDirectional"},
      {4, "kFreeFootage"},
      {5, "kBulletTime"},
      {6, "kBulletTime_Offline"},
      {7, "kBulletTimeZDirectional"},
      {8, "CVN_RELATIVE_HORIZON_LINE_REFINE"},
      {9, "CVN_ABSOLUTE_HORIZON_LINE_REFINE"},
      {12, "kBulletTimeDart"},
      {13, "kStabOffWIthGravityAdjust"},
      {14, "kStabHyperlapse"},
      {15, "kStabSwingMotion"},
  };
  return WriteName(out, type, names);
}

// Prints the number without a name: kMultiBatchFilter appears as 10.
std::ostream& operator<<(std::ostream& out, GyroFilterCategory category) {
  return out << static_cast<int32_t>(category);
}

}  // namespace olmrender

namespace cvn {
namespace Stabilizer {

std::ostream& operator<<(std::ostream& out, FootageFilterType type) {
  // Value 3 has no entry, so CVN_SPLINE_SMOOTH prints as "Not named(3)".
  static const std::map<int32_t, std::string> names = {
      {-1, "Unknown"},  {0, "Viewport"},           {1, "Orient"},      {2, "Euler Orient"},
      {4, "Auto Fov"}, {10, "Orient Cascade KF"}, {11, "Orient ESKF"},
  };
  return WriteName(out, type, names);
}

std::ostream& operator<<(std::ostream& out, OnlineFilterType type) {
  // Value 5 has no entry, so CVN_NONLINEAR_NO_BUFFER prints as "Not named(5)".
  static const std::map<int32_t, std::string> names = {
      {-1, "Unknown"},
      {0, "Gimbal"},
      {1, "Nonlinear Sliding Window Filter"},
      {2, "Nonlinear Filter"},
      {3, "Nonlinear Sliding Window Filter Pro"},
      {4, "Pathplan Sliding Window Filter"},
  };
  return WriteName(out, type, names);
}

std::ostream& operator<<(std::ostream& out, GyroAlgorithm algorithm) {
  // Covers every enumerator from -1 to 10, using their identifiers as the printed text.
  static const std::map<int32_t, std::string> names = {
      {-1, "CVN_UNKNOWN"},        {0, "CVN_MAHONY_FILTER"},    {1, "CVN_COMPLEMENT_FILTER"},
      {2, "CVN_MADGWICK_FILTER"}, {3, "CVN_KALMAN_FILTER"},    {4, "CVN_CARDBOARD_EKF"},
      {5, "CVN_MIXED_FILTER"},    {6, "CVN_AKF_FILTER"},       {7, "CVN_UKF_FILTER"},
      {8, "CVN_BATCH_OPTIMIZE"},  {9, "CVN_BLOCK_OPTIMIZE"},   {10, "CVN_BRUTE_INTEGRATE"},
  };
  return WriteName(out, algorithm, names);
}

std::ostream& operator<<(std::ostream& out, GYROTYPE type) {
  // A null name means that the type is unknown to the lookup; the number is then printed in the
  // same form as WriteName uses.
  if (const char* name = GyroTypeName(static_cast<int32_t>(type))) return out << name;
  return out << "Not named(" << static_cast<int32_t>(type) << ")";
}

}  // namespace Stabilizer
}  // namespace cvn
