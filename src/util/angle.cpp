/*
 * Keeps each number in the unit it was set in and converts only on reading, so a value read in its
 * own unit comes back without rounding.
 */
#include "util/angle.h"

#include "util/useful_tool.h"

namespace repair {

namespace {
constexpr double kPi = 3.141592653589793;
}

double Angle::ToDegrees() const { return unit_ == Unit::Degree ? value_ : value_ * 180.0 / kPi; }

double Angle::ToRadians() const { return unit_ == Unit::Radian ? value_ : value_ * kPi / 180.0; }

void Angle::SetDegrees(double value) {
  value_ = value;
  unit_ = Unit::Degree;
}

void Angle::SetRadians(double value) {
  value_ = value;
  unit_ = Unit::Radian;
}

bool Angle::operator==(const Angle& other) const {
  return unit_ == other.unit_ && UsefulTool::FuzzyEqual(value_, other.value_, 1e-5);
}

}  // namespace repair
