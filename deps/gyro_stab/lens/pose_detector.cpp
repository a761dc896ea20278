/*
 * Judges how a camera is held from one lens calibration and a gravity rotation, and derives
 * quarter turns and roll angles for display. SetLensOffset or Deserialize supplies the
 * calibration; CalcPoseStatus then combines it with the rotation and remembers the pose in
 * status_. CalcMainRotation and CalcRollAngle go through CalcPoseStatus, so they update that
 * memory too and their results depend on earlier calls. The const classifiers leave it alone.
 */
#include "lens/pose_detector.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "lens/gravity_direction.h"
#include "lens/lens_offset_text.h"
#include "lens/rotation_helpers.h"
#include "view_filters/gravity_level.h"

namespace cvn {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kThreeQuarterTurns = 4.71238898038469;

// The index is the pose status, so this order must agree with the numbers returned by ClassifyAxis
// and ClassifyHorizontalAxis.
const Eigen::Vector3d kStatusAxes[6] = {{0, -1, 0}, {-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, -1}};

// (x, y, z, w) in Eigen's (w, x, y, z) constructor order.
Eigen::Quaterniond Xyzw(double x, double y, double z, double w) { return Eigen::Quaterniond(w, x, y, z); }

// The rotation with every element rounded to the nearest integer.
Eigen::Quaterniond Snap(const Eigen::Matrix3d& m) {
  // Meant for rotations close to whole quarter turns: 0.98 becomes 1 and 0.17 becomes 0. Near 45°
  // the entries of 0.707 would all round to 1, which is no rotation.
  Eigen::Matrix3d r = Eigen::Quaterniond(m).toRotationMatrix();
  for (int i = 0; i < 9; ++i) r.data()[i] = std::round(r.data()[i]);
  return Eigen::Quaterniond(r);
}

void WriteSizeWords(ByteVector& out, uint64_t rows, uint64_t cols) {
  WriteBinaryDouble(out, rows);
  WriteBinaryDouble(out, cols);
}

// The sizes are discarded unchecked; the reader relies on the fixed shapes that Serialize writes.
void SkipSizeWords(BinaryReader& in) {
  double skipped;
  in.ReadDouble(skipped).ReadDouble(skipped);
}

}  // namespace

// Keeps the first lens only. A text that fails to parse, or one without lenses, leaves the earlier
// calibration in place, and status_ is not reset in either case.
bool PoseDetector::SetLensOffset(const std::string& offset) {
  LensCalibList list;
  if (ParseLensCalibs(offset, list) == -1) return false;
  if (list.Empty()) return true;  // a lens count of 0: nothing to judge by
  calib_ = list[0];
  // A half turn about z on the input side: it negates the first two columns of the rotation and
  // keeps the third.
  if (list.Count() == 2) calib_.rotation = calib_.rotation * Xyzw(0, 0, 1, 0).toRotationMatrix();
  return true;
}

bool PoseDetector::Serialize(ByteVector& out) const {
  WriteBinaryInt32(out, status_);
  WriteBinaryVector2d(out, {calib_.cx, calib_.cy});
  WriteBinaryDouble(out, static_cast<uint64_t>(calib_.distortion.size()));
  for (double d : calib_.distortion) WriteBinaryDouble(out, d);
  WriteBinaryDouble(out, calib_.fx);
  WriteBinaryDouble(out, calib_.fy);
  WriteBinaryInt32(out, calib_.lensType);
  WriteBinaryInt32(out, calib_.modelType);
  WriteSizeWords(out, 2, 1);
  WriteBinaryInt32(out, calib_.width);
  WriteBinaryInt32(out, calib_.height);
  WriteBinaryDouble(out, calib_.xi);
  WriteBinaryInt32(out, calib_.mirror);
  WriteSizeWords(out, 3, 3);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) WriteBinaryDouble(out, calib_.rotation(r, c));
  }
  for (int k = 0; k < 3; ++k) WriteBinaryDouble(out, calib_.translation[k]);
  WriteBinaryInt32(out, calib_.lensVersion);
  WriteBinaryDouble(out, keep_angle_);
  WriteBinaryDouble(out, vertical_angle_);
  return true;
}

// Fields are filled as they are read, so an exception on a short stream leaves the detector partly
// updated.
bool PoseDetector::Deserialize(BinaryReader& in) {
  in.ReadInt32(status_);
  // These two words precede the centre; Serialize has no WriteSizeWords call for them because it
  // writes the centre with WriteBinaryVector2d.
  SkipSizeWords(in);
  in.ReadDouble(calib_.cx).ReadDouble(calib_.cy);
  uint64_t count = 0;
  in.ReadSize(count);
  // A count the remaining bytes cannot hold is a truncation, refused before
  // anything is allocated for it.
  const int64_t n = static_cast<int64_t>(count);
  if (n > 0 && count > in.Remaining() / sizeof(double)) throw std::runtime_error("Premature end of array!");
  // A count with its top bit set is negative as n and gives an empty list instead of an exception.
  calib_.distortion.resize(n > 0 ? static_cast<size_t>(n) : 0);
  for (double& d : calib_.distortion) in.ReadDouble(d);
  in.ReadDouble(calib_.fx).ReadDouble(calib_.fy);
  in.ReadInt32(calib_.lensType).ReadInt32(calib_.modelType);
  SkipSizeWords(in);
  in.ReadInt32(calib_.width).ReadInt32(calib_.height);
  in.ReadDouble(calib_.xi).ReadInt32(calib_.mirror);
  SkipSizeWords(in);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) in.ReadDouble(calib_.rotation(r, c));
  }
  for (int k = 0; k < 3; ++k) in.ReadDouble(calib_.translation[k]);
  in.ReadInt32(calib_.lensVersion);
  in.ReadDouble(keep_angle_).ReadDouble(vertical_angle_);
  return true;
}

// Column 2 is where m takes the z axis, and its largest component decides: (0.1, −0.9, 0.4) gives
// 0. The comparisons are strict, so a tie between z and another axis goes to the other, and one
// between x and y goes to x.
int32_t PoseDetector::ClassifyAxis(const Eigen::Matrix3d& m) {
  const Eigen::Vector3d c = m.col(2);
  if (std::abs(c.z()) > std::max(std::abs(c.x()), std::abs(c.y()))) return c.z() > 0 ? 4 : 5;
  if (std::abs(c.y()) > std::abs(c.x())) return c.y() < 0 ? 0 : 2;
  return c.x() < 0 ? 1 : 3;
}

// True within the given angle of the status axis: for 30° the dot product must exceed 0.866. A
// status outside 0 to 5 is never near, which forces a fresh classification.
bool PoseDetector::IsNearAxis(int32_t status, double angle, const Eigen::Matrix3d& m) {
  if (status < 0 || status > 5) return false;
  return kStatusAxes[status].dot(m.col(2)) > std::cos(angle);
}

// Ignores z, so it still picks a sideways pose when z is the largest component. Score positions
// are the statuses 0 to 3; the first wins a tie.
int32_t PoseDetector::ClassifyHorizontalAxis(const Eigen::Matrix3d& m) {
  const Eigen::Vector3d c = m.col(2);
  const double scores[4] = {-c.y(), -c.x(), c.y(), c.x()};
  return static_cast<int32_t>(std::max_element(scores, scores + 4) - scores);
}

int32_t PoseDetector::CalcPoseStatus(const Eigen::Quaterniond& q) {
  if (calib_.lensType == -1) return -1;
  const double w = calib_.width, h = calib_.height;
  Eigen::Quaterniond fix = Eigen::Quaterniond::Identity();
  // True when the optical centre lies more than a quarter of the image from its middle: with w =
  // 4000 and cx = 3100, 1100 · 4 = 4400 > 4000. The correction then exchanges y and z and negates
  // x, so an axis along z is judged as one along y.
  if (std::abs(calib_.cx - w * 0.5) * 4 > w || std::abs(calib_.cy - h * 0.5) * 4 > h) {
    const Eigen::Quaterniond t = Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d(0, 1, 0), Eigen::Vector3d(0, 0, 1));
    fix = Xyzw(0, 1, 0, 0) * t.conjugate();
  }
  const Eigen::Matrix3d m = fix.toRotationMatrix() * calib_.rotation * q.toRotationMatrix();
  // The old status holds while the axis stays within keep_angle_ of it, so small movements around
  // a boundary do not make the result flip.
  if (!IsNearAxis(status_, keep_angle_, m)) status_ = ClassifyAxis(m);
  // An up or down pose needs the axis within vertical_angle_ of the vertical, even when it was
  // just kept. With a limit of 30°, a tilt of 40° gives 0.766 < 0.866 and becomes a sideways pose.
  if ((status_ == 4 || status_ == 5) && std::cos(vertical_angle_) > std::abs(m(2, 2))) {
    status_ = ClassifyHorizontalAxis(m);
  }
  return status_;
}

int32_t PoseDetector::CalcPoseStatus(const std::vector<ImuSample>& samples, int gyroType) {
  return CalcPoseStatus(GravityLevelRotation(samples, gyroType, false));
}

// Looks only at the sign of the z component, without the off-centre correction or the remembered
// status; exactly 0 counts as 5.
int32_t PoseDetector::CalcPoseUpDown(const Eigen::Quaterniond& q) const {
  if (calib_.lensType == -1) return -1;
  const Eigen::Matrix3d m = calib_.rotation * q.toRotationMatrix();
  return m(2, 2) > 0 ? 4 : 5;
}

// Statuses 4, 5 and −1 fall to the default, so up, down and unknown poses add no turn.
double PoseDetector::QuarterTurnAngle(int32_t k) {
  switch (k) {
    case 1: return M_PI / 2;
    case 2: return M_PI;
    case 3: return kThreeQuarterTurns;
    default: return 0;
  }
}

// The wrap limit is 2π − 1e-6, so a sum that rounds to just under a full turn still becomes 0.
// Negative angles are not wrapped: −90° gives −1.
int32_t PoseDetector::QuarterTurnIndex(double a) {
  while (a > 6.283184307179586) a -= kTwoPi;
  if (std::abs(a) < 1e-6) return 0;
  if (std::abs(a - M_PI / 2) < 1e-6) return 1;
  if (std::abs(a - M_PI) < 1e-6) return 2;
  if (std::abs(a - kThreeQuarterTurns) < 1e-6) return 3;
  return -1;
}

int32_t PoseDetector::LensRoll() const {
  // The constant rotation takes x to y, so v is the second column of the lens rotation. An
  // identity rotation therefore gives 1, and a v mostly along z has no roll and gives −1.
  const Eigen::Quaterniond p = Eigen::Quaterniond(calib_.rotation) * Xyzw(-0.5, -0.5, 0.5, 0.5);
  const Eigen::Vector3d v = p * Eigen::Vector3d(1, 0, 0);
  Eigen::Index k = 0;
  v.cwiseAbs().maxCoeff(&k);
  if (k == 0) return v.x() > 0 ? 0 : 2;
  if (k == 1) return v.y() > 0 ? 1 : 3;
  return -1;
}

double PoseDetector::AdjustMainRotation(RenderScale renderScale, double a, bool useLensRoll) const {
  const Eigen::Quaterniond s = Snap(calib_.rotation);
  const Eigen::Quaterniond q0 = useLensRoll ? Xyzw(0.5, 0.5, -0.5, 0.5) : s;
  if (calib_.width == calib_.height) return a;
  const Eigen::Quaterniond qa = Xyzw(std::sin(a / 2), 0, 0, std::cos(a / 2));
  Eigen::Quaterniond qb = Eigen::Quaterniond::Identity();
  // One of lens image and render size is wider than high and the other is not, which brings in a
  // quarter turn about z.
  if ((calib_.width > calib_.height) != (renderScale.first > renderScale.second)) {
    qb = Xyzw(0, 0, std::sin(M_PI / 4), std::cos(M_PI / 4));
  }
  Eigen::Quaterniond t = qa.conjugate() * s.conjugate() * qb * q0;
  if (!(t.x() > 0)) t.coeffs() = -t.coeffs();
  // theta is half the twist of t about x, so the test adds a quarter turn when that twist is over
  // 30° away from both 0 and 180°. With matching shapes and no lens roll, t is just the inverse of
  // qa: a = 90° becomes 180°, while 0 and 180° stay.
  const double theta = std::atan2(t.x(), t.w());
  return std::abs(std::sin(2 * theta)) > 0.5 ? a + M_PI / 2 : a;
}

int32_t PoseDetector::CalcMainRotation(const Eigen::Quaterniond& q, RenderScale renderScale, bool useLensRoll,
                                       bool adjust) {
  // Angles are summed before being turned into an index: status 1 with lens roll 3 gives 90° +
  // 270° = 360°, which wraps to 0.
  double a = QuarterTurnAngle(CalcPoseStatus(q));
  if (useLensRoll) a += QuarterTurnAngle(LensRoll());
  if (adjust) a = AdjustMainRotation(renderScale, a, useLensRoll);
  return QuarterTurnIndex(a);
}

int32_t PoseDetector::CalcMainRotation(const std::vector<ImuSample>& samples, int gyroType, RenderScale renderScale,
                                       bool useLensRoll, bool adjust) {
  return CalcMainRotation(GravityLevelRotation(samples, gyroType, false), renderScale, useLensRoll, adjust);
}

double PoseDetector::CalcRollAngle(const Eigen::Quaterniond& q, const Eigen::Quaterniond& view) {
  if (calib_.lensType == -1) return 0;
  // The inverse of q is passed on here, unlike in CalcMainRotation, and status_ is updated by it.
  const double base = QuarterTurnAngle(CalcPoseStatus(q.conjugate()));
  const Eigen::Vector3d u = (view * Snap(calib_.rotation).conjugate()) * Eigen::Vector3d(1, 0, 0);
  // The difference in radians is not wrapped: a base of 270° with u along −y gives 270° + 90° =
  // 360°.
  return base - std::atan2(u.y(), u.x());
}

double PoseDetector::CalcRollAngle(const std::vector<ImuSample>& samples, int gyroType,
                                   const Eigen::Quaterniond& view) {
  return CalcRollAngle(GravityLevelRotation(samples, gyroType, false), view);
}

int32_t PoseDetector::ClassifyRotation(const Eigen::Matrix3d& a) const { return ClassifyAxis(calib_.rotation * a); }

bool PoseDetector::CheckRotation(int32_t status, const Eigen::Matrix3d& a) const {
  return IsNearAxis(status, keep_angle_, calib_.rotation * a);
}

Eigen::Quaterniond PoseDetector::CalcGravityPose(const std::vector<ImuSample>& samples, int gyroType) const {
  return RobustGravityAlignment(samples, gyroType) * Eigen::Quaterniond(calib_.rotation);
}

double PoseDetector::CalcHorizonAngle(const std::vector<ImuSample>& samples, int gyroType) const {
  Eigen::Quaterniond o = CalcGravityPose(samples, gyroType);
  // The limit is 15°. With the axis this close to vertical, the first and third ZXZ angles are
  // poorly separated, so the identity is used instead.
  if (std::abs((o * Eigen::Vector3d(0, 0, 1)).z()) > std::cos(0.2617993877991494)) o = Eigen::Quaterniond::Identity();
  const Eigen::Vector3d a = QuaternionToEulerZXZ(o.conjugate());
  double v = -a[0];
  if (a[1] < 0 || a[1] > M_PI) v += M_PI;
  // fmod keeps the sign of its argument, so a remainder of −30° ends as 330°, while 200° ends as
  // 20°.
  v = std::fmod(v, M_PI);
  if (v < 0) v += kTwoPi;
  return v;
}

}  // namespace cvn
