// Default radius polynomial and field of view of each lens type.
#pragma once

#include <vector>

namespace olmrender {

// k0..k4 of r(a) = k0 + k1 a + k2 a^2 + k3 a^3 + k4 a^4, a in degrees;
// 0, 1, 0, 0, 0 for a type without an entry. Only the low byte counts.
std::vector<double> GetDefaultDistortionByLensType(int lensType);

// Full field of view in degrees; 0 for a type without an entry.
double GetDefaultFovByLensType(int lensType);

}  // namespace olmrender
