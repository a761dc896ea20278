/*
 * Evaluates a quartic over the lens type's default coefficients, which must number at least five.
 */
#include "TemplateBlender/lens_radius.h"

#include <vector>

#include "Util/lens_defaults.h"

namespace cvn {

double calcLensRadiusDouble(double t, int lensType) {
  const std::vector<double> c = olmrender::GetDefaultDistortionByLensType(lensType);
  return t * c[1] + c[0] + t * t * c[2] + t * t * t * c[3] + t * t * t * t * c[4];
}

}  // namespace cvn
