/*
 * Decides whether the border of an output view, turned by an orientation, still falls on the valid
 * area of one or two lenses. A lens setter fills the rotations, angles, valid radius and base
 * orientation, and SetKeepUpright derives the view base from the latter. Each check then takes
 * border pixels, turns them into rays, rotates these by ViewRotation, projects them into a lens
 * and tests the point found there. The rolling variants project twice to allow for each line's own
 * exposure time. Margins and angle searches build on the same steps.
 */
#include "view_filters/boundary/project_boundry.h"

#include <algorithm>
#include <cmath>

#include "lens/lens_fov.h"
#include "lens/lens_offset_text.h"
#include "view_filters/quaternion_functions.h"

namespace cvn {
namespace {

constexpr double kDegPerRad = 57.29577951308232;
const Eigen::Quaterniond kHalfTurnZ(0, 0, 0, 1);  // (x, y, z, w) = (0, 0, 1, 0)

// Nominal field-of-view shrink of the valid circle by lens type.
double TypeFactor(int32_t lensType) {
  // The low byte alone selects the factor: type 297 is 256 + 41 and gives 0.93.
  switch (lensType & 0xff) {
    case 41: return 0.93;
    case 78: case 79: return 0.95;
    default: return 1.0;
  }
}

// Null when no geometry can be made from the record, so callers test it. The field of view is
// opened to the full 2π; the radii kept by the boundary do the limiting.
GeometryPtr MakeLens(const LensCalib& record) {
  GeometryPtr lens = CreateLensGeometry(LensCalibToGeometryParams(record), record.modelType);
  if (lens) lens->SetFov(2 * M_PI);
  return lens;
}

// Orientation that points the view at the lens's centre pixel.
Eigen::Quaterniond ViewCentreOrientation(const GeometryWrapperBase& lens, const Eigen::Quaterniond& rotation) {
  // The result of Unproject is not tested, so the ray starts as the optical axis to have a defined
  // value.
  Eigen::Vector3d ray(0, 0, 1);
  lens.Unproject((lens.ImageSize() - Eigen::Vector2d::Ones()) / 2, ray);
  return LookAtOrientation(rotation, ray);
}

}  // namespace

// Rounds each matrix element to -1, 0 or 1, which snaps a mounting to the nearest axis-aligned
// one: for a 3° error, 0.9986 becomes 1 and 0.052 becomes 0. The input must be near axis-aligned;
// at 45° both 0.707 entries would become 1 and the matrix would be no rotation.
Eigen::Quaterniond RoundedRotation(const Eigen::Quaterniond& q) {
  const Eigen::Matrix3d m = q.toRotationMatrix().array().round().matrix();
  return Eigen::Quaterniond(m);
}

// Classes 0 to 3 stand for +x, +y, -x and -y as the dominant axis of the turned x direction, and 4
// for z of either sign. An identity lens rotation turns x onto +y and gives 1. On a tie x goes
// before y and y before z.
int32_t OrientationClassOf(const Eigen::Quaterniond& lens1Rotation) {
  const Eigen::Vector3d d = (lens1Rotation * Eigen::Quaterniond(-0.5, 0.5, 0.5, -0.5)) * Eigen::Vector3d::UnitX();
  const Eigen::Vector3d a = d.cwiseAbs();
  if (a.x() >= a.y() && a.x() >= a.z()) return d.x() > 0 ? 0 : 2;
  if (a.y() >= a.z()) return d.y() > 0 ? 1 : 3;
  return 4;
}

ProjectBoundry::ProjectBoundry() { SetKeepUpright(1); }

ProjectBoundry::ProjectBoundry(const std::shared_ptr<ProjectBoundry>& other) : ProjectBoundry() {
  if (!other) return;
  *this = *other;
  tilt_ = Eigen::Quaterniond::Identity();
  lensCentre_.setZero();
  viewCentre_.setZero();
}

bool ProjectBoundry::SetLensRecord(const LensCalib& record) {
  lens1Rotation_ = Eigen::Quaterniond(record.rotation);
  nominalRotation_ = RoundedRotation(lens1Rotation_);
  lens1_ = MakeLens(record);
  lens1FovDeg_ = GetFovByLensType(record.lensType);
  if (lens1_) {
    lens1VFovDeg_ = 2 * lens1_->HalfAngleAtRadius(record.height / 2.0) * kDegPerRad;
    lens1HFovDeg_ = 2 * lens1_->HalfAngleAtRadius(record.width / 2.0) * kDegPerRad;
    // The field of view is in degrees while RadiusAtAngle takes radians: 200° gives a half-angle
    // of 100°, or 1.745 rad.
    lens1Radius_ = lens1_->RadiusAtAngle(lens1FovDeg_ / 2 / kDegPerRad);
    baseOrientation_ = ViewCentreOrientation(*lens1_, lens1Rotation_);
  }
  // viewBase_ is derived from baseOrientation_, so it must be rebuilt after that changes.
  SetKeepUpright(keepUpright_);
  layout_ = 0;
  return true;
}

// Only a text that fails to parse or lists no lens leaves the object untouched. The later refusals
// return false after members have been overwritten, so a false result does not mean the former
// lens is still in place.
bool ProjectBoundry::SetLensOffset(const std::string& offsetText, bool classify) {
  LensCalibList records;
  if (ParseLensCalibs(offsetText, records) != 0 || records.Empty()) return false;
  const LensCalib& r0 = records[0];
  layout_ = 1;
  // True when the lens centre is off the image centre by more than a quarter of the width or
  // height. For a width of 6000 the limit is 1500, so cx = 1400, which is 1600 off, selects layout
  // 4.
  if (4 * std::abs(r0.cx - r0.width / 2.0) > r0.width || 4 * std::abs(r0.cy - r0.height / 2.0) > r0.height) {
    layout_ = 4;
  }
  lens1Rotation_ = Eigen::Quaterniond(r0.rotation);
  nominalRotation_ = RoundedRotation(lens1Rotation_);
  orientationClass_ = classify ? OrientationClassOf(lens1Rotation_) : 0;
  lens1_ = MakeLens(r0);
  if (!lens1_) return false;

  const double factor = TypeFactor(r0.lensType);
  lens1FovDeg_ = GetFovByLensType(r0.lensType);
  lens1VFovDeg_ = 2 * lens1_->HalfAngleAtRadius(r0.height / 2.0) * kDegPerRad;
  lens1HFovDeg_ = 2 * lens1_->HalfAngleAtRadius(r0.width / 2.0) * kDegPerRad;
  lens1Radius_ = lens1_->RadiusAtAngle(lens1FovDeg_ / 2 / kDegPerRad) * factor;
  baseOrientation_ = ViewCentreOrientation(*lens1_, lens1Rotation_);
  // Drops the second lens of an earlier setup; otherwise the checks would go on accepting border
  // points that fall on it.
  lens2_.reset();

  if (layout_ == 4) {
    if (records.Count() < 2) return false;
    const LensCalib& r1 = records[1];
    // The half turn about z stands on the left, so it is applied after the record's own rotation.
    lens2Rotation_ = Eigen::Quaterniond(kHalfTurnZ.toRotationMatrix() * r1.rotation);
    lens2_ = MakeLens(r1);
    if (!lens2_) return false;
    lens2FovDeg_ = GetFovByLensType(r1.lensType);
    lens2VFovDeg_ = 2 * lens2_->HalfAngleAtRadius(r1.height / 2.0) * kDegPerRad;
    lens2HFovDeg_ = 2 * lens2_->HalfAngleAtRadius(r1.width / 2.0) * kDegPerRad;
    // In radians, as for lens 1.
    lens2Radius_ = lens2_->RadiusAtAngle(lens2FovDeg_ / 2 / kDegPerRad) * factor;
    // With both lenses in use the view base is this fixed rotation, which replaces the first
    // lens's centre direction set above.
    baseOrientation_ = RotationBetween({-1, 0, 0}, {0, 0, -1});
    SetKeepUpright(keepUpright_);
    return true;
  }
  // The view base follows the first lens also when a rig of more lenses
  // than two is refused.
  SetKeepUpright(keepUpright_);
  if (records.Count() >= 3) {
    layout_ = 2;
    return false;
  }
  if (records.Count() == 2) {
    const Eigen::Quaterniond q1(r0.rotation), q2(records[1].rotation);
    const Eigen::Quaterniond d = q2 * (q1 * kHalfTurnZ).conjugate();
    // Layout 1 stays when the second lens is mounted roughly like the first plus a half turn about
    // z: d.w must exceed 1 - 0.2618 = 0.738, a remaining turn below about 85°. The negated test
    // also sends a NaN to layout 2.
    if (!(std::abs(d.w() - 1) < 0.2617993877991494)) layout_ = 2;
  }
  return true;
}

bool ProjectBoundry::SetKeepUpright(int flag) {
  keepUpright_ = flag;
  // Computed afresh from baseOrientation_, so repeated calls do not pile up half turns. The tilt
  // is not part of this result; SetTiltAngle adds it.
  viewBase_ = keepUpright_ != 0 ? baseOrientation_ : baseOrientation_ * kHalfTurnZ;
  return true;
}

void ProjectBoundry::SetTiltAngle(double angle) {
  tilt_ = Eigen::Quaterniond(std::cos(angle / 2), std::sin(angle / 2), 0, 0);
  // Rebuilding the base first stops successive tilts from adding up. A later call to
  // SetKeepUpright or a lens setter rebuilds it without the tilt, so the tilt has to be set last.
  SetKeepUpright(keepUpright_);
  // When not upright, viewBase_ already ends in a half turn. The first extra half turn cancels it,
  // the tilt then acts on the plain base, and the last one puts the half turn back.
  viewBase_ = keepUpright_ != 0 ? viewBase_ * tilt_ : viewBase_ * kHalfTurnZ * tilt_ * kHalfTurnZ;
}

double ProjectBoundry::GetTiltAngle() const {
  const double s = tilt_.x() > 0 ? 1.0 : -1.0;
  // Flipping both signs keeps the rotation but moves negative tilts up by a full turn: -30° reads
  // back as 330°. Compare such results modulo 360°.
  return 2 * std::atan2(s * tilt_.x(), s * tilt_.w());
}

Eigen::Vector2d ProjectBoundry::GetLensImageSize() const {
  return lens1_ ? lens1_->ImageSize() : Eigen::Vector2d::Zero();
}

Eigen::Quaterniond ProjectBoundry::ViewRotation(const Eigen::Quaterniond& lensRotation,
                                                const Eigen::Quaterniond& q) const {
  // The base orientation and the tilt, not viewBase_: the half turn a filter
  // asks for turns its answers, never the rays this boundary tests.
  return lensRotation * q * baseOrientation_ * tilt_ * nominalRotation_.conjugate();
}

bool ProjectBoundry::ProjectToLens(const GeometryPtr& lens, const Eigen::Quaterniond& lensRotation,
                                   const Eigen::Vector2d& pixel, const Eigen::Quaterniond& q,
                                   Eigen::Vector2d& out) const {
  // The rolling checks rely on this test: ProjectRolling reads the lens's size only after a first
  // projection has succeeded.
  if (!lens) return false;
  return lens->Project(ViewRotation(lensRotation, q) * UnprojectPixel(pixel), out);
}

bool ProjectBoundry::ProjectToLens1(const Eigen::Vector2d& pixel, const Eigen::Quaterniond& q,
                                    Eigen::Vector2d& out) const {
  return ProjectToLens(lens1_, lens1Rotation_, pixel, q, out);
}

bool ProjectBoundry::ProjectToLens2(const Eigen::Vector2d& pixel, const Eigen::Quaterniond& q,
                                    Eigen::Vector2d& out) const {
  return ProjectToLens(lens2_, lens2Rotation_, pixel, q, out);
}

bool ProjectBoundry::ProjectFromLens1(const Eigen::Vector2d& point, const Eigen::Quaterniond& q,
                                      Eigen::Vector2d& out) const {
  Eigen::Vector3d ray;
  if (!lens1_ || !lens1_->Unproject(point, ray)) return false;
  out = ProjectRay(ViewRotation(lens1Rotation_, q).conjugate() * ray);
  return true;
}

// Finds when the line that sees this pixel was exposed, then projects again with the camera
// orientation of that moment. The first pass uses frame, the combined orientation at time, just to
// locate the line; there is no further iteration. The result is valid only when both projections
// succeed.
bool ProjectBoundry::ProjectRolling(bool second, const Eigen::Vector2d& pixel, const Eigen::Quaterniond& frame,
                                    const Eigen::Quaterniond& correction, double time, double lineTime,
                                    bool vertical, const OrientationAt& cameraOrientation,
                                    Eigen::Vector2d& out) const {
  const GeometryPtr& lens = second ? lens2_ : lens1_;
  const Eigen::Quaterniond& rotation = second ? lens2Rotation_ : lens1Rotation_;
  Eigen::Vector2d p;
  if (!ProjectToLens(lens, rotation, pixel, frame, p)) return false;
  const Eigen::Vector2d size = lens->ImageSize();
  // time belongs to the middle line or column. With 3000 rows, 5 µs a line and p.y = 2000, the
  // pixel is exposed 500 lines, or 2.5 ms, later.
  const double t = vertical ? time + (p.y() - size.y() / 2) * lineTime : time + (p.x() - size.x() / 2) * lineTime;
  return ProjectToLens(lens, rotation, pixel, cameraOrientation(t) * correction, out);
}

bool ProjectBoundry::ProjectToLens1Rolling(const Eigen::Vector2d& pixel, const Eigen::Quaterniond& frame,
                                           const Eigen::Quaterniond& correction, double time, double lineTime,
                                           bool vertical, const OrientationAt& cameraOrientation,
                                           Eigen::Vector2d& out) const {
  return ProjectRolling(false, pixel, frame, correction, time, lineTime, vertical, cameraOrientation, out);
}

bool ProjectBoundry::ProjectToLens2Rolling(const Eigen::Vector2d& pixel, const Eigen::Quaterniond& frame,
                                           const Eigen::Quaterniond& correction, double time, double lineTime,
                                           bool vertical, const OrientationAt& cameraOrientation,
                                           Eigen::Vector2d& out) const {
  return ProjectRolling(true, pixel, frame, correction, time, lineTime, vertical, cameraOrientation, out);
}

// Gives the four corners and four edge midpoints; the view's centre is skipped. For 1920 by 1080
// the columns are 0, 959.5 and 1919, or 1, 959.5 and 1918 with the one-pixel inset. The checks see
// only these eight points, not the edges between them.
std::vector<Eigen::Vector2d> ProjectBoundry::BorderSamples(bool inset) const {
  const Eigen::Vector2d size = GetOutputSize();
  const double a = inset ? 1 : 0;
  const double xs[3] = {a, (size.x() - 1) / 2, size.x() - 1 - a};
  const double ys[3] = {a, (size.y() - 1) / 2, size.y() - 1 - a};
  std::vector<Eigen::Vector2d> out;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (r != 1 || c != 1) out.emplace_back(xs[c], ys[r]);
    }
  }
  return out;
}

// Asks for a 1 % distance from the image edges as well as the valid circle: in a 4000 pixel width,
// x must lie in 40 to 3960.
bool ProjectBoundry::IsValidStrict(bool second, const Eigen::Vector2d& p) const {
  const GeometryPtr& lens = second ? lens2_ : lens1_;
  if (!lens) return false;
  const Eigen::Vector2d size = lens->ImageSize();
  const double r = second ? lens2Radius_ : lens1Radius_;
  return p.x() >= 0.01 * size.x() && p.x() <= 0.99 * size.x() && p.y() >= 0.01 * size.y() &&
         p.y() <= 0.99 * size.y() && (p - lens->PrincipalPoint()).norm() <= r;
}

// Allows 5 pixels beyond the image edges and the valid circle, where the strict test stays inside
// both.
bool ProjectBoundry::IsValidLenient(bool second, const Eigen::Vector2d& p) const {
  const GeometryPtr& lens = second ? lens2_ : lens1_;
  if (!lens) return false;
  const Eigen::Vector2d size = lens->ImageSize();
  const double r = second ? lens2Radius_ : lens1Radius_;
  return p.x() > -5 && p.x() < size.x() + 5 && p.y() > -5 && p.y() < size.y() + 5 &&
         (p - lens->PrincipalPoint()).norm() < r + 5;
}

double ProjectBoundry::LineTime(double readout, bool vertical) const {
  const Eigen::Vector2d size = GetLensImageSize();
  // The readout is spread over rows for a vertical scan and over columns otherwise: 0.015 s over
  // 3000 rows is 5 µs a line. The first lens's size is used for both lenses.
  return readout / (vertical ? size.y() : size.x());
}

bool ProjectBoundry::IsOutOfView(const Eigen::Quaterniond& q) const {
  for (const Eigen::Vector2d& s : BorderSamples(false)) {
    Eigen::Vector2d p;
    // A sample needs just one lens to see it, so a view across the seam of two lenses can still be
    // inside. The first sample seen by neither settles the answer.
    if (ProjectToLens1(s, q, p) && IsValidStrict(false, p)) continue;
    if (lens2_ && ProjectToLens2(s, q, p) && IsValidStrict(true, p)) continue;
    return true;
  }
  return false;
}

bool ProjectBoundry::CheckIfOutofBoundry(double time, double readout, bool vertical,
                                         const OrientationAt& cameraOrientation,
                                         const OrientationAt& viewCorrection) const {
  const double lineTime = LineTime(readout, vertical);
  const Eigen::Quaterniond q1 = cameraOrientation(time), q2 = viewCorrection(time);
  // The combined orientation serves only the first pass of ProjectRolling; the second pass takes
  // the camera orientation at the line's time and applies q2 to it again.
  const Eigen::Quaterniond frame = q1 * q2;
  for (const Eigen::Vector2d& s : BorderSamples(true)) {
    Eigen::Vector2d p;
    if (ProjectRolling(false, s, frame, q2, time, lineTime, vertical, cameraOrientation, p) &&
        IsValidLenient(false, p)) {
      continue;
    }
    if (!lens2_) return true;
    if (!ProjectRolling(true, s, frame, q2, time, lineTime, vertical, cameraOrientation, p) ||
        !IsValidLenient(true, p)) {
      return true;
    }
  }
  return false;
}

bool ProjectBoundry::CheckIfOutofBoundryAt(const Eigen::Quaterniond& frame, const Eigen::Quaterniond& correction,
                                           double time, double readout, bool vertical,
                                           const OrientationAt& cameraOrientation) const {
  // Uses the strict area, whereas CheckIfOutofBoundry above accepts the lenient one, so the two
  // can differ for a point near the rim.
  return RollingOutAt(frame, correction, time, readout, vertical, cameraOrientation, false);
}

bool ProjectBoundry::RollingOutAt(const Eigen::Quaterniond& frame, const Eigen::Quaterniond& correction, double time,
                                  double readout, bool vertical, const OrientationAt& cameraOrientation,
                                  bool lenient) const {
  const double lineTime = LineTime(readout, vertical);
  // Here frame is the camera orientation alone, and the correction is multiplied in.
  // GetBorderMarginRolling passes its frame on as it is, so its callers must supply the product
  // themselves.
  const Eigen::Quaterniond qf = frame * correction;
  const auto valid = [&](bool second, const Eigen::Vector2d& p) {
    return lenient ? IsValidLenient(second, p) : IsValidStrict(second, p);
  };
  for (const Eigen::Vector2d& s : BorderSamples(true)) {
    Eigen::Vector2d p;
    if (ProjectRolling(false, s, qf, correction, time, lineTime, vertical, cameraOrientation, p) && valid(false, p)) {
      continue;
    }
    if (!lens2_) return true;
    if (!ProjectRolling(true, s, qf, correction, time, lineTime, vertical, cameraOrientation, p) || !valid(true, p)) {
      return true;
    }
  }
  return false;
}

bool ProjectBoundry::IsOutOfViewShift(const Eigen::Quaterniond& q, double limit, double scale) const {
  // With this shift, p - s / scale - shift equals (p - lensCentre_) - (s - viewCentre_) / scale,
  // the offset between the projected and the merely scaled position. With scale 2, lens centre
  // 1500 and view centre 540, a sample at y = 0 is expected at 1230, so p.y = 1250 is off by 20.
  // The scale must not be 0.
  const Eigen::Vector2d shift = lensCentre_ - viewCentre_ / scale;
  for (const Eigen::Vector2d& s : BorderSamples(false)) {
    Eigen::Vector2d p;
    if (!ProjectToLens1(s, q, p) || !IsValidStrict(false, p)) return true;
    // Written as a negated comparison so that a NaN counts as out.
    if (!(std::abs((p - s / scale - shift).y()) < limit)) return true;
  }
  return false;
}

bool ProjectBoundry::IsOutOfViewSpread(const Eigen::Quaterniond& q, const Eigen::Vector2d& spread) const {
  // An infinite limit switches the shift test off and leaves the spread alone to decide.
  return IsOutOfViewShiftSpread(q, spread, std::numeric_limits<double>::infinity(), 1.0);
}

bool ProjectBoundry::IsOutOfViewShiftSpread(const Eigen::Quaterniond& q, const Eigen::Vector2d& spread,
                                            double limit, double scale) const {
  const Eigen::Vector2d shift = lensCentre_ - viewCentre_ / scale;
  Eigen::Vector2d lo = Eigen::Vector2d::Constant(std::numeric_limits<double>::infinity());
  // Starting at plus and minus infinity makes the first sample set both corners of the box.
  Eigen::Vector2d hi = -lo;
  for (const Eigen::Vector2d& s : BorderSamples(false)) {
    Eigen::Vector2d p;
    if (!ProjectToLens1(s, q, p) || !IsValidStrict(false, p)) return true;
    if (std::isfinite(limit) && !(std::abs((p - s / scale - shift).y()) < limit)) return true;
    lo = lo.cwiseMin(p);
    hi = hi.cwiseMax(p);
  }
  return hi.x() - lo.x() > spread.x() || hi.y() - lo.y() > spread.y();
}

// Yields 4·count lens points in a fixed order: left edge downward, top edge rightward, right edge
// downward, bottom edge rightward. Corners occur twice, so a count of 3 gives 12 points.
void ProjectBoundry::GetBorderLensGrid(std::vector<Eigen::Vector2d>& out, int count, double time, double readout,
                                       bool vertical, const OrientationAt& cameraOrientation,
                                       const OrientationAt& viewCorrection) const {
  out.clear();
  // One point per edge would divide by count - 1 = 0 below; the output is left empty instead.
  if (count < 2) return;
  const double lineTime = LineTime(readout, vertical);
  const Eigen::Quaterniond q2 = viewCorrection(time);
  const Eigen::Quaterniond frame = cameraOrientation(time) * q2;
  const Eigen::Vector2d size = GetOutputSize();
  const double w = size.x() - 1, h = size.y() - 1;
  auto add = [&](double x, double y) {
    Eigen::Vector2d p;
    // A pixel that misses the lens gets a marker and is not dropped, so that an index still tells
    // the edge and the position on it.
    if (!ProjectRolling(false, {x, y}, frame, q2, time, lineTime, vertical, cameraOrientation, p)) p = {-1, -1};
    out.push_back(p);
  };
  for (int i = 0; i < count; ++i) add(0, h * i / (count - 1));
  for (int i = 0; i < count; ++i) add(w * i / (count - 1), 0);
  for (int i = 0; i < count; ++i) add(w, h * i / (count - 1));
  for (int i = 0; i < count; ++i) add(w * i / (count - 1), h);
}

// Gives the smallest distance of the border samples to the image edges, horizontally and
// vertically, each also limited by the room to the valid circle; negative values mean out. A
// missing lens or a failed projection gives zero, not a negative margin.
Eigen::Vector2d ProjectBoundry::GetBorderMargin(const Eigen::Quaterniond& q) {
  if (!lens1_) return Eigen::Vector2d::Zero();
  const Eigen::Vector2d size = lens1_->ImageSize();
  // Half the size is the most that the smaller of two opposite edge distances can reach, so it is
  // a neutral start for the minimum.
  Eigen::Vector2d margin = size / 2;
  for (const Eigen::Vector2d& s : BorderSamples(false)) {
    Eigen::Vector2d p;
    if (!ProjectToLens1(s, q, p)) return Eigen::Vector2d::Zero();
    const double h = std::min(p.x(), size.x() - p.x());
    const double v = std::min(p.y(), size.y() - p.y());
    // With radius 1950, a point 1900 from the principal point leaves 50. If the nearest side edge
    // is 100 away, the circle decides and both margins become 50.
    const double e = lens1Radius_ - (p - lens1_->PrincipalPoint()).norm();
    margin.x() = std::min(margin.x(), std::min(h, e));
    margin.y() = std::min(margin.y(), std::min(v, e));
  }
  return margin;
}

Eigen::Vector2d ProjectBoundry::GetBorderMarginRolling(const Eigen::Quaterniond& frame,
                                                       const Eigen::Quaterniond& correction, double time,
                                                       double readout, bool vertical,
                                                       const OrientationAt& cameraOrientation) {
  if (!lens1_) return Eigen::Vector2d::Zero();
  const double lineTime = LineTime(readout, vertical);
  const Eigen::Vector2d size = lens1_->ImageSize();
  Eigen::Vector2d margin = size / 2;
  for (const Eigen::Vector2d& s : BorderSamples(false)) {
    Eigen::Vector2d p;
    if (!ProjectRolling(false, s, frame, correction, time, lineTime, vertical, cameraOrientation, p)) {
      return Eigen::Vector2d::Zero();
    }
    const double e = lens1Radius_ - (p - lens1_->PrincipalPoint()).norm();
    margin.x() = std::min(margin.x(), std::min(std::min(p.x(), size.x() - p.x()), e));
    margin.y() = std::min(margin.y(), std::min(std::min(p.y(), size.y() - p.y()), e));
  }
  return margin;
}

void ProjectBoundry::UpdateIdentityMargin() {
  identityMargin_ = GetBorderMargin(Eigen::Quaterniond::Identity());
  // The tolerance scales with the image: an identity margin of 1500 pixels gives 0.15. The lens
  // setters above do not refresh it, so call this again after a lens change and before the
  // searches that use the tolerance.
  tolerance_ = 1e-4 * identityMargin_.maxCoeff();
}

// Finds the largest angle about axis in [from, to] that keeps the view inside. It returns from
// when the view is already out there, and to when the range is empty or reversed.
double ProjectBoundry::SearchMaxAngle(const Eigen::Vector3d& axis, double from, double to) {
  if (from >= to) return to;
  auto out = [&](double angle) { return IsOutOfView(AxisRotation(axis, angle)); };
  if (out(from)) return from;
  double lo = from, hi = to;
  // An inside view at the far end does not prove that the angles before it are inside too, so the
  // coarse search looks for an earlier exit and its result becomes the upper end.
  if (!out(to)) {
    const double found = SearchMaxAngleCoarse(from, to, axis);
    if (found == to || std::abs(found - to) < 1e-4) return to;
    hi = found;
  }
  // Eight halvings cut the range to 1/256, for example 51.2° to 0.2°. lo moves only to angles
  // tested inside, so the result errs on the smaller side.
  for (int i = 0; i < 8; ++i) {
    const double mid = (lo + hi) / 2;
    (out(mid) ? hi : lo) = mid;
  }
  return lo;
}

bool ProjectBoundry::Is360GravityCalibAvailable() const {
  // The lens's own axis-aligned mounting, not the stored nominal rotation:
  // the view filters' OpenGL mode overwrites that one.
  const Eigen::Vector3d axis = RoundedRotation(lens1Rotation_).conjugate() * Eigen::Vector3d::UnitZ();
  // 0.00436 rad is a quarter of a degree, so i runs from 0 to 360 and covers 0° to 90°. The small
  // slack keeps rounding from losing the last step at 90°.
  for (int i = 0; i * 0.004363323129985824 <= M_PI / 2 + 1e-12; ++i) {
    if (IsOutOfView(AxisRotation(axis, i * 0.004363323129985824))) return false;
  }
  return true;
}

// The fields carry no tags, so their order and widths must match DeserializeBody exactly. Without
// a lens the result is false although the class name is already in out. Nothing of the second lens
// is written.
bool ProjectBoundry::Serialize(ByteVector& out) const {
  WriteBinaryString(out, "ProjectBoundry");
  if (!lens1_ || !lens1_->Serialize(out)) return false;
  WriteBinaryInt32(out, lensIndex_);
  WriteBinaryQuaternion(out, lens1Rotation_);
  WriteBinaryQuaternion(out, nominalRotation_);
  WriteBinaryQuaternion(out, tilt_);
  WriteBinaryQuaternion(out, baseOrientation_);
  WriteBinaryDouble(out, lens1FovDeg_);
  WriteBinaryDouble(out, lens1HFovDeg_);
  WriteBinaryDouble(out, lens1VFovDeg_);
  WriteBinaryDouble(out, lens1Radius_);
  WriteBinaryInt32(out, layout_);
  WriteBinaryDouble(out, tolerance_);
  WriteBinaryInt32(out, orientationClass_);
  WriteBinaryQuaternion(out, viewBase_);
  WriteBinaryInt32(out, keepUpright_);
  WriteBinaryVector2d(out, identityMargin_);
  WriteBinaryDouble(out, maxFov_);
  WriteBinaryDouble(out, maxFov2_);
  WriteBinaryVector2d(out, lensCentre_);
  WriteBinaryVector2d(out, viewCentre_);
  return true;
}

bool ProjectBoundry::Deserialize(BinaryReader& in) {
  std::string name;
  in.ReadString(name);
  // The qualified call runs this class's body even on a derived object. With another name, only
  // the name has been consumed and the object stays unchanged, yet the result is still true.
  if (name == "ProjectBoundry") ProjectBoundry::DeserializeBody(in);
  return true;
}

bool ProjectBoundry::DeserializeBody(BinaryReader& in) {
  // A record saved without a lens holds no model name here: leave what
  // follows for the caller.
  const uint64_t start = in.pos;
  GeometryPtr lens = CreateLensGeometryFromStream(in);
  if (!lens) {
    // The attempt to read a model name has moved the position, so it is put back for the caller to
    // read on from there.
    in.pos = start;
    return true;
  }
  lens1_ = lens;
  in.ReadInt32(lensIndex_);
  in.ReadQuaternion(lens1Rotation_);
  in.ReadQuaternion(nominalRotation_);
  in.ReadQuaternion(tilt_);
  in.ReadQuaternion(baseOrientation_);
  // Horizontal comes before vertical here as in Serialize; swapping two doubles would go
  // unnoticed, since the widths still fit.
  in.ReadDouble(lens1FovDeg_).ReadDouble(lens1HFovDeg_).ReadDouble(lens1VFovDeg_).ReadDouble(lens1Radius_);
  in.ReadInt32(layout_).ReadDouble(tolerance_).ReadInt32(orientationClass_);
  in.ReadQuaternion(viewBase_);
  in.ReadInt32(keepUpright_).ReadVector2d(identityMargin_).ReadDouble(maxFov_).ReadDouble(maxFov2_);
  in.ReadVector2d(lensCentre_).ReadVector2d(viewCentre_);
  return true;
}

}  // namespace cvn
