// Flat little-endian byte streams of the stabiliser's saved state.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cstdint>
#include <string>
#include <vector>

namespace cvn {

using ByteVector = std::vector<char>;

ByteVector& WriteBinaryString(ByteVector& out, const std::string& text);
ByteVector& WriteBinaryDouble(ByteVector& out, double value);
ByteVector& WriteBinaryDouble(ByteVector& out, uint64_t value);
ByteVector& WriteBinaryInt32(ByteVector& out, int32_t value);
ByteVector& WriteBinaryVector2d(ByteVector& out, const Eigen::Vector2d& value);
ByteVector& WriteBinaryVector3d(ByteVector& out, const Eigen::Vector3d& value);
ByteVector& WriteBinaryQuaternion(ByteVector& out, const Eigen::Quaterniond& value);
ByteVector& WriteBinaryBool(ByteVector& out, bool value);
// Lists: a 64-bit count, then the elements.
ByteVector& WriteBinaryDoubleList(ByteVector& out, const std::vector<double>& list);
ByteVector& WriteBinaryVector3dList(ByteVector& out, const std::vector<Eigen::Vector3d>& list);
ByteVector& WriteBinaryQuaternionList(
    ByteVector& out, const std::vector<Eigen::Quaterniond, Eigen::aligned_allocator<Eigen::Quaterniond>>& list);

// Reads what the writers wrote; every read past the end throws
// std::runtime_error("Premature end of array!").
class BinaryReader {
 public:
  explicit BinaryReader(const ByteVector& bytes) : begin_(bytes.data()), size_(bytes.size()) {}
  BinaryReader(const char* data, size_t size) : begin_(data), size_(size) {}

  BinaryReader& ReadString(std::string& out);
  BinaryReader& ReadDouble(double& out);
  BinaryReader& ReadInt32(int32_t& out);
  BinaryReader& ReadVector2d(Eigen::Vector2d& out);
  BinaryReader& ReadVector3d(Eigen::Vector3d& out);
  // x, y, z, w.
  BinaryReader& ReadQuaternion(Eigen::Quaterniond& out);
  BinaryReader& ReadBool(bool& out);
  // A count the remaining bytes cannot hold fails before the list changes.
  BinaryReader& ReadDoubleList(std::vector<double>& list);
  BinaryReader& ReadVector3dList(std::vector<Eigen::Vector3d>& list);
  BinaryReader& ReadQuaternionList(std::vector<Eigen::Quaterniond, Eigen::aligned_allocator<Eigen::Quaterniond>>& list);
  // A 64-bit size word, as WriteBinaryDouble writes one.
  BinaryReader& ReadSize(uint64_t& out);
  uint64_t Remaining() const { return pos < size_ ? size_ - pos : 0; }

 private:
  // The bytes read, then the read position into them.
  const char* begin_;
  uint64_t size_;

 public:
  uint64_t pos = 0;

 private:
  void Require(uint64_t n) const;
  void Take(void* out, uint64_t n);
  // Reads a list's count and checks that count × doubles elements follow;
  // the position stays at the count when they do not.
  uint64_t TakeCount(uint64_t doubles);
  void TakeDoubles(double* out, uint64_t n);
};

}  // namespace cvn
