/*
 * Checks the trailer asset against real files and in-memory bytes. Most tests take the fixture's
 * camera trailer, change the few values they are about, append it to a file of filler bytes, parse
 * that file and compare the getters. The rest cover an asset that was never parsed, input that
 * cannot parse, and edits read back through a second asset. Getters are mostly checked after a
 * successful Parse, since without one they answer defaults.
 */
#include "Source/extra_info_asset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "extra_info/serializer/cpp_pb_serializer.h"
#include "trailer_fixture.h"

namespace olmrender {
namespace {

using testing::AppendTrailer;
using testing::CameraTrailer;
using testing::GyroRecords;
using testing::TestPath;
using testing::TrailerContents;
using testing::Words;

// A file of some media-like bytes followed by the trailer.
std::string FileWith(const std::string& name, const TrailerContents& contents) {
  const std::string path = TestPath(name);
  {
    // The inner block closes the stream, which flushes the body to disk before AppendTrailer works
    // on the same path. Opening it this way also truncates, so a file left by an earlier run does
    // not keep its old trailer.
    std::ofstream out(path, std::ios::binary);
    const std::string body(4096, 'm');
    out << body;
  }
  // EXPECT is needed here: the ASSERT macros return without a value, which does not compile in a
  // function that returns a string.
  EXPECT_TRUE(AppendTrailer(path, contents));
  return path;
}

TEST(ExtraInfoAssetTest, UnparsedAnswersDefaults) {
  ExtraInfoAsset asset(TestPath("missing.mp4"), kNoNetworkId);
  // The failed parse leaves no metadata behind, so the getters below must answer their fallbacks,
  // such as -1 for the lens type and 2000 for the gyro range.
  EXPECT_FALSE(asset.Parse(MetadataOption::ExtraInfo));
  EXPECT_EQ(asset.GetOffset(), "");
  EXPECT_EQ(asset.GetLensType(), -1);
  EXPECT_EQ(asset.GetLensVersion(), -1);
  EXPECT_EQ(asset.GetLensCount(), 0);
  EXPECT_EQ(asset.GetAccRange(), 8);
  EXPECT_EQ(asset.GetGyroRange(), 2000);
  EXPECT_FALSE(asset.IsBulletTime());
  EXPECT_TRUE(asset.GetThumbnailData().Empty());
  EXPECT_EQ(asset.GetExtraMetadata("offset").Length(), 0u);
  // With nothing parsed, saving counts as success, while appending a frame reports -1.
  EXPECT_TRUE(asset.Save());
  EXPECT_EQ(asset.WriteExtraFrame(2, nullptr, 0), -1);
  AssetInfo info;
  EXPECT_FALSE(asset.GetDescMetadata(info));
  EXPECT_FALSE(info.isVideo.has_value());
  EXPECT_FALSE(info.offset.has_value());
}

TEST(ExtraInfoAssetDeathTest, PhotoGroupTypeIsReadFromAParsedContainer) {
  ExtraInfoAsset asset(TestPath("unparsed.jpg"), kNoNetworkId);
  // The statement runs in a child process whose error output must match the pattern. The
  // parentheses are escaped for the regular expression, and each backslash once more for C++.
  EXPECT_DEATH(asset.IsPhotoGroupMediaType(), "Check failed \\(extraMetadatas_ != nullptr\\)");
}

TEST(ExtraInfoAssetTest, FilesThatCannotParse) {
  const std::string plain = TestPath("plain.mp4");
  { std::ofstream(plain, std::ios::binary) << std::string(1000, 'x'); }
  ExtraInfoAsset noTrailer(plain, kNoNetworkId);
  EXPECT_FALSE(noTrailer.Parse(MetadataOption::ExtraInfo));
  // The bytes 0xff and 0xfe occur in no valid UTF-8 text, so the path itself is malformed.
  ExtraInfoAsset notUtf8(std::string("/tmp/\xff\xfe.mp4"), kNoNetworkId);
  EXPECT_FALSE(notUtf8.Parse(MetadataOption::ExtraInfo));
}

TEST(ExtraInfoAssetTest, ParsesACameraTrailer) {
  TrailerContents contents = CameraTrailer();
  // The 2880 comes back below as cropDstWidth and the -5 as cropOffsetX; the negative number shows
  // that offsets are read as signed.
  contents.values["window_crop_info"] = Words(3040, 3040, 2880, 2880, -5, 6);
  contents.values["is_selfie"] = Words(uint8_t{1});
  contents.gyro = GyroRecords(20, 1000, 5);
  contents.frames.push_back({2, std::vector<uint8_t>(100, 7)});
  ExtraInfoAsset asset(FileWith("camera.mp4", contents), kNoNetworkId);
  ASSERT_TRUE(asset.Parse(MetadataOption::ExtraInfo));
  // Parsing an asset that is already parsed succeeds again.
  EXPECT_TRUE(asset.Parse(MetadataOption::ExtraInfo));
  EXPECT_EQ(asset.GetCameraName(), kCameraNameSoloX2);
  EXPECT_EQ(asset.GetLensType(), 41);
  EXPECT_EQ(asset.GetLensVersion(), 12);
  EXPECT_EQ(asset.GetLensCount(), 2);
  EXPECT_EQ(asset.GetWidth(), 5760);
  EXPECT_EQ(asset.GetHeight(), 2880);
  EXPECT_EQ(asset.GetFirstFrameTimeOffsetMs(), 123456.0);
  // A record takes 56 bytes, an 8-byte time and six doubles, so twenty of them make 1120.
  EXPECT_EQ(asset.GetGyroDataSize(), 20 * 56);
  EXPECT_EQ(asset.GetThumbnailData().Size(), 100);
  EXPECT_TRUE(asset.IsSelfie());
  EXPECT_FALSE(asset.IsPlane());
  EXPECT_TRUE(asset.HasMetadata("gyro", 0));  // completed from the first record
  EXPECT_EQ(asset.GetExtraMetadata("gyro").Length(), 56u);
  EXPECT_EQ(asset.GetExtraMetadata("no_such_key").Length(), 0u);

  AssetInfo info;
  ASSERT_TRUE(asset.GetDescMetadata(info));
  // Comparing an optional with a plain value fails when it is unset, so these lines check presence
  // as well as content.
  EXPECT_EQ(info.isVideo, false);
  EXPECT_EQ(info.cameraName, "Corvana SOLO X2");
  EXPECT_EQ(info.offset, contents.values["offset"].ToString());
  EXPECT_EQ(info.fwVersion, "v1.2.0");
  EXPECT_EQ(info.totalFrames, 300);
  EXPECT_EQ(info.cropDstWidth, 2880);
  EXPECT_EQ(info.cropOffsetX, -5);
  EXPECT_EQ(info.isSelfie, true);
  EXPECT_EQ(info.accRange, 8);
  EXPECT_FALSE(info.offsetV2.has_value());
  EXPECT_FALSE(info.subMediaType.has_value());
}

TEST(ExtraInfoAssetTest, CameraFromOffsetOrMetadataForm) {
  TrailerContents protobuf = CameraTrailer();
  // Without this key the camera has to be worked out from the offset, which still leads to the
  // SOLO X2.
  protobuf.values.erase("camera_type");
  ExtraInfoAsset fromOffset(FileWith("nocamera.mp4", protobuf), kNoNetworkId);
  ASSERT_TRUE(fromOffset.Parse(MetadataOption::ExtraInfo));
  EXPECT_EQ(fromOffset.GetCameraName(), kCameraNameSoloX2);

  TrailerContents json = CameraTrailer();
  json.values.erase("camera_type");
  // Apart from the file name, only this flag differs from the case above, yet the camera becomes
  // the Pebble: the form of the metadata decides before the offset does.
  json.json = true;
  ExtraInfoAsset pebble(FileWith("json.mp4", json), kNoNetworkId);
  ASSERT_TRUE(pebble.Parse(MetadataOption::ExtraInfo));
  EXPECT_EQ(pebble.GetCameraName(), kCameraNamePebble);

  TrailerContents invalid = CameraTrailer();
  // A malformed offset does not fail the parse; it only leaves the lens type at -1 and the offset
  // empty.
  invalid.values["offset"] = extra_info::MetadataValue("2_1_2_3");
  ExtraInfoAsset bad(FileWith("badoffset.mp4", invalid), kNoNetworkId);
  ASSERT_TRUE(bad.Parse(MetadataOption::ExtraInfo));
  EXPECT_EQ(bad.GetLensType(), -1);
  EXPECT_EQ(bad.GetOffset(), "");
}

TEST(ExtraInfoAssetTest, GyroFramesOfEveryLength) {
  // A version-3 trailer completes its first frame time from the first 560
  // bytes of the gyro frame: a shorter frame fails the parse.
  struct Case {
    const char* name;
    std::vector<uint8_t> gyro;
    bool raw;
    bool parses;
  };
  // The rows sit on both sides of 560 bytes. Plain records take 56 bytes, so 10 are just enough
  // and 9 give 504. Raw records take 20, so 28 are just enough and 27 give 540.
  const Case cases[] = {
      {"long.mp4", GyroRecords(40, 777, 5), false, true},
      {"head.mp4", GyroRecords(10, 777, 5), false, true},
      {"short.mp4", GyroRecords(9, 777, 5), false, false},
      {"partial.mp4", std::vector<uint8_t>(10, 1), false, false},
      {"raw.mp4", testing::RawGyroRecords(40, 777, 5), true, true},
      {"rawhead.mp4", testing::RawGyroRecords(28, 777, 5), true, true},
      {"rawshort.mp4", testing::RawGyroRecords(27, 777, 5), true, false},
  };
  for (const Case& c : cases) {
    TrailerContents contents = CameraTrailer();
    // With the time stamp gone, the parse has to read the gyro frame, which is what makes its
    // length matter.
    contents.values.erase("first_frame_timestamp");
    if (c.raw) contents.values["is_raw_gyro"] = Words(uint8_t{1});
    contents.gyro = c.gyro;
    ExtraInfoAsset asset(FileWith(c.name, contents), kNoNetworkId);
    ASSERT_EQ(asset.Parse(MetadataOption::ExtraInfo), c.parses) << c.name;
    if (!c.parses) continue;
    // The same 777 counts as thousandths of a millisecond in a raw record, hence 0.777, and as
    // whole milliseconds in a plain one.
    EXPECT_EQ(asset.GetFirstFrameTimeOffsetMs(), c.raw ? 0.777 : 777.0) << c.name;
    EXPECT_EQ(asset.GetExtraMetadata("gyro").Length(), c.raw ? 20u : 56u) << c.name;
  }
  // Nothing reads the gyro frame when the metadata holds both values.
  TrailerContents complete = CameraTrailer();
  // With this value and the fixture's time stamp both present, the three-record frame of 168 bytes
  // does no harm, though it is too short to complete either.
  complete.values["gyro"] = extra_info::MetadataValue(std::string(56, '\0'));
  complete.gyro = GyroRecords(3, 777, 5);
  ExtraInfoAsset asset(FileWith("complete.mp4", complete), kNoNetworkId);
  EXPECT_TRUE(asset.Parse(MetadataOption::ExtraInfo));
}

TEST(ExtraInfoAssetTest, VersionTwoGyroFrames) {
  // A version-2 gyro frame is protobuf: the first frame time is the frame's
  // own time offset, and a frame without records still parses.
  struct Case {
    const char* name;
    int records;
    bool gyroKey;
  };
  const Case cases[] = {{"records.mp4", 3, true}, {"empty.mp4", 0, false}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = GyroRecords(c.records, 777, 5);
    std::vector<extra_info::GyroRecord> records(static_cast<size_t>(c.records));
    // The copy is skipped for no records because an empty vector may return a null pointer, which
    // memcpy does not accept even for zero bytes.
    if (!bytes.empty()) std::memcpy(records.data(), bytes.data(), bytes.size());
    std::string frame;
    // The frame's offset, 5000, differs from the first record's time, 777, so the expected first
    // frame time shows which of the two was used.
    ASSERT_TRUE(extra_info::CppPbSerializer().SerializeGyro(records, 5000, 0, &frame));
    TrailerContents contents = CameraTrailer();
    contents.blockVersion = 2;
    contents.json = true;
    contents.values.erase("first_frame_timestamp");
    contents.gyro.assign(frame.begin(), frame.end());
    ExtraInfoAsset asset(FileWith(c.name, contents), kNoNetworkId);
    ASSERT_TRUE(asset.Parse(MetadataOption::ExtraInfo)) << c.name;
    EXPECT_EQ(asset.GetFirstFrameTimeOffsetMs(), 5000.0) << c.name;
    ASSERT_EQ(asset.HasMetadata("gyro", 0), c.gyroKey) << c.name;
    if (c.gyroKey) {
      const extra_info::MetadataValue& gyro = asset.GetExtraMetadata("gyro");
      // The completed value must equal the first record byte for byte, so 56 bytes are compared
      // and the other two records are left out.
      EXPECT_EQ(std::vector<uint8_t>(gyro.Data(), gyro.Data() + gyro.Length()),
                std::vector<uint8_t>(bytes.begin(), bytes.begin() + 56)) << c.name;
    }
  }
}

TEST(ExtraInfoAssetTest, GyroConfiguration) {
  TrailerContents contents = CameraTrailer();
  // The first number is the accelerometer range, where 0 gives the default of 8; the second is the
  // gyroscope range and is taken as it stands.
  contents.values["gyro_cfg_info"] = Words(uint32_t{0}, uint32_t{4000});
  ExtraInfoAsset asset(FileWith("gyrocfg.mp4", contents), kNoNetworkId);
  ASSERT_TRUE(asset.Parse(MetadataOption::ExtraInfo));
  EXPECT_EQ(asset.GetAccRange(), 8);
  EXPECT_EQ(asset.GetGyroRange(), 4000);
}

TEST(ExtraInfoAssetTest, EditsSaveAndFramesAppend) {
  const std::string path = FileWith("edit.mp4", CameraTrailer());
  {
    // This asset is destroyed before the next one opens the file, so the checks below see what
    // reached the disk and not values held in memory.
    ExtraInfoAsset asset(path, kNoNetworkId);
    ASSERT_TRUE(asset.Parse(MetadataOption::ExtraInfo));
    asset.SetExtraMetadata("serial_number", extra_info::MetadataValue("CHANGED"));
    asset.RemoveExtraMetadata("fw_version", 0);
    EXPECT_TRUE(asset.Save());
    const std::vector<uint8_t> thumbnail(64, 3);
    // On a parsed asset a written frame returns 0; the thumbnail getter finds it later by its
    // type, 2.
    EXPECT_EQ(asset.WriteExtraFrame(2, thumbnail.data(), 64), 0);
  }
  ExtraInfoAsset again(path, kNoNetworkId);
  ASSERT_TRUE(again.Parse(MetadataOption::ExtraInfo));
  EXPECT_EQ(again.GetMetadataString("serial_number", ""), "CHANGED");
  EXPECT_FALSE(again.HasMetadata("fw_version", 0));
  EXPECT_EQ(again.GetThumbnailData().Size(), 64);
  // Reset drops the parsed values, so the lens type is -1 again, but the asset keeps its path and
  // can parse anew.
  again.Reset();
  EXPECT_EQ(again.GetLensType(), -1);
  EXPECT_TRUE(again.Parse(MetadataOption::ExtraInfo));
  EXPECT_EQ(again.GetLensType(), 41);
}

TEST(ExtraInfoAssetTest, FromBytes) {
  std::string payload;
  ASSERT_TRUE(extra_info::CppPbSerializer().Serialize(&payload, CameraTrailer().values));
  const std::vector<uint8_t> bytes(payload.begin(), payload.end());
  // Passing false marks the bytes as a bare metadata payload. The asset puts 78 bytes of its own
  // around it, which the size check counts.
  ExtraInfoAsset wrapped(bytes, false);
  ASSERT_TRUE(wrapped.Parse(MetadataOption::ExtraInfo));
  EXPECT_EQ(wrapped.GetExtraInfoSize(), payload.size() + 78);
  EXPECT_EQ(wrapped.GetLensType(), 41);
  EXPECT_EQ(wrapped.GetUrl(), "");
  // These 50 bytes are fewer than the 78 that surround a payload, so they cannot form a whole
  // trailer.
  ExtraInfoAsset garbage(std::vector<uint8_t>(50, 9), true);
  EXPECT_FALSE(garbage.Parse(MetadataOption::ExtraInfo));
}

}  // namespace
}  // namespace olmrender
