// The engine's state record: magic, gyro type, filter mode, algorithm, the
// stored orientations and times oldest first, the current orientation.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
  // Taken as stored; what is no rotation is no orientation history.
  const double norm = q.norm();
  return std::isfinite(norm) && std::abs(norm - 1) <= kUnitTolerance;
}

// Appends each value of the record to a byte buffer.
class BufferWriter {
 public:
  explicit BufferWriter(ByteVector& out) : out_(out) {}
  void Size(uint64_t v) { WriteBinaryDouble(out_, v); }
  void Int32(int32_t v) { WriteBinaryInt32(out_, v); }
  void Double(double v) { WriteBinaryDouble(out_, v); }

 private:
  ByteVector& out_;
};

// Writes each value of the record with one write of its own width; the
// writes' results are the stream's state.
class FileWriter {
 public:
  explicit FileWriter(std::ofstream& out) : out_(out) {}
  void Size(uint64_t v) { Write(v); }
  void Int32(int32_t v) { Write(v); }
  void Double(double v) { Write(v); }

 private:
  template <typename T>
  void Write(T v) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof bytes);
    out_.write(bytes, sizeof bytes);
  }

  std::ofstream& out_;
};

template <typename Writer>
void WriteQuaternion(Writer& w, const Eigen::Quaterniond& q) {
  w.Double(q.x());
  w.Double(q.y());
  w.Double(q.z());
  w.Double(q.w());
}

}  // namespace

template <typename Writer>
void GyroProcessImpl::WriteRecord(Writer& w) const {
  w.Size(kStateMagic);
  w.Int32(gyroType_);
  w.Int32(filterMode_);
  w.Int32(algorithm_);
  w.Size(static_cast<uint64_t>(orientations_.size()));
  for (size_t i = 0; i < orientations_.size(); ++i) WriteQuaternion(w, orientations_.At(i));
  w.Size(static_cast<uint64_t>(timestamps_.size()));
  for (size_t i = 0; i < timestamps_.size(); ++i) w.Double(timestamps_.At(i));
  WriteQuaternion(w, currentOrientation_);
}

bool GyroProcessImpl::SerializeToWriter(ByteVector& out) const {
  BufferWriter w(out);
  WriteRecord(w);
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

// A write that fails (a full disk) is a failed save, not a cache file that
// only looks whole.
bool GyroProcessImpl::SerializeToFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  FileWriter w(out);
  WriteRecord(w);
  out.close();
  if (out) return true;
  // A record cut short (a full disk) is no state: what was written goes.
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) std::filesystem::remove(path, error);
  return false;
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
