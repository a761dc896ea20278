/*
 * Tracks the rotation that carries reference directions into sensor axes, together with its
 * covariance. ProcessSample drives the work: PredictGyro turns the orientation by the gyro rate up
 * to the sample's time, then CorrectGravity pulls the tilt toward the smoothed accelerometer.
 * Until the filter is initialised there is no prediction, and the gravity step sets the
 * orientation directly. CorrectHeading is a separate correction that ProcessSample does not call.
 * Both corrections use KalmanStep, which updates the covariance but leaves its caller to apply the
 * rotation it returns.
 */
#include "stabilizer/orientation_akf.h"

#include <Eigen/SVD>

#include <algorithm>
#include <cmath>

#include "stabilizer/rotation_math.h"

namespace cvn {
namespace Stabilizer {
namespace {

Eigen::Vector3d NormalizedIfPositive(const Eigen::Vector3d& v) {
  return v.norm() > 0 ? Eigen::Vector3d(v.normalized()) : v;
}

}  // namespace

OrientationAKF::OrientationAKF() { Reset(); }

// The process noise goes back to identity, so a value from SetGyroNoise must be set again
// afterwards. Clearing stepStatsValid makes PredictGyro restart meanStep and stepCount.
void OrientationAKF::Reset() {
  IGyroFilterBase::Reset();
  covariance.setIdentity();
  processNoise.setIdentity();
  accelNoise = 5 * Eigen::Matrix3d::Identity();
  gyroBias.setZero();
  accelBias.setZero();
  lowPassAccel.setZero();
  stepStatsValid = false;
  meanStep = 0;
  lastPredictionTime = 0;
  lastCorrectionTime = 0;
  lastHeadingTime = 0;
  normChange = 0;
  normPenalty = 0;
  deltaRotation.setIdentity();
}

void OrientationAKF::Initialize(const Eigen::Matrix3d& noise, const Eigen::Vector3d& gyroBiasIn,
                                const Eigen::Vector3d& accelBiasIn) {
  // Must come first, as it clears the biases and noise set below; a singular noise matrix leaves
  // the identity from Reset in place.
  Reset();
  gyroBias = gyroBiasIn;
  accelBias = accelBiasIn;
  if (std::abs(noise.determinant()) > 0) processNoise = noise;
}

int OrientationAKF::ProcessSample(const ImuSample& sample) {
  const Eigen::Vector3d accel(sample.acc[0], sample.acc[1], sample.acc[2]);
  const Eigen::Vector3d rate(sample.gyro[0], sample.gyro[1], sample.gyro[2]);
  const double t = sample.time;
  if (initialised) {
    // t0 is a copy because PredictGyro moves lastPredictionTime at each sub-step.
    const double t0 = lastPredictionTime, dt = t - t0;
    if (std::abs(dt) < 0.8) {
      if (std::abs(dt) > 0.005) {
        const double step = dt > 0 ? 0.002 : -0.002;
        // Long gaps are cut into 2 ms steps with the rate interpolated: from 0 to 0.009 s the
        // calls fall at 0, 0.002 up to 0.008, and the sample's own rate closes the gap at t.
        for (double e = t0; dt > 0 ? e < t : e > t; e += step) {
          const double f = (e - t0) / dt;
          PredictGyro(f * rate + (1 - f) * previousRawRate, e);
        }
      }
      PredictGyro(rate, t);
    } else {
      // Over a gap of 0.8 s or more the rate says too little to integrate; only the clock moves
      // on.
      lastPredictionTime = t;
    }
  }
  CorrectGravity(accel, t);
  previousRawRate = rate;
  return 0;
}

int OrientationAKF::PredictGyro(const Eigen::Vector3d& rate, double time) {
  const Eigen::Vector3d corrected = rate - gyroBias;
  if (initialised) {
    const double dt = time - lastPredictionTime;
    if (!stepStatsValid || meanStep <= 0) {
      meanStep = std::abs(dt);
      stepCount = 1;
      stepStatsValid = true;
    } else {
      meanStep = 0.95 * meanStep + 0.050000000000000044 * std::abs(dt);
      ++stepCount;
    }
    if (std::abs(dt) < 0.5) {
      bool integrate = true;
      if ((rate.cwiseAbs().array() > stationaryThreshold).any()) {
        // The raw rate is tested, before the bias is removed. After 100 calls in a row with no
        // axis above the threshold, the turn is held at identity, while the covariance still
        // grows.
        stationaryCount = 0;
      } else if (++stationaryCount >= 100) {
        deltaRotation.setIdentity();
        integrate = false;
      }
      if (integrate) {
        // A forward step uses the rate at its later end. Going back, that end is the previous
        // call, so lastRate applies and the same interval is undone with the same rate.
        const Eigen::Vector3d w = dt >= 0 ? corrected : lastRate;
        const Eigen::Vector3d v = -w * dt;
        deltaRotation = std::isnan(v.norm()) ? Eigen::Matrix3d::Identity() : RotationExp(v);
      }
      orientation = deltaRotation * orientation;
      // The smoothed acceleration is held in sensor axes and must turn with them, or it would lag
      // behind new readings in CorrectGravity.
      lowPassAccel = deltaRotation * lowPassAccel;
      covariance = deltaRotation * covariance * deltaRotation.transpose() + dt * dt * processNoise;
    }
  }
  lastPredictionTime = time;
  lastRate = corrected;
  return 0;
}

void OrientationAKF::AdaptAccelNoise(double x) {
  normChange = 0.15 * normChange + 0.85 * std::abs(x - previousAccelNorm);
  previousAccelNorm = x;
  // x + 1/x - 2 is zero at 1 g and grows on both sides: x = 1.25 gives 0.05, so e = 3 and the
  // penalty gains 4.5. The cap of 30 also catches the infinity from x = 0.
  const double e = std::min(60 * std::abs(x + 1 / x - 2), 30.0);
  normPenalty = 0.5 * e * e + 0.5 * normPenalty;
  const double sigma = std::min(2.5 + 30 * normChange, 8.5) + normPenalty;
  accelNoise = sigma * sigma * Eigen::Matrix3d::Identity();
}

Eigen::Matrix3d OrientationAKF::KalmanStep(const Eigen::Vector3d& reference, const Eigen::Vector3d& measured,
                                           const Eigen::Matrix3d& noise) {
  const auto innovation = [&](const Eigen::Matrix3d& r) {
    return RotationLog(RotationMatrixBetween(r * reference, measured));
  };
  const Eigen::Vector3d z = innovation(orientation);
  Eigen::Matrix3d h;
  for (int i = 0; i < 3; ++i) {
    // Numeric derivative: each axis is turned by 1e-7 rad and the change in the innovation is
    // scaled back by 1e7.
    h.col(i) = (z - innovation(RotationExp(1e-7 * Eigen::Vector3d::Unit(i)) * orientation)) * 1e7;
  }
  const Eigen::Matrix3d s = h * covariance * h.transpose() + noise;
  const Eigen::JacobiSVD<Eigen::Matrix3d> svd(s, Eigen::ComputeFullU | Eigen::ComputeFullV);
  // The small addend keeps the inverse finite when a singular value is zero.
  const Eigen::Vector3d inv = (svd.singularValues().array() + 2.220446049250313e-16).inverse();
  const Eigen::Matrix3d sInv = svd.matrixV() * inv.asDiagonal() * svd.matrixU().transpose();
  const Eigen::Matrix3d k = covariance * h.transpose() * sInv;
  covariance = (Eigen::Matrix3d::Identity() - k * h) * covariance;
  return RotationExp(k * z);
}

int OrientationAKF::CorrectGravity(const Eigen::Vector3d& accel, double time) {
  const Eigen::Vector3d m0 = accel - accelBias;
  if (!initialised) {
    if (lowPassAccel.norm() < 0.001) {
      lowPassAccel = m0;
    } else {
      lowPassAccel = (1 - lowPassCoefficient) * m0 + lowPassCoefficient * lowPassAccel;
    }
    orientation = RotationMatrixBetween(gravityReference, NormalizedIfPositive(lowPassAccel));
    initialised = true;
    lastCorrectionTime = lastPredictionTime = time;
    return 0;
  }
  const double gap = std::abs(time - lastCorrectionTime);
  const double alpha = 1 - gap / (gap + lowPassTimeConstant);
  lowPassCoefficient = std::max(alpha, 0.6);
  // Limits the weight of the old average early on: with stepCount = 1 it is at most 0.5, so the
  // first readings count for more.
  const double g = std::min(lowPassCoefficient, 1 - 1.0 / (stepCount + 1));
  if (lowPassAccel.norm() < 0.3) lowPassAccel = NormalizedIfPositive(lowPassAccel);
  lowPassAccel = g * lowPassAccel + (1 - g) * m0;
  // A zero reading has no direction: its innovation is zero and nothing
  // turns, while the noise still adapts to it.
  AdaptAccelNoise(lowPassAccel.norm());
  deltaRotation = KalmanStep(gravityReference, NormalizedIfPositive(lowPassAccel), accelNoise);
  // After more than 2000 still predictions the correction is dropped, though KalmanStep has
  // already updated the covariance.
  if (stationaryCount > 2000) deltaRotation.setIdentity();
  orientation = deltaRotation * orientation;
  lowPassAccel = deltaRotation * lowPassAccel;
  covariance = deltaRotation * covariance * deltaRotation.transpose();
  deltaRotation.setIdentity();
  lastCorrectionTime = time;
  return 0;
}

int OrientationAKF::CorrectHeading(const Eigen::Vector3d& direction, double time) {
  Eigen::Vector3d m = NormalizedIfPositive(direction);
  const Eigen::Vector3d u = orientation.col(2);
  // Keeps only the part of the direction at right angles to u, the reference z axis in sensor
  // axes, so its component along u is ignored.
  m = NormalizedIfPositive(u.cross(NormalizedIfPositive(m.cross(u))));
  if (lastHeadingTime == 0) {
    lastHeadingTime = time;
    return 0;
  }
  const Eigen::Matrix3d delta = KalmanStep(headingReference, m, headingNoise);
  orientation = delta * orientation;
  covariance = delta * covariance * delta.transpose();
  lastHeadingTime = time;
  return 0;
}

FilterState OrientationAKF::SaveState() const {
  FilterState out;
  StateWriter w(out);
  const_cast<OrientationAKF*>(this)->VisitAll(w);
  return out;
}

bool OrientationAKF::LoadState(const FilterState& state) {
  // The size is checked before any field is read, so a state of another size changes nothing.
  // Saving, loading and sizing share VisitAll, which keeps their field order the same.
  if (static_cast<int>(state.size()) != GetStateSize()) return false;
  StateReader r(state);
  VisitAll(r);
  return true;
}

int OrientationAKF::GetStateSize() const {
  StateSizer s;
  const_cast<OrientationAKF*>(this)->VisitAll(s);
  return static_cast<int>(s.size);
}

}  // namespace Stabilizer
}  // namespace cvn
