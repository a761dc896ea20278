/*
 * Builds binary records by hand and checks what the photo and video serializers read from them.
 * Both share the lens block in the first 96 bytes and turn it into the same offset text; what
 * follows differs, with gyro data and a serial number at 136 for photos, and GPS data and a serial
 * number at 160 for videos. The length limits of both are compared on the same records at the end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "extra_info/serializer/gyro_record.h"
#include "extra_info/serializer/metadata_keys.h"
#include "extra_info/serializer/pebble_v1_photo_serializer.h"
#include "extra_info/serializer/pebble_v1_video_serializer.h"
#include "serializer_test_util.h"

namespace extra_info::test {
namespace {

template <typename T>
void PutAt(std::string* record, size_t offset, T value) {
  // Copying bytes avoids an unaligned write through a cast pointer. The caller must keep the field
  // inside the record, as nothing here checks it.
  std::memcpy(&(*record)[offset], &value, sizeof(T));
}

// A record with the two-lens block filled in: lens i value j holds 1000 * (i * 6 + j) + 1500.
std::string RecordWithLenses(size_t size, uint8_t lensCount = 2) {
  // Two lenses are written whatever the count says, so the size must be at least 32 + 32 + 24 =
  // 88.
  std::string record(size, '\0');
  PutAt<uint16_t>(&record, 16, 3008);
  PutAt<uint16_t>(&record, 18, 1504);
  PutAt<uint32_t>(&record, 20, 33);
  record[24] = static_cast<char>(lensCount);
  for (int lens = 0; lens < 2; ++lens) {
    for (int j = 0; j < 6; ++j) {
      PutAt<int32_t>(&record, 32 + 32 * lens + 4 * j, 1000 * (lens * 6 + j) + 1500);
    }
  }
  return record;
}

// Stored lens integers are thousandths: the first of lens 1 is 1000 * 6 + 1500 = 7500 and reads as
// 7.500. The 33 stored at 20 ends the text as lens type.
const char kOffsetText[] =
    "2_1.500_2.500_3.500_4.500_5.500_6.500_7.500_8.500_9.500_10.500_11.500_12.500_3008_1504_33";

TEST(PebbleV1SerializerTest, PhotoRecord) {
  std::string record = RecordWithLenses(150);
  const float gyro[6] = {0.1f, 0.2f, 0.3f, 1.0f, 2.0f, 3.0f};  // gyroscope, then accelerometer
  std::memcpy(&record[96], gyro, sizeof(gyro));
  std::memcpy(&record[136], "SERIAL", 6);

  PebbleV1PhotoSerializer serializer;
  MetadataMap values;
  ASSERT_TRUE(serializer.Deserialize(record, &values));
  EXPECT_EQ(values.at(kKeyOffset).ToString(), kOffsetText);
  EXPECT_EQ(values.at(kKeySerialNumber).ToString(), "SERIAL");
  const GyroRecord stored = WordOf<GyroRecord>(values.at(kKeyGyro));
  EXPECT_EQ(stored.timestamp, 0);
  // The record stores the gyroscope first, so ax comes from the fourth float. The gyroscope values
  // are compared with widened floats because 0.1f is not equal to the double 0.1.
  EXPECT_EQ(stored.ax, 1.0);
  EXPECT_EQ(stored.az, 3.0);
  EXPECT_EQ(stored.gx, static_cast<double>(0.1f));
  EXPECT_EQ(stored.gz, static_cast<double>(0.3f));

  // A serial number that runs to the end of the record.
  std::string full = record.substr(0, 140);
  MetadataMap cut;
  ASSERT_TRUE(serializer.Deserialize(full, &cut));
  EXPECT_EQ(cut.at(kKeySerialNumber).ToString(), "SERI");

  std::string out;
  // Writing and debug text are not supported for photo records, so both calls report false.
  EXPECT_FALSE(serializer.Serialize(&out, values));
  EXPECT_FALSE(serializer.DebugStringOfBuffer(record, &out));
}

TEST(PebbleV1SerializerTest, VideoRecord) {
  std::string record = RecordWithLenses(192);
  const double gps[3] = {22.5, 113.9, 40.0};
  std::memcpy(&record[96], gps, sizeof(gps));
  // The field fills the record up to its last byte, so its length has to come from the bounds and
  // not from a zero byte.
  std::memset(&record[160], 'S', 32);  // 32 bytes without terminator

  PebbleV1VideoSerializer serializer;
  MetadataMap values;
  ASSERT_TRUE(serializer.Deserialize(record, &values));
  EXPECT_EQ(values.at(kKeyOffset).ToString(), kOffsetText);
  EXPECT_EQ(BytesOf(values.at(kKeyGps)), BytesOf(Words(22.5, 113.9, 40.0)));
  EXPECT_EQ(values.at(kKeySerialNumber).ToString(), std::string(32, 'S'));
}

TEST(PebbleV1SerializerTest, RecordsTooShortAreRefused) {
  struct Case {
    const char* name;
    std::string record;
    bool photo;
    bool video;
  };
  // Photos need 136 bytes and videos 160, the points where their serial numbers start, so an empty
  // serial number is accepted. A count of 200 would put the end of the lens entries at 32 + 200 *
  // 32 = 6432, far past the record.
  const Case cases[] = {
      {"empty", "", false, false},
      {"shorter than the photo fields", RecordWithLenses(135), false, false},
      {"photo length", RecordWithLenses(136), true, false},
      {"video length", RecordWithLenses(160), true, true},
      {"lens entries past the end", RecordWithLenses(160, 200), false, false},
      {"no lenses", RecordWithLenses(160, 0), true, true},
  };
  for (const Case& c : cases) {
    MetadataMap values;
    EXPECT_EQ(PebbleV1PhotoSerializer().Deserialize(c.record, &values), c.photo) << c.name;
    EXPECT_EQ(PebbleV1VideoSerializer().Deserialize(c.record, &values), c.video) << c.name;
  }
}

}  // namespace
}  // namespace extra_info::test
