/*
 * Pins down the byte format and the failure behaviour of the binary stream. Values are written to
 * a byte vector, its size is checked, and the reader must return them in the order of writing.
 * Truncated data must raise one fixed exception, after which the reader's position shows how much
 * was consumed.
 */
#include "lens/binary_stream.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace cvn {
namespace {

// Takes the reader by reference so that the caller can check its position after the failure. Both
// the exception type and its exact text are required. The plain function pointer accepts only
// lambdas without captures.
void ExpectTruncated(BinaryReader& reader, void (*read)(BinaryReader&)) {
  try {
    read(reader);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Premature end of array!");
  }
}

TEST(BinaryStreamTest, ValuesRoundTripInTheirLayouts) {
  ByteVector bytes;
  WriteBinaryString(bytes, "");
  EXPECT_EQ(bytes, ByteVector(4, 0));
  WriteBinaryString(bytes, "lens");
  WriteBinaryDouble(bytes, 2.5);
  WriteBinaryInt32(bytes, -7);
  WriteBinaryVector2d(bytes, {1.5, -3.0});
  // The empty string takes 4 bytes, "lens" 4 + 4, the double 8 and the integer 4, so the vector
  // starts at byte 24. It has two 8-byte size words before its 16 bytes of values; finding 2 and 1
  // in their first bytes shows that the least significant byte comes first.
  ASSERT_EQ(bytes.size(), 4u + 8u + 8u + 4u + 32u);
  EXPECT_EQ(bytes[24], 2);  // the vector's size words 2 and 1
  EXPECT_EQ(bytes[32], 1);

  BinaryReader reader(bytes);
  // Filled beforehand, so reading the empty string must clear it.
  std::string a = "x", b;
  double d = 0;
  int32_t i = 0;
  Eigen::Vector2d v;
  reader.ReadString(a).ReadString(b).ReadDouble(d).ReadInt32(i).ReadVector2d(v);
  EXPECT_EQ(a, "");
  EXPECT_EQ(b, "lens");
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(i, -7);
  EXPECT_EQ(v, Eigen::Vector2d(1.5, -3.0));
  // Everything is consumed, so one more read has to fail.
  EXPECT_EQ(reader.pos, bytes.size());
  ExpectTruncated(reader, [](BinaryReader& r) { std::string s; r.ReadString(s); });
}

TEST(BinaryStreamTest, TruncatedData) {
  ByteVector negative;
  WriteBinaryInt32(negative, -1);
  BinaryReader r1(negative);
  std::string s = "x";
  // A negative length is read as an empty string, not as truncation, and its 4 bytes are consumed.
  r1.ReadString(s);
  EXPECT_EQ(s, "");
  EXPECT_EQ(r1.pos, 4u);

  ByteVector longer;
  WriteBinaryInt32(longer, 10);
  longer.push_back('a');
  BinaryReader r2(longer);
  ExpectTruncated(r2, [](BinaryReader& r) { std::string t; r.ReadString(t); });
  // The length 10 was already consumed when the missing characters were noticed, so the position
  // stays behind it.
  EXPECT_EQ(r2.pos, 4u);

  ByteVector seven(7, 0);
  BinaryReader r3(seven);
  ExpectTruncated(r3, [](BinaryReader& r) { double d; r.ReadDouble(d); });
  // A number that does not fit leaves the position where it was: 7 bytes are one short of a
  // double.
  EXPECT_EQ(r3.pos, 0u);

  ByteVector odd;
  WriteBinaryDouble(odd, uint64_t{5});
  WriteBinaryDouble(odd, uint64_t{9});
  WriteBinaryDouble(odd, 1.0);
  WriteBinaryDouble(odd, 2.0);
  BinaryReader r4(odd);
  Eigen::Vector2d v;
  r4.ReadVector2d(v);  // other size words are accepted
  EXPECT_EQ(v, Eigen::Vector2d(1, 2));
}

TEST(BinaryStreamTest, ElementsAndLists) {
  using Quaternions = std::vector<Eigen::Quaterniond, Eigen::aligned_allocator<Eigen::Quaterniond>>;
  ByteVector bytes;
  WriteBinaryBool(bytes, true);
  WriteBinaryVector3d(bytes, {1, 2, 3});
  WriteBinaryDoubleList(bytes, {});
  // The bool takes 1 byte, the 3-vector 24 with no size words, and the empty list just its 8-byte
  // count.
  EXPECT_EQ(bytes.size(), 1u + 24u + 8u);
  const size_t before = bytes.size();
  WriteBinaryQuaternionList(bytes, {Eigen::Quaterniond(1, 0, 0, 0), Eigen::Quaterniond(0.5, 0.5, 0.5, 0.5)});
  // The count, then two quaternions of four doubles each.
  EXPECT_EQ(bytes.size() - before, 8u + 64u);
  WriteBinaryVector3dList(bytes, {{4, 5, 6}});
  WriteBinaryDoubleList(bytes, {0.25, -1});

  BinaryReader r(bytes);
  bool flag = false;
  Eigen::Vector3d v;
  // The 9 must be gone after reading a list of count 0.
  std::vector<double> empty = {9}, doubles;
  Quaternions qs;
  std::vector<Eigen::Vector3d> vs;
  r.ReadBool(flag).ReadVector3d(v).ReadDoubleList(empty).ReadQuaternionList(qs).ReadVector3dList(vs).ReadDoubleList(
      doubles);
  EXPECT_TRUE(flag);
  EXPECT_EQ(v, Eigen::Vector3d(1, 2, 3));
  EXPECT_TRUE(empty.empty());
  ASSERT_EQ(qs.size(), 2u);
  EXPECT_EQ(qs[1].coeffs(), Eigen::Vector4d(0.5, 0.5, 0.5, 0.5));
  ASSERT_EQ(vs.size(), 1u);
  EXPECT_EQ(vs[0], Eigen::Vector3d(4, 5, 6));
  EXPECT_EQ(doubles, (std::vector<double>{0.25, -1}));

  // Ending inside the third double of a vector; a count the bytes cannot
  // hold fails before the list changes and leaves the position at the count.
  ByteVector cut;
  WriteBinaryVector3d(cut, {1, 2, 3});
  cut.resize(20);
  BinaryReader r3(cut);
  ExpectTruncated(r3, [](BinaryReader& x) { Eigen::Vector3d w; x.ReadVector3d(w); });
  // The two complete doubles among the 20 bytes are not consumed either: the vector is read whole
  // or not at all.
  EXPECT_EQ(r3.pos, 0u);
  ByteVector huge;
  // A count of 2^60 would need 2^63 bytes of doubles, while only 8 follow.
  WriteBinaryDouble(huge, uint64_t{1} << 60);
  WriteBinaryDouble(huge, 1.0);
  BinaryReader r4(huge);
  std::vector<double> kept = {7};
  EXPECT_THROW(r4.ReadDoubleList(kept), std::runtime_error);
  EXPECT_EQ(kept, std::vector<double>{7});
  EXPECT_EQ(r4.pos, 0u);
}

}  // namespace
}  // namespace cvn
