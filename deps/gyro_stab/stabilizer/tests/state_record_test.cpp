/*
 * Checks the byte layout of the engine's saved state, and that a load either succeeds or changes
 * nothing. RecordOf fills an engine and serializes it, Put overwrites bytes at known offsets, and
 * the tests load the result from a buffer, a file or a reader. With n orientations and n times,
 * the orientation count is at byte 20, the 32-byte orientations start at 28, the time count is at
 * 28 + 32n, the 8-byte times start at 36 + 32n, and the 32-byte current orientation comes last. A
 * changed layout needs new offsets throughout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "stabilizer/gyro_process_impl.h"

namespace cvn::Stabilizer {
namespace {

Eigen::Quaterniond Yaw(double a) { return Eigen::Quaterniond(Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ())); }

// Entry i is a yaw of 0.01·i radians at 0.1·i seconds, so a test can work out by hand what a
// look-up must give.
ByteVector RecordOf(int n, int32_t gyroType = 7, int32_t algorithm = 10) {
  GyroProcessImpl e(gyroType, algorithm, 0);
  e.SetFixedCacheSize(n + 10);
  for (int i = 0; i < n; ++i) e.StoreOrientation(Yaw(i * 0.01), i * 0.1);
  e.UpdateCurrentOrientation();
  ByteVector out;
  e.SerializeToBuffer(out);
  return out;
}

// Offsets need not be multiples of 8 (a count sits at 20), so the value goes in by memcpy and not
// through a cast pointer. T is named at each call because it sets the width: a plain 6 would write
// 4 bytes of an 8-byte count. The caller keeps at + sizeof value within bytes.
template <typename T>
void Put(ByteVector& bytes, size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

TEST(StateRecordTest, RoundTripAndLayout) {
  GyroProcessImpl fresh(-1, 6, 0);
  ByteVector empty;
  fresh.SerializeToBuffer(empty);
  ASSERT_EQ(empty.size(), 68u);
  // Byte 60 is 36 + 24: with no entries the current orientation starts at 36, and w is the last of
  // its four doubles.
  double w;
  std::memcpy(&w, empty.data() + 60, 8);
  EXPECT_EQ(w, 1.0);

  const ByteVector record = RecordOf(100);
  ASSERT_EQ(record.size(), 68u + 40 * 100);
  // Type, algorithm and mode all differ from the record's 7, 10 and 0, so the checks below show
  // which of them the load replaces.
  GyroProcessImpl loaded(-1, 6, 1);
  ASSERT_TRUE(loaded.LoadFromBuffer(record));
  EXPECT_EQ(loaded.GetGyroType(), 7);
  EXPECT_EQ(loaded.GetAlgorithm(), 10);
  EXPECT_EQ(loaded.GetFilterMode(), 1) << "the engine keeps its own mode";
  EXPECT_EQ(loaded.GetOrientationCount(), 100);
  EXPECT_EQ(loaded.GetOrientationRing().capacity(), 100u) << "the ring grows to exactly the record's count";
  EXPECT_TRUE(loaded.GetOrientationRing().front().isApprox(Yaw(0)));
  Eigen::Quaterniond q;
  // 0.55 s lies halfway between entry 5 (0.05 rad) and entry 6 (0.06 rad), so the interpolated yaw
  // is 0.055.
  EXPECT_EQ(loaded.GetOrientation(0.55, q), 0);
  EXPECT_TRUE(q.isApprox(Yaw(0.055), 1e-12));
  // The orientations are taken as stored, to the bit: one a hair off unit
  // length comes back unchanged.
  ByteVector offUnit = record;
  Put<double>(offUnit, 28 + 24, 1 + 4e-7);  // the first w
  GyroProcessImpl exact(-1, 6, 0);
  ASSERT_TRUE(exact.LoadFromBuffer(offUnit));
  ByteVector again;
  exact.SerializeToBuffer(again);
  EXPECT_EQ(again, offUnit);

  const std::string path = std::string(SALVORA_TEST_TMP) + "/gyro_state_record.bin";
  std::filesystem::create_directories(SALVORA_TEST_TMP);
  ASSERT_TRUE(loaded.SerializeToFile(path));
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const ByteVector fileBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ByteVector buffer;
  loaded.SerializeToBuffer(buffer);
  EXPECT_EQ(fileBytes, buffer);
  GyroProcessImpl fromFile(-1, 6, 0);
  EXPECT_TRUE(fromFile.LoadFromFile(path));
  EXPECT_EQ(fromFile.GetOrientationCount(), 100);
  EXPECT_FALSE(fromFile.LoadFromFile(path + ".missing"));
  // The unnamed stream closes at the end of the statement and leaves an empty file behind.
  std::ofstream(path + ".empty", std::ios::binary);
  EXPECT_FALSE(fromFile.LoadFromFile(path + ".empty"));
}

// Every broken record after the magic is refused without throwing and leaves
// the engine as it was, from a buffer and from a file; a file too short even
// for the magic is refused the same way.
TEST(StateRecordTest, BrokenRecordsAreRefusedAndChangeNothing) {
  // With five entries the record is 268 bytes: time count at 188, times from 196, current
  // orientation from 236.
  const ByteVector good = RecordOf(5);
  struct Case {
    const char* name;
    std::function<ByteVector()> make;
  };
  // Kept apart because LoadFromBuffer throws on this input, as the next test expects, while
  // LoadFromFile returns false.
  const std::vector<Case> fileOnly = {
      {"seven bytes", [&] { return ByteVector(good.begin(), good.begin() + 7); }},
  };
  // 2^62 orientations of 32 bytes make 2^67, which wraps to 0 in 64 bits, so a size check by plain
  // multiplication would let that case through. Six times instead of five would need 276 bytes
  // where 268 are there.
  const std::vector<Case> cases = {
      {"magic only", [&] { return ByteVector(good.begin(), good.begin() + 8); }},
      {"other magic", [&] { ByteVector b = good; Put<uint64_t>(b, 0, 20401); return b; }},
      {"cut short", [&] { return ByteVector(good.begin(), good.end() - 1); }},
      {"huge orientation count", [&] { ByteVector b = good; Put<uint64_t>(b, 20, uint64_t(1) << 62); return b; }},
      {"more times than the record holds", [&] { ByteVector b = good; Put<uint64_t>(b, 28 + 32 * 5, 6); return b; }},
      {"non-unit quaternion", [&] { ByteVector b = good; Put<double>(b, 28 + 24, 2.0); return b; }},
      {"NaN quaternion", [&] { ByteVector b = good; Put<double>(b, 28, std::nan("")); return b; }},
      {"NaN time", [&] { ByteVector b = good; Put<double>(b, 36 + 32 * 5 + 8, std::nan("")); return b; }},
      {"NaN current orientation", [&] { ByteVector b = good; Put<double>(b, good.size() - 8, std::nan("")); return b; }},
  };
  for (const auto& c : cases) {
    GyroProcessImpl e(3, 6, 0);
    e.SetFixedCacheSize(10);
    e.StoreOrientation(Yaw(1), 42);
    // Starts as true so that a call that throws, and so assigns nothing, also fails the next
    // check.
    bool result = true;
    EXPECT_NO_THROW(result = e.LoadFromBuffer(c.make())) << c.name;
    EXPECT_FALSE(result) << c.name;
    EXPECT_EQ(e.GetGyroType(), 3) << c.name;
    EXPECT_EQ(e.GetAlgorithm(), 6) << c.name;
    ASSERT_EQ(e.GetOrientationCount(), 1) << c.name;
    EXPECT_EQ(e.GetFirstTimestamp(), 42) << c.name;
  }
  const std::string path = std::string(SALVORA_TEST_TMP) + "/gyro_state_broken.bin";
  std::filesystem::create_directories(SALVORA_TEST_TMP);
  for (const auto* list : {&cases, &fileOnly}) {
    for (const auto& c : *list) {
      const ByteVector bytes = c.make();
      // The unnamed stream is flushed and closed at the semicolon, before the load opens the file.
      // Truncating keeps the tail of a longer earlier case out of a shorter one.
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      GyroProcessImpl e(3, 6, 0);
      e.SetFixedCacheSize(10);
      e.StoreOrientation(Yaw(1), 42);
      bool result = true;
      EXPECT_NO_THROW(result = e.LoadFromFile(path)) << c.name;
      EXPECT_FALSE(result) << c.name;
      EXPECT_EQ(e.GetGyroType(), 3) << c.name;
      ASSERT_EQ(e.GetOrientationCount(), 1) << c.name;
      EXPECT_EQ(e.GetFirstTimestamp(), 42) << c.name;
    }
  }
}

TEST(StateRecordTest, BufferTooShortForTheMagicRaisesTheReadersError) {
  const ByteVector one = RecordOf(1);
  const ByteVector seven(one.begin(), one.begin() + 7);
  GyroProcessImpl e(-1, 6, 0);
  try {
    e.LoadFromBuffer(seven);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Premature end of array!");
  }
}

// The record carries its two counts apart and the times as they were stored;
// look-ups stay inside the shorter ring.
TEST(StateRecordTest, UnequalCountsAndFallingTimesAreTaken) {
  ByteVector b = RecordOf(5);
  Put<uint64_t>(b, 28 + 32 * 5, 3);
  // Removes times 3 and 4, bytes 220 to 235, to match the count of 3 just written. The next line
  // then turns the second time into -1, which leaves 0, -1, 0.2.
  b.erase(b.begin() + 36 + 32 * 5 + 24, b.begin() + 36 + 32 * 5 + 40);
  Put<double>(b, 36 + 32 * 5 + 8, -1.0);
  GyroProcessImpl e(-1, 6, 0);
  ASSERT_TRUE(e.LoadFromBuffer(b));
  EXPECT_EQ(e.GetOrientationCount(), 5);
  ASSERT_EQ(e.GetTimestampRing().size(), 3u);
  EXPECT_EQ(e.GetTimestampRing().at(1), -1.0);
  Eigen::Quaterniond q;
  EXPECT_EQ(e.GetOrientation(10.0, q), 3);
  std::vector<Eigen::Quaterniond> out;
  EXPECT_EQ(e.GetOrientations({0.0, 0.05, 10.0}, out), 0);
  EXPECT_EQ(out.size(), 3u);

  // Times but no orientations: the look-ups answer as for an empty store.
  const ByteVector none = RecordOf(0), two = RecordOf(2);
  // The first 28 bytes end with an orientation count of 0. From byte 92 of the other record come
  // its time count of 2, the two times and the current orientation.
  ByteVector times(none.begin(), none.begin() + 28);
  times.insert(times.end(), two.begin() + 28 + 64, two.end());
  GyroProcessImpl f(-1, 6, 0);
  ASSERT_TRUE(f.LoadFromBuffer(times));
  ASSERT_EQ(f.GetTimestampRing().size(), 2u);
  EXPECT_EQ(f.GetOrientation(0.05, q), 2);
  EXPECT_TRUE(q.isApprox(Eigen::Quaterniond::Identity()));
  EXPECT_EQ(f.GetOrientations({0.05}, out), -1);
}

TEST(StateRecordTest, ReaderAdvancesOnlyOnSuccess) {
  // Three records stand back to back, with 3, 4 and 2 entries, the last one missing its final
  // byte. The differing counts show which record the engine holds.
  ByteVector three = RecordOf(3);
  const ByteVector second = RecordOf(4), third = RecordOf(2);
  three.insert(three.end(), second.begin(), second.end());
  three.insert(three.end(), third.begin(), third.end() - 1);
  BinaryReader reader(three);
  GyroProcessImpl e(-1, 6, 0);
  ASSERT_TRUE(e.LoadFromReader(reader));
  EXPECT_EQ(e.GetOrientationCount(), 3);
  ASSERT_TRUE(e.LoadFromReader(reader));
  EXPECT_EQ(e.GetOrientationCount(), 4);
  const uint64_t before = reader.pos;
  EXPECT_FALSE(e.LoadFromReader(reader)) << "the third record is cut short";
  EXPECT_EQ(reader.pos, before);
  EXPECT_EQ(e.GetOrientationCount(), 4);
}

}  // namespace
}  // namespace cvn::Stabilizer
