#pragma once

#include <cstdint>

namespace cvn {

// Nominal field of view in degrees of a camera lens type (its low byte).
double GetFovByLensType(int32_t lensType);

}  // namespace cvn
