// Synthetic camera motions with known orientations and the inertial samples a
// camera would record along them. Orientations are body to world; the
// stabiliser stores their conjugates (world to sensor).
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "view_filters/imu_sample.h"

namespace cvn::test {

struct Motion {
  std::function<Eigen::Quaterniond(double)> orientation;
  std::function<Eigen::Vector3d(double)> bodyRate;
};

// A fixed tilt β about an axis that spins at Ω in the horizontal plane: the
// classic coning motion, with its closed-form body rate.
inline Motion Coning(double beta, double omega) {
  Motion m;
  m.orientation = [=](double t) {
    const double s = std::sin(beta / 2);
    return Eigen::Quaterniond(std::cos(beta / 2), s * std::cos(omega * t), s * std::sin(omega * t), 0);
  };
  m.bodyRate = [=](double t) {
    return Eigen::Vector3d(-omega * std::sin(beta) * std::sin(omega * t), omega * std::sin(beta) * std::cos(omega * t),
                           -2 * omega * std::pow(std::sin(beta / 2), 2));
  };
  return m;
}

// A hand-held path: slow swings of up to ~20° with a tremor of 5–15 Hz on top,
// still for the first restSeconds (lying on a table).
inline Motion HandHeld(unsigned seed, double restSeconds) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> phase(0, 6.283185307179586), slow(0.1, 0.8), fast(5, 15), unit(-1, 1);
  const auto random3 = [&] { return Eigen::Vector3d(unit(rng), unit(rng), unit(rng)); };
  struct Wave {
    Eigen::Vector3d amplitude;
    double frequency, phase;
  };
  std::vector<Wave> waves;
  for (int i = 0; i < 4; ++i) waves.push_back({random3() * 0.12, slow(rng), phase(rng)});
  for (int i = 0; i < 3; ++i) waves.push_back({random3() * 0.004, fast(rng), phase(rng)});
  const auto rotationVector = [=](double t) -> Eigen::Vector3d {
    const auto ease = [](double x) {
      x = std::clamp(x, 0.0, 1.0);
      return x * x * (3 - 2 * x);
    };
    const double tau = t - restSeconds;
    Eigen::Vector3d swing = Eigen::Vector3d::Zero(), tremor = Eigen::Vector3d::Zero();
    for (size_t i = 0; i < waves.size(); ++i) {
      const Wave& w = waves[i];
      const Eigen::Vector3d v = w.amplitude * (std::sin(6.283185307179586 * w.frequency * tau + w.phase) - std::sin(w.phase));
      (i < 4 ? swing : tremor) += v;
    }
    // Picked up within 50 ms.
    return ease(tau / 0.05) * (swing + tremor) + Eigen::Vector3d(0.05, -0.03, 0.4);
  };
  Motion m;
  m.orientation = [=](double t) {
    const Eigen::Vector3d v = rotationVector(t);
    return v.norm() > 0 ? Eigen::Quaterniond(Eigen::AngleAxisd(v.norm(), v.normalized()))
                        : Eigen::Quaterniond::Identity();
  };
  // ω = vee(Cᵀ·dC/dt), the derivative by a central difference.
  m.bodyRate = [orientation = m.orientation](double t) -> Eigen::Vector3d {
    const double h = 1e-6;
    const Eigen::Matrix3d c = orientation(t).toRotationMatrix();
    const Eigen::Matrix3d dc = (orientation(t + h).toRotationMatrix() - orientation(t - h).toRotationMatrix()) / (2 * h);
    const Eigen::Matrix3d w = c.transpose() * dc;
    return Eigen::Vector3d(w(2, 1) - w(1, 2), w(0, 2) - w(2, 0), w(1, 0) - w(0, 1)) / 2;
  };
  return m;
}

struct SensorErrors {
  double gyroNoise = 0;  // rad/s per sample
  double accelNoise = 0;  // g per sample
  Eigen::Vector3d gyroBias = Eigen::Vector3d::Zero();
  unsigned seed = 1;
};

// Samples at rate Hz for the given seconds: the body rate plus bias and
// noise, and the accelerometer reading gravity, (0, 0, −1) g in the world.
inline std::vector<ImuSample> Record(const Motion& motion, double rate, double seconds, const SensorErrors& e = {}) {
  std::mt19937 rng(e.seed);
  std::normal_distribution<double> gauss(0, 1);
  std::vector<ImuSample> out;
  const int n = static_cast<int>(std::lround(seconds * rate)) + 1;
  for (int i = 0; i < n; ++i) {
    const double t = i / rate;
    const Eigen::Vector3d w = motion.bodyRate(t) + e.gyroBias;
    const Eigen::Vector3d a = motion.orientation(t).conjugate() * Eigen::Vector3d(0, 0, -1);
    ImuSample s;
    for (int k = 0; k < 3; ++k) {
      s.gyro[k] = w[k] + e.gyroNoise * gauss(rng);
      s.acc[k] = a[k] + e.accelNoise * gauss(rng);
    }
    s.time = t;
    out.push_back(s);
  }
  return out;
}

inline double AngleBetween(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b) {
  return 2 * std::acos(std::min(1.0, std::abs(a.normalized().dot(b.normalized()))));
}

}  // namespace cvn::test
