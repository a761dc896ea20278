#include "lens/binary_stream.h"

#include <cstring>
#include <stdexcept>

namespace cvn {
namespace {

template <typename T>
ByteVector& Append(ByteVector& out, const T& value) {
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
  WriteBinaryDouble(out, uint64_t{2});
  WriteBinaryDouble(out, uint64_t{1});
  WriteBinaryDouble(out, value.x());
  return WriteBinaryDouble(out, value.y());
}

void BinaryReader::Require(uint64_t n) const {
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

}  // namespace cvn
