// The serialised bullet-time analysis: tag 0x00020001, then the kept result.
// The loader reads into a record of its own and takes it over only when it
// is whole and consistent.
#include <cmath>
#include <stdexcept>

#include "stabilizer/bullet_viewport_alys.h"

namespace cvn {
namespace {

// Deserialize refuses a record with any other first value before it reads a field, so a change to
// the order or type of the fields needs a new value here; otherwise older records would be read
// with their fields shifted.
constexpr int32_t kTag = 0x00020001;

// Eigen leaves swingAxis and upVector unset on construction, so they hold no usable value until
// ReadKept has filled them.
struct KeptResult {
  int32_t upMode = 0;
  std::vector<double> times;
  Eigen::Vector3d swingAxis, upVector;
  std::vector<Eigen::Vector3d> upTrack;
  std::vector<double> upTrackTimes;
  bool axisTilted = false;
  int32_t segBegin = 0, segEnd = 0;
  std::vector<std::pair<double, double>> phaseTrack;
  int32_t useSwingAxes = 0;
  Eigen::Matrix3Xd swingAxes;
};

// A count of entries of the given size that the remaining bytes can hold.
uint64_t ReadCount(BinaryReader& in, uint64_t entryBytes) {
  uint64_t n = 0;
  in.ReadSize(n);
  // Dividing the remaining bytes, rather than multiplying n, cannot overflow for a huge n. The
  // test comes before the caller's resize, so a damaged count throws instead of asking for that
  // much memory. With 20 bytes left and entries of 8, 20 / 8 = 2, so a count of 3 is refused.
  if (n > in.Remaining() / entryBytes) throw std::runtime_error("Premature end of array!");
  return n;
}

void ReadDoubles(BinaryReader& in, std::vector<double>& out, uint64_t n) {
  out.resize(n);
  for (double& x : out) in.ReadDouble(x);
}

bool Finite(const Eigen::Vector3d& v) { return v.allFinite(); }
bool Unit(const Eigen::Vector3d& v) { return Finite(v) && std::abs(v.norm() - 1) <= 1e-6; }

bool Ascending(const std::vector<double>& t) {
  for (size_t i = 0; i < t.size(); ++i) {
    // The negated comparison refuses equal neighbours too. GetSwingAxis and GetUpVector divide by
    // the difference of neighbouring times, which must therefore not be zero.
    if (!std::isfinite(t[i]) || (i > 0 && !(t[i] > t[i - 1]))) return false;
  }
  return true;
}

// The fields carry no names or offsets, so the reads must follow the writes in Serialize one for
// one.
KeptResult ReadKept(BinaryReader& in) {
  KeptResult r;
  in.ReadInt32(r.upMode);
  ReadDoubles(in, r.times, ReadCount(in, 8));
  in.ReadVector3d(r.swingAxis).ReadVector3d(r.upVector);
  r.upTrack.resize(ReadCount(in, 24));
  for (Eigen::Vector3d& v : r.upTrack) in.ReadVector3d(v);
  ReadDoubles(in, r.upTrackTimes, ReadCount(in, 8));
  in.ReadBool(r.axisTilted).ReadInt32(r.segBegin).ReadInt32(r.segEnd);
  r.phaseTrack.resize(ReadCount(in, 16));
  for (auto& [t, a] : r.phaseTrack) in.ReadDouble(t).ReadDouble(a);
  in.ReadInt32(r.useSwingAxes);
  uint64_t rows = 0;
  in.ReadSize(rows);
  if (rows != 3) throw std::runtime_error("bad row count");
  const uint64_t columns = ReadCount(in, 24);
  r.swingAxes.resize(3, static_cast<Eigen::Index>(columns));
  // The values lie row by row, first every x, then every y, then every z, although Eigen stores
  // this matrix by columns. Serialize loops in the same order, and both must change together.
  for (Eigen::Index row = 0; row < 3; ++row) {
    for (Eigen::Index c = 0; c < r.swingAxes.cols(); ++c) in.ReadDouble(r.swingAxes(row, c));
  }
  return r;
}

// Counts that agree with one another, indices inside the grid, finite
// values, unit axes and ascending times.
bool Consistent(const KeptResult& r) {
  const size_t n = r.times.size();
  if (r.upTrack.size() != r.upTrackTimes.size() || r.phaseTrack.size() != n ||
      static_cast<size_t>(r.swingAxes.cols()) != n) {
    return false;
  }
  // An empty grid gives last = 0, so the segment must then be (0, 0). With five times last is 4,
  // and a segment of (1, 4) passes while (1, 5) does not.
  const int32_t last = n == 0 ? 0 : static_cast<int32_t>(n - 1);
  if (r.segBegin < 0 || r.segBegin > r.segEnd || r.segEnd > last) return false;
  if (!Ascending(r.times) || !Ascending(r.upTrackTimes)) return false;
  if (!Unit(r.swingAxis) || !Unit(r.upVector)) return false;
  for (const Eigen::Vector3d& v : r.upTrack) {
    if (!Unit(v)) return false;
  }
  for (Eigen::Index c = 0; c < r.swingAxes.cols(); ++c) {
    if (!Unit(r.swingAxes.col(c))) return false;
  }
  for (size_t i = 0; i < n; ++i) {
    // The times are compared exactly, so entry i of the phase track must hold the very same double
    // as times_[i].
    if (r.phaseTrack[i].first != r.times[i] || !std::isfinite(r.phaseTrack[i].second)) return false;
  }
  return true;
}

}  // namespace

bool BulletViewportAlys::Serialize(ByteVector& out) const {
  ByteVector bytes;
  WriteBinaryInt32(bytes, kTag);
  WriteBinaryInt32(bytes, upMode_);
  WriteBinaryDoubleList(bytes, times_);
  WriteBinaryVector3d(bytes, swingAxis_);
  WriteBinaryVector3d(bytes, upVector_);
  WriteBinaryVector3dList(bytes, upTrack_);
  WriteBinaryDoubleList(bytes, upTrackTimes_);
  WriteBinaryBool(bytes, axisTilted_);
  WriteBinaryInt32(bytes, segBegin_);
  WriteBinaryInt32(bytes, segEnd_);
  WriteBinaryDouble(bytes, static_cast<uint64_t>(phaseTrack_.size()));
  for (const auto& [t, a] : phaseTrack_) {
    WriteBinaryDouble(bytes, t);
    WriteBinaryDouble(bytes, a);
  }
  WriteBinaryInt32(bytes, useSwingAxes_);
  WriteBinaryDouble(bytes, static_cast<uint64_t>(3));
  WriteBinaryDouble(bytes, static_cast<uint64_t>(swingAxes_.cols()));
  for (Eigen::Index row = 0; row < 3; ++row) {
    for (Eigen::Index c = 0; c < swingAxes_.cols(); ++c) WriteBinaryDouble(bytes, swingAxes_(row, c));
  }
  // The record is built in a local vector, so out keeps its old content until every field has been
  // written.
  out = std::move(bytes);
  return true;
}

bool BulletViewportAlys::Deserialize(const ByteVector& bytes) {
  KeptResult r;
  try {
    BinaryReader in(bytes);
    int32_t tag = 0;
    in.ReadInt32(tag);
    if (tag != kTag) return false;
    r = ReadKept(in);
  } catch (const std::exception&) {
    // Short reads, refused counts and failed allocations all arrive here as exceptions. No member
    // has been touched by then, so returning false is enough.
    return false;
  }
  if (!Consistent(r)) return false;
  // From here on nothing can fail. The stabiliser, the sample rate and the work tracks are not
  // part of the record and keep what they held.
  upMode_ = r.upMode;
  times_ = std::move(r.times);
  swingAxis_ = r.swingAxis;
  upVector_ = r.upVector;
  upTrack_ = std::move(r.upTrack);
  upTrackTimes_ = std::move(r.upTrackTimes);
  axisTilted_ = r.axisTilted;
  segBegin_ = r.segBegin;
  segEnd_ = r.segEnd;
  phaseTrack_ = std::move(r.phaseTrack);
  useSwingAxes_ = r.useSwingAxes;
  swingAxes_ = std::move(r.swingAxes);
  return true;
}

}  // namespace cvn
