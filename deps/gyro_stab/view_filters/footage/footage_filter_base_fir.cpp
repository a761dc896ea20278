/*
 * Holds what the offline filters share: the fed and smoothed lists, their text and binary records,
 * and the repair of smoothed views that leave the lens area. fed_, smoothed_ and times_ run in
 * parallel, with fed_ holding conjugated camera orientations. The dump and track queries go
 * through the derived filter's GetOrient, so they need a finished Filter pass to show a smoothed
 * path.
 */
#include "view_filters/footage/footage_filter_base_fir.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace cvn {

void FootageFilterBase_FIR::Reset() {
  FilterInterf::Reset();
  Clear();
}

void FootageFilterBase_FIR::Clear() {
  smoothed_.clear();
  fed_.clear();
  times_.clear();
  limits_.clear();
}

double FootageFilterBase_FIR::ExposureLimit(double exposureMs) const {
  // An empty table (set or restored so) limits nothing.
  if (!(exposureMs >= 12) || exposureAngles_.empty()) return 1.57;
  // Clamped before the conversion: a huge exposure would not fit an int.
  const double k =
      std::clamp((33.4 - exposureMs) * 0.25 + 0.5, 0.0, static_cast<double>(exposureAngles_.size() - 1));
  return exposureAngles_[static_cast<size_t>(k)];
}

int32_t FootageFilterBase_FIR::GetTrackAngles(double t, double out[2]) {
  // A refused or empty query leaves q as it was.
  Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
  const int32_t status = GetOrient(t, q);
  const Eigen::Vector3d e = q.toRotationMatrix().eulerAngles(2, 1, 0);
  const double yaw = e[0], pitch = e[1], roll = e[2];
  // A roll beyond 135° means the angles describe the view upside down. Adding half a turn to yaw
  // and taking π − pitch names the same direction with a roll near zero.
  if (std::cos(roll) < -0.707) {
    out[0] = M_PI - pitch;
    out[1] = yaw + M_PI;
  } else {
    out[0] = pitch;
    out[1] = yaw;
  }
  return status;
}

void FootageFilterBase_FIR::WriteTextDump(const std::string& path) {
  if (!boundary_) return;
  std::ofstream file(path, std::ios::trunc);
  if (!cameraAt_) return;
  const Eigen::Quaterniond base = boundary_->GetViewBase();
  const std::function<Eigen::Quaterniond(double)> view = [this, base](double t) {
    Eigen::Quaterniond q;
    GetOrient(t, q);
    return Eigen::Quaterniond(q * base);
  };
  std::vector<Eigen::Vector2d> points;
  for (double t : times_) {
    boundary_->GetBorderLensGrid(points, 12, t, readoutTime_, readoutVertical_, cameraAt_, view);
    for (const Eigen::Vector2d& p : points) file << p.x() << ' ' << p.y() << '\n';
    file << '\n';
  }
}

bool FootageFilterBase_FIR::WriteSmoothedDump(const std::string& path) const {
  std::ofstream file(path, std::ios::trunc);
  if (!file) return false;
  // 17 digits let a double be read back unchanged.
  file.precision(17);
  Eigen::Vector3d axis = Eigen::Vector3d::UnitX();
  for (size_t i = 0; i < smoothed_.size() && i < times_.size(); ++i) {
    const Eigen::Quaterniond q = smoothed_[i].normalized();
    // Rounding can push w just past 1, where acos would yield NaN.
    const double w = std::clamp(q.w(), -1.0, 1.0), angle = 2 * std::acos(w);
    // Without a sine the axis is the one before.
    if (std::sin(angle / 2) != 0) axis = q.vec() / std::sin(angle / 2);
    const Eigen::Vector3d r = angle * axis;
    file << times_[i] << ' ' << r.x() << ' ' << r.y() << ' ' << r.z() << '\n';
  }
  // Closing first flushes the buffer, so a failed last write shows in the result.
  file.close();
  return static_cast<bool>(file);
}

bool FootageFilterBase_FIR::Serialize(ByteVector& out) const {
  // The name is a tag that Deserialize compares; the fields after the base record must keep the
  // order ReadOwnFields reads them in.
  WriteBinaryString(out, "FootageFilterBase_FIR");
  FilterInterf::Serialize(out);
  WriteBinaryBool(out, storedFlag_);
  WriteBinaryDoubleList(out, exposureAngles_);
  WriteBinaryQuaternionList(out, smoothed_);
  WriteBinaryQuaternionList(out, fed_);
  WriteBinaryDoubleList(out, times_);
  WriteBinaryDoubleList(out, limits_);
  return true;
}

bool FootageFilterBase_FIR::ReadOwnFields(BinaryReader& in) {
  in.ReadBool(storedFlag_).ReadDoubleList(exposureAngles_).ReadQuaternionList(smoothed_).ReadQuaternionList(fed_);
  in.ReadDoubleList(times_).ReadDoubleList(limits_);
  return true;
}

bool FootageFilterBase_FIR::Deserialize(BinaryReader& in) {
  std::string name;
  in.ReadString(name);
  if (name != "FootageFilterBase_FIR") return false;
  // The qualified name switches off virtual dispatch. A derived DeserializeBody calls this
  // Deserialize for its base part, so a virtual call here would lead back to it without end.
  return FootageFilterBase_FIR::DeserializeBody(in);
}

bool FootageFilterBase_FIR::DeserializeBody(BinaryReader& in) {
  if (!FilterInterf::Deserialize(in)) return false;
  return ReadOwnFields(in);
}

// Walks the sequence once; at each view outside, pull moves it inside and the samples around it
// are smoothed to hide the dent. boundaryTest_ must be bound before, as calling an empty
// std::function throws. A view that cannot be pulled in is left without smoothing, and the walk
// goes on.
template <typename Pull>
bool FootageFilterBase_FIR::Enforce(const QuaternionList& fed, const std::vector<double>& times,
                                    QuaternionList& s, const Pull& pull) {
  bool result = true;
  const size_t n = s.size();
  auto out = [&](size_t j) { return boundaryTest_(fed[j].conjugate(), s[j], times[j]); };
  for (size_t i = 0; i < n; ++i) {
    if (!out(i)) continue;
    if (!pull(i)) {
      result = false;
      continue;
    }
    // Up to 15 samples on either side: for i = 40 the window is 25 to 55. Its two end samples stay
    // fixed, which ties the repair to the path around it.
    const size_t start = i >= 15 ? i - 15 : 0, end = std::min(i + 16, n);
    for (int pass = 0; pass < 20; ++pass) {
      // Each pass reads from a copy, so a sample is averaged from the previous pass and not from
      // neighbours already changed in this one.
      const QuaternionList w(s.begin() + static_cast<std::ptrdiff_t>(start), s.begin() + static_cast<std::ptrdiff_t>(end));
      for (size_t k = 1; k + 1 < w.size(); ++k) {
        s[start + k] = SlerpSmooth3(w, k);
        // Smoothing can push a view out again, so each new value is tested and pulled back at
        // once.
        if (out(start + k) && !pull(start + k)) result = false;
      }
    }
  }
  return result;
}

bool FootageFilterBase_FIR::EnforceBoundary(const QuaternionList& fed, const std::vector<double>& times,
                                            QuaternionList& smoothed) {
  return Enforce(fed, times, smoothed, [&](size_t j) { return PullTowardFed(fed[j], smoothed[j], times[j]); });
}

bool FootageFilterBase_FIR::EnforceBoundaryToReference(const QuaternionList& fed, const QuaternionList& reference,
                                                       const std::vector<double>& times, QuaternionList& smoothed) {
  return Enforce(fed, times, smoothed,
                 [&](size_t j) { return PullTowardReference(fed[j], reference[j], times[j], smoothed[j]); });
}

}  // namespace cvn
