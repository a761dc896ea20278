// Real roots of a quartic within an interval, in closed form.
#pragma once

namespace olmrender {

// c[0] + c[1] t + c[2] t^2 + c[3] t^3 + c[4] t^4 = 0: the real part of the
// first of the four closed-form roots (Ferrari's, in the sign order (-, +),
// (+, -), (+, +), (-, -)) that lies in [lo - 1e-4, hi + 1e-4] and is not
// complex; -1 when none does.
// Lower degrees (c[4] = 0) are solved as such.
double SolveQuarticInRange(const double c[5], double lo, double hi);

}  // namespace olmrender
