/*
 * Checks how ExtraInfoAsset cuts sensor streams out of a camera trailer by time. Each test builds
 * TrailerContents in memory, appends them to a filler file, parses that file and asks the asset
 * for copies. Ranges are given in seconds of video while records carry the camera's clock, so the
 * first-frame timestamp of 500 ms links the two. Parse comes before any copy call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "Source/extra_info_asset.h"
#include "Stabilization/exposure_raw_data.h"
#include "Stabilization/gyro_raw_data.h"
#include "trailer_fixture.h"

namespace olmrender {
namespace {

using testing::AppendTrailer;
using testing::CameraTrailer;
using testing::TestPath;
using testing::TrailerContents;
using testing::Words;

// Consume hands over runs of n packed records, so the lambda steps by record size: 56 bytes with a
// signed time, otherwise 20 bytes with an unsigned one. Any size but 56 is read as the 20-byte
// layout.
std::vector<int64_t> TimesOf(GyroRawData& gyro, size_t recordSize) {
  std::vector<int64_t> times;
  gyro.Consume(0, [&](const uint8_t* first, uint64_t n, uint64_t, bool&) {
    for (uint64_t i = 0; i < n; ++i) {
      times.push_back(recordSize == 56 ? SignedTime(first + 56 * i) : UnsignedTime(first + 20 * i));
    }
  });
  return times;
}

std::string CameraFile(const std::string& name, TrailerContents contents) {
  // The stream is a temporary, so its 2048 filler bytes are flushed and closed before
  // AppendTrailer opens the file.
  const std::string path = TestPath(name);
  { std::ofstream(path, std::ios::binary) << std::string(2048, 'v'); }
  EXPECT_TRUE(AppendTrailer(path, contents));
  return path;
}

// Gyro every 100 ms from 0 to 5000 ms; the first frame was taken at 500 ms.
TEST(RawDataCopyTest, GyroRangeInMillisecondsAndMicroseconds) {
  for (bool raw : {false, true}) {
    TrailerContents contents = CameraTrailer();
    const int64_t unit = raw ? 1000 : 1;
    // The first-frame time must use the same unit as the records: 500 in the millisecond pass,
    // 500000 in the raw one.
    contents.values["first_frame_timestamp"] = Words(int64_t{500} * unit);
    if (raw) contents.values["is_raw_gyro"] = Words(uint8_t{1});
    contents.gyro = raw ? testing::RawGyroRecords(51, 0, 100 * unit) : testing::GyroRecords(51, 0, 100);
    ExtraInfoAsset asset(CameraFile(raw ? "range_raw.mp4" : "range.mp4", contents), kNoNetworkId);
    ASSERT_TRUE(asset.Parse(MetadataOption::ExtraInfo));
    const size_t size = raw ? 20 : 56;
    auto ranged = asset.CopyGyroRawDataInTimestampRange({2.0, 1.0});
    ASSERT_NE(ranged, nullptr);
    std::vector<int64_t> expected;
    // Video second 2.0 is 500 + 2000 = 2500 ms on the gyro clock. The end is exclusive, so ten
    // records from 2500 to 3400 remain and the one at 3500 is left out.
    for (int64_t t = 2500; t < 3500; t += 100) expected.push_back(t * unit);
    EXPECT_EQ(TimesOf(*ranged, size), expected) << raw;
    // The offset is in milliseconds in both passes, even where the trailer holds 500000.
    EXPECT_EQ(ranged->GetGyroTimeOffsetsMs(), std::vector<double>{500.0});
    EXPECT_EQ(ranged->gyroType(), 26);

    auto all = asset.CopyGyroRawData(false);
    auto onFile = asset.CopyGyroRawData(true);
    ASSERT_NE(all, nullptr);
    ASSERT_NE(onFile, nullptr);
    EXPECT_TRUE(onFile->IsFileBuffer());
    EXPECT_FALSE(all->IsFileBuffer());
    EXPECT_EQ(TimesOf(*onFile, size), TimesOf(*all, size));
    // A range past the last record gives null for gyro, while the timelapse copy below gives an
    // empty object.
    EXPECT_EQ(asset.CopyGyroRawDataInTimestampRange({100.0, 1.0}), nullptr);
    EXPECT_DEATH(asset.CopyGyroRawData({}, false, 4), "Check failed \\(frameType == extra_info::FrameType::FrameTypeGyro");
    EXPECT_DEATH(asset.CopyExposureRawData({}, 3), "FrameTypeExposureSecondary");
  }
}

TEST(RawDataCopyTest, ExposureTimelapseAndThreeA) {
  TrailerContents contents = CameraTrailer();
  contents.values["first_frame_timestamp"] = Words(int64_t{500});
  std::vector<uint8_t> exposure, timelapse, threeA;
  for (int i = 0; i <= 50; ++i) {
    // Record i is at 100 * i ms with an exposure of i milliseconds, written as an 8-byte time and
    // an 8-byte double in seconds.
    const int64_t t = 100 * i;
    const double duration = 0.001 * i;
    exposure.insert(exposure.end(), reinterpret_cast<const uint8_t*>(&t), reinterpret_cast<const uint8_t*>(&t) + 8);
    exposure.insert(exposure.end(), reinterpret_cast<const uint8_t*>(&duration),
                    reinterpret_cast<const uint8_t*>(&duration) + 8);
    timelapse.insert(timelapse.end(), reinterpret_cast<const uint8_t*>(&t), reinterpret_cast<const uint8_t*>(&t) + 8);
    std::vector<uint8_t> item(48, 0);
    const uint32_t t32 = static_cast<uint32_t>(t);
    std::memcpy(item.data(), &t32, 4);
    threeA.insert(threeA.end(), item.begin(), item.end());
  }
  contents.frames = {{4, exposure}, {6, timelapse}, {9, threeA}};
  ExtraInfoAsset asset(CameraFile("sensors.mp4", contents), kNoNetworkId);
  ASSERT_TRUE(asset.Parse(MetadataOption::ExtraInfo));
  auto ranged = asset.CopyExposureRawDataInTimestampRange({2.0, 1.0});
  ASSERT_NE(ranged, nullptr);
  EXPECT_EQ(ranged->Size(), 10u);
  EXPECT_DOUBLE_EQ(ranged->GetFrameRate(), 29.97002997002997);
  // This lookup takes the recorded timestamp: 2700 is record 27, hence 0.027 s.
  EXPECT_DOUBLE_EQ(ranged->GetExposureTimeAt(2700), 0.027);
  auto allExposure = asset.CopyExposureRawData();
  ASSERT_NE(allExposure, nullptr);
  EXPECT_EQ(allExposure->Size(), 51u);
  auto lapse = asset.CopyTimelapseRawDataInTimestampRange({2.0, 1.0});
  ASSERT_NE(lapse, nullptr);
  EXPECT_EQ(lapse->Size(), 10u);
  EXPECT_EQ(lapse->GetFirstTimestampMs(), 2500);
  auto none = asset.CopyTimelapseRawDataInTimestampRange({100.0, 1.0});
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->Size(), 0u);
  auto a3 = asset.CopyThreeARawDataInTimestampRange({2.0, 1.0});
  ASSERT_NE(a3, nullptr);
  ThreeAItem item;
  // This lookup takes video time instead: 2200 ms plus the 500 ms first frame finds the item
  // stamped 2700.
  ASSERT_TRUE(a3->GetItemAt(2.2 * 1000, item));
  EXPECT_EQ(item.Time(), 2700u);
  // The trailer holds only streams 4, 6 and 9, and a stream that is absent gives null.
  EXPECT_EQ(asset.CopySecondaryExposureRawData(), nullptr);
  EXPECT_EQ(asset.CopyTimeMapRawData(), nullptr);
}

}  // namespace
}  // namespace olmrender
