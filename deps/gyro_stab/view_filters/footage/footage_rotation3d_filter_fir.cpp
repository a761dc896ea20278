/*
 * Smooths the rotation of a whole clip and answers orientation queries at free times. Feed
 * collects conjugated camera orientations, Filter picks a chain by stabType_ and writes smoothed_,
 * and GetOrient interpolates that list and shapes the view, again by stabType_. Some types need a
 * second result made from the smoothed path: up vectors for type 2 and a spin axis for type 22.
 * The chains test against boundary_, so its tilt and nominal rotation are set before they run.
 */
#include "view_filters/footage/footage_rotation3d_filter_fir.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lens/sequence_smoothing.h"
#include "lens/view_path_smoothing.h"
#include "view_filters/boundary/project_boundry.h"
#include "view_filters/quaternion_functions.h"
#include "view_filters/unit_vector_slerp.h"

namespace cvn {
namespace {

const Eigen::Vector3d kUp(0, 0, 1);

// A zero vector comes back as zero instead of turning into NaN.
Eigen::Vector3d SafeNormalized(const Eigen::Vector3d& v) { return v.squaredNorm() > 0 ? v.normalized() : v; }

// q and −q are the same rotation; with w ≥ 0 the angle 2·acos(w) is at most half a turn, so it is
// the shorter way round.
Eigen::Quaterniond Positive(Eigen::Quaterniond q) {
  if (q.w() < 0) q.coeffs() *= -1;
  return q;
}

// Index i with times[i] ≤ t < times[i + 1] among the first count times,
// for t strictly inside them.
size_t Bracket(const std::vector<double>& times, size_t count, double t) {
  // With equal times the last of them is taken: for 0, 1, 1, 2 and t = 1 the result is 2, so the
  // gap that follows is not zero.
  const auto end = times.begin() + static_cast<std::ptrdiff_t>(count);
  return static_cast<size_t>(std::upper_bound(times.begin(), end, t) - times.begin()) - 1;
}

}  // namespace

FootageRotation3dFilter_FIR::FootageRotation3dFilter_FIR() { stabType_ = 4; }

double FootageRotation3dFilter_FIR::SetFrameInterval(double x) {
  // Written so that NaN is refused as well. The stored rate does not steer Filter, which derives
  // its window from times_.
  if (!(x > 0)) return 0;
  frameInterval_ = x;
  frameRate_ = 1 / x;
  return frameRate_;
}

double FootageRotation3dFilter_FIR::SetViewVector(const Eigen::Vector3d& v) {
  viewAxis_ = v;
  return v.z();
}

void FootageRotation3dFilter_FIR::Feed(const Eigen::Quaterniond& q, double t, double exposureMs) {
  if (RefusesSample(q, t, "FootageRotation3dFilter_FIR::Feed")) return;
  // The lists hold the conjugate, so users that need the camera orientation conjugate again.
  // limits_ lines up with fed_ by index only when every frame carries an exposure time.
  fed_.push_back(q.conjugate());
  times_.push_back(t);
  if (exposureMs > 0) limits_.push_back(ExposureLimit(exposureMs));
}

void FootageRotation3dFilter_FIR::Clear() {
  FootageFilterBase_FIR::Clear();
  upVectors_.clear();
}

// 26 samples over one second give 0.04. Zero is possible when all times are equal, so a caller
// that divides by the result has to cap it.
double FootageRotation3dFilter_FIR::MeanInterval() const {
  if (times_.size() < 2) return 0.033;
  const double d = (times_.back() - times_.front()) / static_cast<double>(times_.size() - 1);
  return d < 0 ? 0.033 : d;
}

int32_t FootageRotation3dFilter_FIR::Filter() {
  // Each early return below leaves this copy as the result, so GetOrient can answer with the
  // unsmoothed path.
  smoothed_ = fed_;
  if (!boundary_) return -1;
  if (stabType_ == -1 || times_.empty()) return 0;
  if (openGLMode_) boundary_->SetNominalRotation(Eigen::Quaterniond(0.5, 0.5, 0.5, -0.5));
  boundary_->SetTiltAngle(0);
  // Three seconds of samples; equal times would make that unbounded, so the
  // count stops at the largest int (the whole clip).
  const double samples = std::min(3 / MeanInterval(), static_cast<double>(std::numeric_limits<int>::max()));
  // At 25 samples a second this is about 75; at 10 a second the floor raises 30 to 35.
  const int window = std::max(35, static_cast<int>(samples));
  if (boundary_->GetRecommendedMaxFov() > 0) {
    switch (stabType_) {
      case 4: FreeFootageChain(window); break;
      case 8: RelativeHorizonChain(window); break;
      case 9:
        if (boundary_->GetLayout() == 4) {
          AbsoluteHorizonChainLayout4(window);
        } else {
          AbsoluteHorizonChain(window);
        }
        break;
      case 2:
        AveragePathWithBoundary(smoothed_, fed_, {}, boundary_, window);
        SmoothPathWithBoundary(smoothed_, fed_, {}, boundary_, 120, false);
        break;
      case 1:
      case 3:
        AveragePathWithAngleLimit(smoothed_, fed_, limits_, boundary_, window);
        SmoothPathWithAngleLimit(smoothed_, fed_, limits_, boundary_, 300);
        break;
      case 5:
      case 6:
      case 7: SmoothPathWithAngleLimit(smoothed_, fed_, limits_, boundary_, 20); break;
      default: SmoothPathWithAngleLimit(smoothed_, fed_, limits_, boundary_, 1); break;
    }
  }
  // Both steps read the finished smoothed_ and so have to come after the switch.
  if (stabType_ == 2 && boundary_->GetLayout() != 4) TrackUpVectors();
  if (stabType_ == 22) spinAxisState_ = FindSpinAxis();
  return 0;
}

void FootageRotation3dFilter_FIR::FreeFootageChain(int window) {
  // The tilt must be in place before the averaging, which already tests views against the
  // boundary. The exposure limits count only in night mode; otherwise an empty list is passed.
  boundary_->SetTiltAngle(RollOffsetOfSequence(fed_));
  const AngleLimits limits = nightMode_ ? limits_ : AngleLimits{};
  AveragePathWithBoundary(smoothed_, fed_, limits, boundary_, window);
  SmoothPathWithBoundary(smoothed_, fed_, limits, boundary_, 120, speedUpFlag_);
}

void FootageRotation3dFilter_FIR::RelativeHorizonChain(int window) {
  boundary_->SetTiltAngle(RollOffsetOfSequence(fed_));
  // The limits are the cosines of 38° and 10°. Levelling comes before the averaging, so that the
  // averaging also evens out the steps it leaves in the path.
  for (Eigen::Quaterniond& q : smoothed_) q = LevelRoll(q, std::cos(0.6632251157578452), std::cos(0.17453292519943295));
  const AngleLimits limits = nightMode_ ? limits_ : AngleLimits{};
  AveragePathWithBoundary(smoothed_, fed_, limits, boundary_, window);
  SmoothPathWithBoundary(smoothed_, fed_, limits, boundary_, 120, speedUpFlag_);
}

// Turns each view level with the horizon by a correction s in the camera's own frame (smoothed =
// fed · s). Near the vertical, where level is ill defined, the last correction is held. The
// corrections and the levelled path then anchor the smoothing, so that it keeps to the horizon.
void FootageRotation3dFilter_FIR::AbsoluteHorizonChain(int window) {
  const size_t n = fed_.size();
  const double c25 = std::cos(0.4363323129985824);
  QuaternionList corrections(n, Eigen::Quaterniond::Identity());
  Eigen::Quaterniond held = Eigen::Quaterniond::Identity(), s = Eigen::Quaterniond::Identity();
  int blend = 0, run = 0;
  for (size_t i = 0; i < n; ++i) {
    const Eigen::Quaterniond& f = fed_[i];
    const Eigen::Vector3d d = f * Eigen::Vector3d::UnitX();
    // True while the view direction is more than 25° away from straight up or down.
    if (std::abs(d.z()) < c25) {
      const Eigen::Quaterniond level(LookAtBasis(-d, kUp));
      const Eigen::Quaterniond c = f.conjugate() * level;
      if (blend > 0) {
        // After a steep stretch the correction moves from the held one to the level one over 45
        // samples: the first weight is 1 − 45/45 = 0, the next 1/45, so there is no jump.
        s = Slerp(held, c, 1 - blend / 45.0);
      } else {
        s = c;
        held = c;
      }
      smoothed_[i] = f * s;
      ++run;
      blend = std::max(blend - 1, 0);
    } else {
      // A level stretch of fewer than 90 samples before a steep one is too short to settle in. It
      // is rewritten with the correction p of its first sample, m, which is then held on through
      // the steep part.
      if (run > 0 && run < 90) {
        const size_t m = i >= static_cast<size_t>(run) ? i - static_cast<size_t>(run) : 0;
        const Eigen::Quaterniond p = Positive(fed_[m].conjugate() * smoothed_[m]);
        Eigen::Quaterniond snapped = Eigen::Quaterniond::Identity();
        if (p.vec().norm() > 1e-8) {
          const double angle = p.w() >= 1 ? 0 : 2 * std::acos(p.w());
          // The anchor is rounded to whole quarter turns: 100° becomes 90° and 40° becomes 0.
          const double quarter = std::round(angle / (M_PI / 2)) * (M_PI / 2);
          snapped = AxisRotation(p.vec().normalized(), quarter);
        }
        for (size_t k = m + 1; k < i; ++k) {
          smoothed_[k] = fed_[k] * p;
          corrections[k] = snapped;
        }
        s = p;
      }
      held = s;
      smoothed_[i] = f * s;
      run = 0;
      blend = 45;
    }
    s = Positive(s);
    corrections[i] = s;
  }
  // A copy, because the two passes change smoothed_ in place while they are held to the levelled
  // path.
  const QuaternionList reference = smoothed_;
  AveragePathWithAnchors(smoothed_, reference, corrections, boundary_, window);
  SmoothPathWithAnchors(smoothed_, reference, corrections, boundary_, 120, speedUpFlag_);
}

void FootageRotation3dFilter_FIR::AbsoluteHorizonChainLayout4(int window) {
  const Eigen::Quaterniond base = boundary_->GetViewBase();
  QuaternionList target = fed_;
  for (Eigen::Quaterniond& f : target) {
    const Eigen::Vector3d w = (f * base) * Eigen::Vector3d(-1, 0, 0);
    // When the direction is within about 22° of the vertical, the up vector is carried over from
    // the sample before instead of kUp, which would make the view spin there. The samples
    // therefore have to be visited in order.
    horizonUp_ = std::hypot(w.x(), w.y()) < 0.373 ? SafeNormalized(LookAtBasis(w, horizonUp_).col(2)) : kUp;
    // The base is taken out again because GetOrient multiplies it back in.
    f = Eigen::Quaterniond(LookAtBasis(w, horizonUp_)) * base.conjugate();
  }
  smoothed_ = target;
  WindowedQuaternionMean(smoothed_, window);
  SmoothPathPullIntoBoundary(smoothed_, target, fed_, limits_, boundary_, 30);
}

// Gives each sample an up vector for the view's roll. Near the vertical it is carried along with
// the view, after a pass over the pole it stays upside down for a while, and otherwise it eases
// back to level. side is kept as up × direction, so that the next sample can tell whether
// levelling would flip the view.
void FootageRotation3dFilter_FIR::TrackUpVectors() {
  if (times_.size() < 2 || smoothed_.size() < fed_.size()) return;
  const size_t n = fed_.size();
  const Eigen::Vector3d a = Eigen::Vector3d::UnitX();
  upVectors_.assign(n, kUp);
  const Eigen::Vector3d d0 = smoothed_[0] * a;
  upVectors_[0] = d0.cross(kUp.cross(d0));
  Eigen::Vector3d side = kUp.cross(d0);
  // The floor on the interval bounds the two lengths at 400 and 600 samples when the times are
  // equal or very dense.
  const double dt = std::max(0.005, MeanInterval());
  const int blendLength = std::max(30, static_cast<int>(2 / dt));
  const int flipLength = std::max(30, static_cast<int>(3 / dt));
  // blendState is 0 after a steep sample, 1 after an upside-down one, −1 while easing to level and
  // 2 once level.
  int blendState = 0, blendCount = 0, down = 0;
  Eigen::Vector3d blendStart = kUp;
  for (size_t i = 1; i < n; ++i) {
    const Eigen::Vector3d d = SafeNormalized(smoothed_[i] * a);
    const Eigen::Vector3d c = kUp.cross(d);
    const Eigen::Vector3d prevDir = smoothed_[i - 1] * a, prevUp = upVectors_[i - 1];
    const Eigen::Quaterniond turn = RotationBetween(prevDir, d);
    Eigen::Vector3d& up = upVectors_[i];
    // The direction is within about 8.6° of the vertical, so its cross product with kUp is too
    // short to give a steady side.
    if (c.norm() < 0.15) {
      up = turn * prevUp;
      side = turn * prevUp.cross(prevDir);
      blendState = 0;
      down = 0;
    } else if (c.dot(side) < 0 && prevUp.z() < 0.1) {
      const Eigen::Vector3d turnedSide = turn * prevUp.cross(prevDir);
      const Eigen::Vector3d s = UnitVectorSlerp(turnedSide, -c.normalized(), 0.025);
      up = SafeNormalized(d.cross(s));
      side = up.cross(d);
      blendState = 1;
    } else {
      if (blendState == 0 || blendState == 1) {
        blendStart = prevUp;
        blendCount = blendLength;
        blendState = -1;
      }
      if (blendState == -1 && --blendCount == 0) blendState = 2;
      side = SafeNormalized(kUp.cross(d));
      up = SafeNormalized(d.cross(side));
      if (blendState == -1) {
        // The up vector from the start of the blend, made perpendicular to the current direction.
        // With a length of 60 the weight of the level one goes 1/60, 2/60 and so on to 1.
        Eigen::Vector3d p = SafeNormalized(d.cross(SafeNormalized(blendStart.cross(d))));
        p = UnitVectorSlerp(p, up, 1 - static_cast<double>(blendCount) / blendLength);
        side = SafeNormalized(p.cross(d));
        up = SafeNormalized(d.cross(side));
      }
    }
    if (up.z() < -0.1) ++down;
    // Upside down for about three seconds: the samples counted are rolled upright after the fact,
    // by an angle that grows evenly from 0 at the first to half a turn at the current one. The
    // samples that follow continue from the upright side.
    if (down >= flipLength) {
      for (int m = 0; m < down; ++m) {
        const size_t j = i - static_cast<size_t>(down) + 1 + static_cast<size_t>(m);
        const Eigen::Vector3d dir = SafeNormalized(smoothed_[j] * a);
        const double angle = std::min(1.0, static_cast<double>(m) / (flipLength - 1)) * M_PI;
        upVectors_[j] = AxisRotation(dir, angle) * upVectors_[j];
      }
      side = SafeNormalized(up.cross(d));
      down = 0;
    }
  }
}

// Looks for a stretch in which the view keeps turning about one axis. Returns 0 with spinAxis_ set
// and 1 when the view stays near the horizon; GetOrient chooses its type 22 construction by this
// value.
int32_t FootageRotation3dFilter_FIR::FindSpinAxis() {
  const size_t n = smoothed_.size();
  const double steepCos = std::cos(1.413716694115407);
  size_t steep = 0;
  for (const Eigen::Quaterniond& s : smoothed_) {
    // Counts views more than 9° above or below the horizon; 50 or fewer do not call for a spin
    // axis.
    if (std::abs(SafeNormalized(s * viewAxis_).z()) > steepCos) ++steep;
  }
  if (n == 0 || steep <= 50) {
    spinUp_ = kUp;
    return 1;
  }
  std::vector<Eigen::Vector3d> axes;
  // The vector part of the turn between two samples points along its axis, so steady spinning
  // gives nearly equal neighbours.
  for (size_t j = 1; j < n; ++j) axes.push_back(SafeNormalized((smoothed_[j] * smoothed_[j - 1].conjugate()).vec()));
  std::vector<int> prefix;
  for (size_t l = 1; l < axes.size(); ++l) {
    const double e = (axes[l] - axes[l - 1]).norm();
    const int c = e < 0.05 ? 2 : (e < 0.15 ? 1 : 0);
    // A running sum of scores makes each 20-step window below a single subtraction. A flag needs
    // 20 points, an average of one a step.
    prefix.push_back((prefix.empty() ? 0 : prefix.back()) + c);
  }
  std::vector<int> flags;
  for (size_t m = 20; m < prefix.size(); ++m) flags.push_back(prefix[m] - prefix[m - 20] >= 20 ? 1 : 0);
  size_t g = 0, h = 0, bestG = 0, bestH = 0;
  bool found = false;
  for (size_t o = 1; o < flags.size(); ++o) {
    if (flags[o] == 1) h = o;
    if (flags[o - 1] == 0) {
      // Only a stretch spanning more than 8 flags counts, and it has to beat the longest so far,
      // so the earlier one wins a tie.
      if (h > g + 8 && (!found || h - g > bestH - bestG)) {
        bestG = g;
        bestH = h;
        found = true;
      }
      g = o;
    }
  }
  if (!found) {
    // Without a steady stretch the horizontal direction at right angles to the first view serves
    // as the axis.
    const Eigen::Vector3d d = smoothed_[0] * viewAxis_;
    spinAxis_ = d.cross(kUp);
    spinUp_ = (-d).cross(d.cross(kUp));
    return 0;
  }
  // Flag o compares the axes o + 1 to o + 21, so the offset of 12 lands near the middle of that
  // window.
  const Eigen::Vector3d& k = axes[12 + (bestG + bestH) / 2];
  spinAxis_ = SafeNormalized(Eigen::Vector3d(k.x(), k.y(), 0));
  spinUp_ = kUp;
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  for (size_t i = bestG + 12; i <= bestH + 11 && i < n; ++i) {
    const Eigen::Vector3d w = kUp.cross(-(smoothed_[i] * viewAxis_));
    // An axis has no sign, so vectors pointing against the first estimate are turned round;
    // otherwise opposite ones would cancel in the sum.
    sum += w.dot(spinAxis_) >= 0 ? w : Eigen::Vector3d(-w);
  }
  spinAxis_ = SafeNormalized(sum);
  return 0;
}

void FootageRotation3dFilter_FIR::SmoothedAt(double t, Eigen::Quaterniond& s, Eigen::Vector3d& up) const {
  const size_t count = std::min(smoothed_.size(), times_.size());
  up = kUp;
  const bool haveUp = !upVectors_.empty();
  if (count == 0 || t <= times_.front()) {
    s = smoothed_.front();
    if (haveUp) up = upVectors_.front();
  } else if (t >= times_[count - 1] || count == 1) {
    s = smoothed_[count - 1];
    if (haveUp) up = upVectors_[std::min(count, upVectors_.size()) - 1];
  } else {
    const size_t i = Bracket(times_, count, t);
    double gap = times_[i + 1] - times_[i];
    if (gap <= 0) gap += std::numeric_limits<double>::min();
    const double f = (t - times_[i]) / gap;
    s = Slerp(smoothed_[i], smoothed_[i + 1], f);
    if (haveUp) {
      up = i + 1 < upVectors_.size() ? UnitVectorSlerp(upVectors_[i], upVectors_[i + 1], f) : upVectors_.back();
    }
  }
}

// Returns 0 with out set, −1 for a time that is NaN and 2 without a result; out is untouched in
// the last two cases. Type 0 gives a fixed half turn about z even before Filter has run.
int32_t FootageRotation3dFilter_FIR::GetOrient(double t, Eigen::Quaterniond& out) {
  if (RefusesTime(t, "FootageRotation3dFilter_FIR::GetOrient")) return -1;
  if (stabType_ == 0) {
    out = Eigen::Quaterniond(0, 0, 0, 1);
    return 0;
  }
  if (smoothed_.empty()) return 2;
  Eigen::Quaterniond s;
  Eigen::Vector3d up;
  SmoothedAt(t, s, up);
  // A filter whose boundary was taken away still answers, unturned.
  const Eigen::Quaterniond viewBase = boundary_ ? boundary_->GetViewBase() : Eigen::Quaterniond::Identity();
  // The offset is the rightmost factor, so it turns the view in its own frame, after the smoothed
  // path and the base.
  const Eigen::Quaterniond r = s * viewBase * viewOffset_;
  switch (stabType_) {
    // These types keep the smoothed orientation whole, roll included.
    case -1:
    case 4:
    case 8:
    case 9: out = r; return 0;
    case 22: {
      const Eigen::Vector3d v = r * viewAxis_;
      if (spinAxisState_ == 0) {
        // The frame is built around the view direction and the spin axis instead of kUp, so it
        // stays defined when the view passes through the vertical.
        const Eigen::Vector3d x = SafeNormalized(-v);
        Eigen::Vector3d z = x.cross(spinAxis_);
        if (z.norm() <= std::numeric_limits<double>::epsilon()) z = (z + Eigen::Vector3d(1e-6, 0, 0)).cross(x);
        z = SafeNormalized(z);
        const Eigen::Vector3d y = SafeNormalized(z.cross(x));
        Eigen::Matrix3d m;
        m << x, y, z;
        out = Eigen::Quaterniond(m);
      } else {
        out = Eigen::Quaterniond(LookAtBasis(-v, kUp));
      }
      return 0;
    }
    default: {
      // Only the direction of this axis is taken from the smoothed orientation; the roll is
      // rebuilt from up, which is kUp where no up vectors were tracked. Type 1 also flattens the
      // direction onto the horizon.
      const Eigen::Vector3d axis = (stabType_ >= 5 && stabType_ <= 7) ? kUp
                                   : (stabType_ == 1 || stabType_ == 2) ? Eigen::Vector3d::UnitX()
                                                                        : viewAxis_;
      Eigen::Vector3d d = r * axis;
      if (stabType_ == 1) d.z() = 0;
      out = Eigen::Quaterniond(LookAtBasis(-SafeNormalized(d), up));
      return 0;
    }
  }
}

double FootageRotation3dFilter_FIR::CheckLookUpRate(double angle, const Eigen::Vector3d& axis) {
  if (smoothed_.empty()) return 0.0;
  // This equals sin(angle), so a sample counts when the axis points more than angle, in radians,
  // above or below the horizon: for 30° the limit is 0.5. The result is a share from 0 to 1.
  const double s = std::cos(M_PI / 2 - angle);
  const size_t n = std::min(fed_.size(), smoothed_.size());
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    if (std::abs(SafeNormalized(smoothed_[i] * axis).z()) > s) ++count;
  }
  return static_cast<double>(count) / static_cast<double>(smoothed_.size());
}

int32_t FootageRotation3dFilter_FIR::SaveState(ByteVector&) {
  const uint32_t size = 976u + 32u * static_cast<uint32_t>(fed_.size()) + 8u * static_cast<uint32_t>(times_.size()) +
                        32u * static_cast<uint32_t>(smoothed_.size());
  return static_cast<int32_t>(size);
}

int32_t FootageRotation3dFilter_FIR::GetFootageFilterData(std::vector<double>& times, QuaternionList& orientations,
                                                          std::vector<double>&) {
  if (times_.empty()) return 1;
  // The outputs change only when there is a result. The field-of-view list is left as the caller
  // passed it, since this filter plans none.
  times = times_;
  orientations = smoothed_;
  return 0;
}

int32_t FootageRotation3dFilter_FIR::SetFootageFilterData(const std::vector<double>& times,
                                                          const QuaternionList& orientations,
                                                          const std::vector<double>&) {
  if (times.empty()) return 1;
  times_ = times;
  smoothed_ = orientations;
  return 0;
}

bool FootageRotation3dFilter_FIR::Serialize(ByteVector& out) const {
  WriteBinaryString(out, "FootageRotation3dFilter_FIR");
  // The base record is nested with its own name tag, which DeserializeBody relies on. The fields
  // after it must keep the order in ReadOwnFields.
  FootageFilterBase_FIR::Serialize(out);
  WriteBinaryVector3d(out, viewAxis_);
  WriteBinaryQuaternion(out, spareRotation_);
  WriteBinaryDouble(out, spareAngle_);
  WriteBinaryDouble(out, spareCosine_);
  WriteBinaryInt32(out, spareCount_);
  WriteBinaryVector3d(out, horizonUp_);
  WriteBinaryVector3d(out, spinUp_);
  WriteBinaryVector3d(out, spinAxis_);
  WriteBinaryInt32(out, spinAxisState_);
  WriteBinaryDouble(out, frameInterval_);
  WriteBinaryDouble(out, frameRate_);
  WriteBinaryVector3dList(out, upVectors_);
  return true;
}

bool FootageRotation3dFilter_FIR::ReadOwnFields(BinaryReader& in) {
  in.ReadVector3d(viewAxis_).ReadQuaternion(spareRotation_).ReadDouble(spareAngle_).ReadDouble(spareCosine_);
  in.ReadInt32(spareCount_).ReadVector3d(horizonUp_).ReadVector3d(spinUp_).ReadVector3d(spinAxis_);
  in.ReadInt32(spinAxisState_).ReadDouble(frameInterval_).ReadDouble(frameRate_).ReadVector3dList(upVectors_);
  return true;
}

bool FootageRotation3dFilter_FIR::Deserialize(BinaryReader& in) {
  std::string name;
  in.ReadString(name);
  return name == "FootageRotation3dFilter_FIR" && FootageRotation3dFilter_FIR::DeserializeBody(in);
}

bool FootageRotation3dFilter_FIR::DeserializeBody(BinaryReader& in) {
  return FootageFilterBase_FIR::Deserialize(in) && ReadOwnFields(in);
}

// The turn over the 0.1 s around t, as a vector along its axis in radians a second: 0.02 rad
// across the window gives 0.2. Well past either end both lookups return the same sample and the
// result is zero.
Eigen::Vector3d FootageRotation3dFilter_FIR::GetAngularVelocity(double t) {
  if (smoothed_.empty()) return Eigen::Vector3d::Zero();
  Eigen::Quaterniond before, after;
  Eigen::Vector3d up;
  SmoothedAt(t - 0.05, before, up);
  SmoothedAt(t + 0.05, after, up);
  const Eigen::AngleAxisd turn(after * before.conjugate());
  return turn.angle() * turn.axis() / 0.1;
}

}  // namespace cvn
