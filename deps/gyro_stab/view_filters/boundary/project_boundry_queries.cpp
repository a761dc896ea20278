// Further questions a boundary answers: lens-1 rolling-shutter tests with a
// shift or spread bound, the lens points and lens-border distances of the
// view, and searches over angles and fields of view.
#include <algorithm>
#include <cmath>
#include <limits>

#include "view_filters/boundary/project_boundry.h"

namespace cvn {
namespace {

// Answers yes/no and measuring queries about how the output view falls on the lenses, most of them
// on lens 1 alone. The rolling-shutter queries sample camera and correction orientation at the
// frame time, join them into one frame orientation and project border samples with a per-line
// time. The others take a fixed orientation or build one from an axis and an angle, then hand it
// to the projections and searches declared in the class. Lens fields of view are held in degrees
// while the searches work in radians, so this factor appears wherever the two meet.
constexpr double kDegPerRad = 57.29577951308232;

}  // namespace

Eigen::Vector3d ProjectBoundry::NominalOpticalAxis() const {
  // The conjugate undoes the nominal rotation only while that quaternion has unit length; the
  // result serves as a rotation axis, which must be unit too.
  return nominalRotation_.conjugate() * Eigen::Vector3d::UnitZ();
}

bool ProjectBoundry::Lens1RollingOut(const Eigen::Vector2d* spread, double limit, double scale, double time,
                                     double readout, bool vertical, const OrientationAt& cameraOrientation,
                                     const OrientationAt& viewCorrection) const {
  const double lineTime = LineTime(readout, vertical);
  const Eigen::Quaterniond q2 = viewCorrection(time);
  const Eigen::Quaterniond frame = cameraOrientation(time) * q2;
  // Constant part of the plain scaling, taken out of the loop: lensCentre + (s − viewCentre)/scale
  // equals s/scale + shift.
  const Eigen::Vector2d shift = lensCentre_ - viewCentre_ / scale;
  // Starting from an inverted, infinite box makes the first lens point set both corners.
  Eigen::Vector2d lo = Eigen::Vector2d::Constant(std::numeric_limits<double>::infinity());
  Eigen::Vector2d hi = -lo;
  for (const Eigen::Vector2d& s : BorderSamples(true)) {
    Eigen::Vector2d p;
    if (!ProjectRolling(false, s, frame, q2, time, lineTime, vertical, cameraOrientation, p) ||
        !IsValidLenient(false, p)) {
      return true;
    }
    // An infinite limit switches this test off. With scale 2, view centre y 540 and lens centre y
    // 1000, a sample at y 1 is expected at 730.5; under limit 20 a lens point at 750 passes and
    // one at 750.5 is out. The negated comparison also counts a NaN as out.
    if (std::isfinite(limit) && !(std::abs((p - s / scale - shift).y()) < limit)) return true;
    lo = lo.cwiseMin(p);
    hi = hi.cwiseMax(p);
  }
  // Reached only when every sample has passed, so the box covers them all. A width or height equal
  // to the bound is still inside.
  return spread && (hi.x() - lo.x() > spread->x() || hi.y() - lo.y() > spread->y());
}

bool ProjectBoundry::CheckIfOutofBoundryLens1Shift(double limit, double scale, double time, double readout,
                                                   bool vertical, const OrientationAt& cameraOrientation,
                                                   const OrientationAt& viewCorrection) const {
  return Lens1RollingOut(nullptr, limit, scale, time, readout, vertical, cameraOrientation, viewCorrection);
}

bool ProjectBoundry::CheckIfOutofBoundryLens1Spread(const Eigen::Vector2d& spread, double time, double readout,
                                                    bool vertical, const OrientationAt& cameraOrientation,
                                                    const OrientationAt& viewCorrection) const {
  // With an infinite limit the scale has no effect on the result; 1.0 merely keeps the division
  // harmless.
  return Lens1RollingOut(&spread, std::numeric_limits<double>::infinity(), 1.0, time, readout, vertical,
                         cameraOrientation, viewCorrection);
}

bool ProjectBoundry::CheckIfOutofBoundryLens1Both(const Eigen::Vector2d& spread, double limit, double scale,
                                                  double time, double readout, bool vertical,
                                                  const OrientationAt& cameraOrientation,
                                                  const OrientationAt& viewCorrection) const {
  return Lens1RollingOut(&spread, limit, scale, time, readout, vertical, cameraOrientation, viewCorrection);
}

bool ProjectBoundry::CheckIfOutofBoundryAtLenient(const Eigen::Quaterniond& frame,
                                                  const Eigen::Quaterniond& correction, double time, double readout,
                                                  bool vertical, const OrientationAt& cameraOrientation) const {
  return RollingOutAt(frame, correction, time, readout, vertical, cameraOrientation, true);
}

void ProjectBoundry::GetBorderLensPoints(std::vector<Eigen::Vector2d>& out, double time, double readout,
                                         bool vertical, const OrientationAt& cameraOrientation,
                                         const OrientationAt& viewCorrection) const {
  out.clear();
  const double lineTime = LineTime(readout, vertical);
  const Eigen::Quaterniond q2 = viewCorrection(time);
  const Eigen::Quaterniond frame = cameraOrientation(time) * q2;
  const Eigen::Vector2d size = GetOutputSize();
  // One pixel inside the border: a width of 1920 gives 1, 959.5 and 1918.
  const double left = 1, right = size.x() - 2, top = 1, bottom = size.y() - 2;
  const double midX = (size.x() - 1) / 2, midY = (size.y() - 1) / 2;
  for (const Eigen::Vector2d& s : {Eigen::Vector2d(left, top), Eigen::Vector2d(midX, top), Eigen::Vector2d(right, top),
                                   Eigen::Vector2d(right, midY), Eigen::Vector2d(right, bottom),
                                   Eigen::Vector2d(midX, bottom), Eigen::Vector2d(left, bottom),
                                   Eigen::Vector2d(left, midY)}) {
    Eigen::Vector2d p;
    // Only a failed projection is marked; a point outside the valid area is returned as it is, so
    // the list has eight entries in fixed order.
    if (!ProjectRolling(false, s, frame, q2, time, lineTime, vertical, cameraOrientation, p)) p = {-1, -1};
    out.push_back(p);
  }
}

void ProjectBoundry::GetBorderCentreDistances(int count, const Eigen::Quaterniond& q,
                                              std::vector<CentreDistance>& out) const {
  out.clear();
  if (!lens1_ || count < 4) return;
  const Eigen::Vector2d size = lens1_->ImageSize(), centre = lens1_->PrincipalPoint();
  const double w = size.x() - 1, h = size.y() - 1;
  const Eigen::Vector2d corners[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  std::vector<Eigen::Vector2d> points(std::begin(corners), std::end(corners));
  // Integer division, so the list holds 4 + 4 · inner points: count 12 gives 12, count 10 gives 8.
  const int inner = (count - 4) / 4;
  for (int edge = 0; edge < 4; ++edge) {
    const Eigen::Vector2d& a = corners[edge];
    const Eigen::Vector2d& b = corners[(edge + 1) % 4];
    // Evenly spaced with the corners left out, since they are already in the list: two inner
    // points on an edge 300 long lie at 100 and 200.
    for (int i = 1; i <= inner; ++i) points.push_back(a + (b - a) * i / (inner + 1));
  }
  for (const Eigen::Vector2d& p : points) {
    CentreDistance d{{-1, -1}, (p - centre).norm()};
    // The distance stays valid even when the point has no place in the view.
    if (!ProjectFromLens1(p, q, d.viewPoint)) d.viewPoint = {-1, -1};
    out.push_back(d);
  }
}

double ProjectBoundry::SearchMaxAngleCoarse(double from, double to, const Eigen::Vector3d& axis) const {
  const double step = (to - from) * 0.125;
  // For 0 to 0.8 this tries about 0.7, 0.6 and so on down to 0.1. The end angle itself is not
  // tested, and the value returned on a hit is one where the view is out.
  for (double a = to - step; a > from; a -= step) {
    if (IsOutOfView(AxisRotation(axis, a))) return a;
  }
  return to;
}

double ProjectBoundry::SearchMaxFovRolled(double angle) {
  // Both bounds are in degrees, so the smaller is taken before converting: 150 becomes about 2.618
  // rad.
  const double to = std::min(GetMaxSupportedFov(), lens1FovDeg_) / kDegPerRad;
  return SearchMaxFov(AxisRotation(NominalOpticalAxis(), angle), 0, to);
}

bool ProjectBoundry::GetPitchYawExtent(double pitch, double yaw, Eigen::Vector2i& out) const {
  if (!lens1_) return false;
  const Eigen::Quaterniond& n = nominalRotation_;
  const Eigen::Vector2d view = GetOutputSize(), lens = lens1_->ImageSize();
  Eigen::Vector2d right, top;
  // Wrapping the turn in n.conjugate() and n makes it act about the nominal frame's y or x axis. A
  // failure leaves out untouched.
  if (!ProjectToLens1({view.x() - 1, (view.y() - 1) / 2},
                      n.conjugate() * AxisRotation(Eigen::Vector3d::UnitY(), yaw) * n, right) ||
      !ProjectToLens1({(view.x() - 1) / 2, 0}, n.conjugate() * AxisRotation(Eigen::Vector3d::UnitX(), pitch) * n,
                      top)) {
    return false;
  }
  // Image y grows downwards, hence centre minus top. For a lens 4000 wide, a right point at x
  // 3500.2 gives 2 · 1500.7 = 3001.4, so 3002.
  out = {static_cast<int>(std::ceil(2 * (right.x() - (lens.x() - 1) / 2))),
         static_cast<int>(std::ceil(2 * ((lens.y() - 1) / 2 - top.y())))};
  return true;
}

bool ProjectBoundry::IsLensFovSufficient() const {
  // The diagonal is converted from radians: 1.5 rad is about 85.9 degrees, so the narrowest lens
  // field must exceed about 86.8.
  return std::min({lens1FovDeg_, lens1HFovDeg_, lens1VFovDeg_}) > 1.01 * GetDiagonalFov() * kDegPerRad;
}

bool ProjectBoundry::CanTurnFullEighth() {
  // The slack accepts a search result that ends just short of π/4.
  return SearchMaxAngle(NominalOpticalAxis(), 0, M_PI / 4) >= M_PI / 4 - 1e-5;
}

}  // namespace cvn
