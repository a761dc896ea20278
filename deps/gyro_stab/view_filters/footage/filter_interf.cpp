/*
 * Holds what the footage filters share: the output boundary, the roll detector, the horizon state
 * and the binary form of them all. Samples are screened for finite values, roll is chosen from the
 * detected pose in quarter turns, and a smoothed orientation that leaves the lens image is pulled
 * back by bisection. The pull relies on boundaryTest_, which reports nothing out of bounds until
 * EnableBoundaryTest installs the real check.
 */
#include "view_filters/footage/filter_interf.h"

#include "llog/llog.h"
#include "view_filters/boundary/create_project_boundry.h"
#include "view_filters/quaternion_functions.h"

namespace cvn {
namespace {

double QuarterTurns(int32_t k) {
  switch (k) {
    case 1: return M_PI / 2;
    case 2: return M_PI;
    case 3: return 4.71238898038469;
    // Class 0 and the -1 used for no class both mean no turn.
    default: return 0;
  }
}

}  // namespace

FilterInterf::FilterInterf()
    : boundary_(CreateProjectBoundry(0)), boundaryTest_([](const Eigen::Quaterniond&, const Eigen::Quaterniond&,
                                                           double) { return false; }) {
  // boundary_ is used without a null check here and in most methods below, so the factory has to
  // deliver one for type 0.
  boundary_->SetKeepUpright(0);
  rollDetector_.SetVerticalAngle(0.17453292519943295);
}

bool FilterInterf::RefusesSample(const Eigen::Quaterniond& q, double t, const char* entry) {
  if (q.coeffs().allFinite() && std::isfinite(t)) return false;
  LogRefusal(entry, t);
  return true;
}

bool FilterInterf::RefusesTime(double t, const char* entry) {
  // Infinite times pass, unlike in RefusesSample; they still order correctly against finite ones.
  if (!std::isnan(t)) return false;
  LogRefusal(entry, t);
  return true;
}

void FilterInterf::LogRefusal(const char* entry, double t) {
  // The flag is per filter and Reset does not clear it, so a stream of bad samples logs one line.
  if (refusalLogged_) return;
  LLOG(WARNING) << "cvn::" << entry << ": refused an orientation or time that is not a finite number (time " << t
                << " s); later refusals of this filter are not logged";
  refusalLogged_ = true;
}

bool FilterInterf::SetLensOffset(const std::string& offsetText, bool classify) {
  // The detector goes first; if it rejects the text, the boundary keeps its lens.
  if (!rollDetector_.SetLensOffset(offsetText)) return false;
  return boundary_->SetLensOffset(offsetText, classify);
}

bool FilterInterf::SetLensRecord(const LensCalib& record) {
  rollDetector_.SetLensCalib(record);
  return boundary_->SetLensRecord(record);
}

void FilterInterf::Reset() {
  // The sine of 22 degrees, about 0.375.
  horizonThreshold_ = std::sin(0.3839724354387525);
  horizon_ = {0, 0, 1};
  transitionFrames_ = 30;
  savedHorizon_ = {0, 0, 1};
  firstSample_ = true;
  transitionCount_ = 0;
  flipped_ = false;
}

bool FilterInterf::EnableBoundaryTest() {
  // orientationAt_ must be set beforehand; otherwise the earlier test stays in force.
  if (!boundary_ || !orientationAt_) return false;
  // Captures this, so the readout settings and boundary are read at each call and later changes
  // take effect. The function must not outlive this object.
  boundaryTest_ = [this](const Eigen::Quaterniond& a, const Eigen::Quaterniond& b, double t) {
    return boundary_->CheckIfOutofBoundryAt(a, b, t, readoutTime_, readoutVertical_, orientationAt_);
  };
  return true;
}

bool FilterInterf::Serialize(ByteVector& out) const {
  // The sequence of writes is the format and DeserializeBody mirrors it field by field.
  // boundaryTest_ and orientationAt_ are not stored.
  WriteBinaryString(out, "FilterInterf");
  boundary_->Serialize(out);
  WriteBinaryVector3d(out, horizon_);
  WriteBinaryBool(out, useGravityCalib_);
  WriteBinaryBool(out, autoRoll_);
  WriteBinaryDouble(out, horizonThreshold_);
  WriteBinaryInt32(out, transitionFrames_);
  WriteBinaryVector3d(out, savedHorizon_);
  WriteBinaryDouble(out, lastHorizontal_);
  WriteBinaryDouble(out, lastSign_);
  WriteBinaryBool(out, flipped_);
  WriteBinaryInt32(out, transitionCount_);
  WriteBinaryBool(out, firstSample_);
  WriteBinaryBool(out, nightMode_);
  WriteBinaryDouble(out, readoutTime_);
  WriteBinaryInt32(out, readoutVertical_ ? 1 : 0);
  WriteBinaryInt32(out, stabType_);
  rollDetector_.Serialize(out);
  WriteBinaryQuaternion(out, viewOffset_);
  WriteBinaryBool(out, openGLMode_);
  return true;
}

bool FilterInterf::Deserialize(BinaryReader& in) {
  std::string name;
  in.ReadString(name);
  // The qualified call reads the base fields alone, even where a derived class has its own body.
  return name == "FilterInterf" && FilterInterf::DeserializeBody(in);
}

bool FilterInterf::DeserializeBody(BinaryReader& in) {
  boundary_ = CreateProjectBoundry(0);
  boundary_->Deserialize(in);
  int32_t vertical = 0;
  in.ReadVector3d(horizon_).ReadBool(useGravityCalib_).ReadBool(autoRoll_).ReadDouble(horizonThreshold_);
  in.ReadInt32(transitionFrames_).ReadVector3d(savedHorizon_).ReadDouble(lastHorizontal_).ReadDouble(lastSign_);
  in.ReadBool(flipped_).ReadInt32(transitionCount_).ReadBool(firstSample_).ReadBool(nightMode_);
  in.ReadDouble(readoutTime_).ReadInt32(vertical).ReadInt32(stabType_);
  // Stored as a 32-bit integer rather than a bool, so it is read through a temporary.
  readoutVertical_ = vertical != 0;
  rollDetector_.Deserialize(in);
  in.ReadQuaternion(viewOffset_).ReadBool(openGLMode_);
  return true;
}

double FilterInterf::RollOfClass(int32_t rollClass) const {
  double x = 0;
  if (useGravityCalib_) {
    x = QuarterTurns(rollClass);
    // Turns add up: pose class 1 and orientation class 1 make half a turn.
    if (openGLMode_) x += QuarterTurns(boundary_->GetOrientationClass());
  }
  return autoRoll_ ? AutoRollAdjust(x) : x;
}

double FilterInterf::RollOffset(const Eigen::Quaterniond& q) {
  return RollOfClass(useGravityCalib_ ? rollDetector_.CalcPoseStatus(q) : -1);
}

double FilterInterf::RollOffsetOfSequence(const QuaternionList& fed) {
  // The fed list holds inverted orientations, so the average is inverted back to what RollOffset
  // passes to the detector.
  return RollOfClass(useGravityCalib_ ? rollDetector_.CalcPoseStatus(AverageOrientation(fed).conjugate()) : -1);
}

double FilterInterf::AutoRollAdjust(double x) const {
  const Eigen::Vector2d lens = boundary_->GetLensImageSize();
  if (lens.x() == lens.y()) return x;
  const Eigen::Vector2d out = boundary_->GetOutputSize();
  const Eigen::Quaterniond n0 = RoundedRotation(boundary_->GetLens1Rotation());
  const Eigen::Quaterniond r(std::cos(x / 2), std::sin(x / 2), 0, 0);
  // A square output counts as portrait here, so it is crossed with a landscape lens and not with a
  // portrait one.
  const bool crossed = (lens.x() <= lens.y() && out.x() > out.y()) || (lens.x() > lens.y() && out.x() <= out.y());
  const Eigen::Quaterniond z =
      crossed ? Eigen::Quaterniond(std::cos(M_PI / 4), 0, 0, std::sin(M_PI / 4)) : Eigen::Quaterniond::Identity();
  const Eigen::Quaterniond p = (n0 * r).conjugate() * z * boundary_->GetNominalRotation();
  const double s = p.x() > 0 ? 1.0 : -1.0;
  // Half the twist of p about x. The sign s keeps the x part from being negative, as q and -q are
  // the same rotation.
  const double theta = std::atan2(s * p.x(), s * p.w());
  // Above 0.707 the twist is nearer a quarter turn than none or a half, so a quarter is added. A
  // twist of 80 degrees gives 0.98 and adds it; 10 degrees gives 0.17 and does not.
  return std::abs(std::sin(2 * theta)) > 0.707 ? x + 1.5707963267948966 : x;
}

bool FilterInterf::PullToward(const Eigen::Quaterniond& f, const Eigen::Quaterniond& target, double t,
                              Eigen::Quaterniond& s) const {
  const Eigen::Quaterniond start = s;
  // The test takes the inverse of f, while s is passed as it stands.
  const Eigen::Quaterniond camera = f.conjugate();
  // h is the share of the way to target: lo is the last share out of bounds, hi the last within.
  // If the limit lies at 0.3, the seven steps end with hi at 0.3046875. The start itself is not
  // tested, so s moves by at least 1/128.
  double lo = 0, hi = 1;
  for (int i = 0; i < 7; ++i) {
    const double h = (lo + hi) / 2;
    s = Slerp(start, target, h);
    (boundaryTest_(camera, s, t) ? lo : hi) = h;
  }
  s = Slerp(start, target, hi);
  // hi below 1 has passed the test in the loop. At exactly 1 no probe passed, so the target itself
  // still has to be tested, and s is restored if it fails.
  if (hi <= 0.999999999) return true;
  if (!boundaryTest_(camera, s, t)) return true;
  s = start;
  return false;
}

bool FilterInterf::PullTowardFed(const Eigen::Quaterniond& f, Eigen::Quaterniond& s, double t) const {
  return PullToward(f, f, t, s);
}

bool FilterInterf::PullTowardReference(const Eigen::Quaterniond& f, const Eigen::Quaterniond& r, double t,
                                       Eigen::Quaterniond& s) const {
  return PullToward(f, r, t, s);
}

}  // namespace cvn
