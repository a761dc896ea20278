/*
 * Checks how GyroDataParser turns a payload into records and moves through them. A payload is
 * either a plain run of processed or raw records, chosen by the constructor flag, or a protobuf
 * frame that a codec unwraps first. Parse must come before reading and seeking, which share one
 * cursor and one last time. Further tests cover the text dumps, the stretching of a short
 * recording and a frame that cannot be parsed.
 */
#include "extra_info/serializer/gyro_data_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "extra_info/serializer/cpp_pb_serializer.h"

namespace extra_info::test {
namespace {

// Adds extra filler bytes after the records to imitate a payload that ends in the middle of one.
// The copy is skipped for an empty list, whose data pointer may be null.
std::vector<uint8_t> Payload(const std::vector<GyroRecord>& records, size_t extra = 0) {
  std::vector<uint8_t> bytes(records.size() * sizeof(GyroRecord) + extra, 0xAB);
  if (!records.empty()) std::memcpy(bytes.data(), records.data(), records.size() * sizeof(GyroRecord));
  return bytes;
}

std::vector<uint8_t> RawPayload(const std::vector<RawGyroRecord>& records) {
  std::vector<uint8_t> bytes(records.size() * sizeof(RawGyroRecord));
  if (!records.empty()) std::memcpy(bytes.data(), records.data(), bytes.size());
  return bytes;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string TmpPath(const char* name) {
  std::filesystem::create_directories(SALVORA_TEST_TMP);
  return (std::filesystem::path(SALVORA_TEST_TMP) / name).string();
}

TEST(GyroDataParserTest, ProcessedRecords) {
  const std::vector<GyroRecord> records = {{100, 1, 2, 3, 4, 5, 6}, {102, 0.5, 0, 0, 0, 0, -1}};
  GyroDataParser parser(false, 0);
  // 2 * 56 + 13 = 125 bytes, so the count is rounded down to 2. The offset given as 0 is replaced
  // by the time of the first record, while the 7 further down is kept.
  ASSERT_TRUE(parser.Parse(Payload(records, 13)));  // 125 bytes
  EXPECT_EQ(parser.Count(), 2u);
  EXPECT_EQ(parser.TimeOffset(), 100);

  GyroRecord record;
  ASSERT_TRUE(parser.NextRecord(&record));
  EXPECT_EQ(record.timestamp, 100);
  ASSERT_TRUE(parser.NextRecord(&record));
  EXPECT_EQ(parser.LastTime(), 102);
  EXPECT_FALSE(parser.NextRecord(&record)) << "the trailing 13 bytes are no record";
  RawGyroRecord raw;
  EXPECT_FALSE(parser.NextRecord(&raw)) << "wrong form";

  EXPECT_TRUE(parser.SeekTime(100));
  EXPECT_EQ(parser.Cursor(), 0);
  // Seeking by time stops at the first record that is not earlier: 101 lands on the record at 102.
  // The last time becomes the time asked for, whereas seeking by index takes it from the record.
  EXPECT_TRUE(parser.SeekTime(101));
  EXPECT_EQ(parser.Cursor(), 1);
  EXPECT_EQ(parser.LastTime(), 101);
  EXPECT_FALSE(parser.SeekTime(103));
  EXPECT_TRUE(parser.SeekIndex(1));
  EXPECT_EQ(parser.LastTime(), 102);
  EXPECT_FALSE(parser.SeekIndex(2));
  EXPECT_FALSE(parser.SeekIndex(-1));

  GyroDataParser withOffset(false, 7);
  ASSERT_TRUE(withOffset.Parse(Payload(records)));
  EXPECT_EQ(withOffset.TimeOffset(), 7);
}

// Raw values are unsigned with 32768 as their zero. The first three scale to a range of 8 and the
// last three to 2000 degrees, written in radians.
TEST(GyroDataParserTest, RawRecordsAndTheirScale) {
  const std::vector<RawGyroRecord> records = {
      {1, 32768, 32768, 32768, 32768, 32768, 32768},
      {2, 65535, 0, 32768, 65535, 32768, 0},
  };
  GyroDataParser parser(true, 0);
  ASSERT_TRUE(parser.Parse(RawPayload(records)));
  ASSERT_EQ(parser.Count(), 2u);
  RawGyroRecord record;
  ASSERT_TRUE(parser.NextRecord(&record));
  GyroRecord processed;
  EXPECT_FALSE(parser.NextRecord(&processed));

  const std::string path = TmpPath("extra_info_gyro_scaled.txt");
  parser.DumpScaled(path);
  std::ostringstream expected;
  // Seventeen digits identify a double exactly, so the text comparison also notices a difference
  // in the last bit.
  expected.precision(17);
  // 65535 - 32768 = 32767, just below full scale, while a raw 0 gives exactly -8.
  const double fullAcc = 32767 * 8 / 32768.0;
  const double fullRate = 32767 * 2000 / 32768.0 * 3.141592653589793 / 180;
  expected << "1_0_0_0_0_0_0\n"
           << "2_" << fullAcc << "_" << -8.0 << "_0_" << fullRate << "_0_"
           << -2000 * 3.141592653589793 / 180 << "\n";
  EXPECT_EQ(ReadText(path), expected.str());

  // Uses the same path again; the exact match shows that a dump replaces the old file.
  parser.DumpRaw(path);
  EXPECT_EQ(ReadText(path), "1_32768_32768_32768_32768_32768_32768\n2_65535_0_32768_65535_32768_0\n");

  // Raw time stamps compare as unsigned numbers.
  GyroDataParser late(true, 0);
  // Read as signed, the second time would be negative and the search for 2 would find nothing.
  ASSERT_TRUE(late.Parse(RawPayload({{1, 0, 0, 0, 0, 0, 0}, {0x8000000000000000u, 0, 0, 0, 0, 0, 0}})));
  EXPECT_TRUE(late.SeekTime(2));
  EXPECT_EQ(late.Cursor(), 1);
}

TEST(GyroDataParserTest, MockGyroDataRepeatsWithShiftedTimes) {
  GyroDataParser parser(false, 0);
  ASSERT_TRUE(parser.Parse(Payload({{100, 1, 0, 0, 0, 0, 0}, {102, 2, 0, 0, 0, 0, 0}})));
  // The pair at 100 and 102 is repeated 5 later each time, and the third copy is cut after its
  // first record. The result is the time at which the last copy starts: 110 here, and 105 for four
  // records below.
  EXPECT_EQ(parser.MockGyroData(5), 110);
  ASSERT_EQ(parser.Count(), 5u);
  const int64_t times[] = {100, 102, 105, 107, 110};
  const double ax[] = {1, 2, 1, 2, 1};
  for (int i = 0; i < 5; ++i) {
    GyroRecord record;
    ASSERT_TRUE(parser.NextRecord(&record));
    EXPECT_EQ(record.timestamp, times[i]);
    EXPECT_EQ(record.ax, ax[i]);
  }

  GyroDataParser exact(false, 0);
  ASSERT_TRUE(exact.Parse(Payload({{100, 1, 0, 0, 0, 0, 0}, {102, 2, 0, 0, 0, 0, 0}})));
  EXPECT_EQ(exact.MockGyroData(4), 105) << "the last copy is a whole one";

  GyroDataParser empty(false, 0);
  ASSERT_TRUE(empty.Parse({}));
  EXPECT_EQ(empty.MockGyroData(3), 0);
  EXPECT_EQ(empty.Count(), 0u);

  GyroDataParser raw(true, 0);
  // Raw records cannot be stretched, and the check ends the process even before anything was
  // parsed.
  EXPECT_DEATH(raw.MockGyroData(3), "Check failed \\(false\\)");
}

// With a codec, the offset and type come from the frame: 1234 is reported although the first
// record is at 5. Records holds the record bytes without the wrapping.
TEST(GyroDataParserTest, WrappedFrameThroughTheProtobufCodec) {
  auto codec = std::make_shared<CppPbSerializer>();
  const std::vector<GyroRecord> records = {{5, 1, 2, 3, 4, 5, 6}, {9, 0, 0, 0, 0, 0, 0}};
  std::string frame;
  ASSERT_TRUE(codec->SerializeGyro(records, 1234, 2, &frame));
  GyroDataParser parser(codec, false);
  ASSERT_TRUE(parser.Parse(std::vector<uint8_t>(frame.begin(), frame.end())));
  EXPECT_EQ(parser.Count(), 2u);
  EXPECT_EQ(parser.TimeOffset(), 1234);
  EXPECT_EQ(parser.GyroType(), 2);
  EXPECT_EQ(parser.Records(), Payload(records));

  GyroDataParser failing(codec, false);
  // Announces 127 bytes with none following. After the failure there are no records and the type
  // is -1.
  EXPECT_FALSE(failing.Parse({0x0a, 0x7f}));
  EXPECT_EQ(failing.Count(), 0u);
  EXPECT_EQ(failing.GyroType(), -1);
}

}  // namespace
}  // namespace extra_info::test
