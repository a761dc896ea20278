/*
 * Writes values to a byte vector and reads them back in the same order; the stream holds no type
 * tags, so reader and writer must agree on the sequence. Strings carry a 4-byte length and lists
 * an 8-byte count. All reads go through a bounds check that throws at the end of the data.
 */
#include "lens/binary_stream.h"

#include <cstring>
#include <stdexcept>

namespace cvn {
namespace {

template <typename T>
ByteVector& Append(ByteVector& out, const T& value) {
  // Copies the value's bytes as they lie in memory, so the byte order is that of the machine.
  const char* bytes = reinterpret_cast<const char*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof value);
  return out;
}

}  // namespace

ByteVector& WriteBinaryString(ByteVector& out, const std::string& text) {
  Append(out, static_cast<int32_t>(static_cast<uint32_t>(text.size())));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

ByteVector& WriteBinaryDouble(ByteVector& out, double value) { return Append(out, value); }
ByteVector& WriteBinaryDouble(ByteVector& out, uint64_t value) { return Append(out, value); }
ByteVector& WriteBinaryInt32(ByteVector& out, int32_t value) { return Append(out, value); }

ByteVector& WriteBinaryVector2d(ByteVector& out, const Eigen::Vector2d& value) {
  // A matrix header of 2 rows and 1 column. The explicit type picks the integer overload; a plain
  // 2 would be ambiguous.
  WriteBinaryDouble(out, uint64_t{2});
  WriteBinaryDouble(out, uint64_t{1});
  WriteBinaryDouble(out, value.x());
  return WriteBinaryDouble(out, value.y());
}

ByteVector& WriteBinaryVector3d(ByteVector& out, const Eigen::Vector3d& value) {
  for (int i = 0; i < 3; ++i) WriteBinaryDouble(out, value[i]);
  return out;
}

ByteVector& WriteBinaryQuaternion(ByteVector& out, const Eigen::Quaterniond& value) {
  // Eigen keeps the coefficients as x, y, z, w, and ReadQuaternion() relies on the same order.
  for (int i = 0; i < 4; ++i) WriteBinaryDouble(out, value.coeffs()[i]);
  return out;
}

ByteVector& WriteBinaryBool(ByteVector& out, bool value) {
  out.push_back(static_cast<char>(value ? 1 : 0));
  return out;
}

ByteVector& WriteBinaryDoubleList(ByteVector& out, const std::vector<double>& list) {
  WriteBinaryDouble(out, static_cast<uint64_t>(list.size()));
  for (double v : list) WriteBinaryDouble(out, v);
  return out;
}

ByteVector& WriteBinaryVector3dList(ByteVector& out, const std::vector<Eigen::Vector3d>& list) {
  WriteBinaryDouble(out, static_cast<uint64_t>(list.size()));
  for (const Eigen::Vector3d& v : list) WriteBinaryVector3d(out, v);
  return out;
}

ByteVector& WriteBinaryQuaternionList(
    ByteVector& out, const std::vector<Eigen::Quaterniond, Eigen::aligned_allocator<Eigen::Quaterniond>>& list) {
  WriteBinaryDouble(out, static_cast<uint64_t>(list.size()));
  for (const Eigen::Quaterniond& q : list) WriteBinaryQuaternion(out, q);
  return out;
}

void BinaryReader::Require(uint64_t n) const {
  // The first test keeps the subtraction from wrapping around. It also refuses a read of zero
  // bytes at the very end, so callers must skip empty payloads.
  if (pos >= size_ || n > size_ - pos) throw std::runtime_error("Premature end of array!");
}

void BinaryReader::Take(void* out, uint64_t n) {
  Require(n);
  std::memcpy(out, begin_ + pos, n);
  pos += n;
}

BinaryReader& BinaryReader::ReadString(std::string& out) {
  out.clear();
  int32_t n = 0;
  Take(&n, sizeof n);
  // An empty string may be the last item, where Require() would throw.
  if (n <= 0) return *this;
  Require(static_cast<uint64_t>(n));
  out.assign(begin_ + pos, static_cast<size_t>(n));
  pos += static_cast<uint64_t>(n);
  return *this;
}

BinaryReader& BinaryReader::ReadDouble(double& out) {
  Take(&out, sizeof out);
  return *this;
}

BinaryReader& BinaryReader::ReadSize(uint64_t& out) {
  Take(&out, sizeof out);
  return *this;
}

BinaryReader& BinaryReader::ReadInt32(int32_t& out) {
  Take(&out, sizeof out);
  return *this;
}

BinaryReader& BinaryReader::ReadVector2d(Eigen::Vector2d& out) {
  uint64_t rows = 0, cols = 0;
  Take(&rows, sizeof rows);
  Take(&cols, sizeof cols);
  Take(&out.x(), sizeof(double));
  Take(&out.y(), sizeof(double));
  return *this;
}

void BinaryReader::TakeDoubles(double* out, uint64_t n) {
  // One check covers the whole block, so a short buffer throws before anything is copied. The
  // callers here pass 3, 4 or a count accepted by TakeCount(), so the product cannot overflow.
  Require(n * sizeof(double));
  std::memcpy(out, begin_ + pos, n * sizeof(double));
  pos += n * sizeof(double);
}

uint64_t BinaryReader::TakeCount(uint64_t doubles) {
  const uint64_t start = pos;
  uint64_t count = 0;
  Take(&count, sizeof count);
  // Checked before the caller allocates, and by division so that a huge count cannot overflow.
  // With 100 bytes left and 3 doubles per element, at most 100 / 24 = 4 elements pass.
  if (count > Remaining() / (doubles * sizeof(double))) {
    // On refusal the position returns to the start of the count.
    pos = start;
    throw std::runtime_error("Premature end of array!");
  }
  return count;
}

BinaryReader& BinaryReader::ReadVector3d(Eigen::Vector3d& out) {
  // Read into a local array first, so out keeps its value when the data runs short.
  double v[3];
  TakeDoubles(v, 3);
  out = {v[0], v[1], v[2]};
  return *this;
}

BinaryReader& BinaryReader::ReadQuaternion(Eigen::Quaterniond& out) {
  double v[4];
  TakeDoubles(v, 4);
  out.coeffs() << v[0], v[1], v[2], v[3];
  return *this;
}

BinaryReader& BinaryReader::ReadBool(bool& out) {
  uint8_t b = 0;
  Take(&b, 1);
  out = b != 0;
  return *this;
}

BinaryReader& BinaryReader::ReadDoubleList(std::vector<double>& list) {
  list.resize(TakeCount(1));
  // An empty list may end the stream, where even a read of zero bytes throws.
  if (!list.empty()) TakeDoubles(list.data(), list.size());
  return *this;
}

BinaryReader& BinaryReader::ReadVector3dList(std::vector<Eigen::Vector3d>& list) {
  // The count has been checked against the bytes left, so the reads below cannot run short.
  list.resize(TakeCount(3));
  for (Eigen::Vector3d& v : list) ReadVector3d(v);
  return *this;
}

BinaryReader& BinaryReader::ReadQuaternionList(
    std::vector<Eigen::Quaterniond, Eigen::aligned_allocator<Eigen::Quaterniond>>& list) {
  list.resize(TakeCount(4));
  for (Eigen::Quaterniond& q : list) ReadQuaternion(q);
  return *this;
}

}  // namespace cvn
