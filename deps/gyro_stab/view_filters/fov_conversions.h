// Conversions between the angle a view covers on the unit sphere, seen from
// its centre, and the angle a camera pulled back by a distance behind the
// centre sees. Full angles in radians.
#pragma once

#include <utility>

namespace cvn {

double SphereFovToViewFov(double distance, double sphereFov, double radius);
double ViewFovToSphereFov(double distance, double viewFov, double radius);
// The sphere field of view along the other image axis, for an image whose
// tangent of the view half angle scales by k.
double SphereFovForAspect(double sphereFov, double k, double distance);
double ScaleFovTangent(double fov, double k);
// The angle of a plane patch seen under fov from distance c, after moving a
// toward it.
double FovAfterApproach(double a, double fov, double c);
// A length split along a line of slope m: (ℓ/√(1 + m²), ℓ·m/√(1 + m²)).
std::pair<double, double> SplitBySlope(double length, double slope);

}  // namespace cvn
