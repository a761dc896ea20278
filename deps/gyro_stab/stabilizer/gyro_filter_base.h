// Per-sample orientation filters of the gyro stabiliser: fed one inertial
// sample at a time, they keep the camera orientation as a rotation matrix
// that maps world vectors into the sensor frame (gravity (0, 0, −1) in the
// world).
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "view_filters/imu_sample.h"

namespace cvn {
namespace Stabilizer {

using FilterState = std::vector<uint8_t>;

class IGyroFilterBase {
 public:
  EIGEN_MAKE_ALIGNED_OPERATOR_NEW
  virtual ~IGyroFilterBase() = default;

  virtual void Reset();
  virtual bool IsGravityAligned() const = 0;
  virtual void SetGyroNoise(double variance) = 0;
  // The orientation carried dt ahead at the last rate: exp(−lastRate·dt)·R.
  virtual int ExtrapolateOrientation(double dt, Eigen::Matrix3d& out) const;
  virtual int ProcessSample(const ImuSample& sample) = 0;
  virtual int PredictGyro(const Eigen::Vector3d& rate, double time) = 0;
  virtual int CorrectGravity(const Eigen::Vector3d& accel, double time) = 0;
  virtual int CorrectHeading(const Eigen::Vector3d& direction, double time) = 0;
  virtual double GetTimeOffset() const { return 0.0; }
  virtual double GetTimeTolerance() const { return 0.001; }
  // A private snapshot of the filter state, valid for a filter of the same
  // class in the same process; LoadState is false for a snapshot of another
  // size.
  virtual FilterState SaveState() const;
  virtual bool LoadState(const FilterState& state);
  virtual int GetStateSize() const;

  const Eigen::Matrix3d& Orientation() const { return orientation; }

 protected:
  IGyroFilterBase() = default;

  // Calls f on every member of the common state; the concrete filters add
  // their own members the same way.
  template <typename F>
  void VisitCommon(F&& f) {
    f(initialised);
    f(gravityReference);
    f(headingReference);
    f(orientation);
    f(lastRate);
    f(lastAccel);
  }

  bool initialised = false;
  Eigen::Vector3d gravityReference{0, 0, -1};
  Eigen::Vector3d headingReference{0, 1, 0};
  Eigen::Matrix3d orientation = Eigen::Matrix3d::Identity();
  Eigen::Vector3d lastRate = Eigen::Vector3d::Zero();
  Eigen::Vector3d lastAccel = Eigen::Vector3d::Zero();
};

// Copies members to and from a flat byte snapshot.
class StateWriter {
 public:
  explicit StateWriter(FilterState& out) : out_(out) {}
  template <typename T>
  void operator()(const T& v) {
    Append(Data(v), Bytes(v));
  }

 private:
  void Append(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  template <typename T>
  static const void* Data(const T& v) {
    if constexpr (std::is_arithmetic_v<T>) return &v; else return v.data();
  }
  template <typename T>
  static size_t Bytes(const T& v) {
    if constexpr (std::is_arithmetic_v<T>) return sizeof v; else return sizeof(typename T::Scalar) * v.size();
  }
  FilterState& out_;
};

class StateReader {
 public:
  explicit StateReader(const FilterState& in) : in_(in) {}
  template <typename T>
  void operator()(T& v) {
    if constexpr (std::is_arithmetic_v<T>) {
      Take(&v, sizeof v);
    } else {
      Take(v.data(), sizeof(typename T::Scalar) * v.size());
    }
  }

 private:
  void Take(void* p, size_t n) {
    std::memcpy(p, in_.data() + pos_, n);
    pos_ += n;
  }
  const FilterState& in_;
  size_t pos_ = 0;
};

class StateSizer {
 public:
  template <typename T>
  void operator()(const T& v) {
    if constexpr (std::is_arithmetic_v<T>) size += sizeof v; else size += sizeof(typename T::Scalar) * v.size();
  }
  size_t size = 0;
};

// Mode 1 chooses by algorithm (0 to 5: none; 13: the gravity-aligned
// quaternion filter; any other: the adaptive Kalman filter); every other
// mode gives the adaptive Kalman filter.
std::shared_ptr<IGyroFilterBase> CreateGyroFilter(int32_t algorithm, int32_t filterMode);

}  // namespace Stabilizer
}  // namespace cvn
