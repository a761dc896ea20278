// The lens type's default radius curve in double precision.
#pragma once

namespace cvn {

// t c1 + c0 + t^2 c2 + t^3 c3 + t^4 c4 of the lens type's default curve,
// t in degrees.
double calcLensRadiusDouble(double t, int lensType);

}  // namespace cvn
