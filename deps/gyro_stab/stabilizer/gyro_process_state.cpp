// The engine's state record: magic, gyro type, filter mode, algorithm, the
// stored orientations and times oldest first, the current orientation.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "stabilizer/gyro_process_impl.h"

namespace cvn {
namespace Stabilizer {
namespace {

constexpr uint64_t kStateMagic = 20400;
constexpr double kUnitTolerance = 1e-6;

// Reads a state file one value at a time, each with one read of its own
// width; a short read raises "Read Error!".
class FileReader {
 public:
  FileReader(std::ifstream& in, uint64_t length) : in_(in), length_(length) {}
  FileReader& ReadSize(uint64_t& out) { return Read(out); }
  FileReader& ReadInt32(int32_t& out) { return Read(out); }
  FileReader& ReadDouble(double& out) { return Read(out); }
  uint64_t Remaining() const { return consumed_ < length_ ? length_ - consumed_ : 0; }

 private:
  template <typename T>
  FileReader& Read(T& out) {
    char bytes[sizeof(T)];
    if (!in_.read(bytes, sizeof bytes)) throw std::runtime_error("Read Error!");
    consumed_ += sizeof bytes;
    std::memcpy(&out, bytes, sizeof out);
    return *this;
  }

  std::ifstream& in_;
  uint64_t length_;
  uint64_t consumed_ = 0;
};

template <typename Reader>
bool ReadQuaternion(Reader& r, Eigen::Quaterniond& q) {
  double x, y, z, w;
  r.ReadDouble(x).ReadDouble(y).ReadDouble(z).ReadDouble(w);
  q = Eigen::Quaterniond(w, x, y, z);
  const double norm = q.norm();
  if (!std::isfinite(norm) || std::abs(norm - 1) > kUnitTolerance) return false;
  q.normalize();
  return true;
}

void WriteQuaternion(ByteVector& out, const Eigen::Quaterniond& q) {
  WriteBinaryDouble(out, q.x());
  WriteBinaryDouble(out, q.y());
  WriteBinaryDouble(out, q.z());
  WriteBinaryDouble(out, q.w());
}

}  // namespace

bool GyroProcessImpl::SerializeToWriter(ByteVector& out) const {
  WriteBinaryDouble(out, kStateMagic);
  WriteBinaryInt32(out, gyroType_);
  WriteBinaryInt32(out, filterMode_);
  WriteBinaryInt32(out, algorithm_);
  WriteBinaryDouble(out, static_cast<uint64_t>(orientations_.size()));
  for (size_t i = 0; i < orientations_.size(); ++i) WriteQuaternion(out, orientations_.At(i));
  WriteBinaryDouble(out, static_cast<uint64_t>(timestamps_.size()));
  for (size_t i = 0; i < timestamps_.size(); ++i) WriteBinaryDouble(out, timestamps_.At(i));
  WriteQuaternion(out, currentOrientation_);
  return true;
}

bool GyroProcessImpl::SerializeToBuffer(ByteVector& out) const {
  ByteVector record;
  SerializeToWriter(record);
  out = std::move(record);
  return true;
}

template <typename Reader>
bool GyroProcessImpl::LoadRecordBody(Reader& r) {
  int32_t gyroType, filterMode, algorithm;
  r.ReadInt32(gyroType).ReadInt32(filterMode).ReadInt32(algorithm);
  uint64_t n;
  r.ReadSize(n);
  // n orientations, the second count and the current orientation.
  if (r.Remaining() < 8 + 32 || n > (r.Remaining() - 8 - 32) / 32) return false;
  std::vector<Eigen::Quaterniond, Eigen::aligned_allocator<Eigen::Quaterniond>> orientations(n);
  for (auto& q : orientations) {
    if (!ReadQuaternion(r, q)) return false;
  }
  uint64_t m;
  r.ReadSize(m);
  if (r.Remaining() < 32 || m > (r.Remaining() - 32) / 8) return false;
  std::vector<double> timestamps(m);
  for (double& t : timestamps) {
    r.ReadDouble(t);
    if (!std::isfinite(t)) return false;
  }
  Eigen::Quaterniond current;
  if (!ReadQuaternion(r, current)) return false;
  gyroType_ = gyroType;
  algorithm_ = algorithm;
  orientations_.Resize(n);
  for (uint64_t i = 0; i < n; ++i) orientations_.At(i) = orientations[i];
  timestamps_.Resize(m);
  for (uint64_t i = 0; i < m; ++i) timestamps_.At(i) = timestamps[i];
  currentOrientation_ = current;
  lookupIndex_ = 0;
  return true;
}

// A short magic read raises the reader's error to the caller; every later
// failure answers false. The record is read whole before the engine takes it,
// so a refused record leaves the engine as it was.
bool GyroProcessImpl::LoadFromReader(BinaryReader& reader) {
  BinaryReader r = reader;
  uint64_t magic;
  r.ReadSize(magic);
  if (magic != kStateMagic) return false;
  try {
    if (!LoadRecordBody(r)) return false;
  } catch (const std::exception&) {
    return false;
  }
  reader = r;
  return true;
}

bool GyroProcessImpl::LoadFromBuffer(const ByteVector& bytes) {
  BinaryReader reader(bytes);
  return LoadFromReader(reader);
}

bool GyroProcessImpl::SerializeToFile(const std::string& path) const {
  ByteVector record;
  SerializeToWriter(record);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(record.data(), static_cast<std::streamsize>(record.size()));
  out.close();
  return static_cast<bool>(out);
}

// Any short read, the magic's included, is a failed load; the file closes on
// every path.
bool GyroProcessImpl::LoadFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  in.seekg(0, std::ios::beg);
  if (length < 0 || !in) return false;
  FileReader r(in, static_cast<uint64_t>(length));
  try {
    uint64_t magic;
    r.ReadSize(magic);
    return magic == kStateMagic && LoadRecordBody(r);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace Stabilizer
}  // namespace cvn
