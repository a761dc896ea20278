// An angle with its unit.
#pragma once

#include <cstdint>

namespace repair {

class Angle {
 public:
  enum class Unit : int32_t { Radian = 0, Degree = 1 };

  Angle() = default;
  Angle(double value, Unit unit) : value_(value), unit_(unit) {}

  static Angle Degrees(double value) { return Angle(value, Unit::Degree); }
  static Angle Radians(double value) { return Angle(value, Unit::Radian); }

  double ToDegrees() const;
  double ToRadians() const;
  void SetDegrees(double value);
  void SetRadians(double value);

  double Value() const { return value_; }
  Unit GetUnit() const { return unit_; }

  // Same unit and values within 1e-5; 180 degrees is not pi radians.
  bool operator==(const Angle& other) const;
  bool operator!=(const Angle& other) const { return !(*this == other); }

 private:
  double value_ = 0;
  Unit unit_ = Unit::Degree;
};

}  // namespace repair
