// A slowly varying gravity direction from a whole recording of accelerometer
// readings (in g).
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <string>
#include <vector>

namespace cvn {

using Vector3dSeries = std::vector<Eigen::Vector3d>;

// Means of consecutive groups of d, the last vector repeated once; false
// (unchanged) with fewer than 2·d vectors.
bool DecimateByMean(Vector3dSeries& series, int32_t d);
// Robust, low-passed gravity estimate per vector; false (unchanged) with
// fewer than 2·m + 1 vectors or when a block of readings averages to zero.
bool SmoothGravity(Vector3dSeries& series, int32_t m);
// Trust in a as a gravity reading along b, in [0, 1].
double GravityWeight(const Eigen::Vector3d& a, const Eigen::Vector3d& b);
// Diagnostic text dump, one coefficient per line.
bool DumpSeries(const std::string& path, const Vector3dSeries& series);

}  // namespace cvn
