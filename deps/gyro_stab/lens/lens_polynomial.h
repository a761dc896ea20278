#pragma once

#include <array>
#include <cstdint>

namespace cvn {

// c0..c4 of P(θ) = c0 + c1·θ + … + c4·θ⁴ (θ in degrees), the default image
// radius curve of a lens type (its low byte); (0, 1, 0, 0, 0) when unknown.
std::array<double, 5> GetDefaultLensPolynomial(int32_t lensType);

}  // namespace cvn
