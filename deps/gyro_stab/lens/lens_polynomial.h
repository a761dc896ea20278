#pragma once

#include <Eigen/Core>

#include <array>
#include <cstdint>

namespace cvn {

// c0..c4 of P(θ) = c0 + c1·θ + … + c4·θ⁴ (θ in degrees), the default image
// radius curve of a lens type (its low byte); (0, 1, 0, 0, 0) when unknown.
std::array<double, 5> GetDefaultLensPolynomial(int32_t lensType);

// The ray of a normalised image point ((u − cx)/fx, (v − cy)/fy) of a
// polynomial fisheye, r = θ·(k0 + k1·θ + k2·θ² + k3·θ³): its polar angle θ
// after 20 fixed-point steps from θ = r, and its azimuth φ. Always succeeds.
bool GetFisheyeRayAngles(const std::array<double, 4>& k, const Eigen::Vector2d& point, double& theta, double& phi);

}  // namespace cvn
