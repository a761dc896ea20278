/*
 * Gyro rates are integrated into a quaternion that drifts slowly, and accelerometer readings
 * turned into that integrated world frame are averaged over a long window to give a gravity
 * direction. A Kalman-style update then adjusts a separate tilt quaternion towards that direction.
 * ProcessSample predicts first, so the accelerometer reading is rotated with the attitude of the
 * same instant. The published orientation is the product of both quaternions and is formed in
 * PredictGyro, so a tilt update shows from the next prediction on.
 */
#include "stabilizer/orientation_akf_plus.h"

#include <Eigen/LU>

#include <cmath>

#include "stabilizer/rotation_math.h"
#include "view_filters/rotation_utilities.h"

namespace cvn {
namespace Stabilizer {
namespace {

Eigen::Quaterniond RotationQuaternion(const Eigen::Vector3d& v) {
  const double theta = v.norm();
  if (theta > 1e-7) return Eigen::Quaterniond(Eigen::AngleAxisd(theta, v / theta));
  Eigen::Quaterniond q;
  // Series form of the half-angle quaternion, x, y, z first and w last; it avoids dividing by an
  // angle near zero.
  q.coeffs() << v / 2, 1 - theta * theta / 8;
  return q.normalized();
}

}  // namespace

OrientationAKFPlus::OrientationAKFPlus() { Reset(); }

void OrientationAKFPlus::Reset() {
  IGyroFilterBase::Reset();
  gyroQuaternion.setIdentity();
  tiltCorrection.setIdentity();
  lastStep.setIdentity();
  covariance = 10 * Eigen::Matrix3d::Identity();
  processNoise.setIdentity();
  gravityNoise = 20 * Eigen::Matrix3d::Identity();
  haveRate = false;
  gravityWindow.clear();
  Eigen::VectorXd a(2), b(3);
  // 1 plus the entries of a, and the sum of b, both come to about 7.895e-9, so a steady direction
  // passes with gain one.
  a << -1.9998749661083, 0.9998749740035;
  b << 0.0099993768241, -0.019998745753, 0.0099993768241;
  gravityLowPass.SetCoefficients(a, b);
}

int OrientationAKFPlus::ProcessSample(const ImuSample& sample) {
  PredictGyro(Eigen::Vector3d(sample.gyro[0], sample.gyro[1], sample.gyro[2]), sample.time);
  CorrectGravity(Eigen::Vector3d(sample.acc[0], sample.acc[1], sample.acc[2]), sample.time);
  return 0;
}

int OrientationAKFPlus::PredictGyro(const Eigen::Vector3d& rate, double time) {
  double dt = 0;
  if (haveRate) {
    dt = time - lastRateTime;
    // The mean of two successive rates over dt is the trapezoid rule. The minus sign and the left
    // multiplication fit a quaternion that maps world to sensor.
    lastStep = RotationQuaternion(-(lastRate + rate) / 2 * dt);
    gyroQuaternion = (lastStep * gyroQuaternion).normalized();
  }
  haveRate = true;
  lastRate = rate;
  lastRateTime = time;
  orientation = (gyroQuaternion * tiltCorrection).toRotationMatrix();
  covariance += dt * dt * processNoise;
  return 0;
}

int OrientationAKFPlus::CorrectGravity(const Eigen::Vector3d& accel, double) {
  const Eigen::Vector3d world = gyroQuaternion.toRotationMatrix().transpose() * accel;
  // Entries are running sums, so a window mean takes one subtraction: with 15000 entries, back
  // minus front covers 14999 readings.
  gravityWindow.push_back(gravityWindow.empty() ? world : Eigen::Vector3d(gravityWindow.back() + world));
  const size_t n = gravityWindow.size();
  Eigen::Vector3d mean;
  if (n < kWindow) {
    mean = gravityWindow.back() / static_cast<double>(n);
  } else {
    mean = (gravityWindow.back() - gravityWindow.front()) / static_cast<double>(n - 1);
    gravityWindow.pop_front();
  }
  if (mean.norm() > 0) mean.normalize();
  worldGravity = mean;
  Eigen::Vector3d out;
  if (!initialised) {
    for (int i = 0; i < 1000; ++i) {
      gravityLowPass.Filter(worldGravity, out);
      worldGravity = out;
    }
  }
  gravityLowPass.Filter(worldGravity, out);
  worldGravity = out;
  TiltUpdate(worldGravity);
  haveRate = true;
  lastAccel = accel;
  return 0;
}

void OrientationAKFPlus::TiltUpdate(const Eigen::Vector3d& m) {
  // A zero direction (every reading zero) carries no tilt.
  if (!(m.norm() > 0)) return;
  if (!initialised) {
    // The first usable direction sets the tilt outright; later ones go through the gain.
    tiltCorrection = FromTwoVectors(gravityReference, m);
    initialised = true;
    return;
  }
  const Eigen::Matrix3d c = tiltCorrection.toRotationMatrix();
  const Eigen::Vector3d g = c * gravityReference;
  Eigen::Matrix3d skew;
  SkewMatrix(gravityReference, skew);
  // Derivative of c * gravityReference for a small rotation applied on the right of the tilt,
  // which is why the correction is multiplied on the right below.
  const Eigen::Matrix3d h = -c * skew;
  const Eigen::Vector3d z = m / m.norm() - g;
  const Eigen::Matrix3d s = h * covariance * h.transpose() + gravityNoise;
  const Eigen::Matrix3d k = covariance * h.transpose() * s.inverse();
  const Eigen::Vector3d delta = k * z;
  covariance = (Eigen::Matrix3d::Identity() - k * h) * covariance;
  Eigen::Quaterniond correction;
  if (delta.norm() > 1e-7) {
    correction = Eigen::Quaterniond(Eigen::AngleAxisd(delta.norm(), delta.normalized()));
  } else {
    correction.coeffs() << delta / 2, 1;
    correction.normalize();
  }
  tiltCorrection = tiltCorrection * correction;
}

}  // namespace Stabilizer
}  // namespace cvn
