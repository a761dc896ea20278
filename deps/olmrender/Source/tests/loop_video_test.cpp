// The sensor records of loop videos: playlists of camera files whose
// trailers are joined in playlist order.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "Source/extra_info_asset.h"
#include "Source/source.h"
#include "Source/video_asset.h"
#include "Stabilization/exposure_raw_data.h"
#include "Stabilization/gyro_raw_data.h"
#include "Stabilization/resolve_gyro_options.h"
#include "Stabilization/sequence_stabilizer.h"
#include "Util/asset_util.h"
#include "llog/testing/log_capture.h"
#include "trailer_fixture.h"

namespace olmrender {
namespace {

using namespace olmrender::testing;
using llog::testing::LogCapture;
using AssetUtil::Playlist;

// Appends the value's bytes as they lie in memory, so the width written follows the argument's
// type. Callers spell out int64_t{7} or uint16_t{1} for that reason: a plain 7 would add four
// bytes and shift the rest of the record.
template <typename T>
void Put(std::vector<uint8_t>& out, T value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

// 56-byte gyro records at the given times.
std::vector<uint8_t> GyroAt(const std::vector<int64_t>& times) {
  std::vector<uint8_t> out;
  for (int64_t t : times) {
    // Records are made one by one because the tests need times that are unevenly spaced or run
    // backwards.
    const std::vector<uint8_t> one = GyroRecords(1, t, 0);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

// Reads the 64-bit time at the front of each record. Bytes after the last whole record are
// skipped, so 122 bytes with a record size of 56 give two times; tests that care about such a tail
// check the size too.
std::vector<int64_t> TimesOf(const uint8_t* data, size_t size, size_t recordSize) {
  std::vector<int64_t> times;
  for (size_t at = 0; at + recordSize <= size; at += recordSize) {
    int64_t t;
    std::memcpy(&t, data + at, sizeof t);
    times.push_back(t);
  }
  return times;
}

std::vector<int64_t> TimesOf(const awl::WritableBufferRef& buffer, size_t recordSize) {
  return TimesOf(buffer.Data(), static_cast<size_t>(buffer.Size()), recordSize);
}

// A camera segment: a short H.264 recording with the camera's trailer.
std::string CameraSegment(const std::string& name, TrailerContents contents) {
  const std::string path = TestPath(name);
  // 0.2 seconds at 30 frames per second, so the file holds six real frames. The assets and readers
  // that need a video stream get one, at little cost.
  const std::string command = "ffmpeg -nostdin -y -f lavfi -i testsrc=size=192x96:rate=30 -t 0.2 "
                              "-c:v libx264 -pix_fmt yuv420p -threads 1 '" + path + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(AppendTrailer(path, contents));
  return path;
}

// A trailer-only segment (the camera's metadata block alone).
std::string TrailerSegment(const std::string& name, TrailerContents contents) {
  const std::string path = TestPath(name);
  // Nothing is written to the path beforehand, so AppendTrailer has to create the file.
  EXPECT_TRUE(AppendTrailer(path, contents));
  return path;
}

// The camera writes its first gyro sample into the metadata too, so that the
// trailer asset need not read the frame's head.
TrailerContents WithGyro(const std::vector<int64_t>& times) {
  // times must hold at least one entry, because the first 56 bytes, one whole record, are copied
  // into the metadata below.
  TrailerContents contents = CameraTrailer();
  contents.gyro = GyroAt(times);
  contents.values["gyro"] = extra_info::MetadataValue(
      std::string(reinterpret_cast<const char*>(contents.gyro.data()), 56));
  return contents;
}

Playlist PlaylistOf(const std::vector<std::string>& urls) {
  std::vector<cvn::EmSegment> segments;
  for (const std::string& url : urls) segments.emplace_back(url, 1000.0, true);
  return std::make_shared<cvn::EmPlaylist>(segments);
}

// One list of record times per file of the playlist, and the times expected after joining them.
struct JoinCase {
  const char* name;
  std::vector<std::vector<int64_t>> segments;
  std::vector<int64_t> joined;
};

TEST(LoopVideoReadersTest, JoinsGyroRecordsInPlaylistOrder) {
  // From each later file the leading records that are not newer than the last joined one are
  // dropped. The cut stops at the first newer record: after 30, the list 25, 35, 5, 45 loses 25
  // and keeps 5. The comparison is with the last record, not the largest, so after 30, 10 the time
  // 20 is kept.
  const JoinCase cases[] = {
      {"one segment", {{10, 20, 30}}, {10, 20, 30}},
      {"overlap up to and including the last time", {{10, 20, 30}, {20, 30, 40, 50}},
       {10, 20, 30, 40, 50}},
      {"only a leading run is cut", {{10, 20, 30}, {25, 35, 5, 45}}, {10, 20, 30, 35, 5, 45}},
      {"nothing newer", {{10, 20, 30}, {10, 30}}, {10, 20, 30}},
      {"three segments", {{10, 20}, {15, 25}, {25, 26}}, {10, 20, 25, 26}},
      {"unordered first segment", {{30, 10}, {20, 40}}, {30, 10, 20, 40}},
  };
  for (const JoinCase& c : cases) {
    std::vector<std::string> urls;
    for (size_t i = 0; i < c.segments.size(); ++i) {
      urls.push_back(TrailerSegment("segment" + std::to_string(i) + ".mp4", WithGyro(c.segments[i])));
    }
    const awl::WritableBufferRef joined = AssetUtil::ReadGyroFrames(PlaylistOf(urls), false, "");
    EXPECT_EQ(TimesOf(joined, 56), c.joined) << c.name;
    // TimesOf would overlook stray bytes at the end, so the size is compared as well.
    EXPECT_EQ(joined.Size(), static_cast<int>(c.joined.size() * 56)) << c.name;
  }
}

TEST(LoopVideoReadersTest, OneFailingSegmentEmptiesTheResult) {
  const std::string first = TrailerSegment("first.mp4", WithGyro({10, 20}));
  const std::string second = TrailerSegment("second.mp4", WithGyro({30, 40}));
  const std::string plain = TestPath("plain.mp4");
  { std::ofstream(plain) << "no trailer here"; }
  // CameraTrailer on its own has no gyro records. This file opens as a camera file and fails one
  // step later than the plain one, hence the two different log lines below.
  TrailerContents noGyro = CameraTrailer();
  const std::string withoutGyro = TrailerSegment("nogyro.mp4", noGyro);

  LogCapture log;
  // The two good files in front do not help: the result is empty, not the part joined so far.
  EXPECT_TRUE(AssetUtil::ReadGyroFrames(PlaylistOf({first, second, plain}), false, "").Empty());
  EXPECT_TRUE(AssetUtil::ReadGyroFrames(PlaylistOf({first, withoutGyro}), false, "").Empty());
  EXPECT_TRUE(AssetUtil::ReadGyroFrames(nullptr, false, "").Empty());
  const std::string text = log.Text();
  EXPECT_NE(text.find("create iotool fail, url:" + plain), std::string::npos);
  EXPECT_NE(text.find("read frame info fail, url:" + withoutGyro), std::string::npos);
  EXPECT_NE(text.find("play list is empty"), std::string::npos);
}

TEST(LoopVideoReadersTest, TwoPartKeysAndOtherLayouts) {
  // GPS records: 53 bytes ordered by a 64-bit value, then a 16-bit value.
  auto gps = [](const std::vector<std::pair<int64_t, uint16_t>>& keys) {
    std::vector<uint8_t> out;
    for (const auto& key : keys) {
      Put(out, key.first);
      Put(out, key.second);
      // 8 + 2 bytes of key and 43 bytes of filler make the 53 of a record.
      out.insert(out.end(), 53 - 10, 0x5a);
    }
    return out;
  };
  TrailerContents a = CameraTrailer();
  a.frames.push_back({7, gps({{100, 3}, {100, 5}})});
  TrailerContents b = CameraTrailer();
  // The last key of the first file is (100, 5). (99, 9) is older despite its larger second part,
  // (100, 4) is older by the second part and (100, 5) is equal, so these three are dropped. (100,
  // 6) and (101, 0) are kept.
  b.frames.push_back({7, gps({{99, 9}, {100, 4}, {100, 5}, {100, 6}, {101, 0}})});
  const Playlist gpsList =
      PlaylistOf({TrailerSegment("gps1.mp4", a), TrailerSegment("gps2.mp4", b)});
  const awl::WritableBufferRef joined = AssetUtil::ReadGpsFrames(gpsList, "");
  ASSERT_EQ(joined.Size(), 4 * 53);
  uint16_t second = 0;
  // Skips two records and the 8-byte first part of the key to reach the second part of the third
  // record, the first one taken from the second file.
  std::memcpy(&second, joined.Data() + 2 * 53 + 8, 2);
  EXPECT_EQ(second, 6);
  EXPECT_EQ(TimesOf(joined, 53), (std::vector<int64_t>{100, 100, 100, 101}));

  // Star numbers (11 bytes, the same two-part key) and 3A records (48 bytes,
  // a 32-bit time) through their own readers.
  TrailerContents c = CameraTrailer();
  std::vector<uint8_t> stars;
  Put(stars, int64_t{7});
  Put(stars, uint16_t{1});
  stars.push_back(9);
  c.frames.push_back({8, stars});
  // Two zeroed records of 48 bytes, whose times go into the first four bytes of each.
  std::vector<uint8_t> threeA(2 * 48, 0);
  const uint32_t t0 = 40, t1 = 50;
  std::memcpy(threeA.data(), &t0, 4);
  std::memcpy(threeA.data() + 48, &t1, 4);
  c.frames.push_back({9, threeA});
  // Both files carry the same records, so the second adds nothing newer and the sizes below are
  // those of a single file.
  const Playlist twice = PlaylistOf({TrailerSegment("c1.mp4", c), TrailerSegment("c2.mp4", c)});
  EXPECT_EQ(AssetUtil::ReadStarNumFrames(twice, "").Size(), 11);
  EXPECT_EQ(AssetUtil::ReadThreeAFrames(twice, "").Size(), 2 * 48);
  // Neither trailer has speed records, which gives an empty buffer.
  EXPECT_TRUE(AssetUtil::ReadSpeedFrames(twice, "").Empty());
}

TEST(LoopVideoReadersTest, PartialRecordsKeepTheJoinAligned) {
  TrailerContents partial = CameraTrailer();
  partial.gyro = GyroAt({10, 20});
  // Ten bytes of a record that was cut off, making 122 bytes in all.
  partial.gyro.resize(partial.gyro.size() + 10, 0xee);
  const std::string first = TrailerSegment("partial.mp4", partial);
  const std::string second = TrailerSegment("whole.mp4", WithGyro({15, 30, 40}));

  // Alone, the payload is taken as it is.
  EXPECT_EQ(AssetUtil::ReadGyroFrames(PlaylistOf({first}), false, "").Size(), 2 * 56 + 10);
  const awl::WritableBufferRef joined =
      AssetUtil::ReadGyroFrames(PlaylistOf({first, second}), false, "");
  // The ten loose bytes must go before the next file is added, or its records would no longer
  // start at multiples of 56. The last whole record is at 20, so 15 is cut, and 30 and 40 follow:
  // four records.
  EXPECT_EQ(joined.Size(), 4 * 56);
  EXPECT_EQ(TimesOf(joined, 56), (std::vector<int64_t>{10, 20, 30, 40}));

  // Less than one record before a whole segment: nothing to compare with.
  TrailerContents tiny = CameraTrailer();
  // 20 bytes hold no complete record, hence no last time. The second file is taken whole, and the
  // 20 bytes do not appear in front of it.
  tiny.gyro.assign(20, 0x11);
  const awl::WritableBufferRef fromTiny = AssetUtil::ReadGyroFrames(
      PlaylistOf({TrailerSegment("tiny.mp4", tiny), second}), false, "");
  EXPECT_EQ(TimesOf(fromTiny, 56), (std::vector<int64_t>{15, 30, 40}));
}

TEST(LoopVideoReadersTest, FirstFrameOffsetsAndRawData) {
  TrailerContents a = WithGyro({1000, 1010, 1020});
  a.values["first_frame_timestamp"] = Words(int64_t{1000});
  TrailerContents b = WithGyro({1030, 1040});
  // The offset of 1035 lies between this file's two gyro times, so it cannot be confused with the
  // time of its first record.
  b.values["first_frame_timestamp"] = Words(int64_t{1035});
  const std::string first = CameraSegment("loop_0001.mp4", a);
  const std::string second = CameraSegment("loop_0002.mp4", b);
  const std::string plain = TestPath("not_a_camera_file.mp4");
  { std::ofstream(plain) << "plain"; }

  LogCapture log;
  // The entry that is no camera file keeps its place with 0.0, so positions still match the
  // playlist. A gyro read would have come back empty for the same list.
  EXPECT_EQ(AssetUtil::ReadFirstFrameTimestampOffset(PlaylistOf({first, plain, second}), ""),
            (std::vector<double>{1000.0, 0.0, 1035.0}));
  EXPECT_TRUE(AssetUtil::ReadFirstFrameTimestampOffset(nullptr, "").empty());
  EXPECT_NE(log.Text().find("parse asset fail, set time offset to 0.0, url:" + plain),
            std::string::npos);

  const Playlist playlist = PlaylistOf({first, second});
  // The fourth argument chooses between one joined buffer in memory (false) and buffers read from
  // the files (true). The joined one has 3 + 2 = 5 records, as 1030 is newer than 1020 and nothing
  // is cut, yet there is still one time offset per file.
  const auto memory = AssetUtil::ReadGyroData(playlist, 26, false, false, 3, "");
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory->gyroType(), 26);
  EXPECT_EQ(memory->GetGyroTimeOffsetsMs(), (std::vector<double>{1000.0, 1035.0}));
  ASSERT_EQ(memory->GetBuffers().size(), 1u);
  EXPECT_EQ(memory->GetBuffers()[0]->Count(), 5u);
  EXPECT_FALSE(memory->IsFileBuffer());

  // File-backed: one untrimmed buffer per segment, read from the files.
  const auto fileBacked = AssetUtil::ReadGyroData(playlist, 26, false, true, 3, "");
  ASSERT_NE(fileBacked, nullptr);
  ASSERT_EQ(fileBacked->GetBuffers().size(), 2u);
  EXPECT_EQ(fileBacked->GetBuffers()[0]->Count(), 3u);
  EXPECT_EQ(fileBacked->GetBuffers()[1]->Count(), 2u);
  uint8_t item[56];
  // Items are counted within their own buffer, so item 0 here is the second file's first record.
  ASSERT_TRUE(fileBacked->GetBuffers()[1]->ReadItem(item, 0));
  EXPECT_EQ(TimesOf(item, 56, 56), std::vector<int64_t>{1030});
  EXPECT_TRUE(fileBacked->IsFileBuffer());

  // The trailers have no records of type 15, and both ways of reading then give null, not an empty
  // object.
  EXPECT_EQ(AssetUtil::ReadGyroData(playlist, 26, false, true, 15, ""), nullptr);
  EXPECT_EQ(AssetUtil::ReadGyroData(playlist, 26, false, false, 15, ""), nullptr);
  EXPECT_EQ(AssetUtil::ReadGyroData(nullptr, 26, false, false, 3, ""), nullptr);
}

TEST(LoopVideoReadersTest, ExposureTimelapseAnd3A) {
  auto exposure = [](const std::vector<int64_t>& times) {
    std::vector<uint8_t> out;
    for (int64_t t : times) {
      // A 64-bit time followed by a double, 16 bytes per record.
      Put(out, t);
      Put(out, 0.01);
    }
    return out;
  };
  auto stamps = [](const std::vector<int64_t>& times) {
    std::vector<uint8_t> out;
    for (int64_t t : times) Put(out, t);
    return out;
  };
  std::vector<uint8_t> threeA(2 * 48, 0);
  const uint32_t t0 = 40, t1 = 50;
  std::memcpy(threeA.data(), &t0, 4);
  std::memcpy(threeA.data() + 48, &t1, 4);

  TrailerContents a = WithGyro({0, 10, 20});
  // Set on the first file alone. The second keeps the 123456 that CameraTrailer supplies, which is
  // why that number appears among the expected offsets.
  a.values["first_frame_timestamp"] = Words(int64_t{33});
  a.values["frame_rate"] = Words(int32_t{60});
  a.frames.push_back({4, exposure({0, 16, 33})});
  a.frames.push_back({6, stamps({0, 16, 33})});
  a.frames.push_back({9, threeA});
  TrailerContents b = WithGyro({30, 40});
  // 33 is also the last time of the first file, so the join drops it: three records plus one, the
  // 4 expected for exposure and for timelapse.
  b.frames.push_back({4, exposure({33, 50})});
  b.frames.push_back({6, stamps({33, 50})});
  b.frames.push_back({9, threeA});
  const Playlist playlist = PlaylistOf({CameraSegment("a.mp4", a), CameraSegment("b.mp4", b)});

  const auto exposures = AssetUtil::ReadExposureData(playlist, 4, "", 1.0f);
  ASSERT_NE(exposures, nullptr);
  EXPECT_EQ(exposures->Size(), 4u);
  EXPECT_EQ(exposures->GetExposureTimeOffsetListMs(), (std::vector<double>{33.0, 123456.0}));

  const auto timelapse = AssetUtil::ReadTimelapseData(playlist, "");
  ASSERT_NE(timelapse, nullptr);
  EXPECT_EQ(timelapse->Size(), 4u);
  EXPECT_EQ(timelapse->GetFrameRate(), 60.0);

  const auto threeAData = AssetUtil::ReadThreeAData(playlist, "");
  ASSERT_NE(threeAData, nullptr);
  ThreeAItem item;
  // The time base is 33 ms: 7 ms in is the record at 40.
  ASSERT_TRUE(threeAData->GetItemAt(7.0, item));
  EXPECT_EQ(item.Time(), 40u);

  LogCapture log;
  // No file has records of type 12. The result is null, and the log names the missing type.
  EXPECT_EQ(AssetUtil::ReadExposureData(playlist, 12, "", 1.0f), nullptr);
  EXPECT_EQ(AssetUtil::ReadExposureData(nullptr, 4, "", 1.0f), nullptr);
  EXPECT_EQ(AssetUtil::ReadTimelapseData(nullptr, ""), nullptr);
  EXPECT_EQ(AssetUtil::ReadThreeAData(nullptr, ""), nullptr);
  EXPECT_NE(log.Text().find("extra not have frame type FrameTypeExposureSecondary, url:"),
            std::string::npos);
}

TEST(LoopVideoReadersTest, TheThreeAFirstOffsetIsTruncated) {
  // 33.9 ms as the microseconds of a raw-gyro camera.
  TrailerContents a = CameraTrailer();
  // 33900 microseconds are 33.9 ms; the flag below makes the reader take the value in that unit.
  a.values["first_frame_timestamp"] = Words(int64_t{33900});
  a.values["is_raw_gyro"] = Words(uint8_t{1});
  a.gyro = RawGyroRecords(3, 33000, 1000);
  // The copy in the metadata has 20 bytes here, where WithGyro takes 56.
  a.values["gyro"] = extra_info::MetadataValue(std::string(reinterpret_cast<const char*>(a.gyro.data()), 20));
  std::vector<uint8_t> threeA(2 * 48, 0);
  const uint32_t t0 = 40, t1 = 50;
  std::memcpy(threeA.data(), &t0, 4);
  std::memcpy(threeA.data() + 48, &t1, 4);
  a.frames.push_back({9, threeA});
  const auto data = AssetUtil::ReadThreeAData(PlaylistOf({TrailerSegment("raw.mp4", a)}), "");
  ASSERT_NE(data, nullptr);
  // GetItemAt picks the first record that is not before the requested time: 33 + 7 = 40 still
  // finds 40, while 40.9 would pass it.
  ThreeAItem item;
  // A base of 33 finds the record at 40 for 7 ms; 33.9 would find the one at 50.
  ASSERT_TRUE(data->GetItemAt(7.0, item));
  EXPECT_EQ(item.Time(), 40u);
}

TEST(LoopVideoAssetTest, TheTrailerAssetOfAPlaylist) {
  TrailerContents a = WithGyro({10, 20, 30});
  a.frames.push_back({7, std::vector<uint8_t>(53, 1)});
  const std::string first = CameraSegment("clip_0001.mp4", a);
  const std::string second = CameraSegment("clip_0002.mp4", WithGyro({30, 40}));
  const Playlist playlist = PlaylistOf({first, second});

  // Inline text and a playlist file name the same clip.
  const std::string inlineText = cvn::EmuJsonSerializer().SerializeToMemory(playlist, false);
  const std::string file = TestPath("clip.json");
  ASSERT_EQ(cvn::EmuJsonSerializer().SerializeToFile(playlist, file), 0);
  for (const std::string& url : {inlineText, file}) {
    ExtraInfoAsset asset(url, kNoNetworkId);
    // The playlist is known from construction on; Parse is needed for the trailers, not for this
    // answer.
    EXPECT_TRUE(asset.IsLoopVideo());
    ASSERT_NE(asset.GetEmPlayList(), nullptr) << url;
    ASSERT_TRUE(asset.Parse(MetadataOption::ExtraInfo)) << url;
    EXPECT_EQ(asset.GetCameraName(), kCameraNameSoloX2);
    // 30 ends the first file and begins the second, and appears once in the result.
    EXPECT_EQ(TimesOf(asset.GetGyroData(), 56), (std::vector<int64_t>{10, 20, 30, 40}));
    EXPECT_EQ(asset.GetGpsData().Size(), 0);  // the second segment has none
    const auto gyro = asset.CopyGyroRawData(false);
    ASSERT_NE(gyro, nullptr);
    ASSERT_EQ(gyro->GetBuffers().size(), 1u);
    EXPECT_EQ(gyro->GetBuffers()[0]->Count(), 4u);
    // One offset per file, even though the records share a single buffer. Neither trailer sets its
    // own value, so both show CameraTrailer's.
    EXPECT_EQ(gyro->GetGyroTimeOffsetsMs(), (std::vector<double>{123456.0, 123456.0}));
    // With true the records stay in their files, one buffer each and without the cut at 30.
    EXPECT_EQ(asset.CopyGyroRawData(true)->GetBuffers().size(), 2u);
    EXPECT_EQ(asset.CopyTimelapseRawData(), nullptr);
  }

  VideoAsset video(inlineText, kNoNetworkId);
  ASSERT_TRUE(video.Parse(MetadataOption::ExtraInfo));
  EXPECT_TRUE(video.IsLoopVideo());
  // The video does not read the playlist a second time; it hands out the object held by its
  // trailer asset.
  EXPECT_EQ(video.GetEmPlayList(), video.GetExtraInfoAsset()->GetEmPlayList());
  ASSERT_NE(video.GetEmPlayList(), nullptr);
  EXPECT_EQ(video.GetEmPlayList()->segments_.size(), 2u);
  EXPECT_EQ(VideoAsset(first, kNoNetworkId).GetEmPlayList(), nullptr);  // not parsed

  // An unreadable playlist is still a loop video, without records.
  LogCapture log;
  // The prefix marks the rest as playlist text, which is enough to make it a loop video although
  // the text cannot be parsed.
  ExtraInfoAsset broken("EmuJson:{not json", kNoNetworkId);
  EXPECT_TRUE(broken.IsLoopVideo());
  EXPECT_EQ(broken.GetEmPlayList(), nullptr);
  EXPECT_FALSE(broken.Parse(MetadataOption::ExtraInfo));
  EXPECT_NE(log.Text().find("deserialize loop video json fail, path:EmuJson:{not json"),
            std::string::npos);

  // An ordinary file has no playlist.
  ExtraInfoAsset single(first, kNoNetworkId);
  EXPECT_FALSE(single.IsLoopVideo());
  EXPECT_EQ(single.GetEmPlayList(), nullptr);
}

}  // namespace
}  // namespace olmrender

namespace olmrender {
namespace {

// Gyro records of a camera at rest turning slowly about z, every 5 ms.
std::vector<uint8_t> TurningGyro(int count, int64_t first) {
  std::vector<uint8_t> out;
  for (int i = 0; i < count; ++i) {
    // first is a 64-bit value, so the sum is one too, and Put writes the 8 bytes the record needs.
    Put(out, first + 5 * i);
    // Six doubles after the time bring the record to 56 bytes; the loop's element type keeps each
    // of them 8 bytes wide.
    for (double v : {0.0, 0.0, -1.0, 0.0, 0.0, 0.2}) Put(out, v);
  }
  return out;
}

// A loop video restored from a cached stabiliser state keeps one gyro time
// offset per file of its playlist, as when it is read from the trailers:
// frames of the second file are not left without a gyro time.
TEST(LoopVideoAssetTest, CachedStabilizerKeepsTheOffsetOfEveryFile) {
  TrailerContents a = CameraTrailer();
  a.values["first_frame_timestamp"] = Words(int64_t{1000});
  // 300 records 5 ms apart run from 1000 to 2495, and those of the second file from 5000 to 6495.
  // They do not overlap, so the join cuts nothing.
  a.gyro = TurningGyro(300, 1000);
  TrailerContents b = CameraTrailer();
  b.values["first_frame_timestamp"] = Words(int64_t{5000});
  b.gyro = TurningGyro(300, 5000);
  const Playlist playlist =
      PlaylistOf({CameraSegment("cached_0001.mp4", a), CameraSegment("cached_0002.mp4", b)});
  ExtraInfoAsset asset(cvn::EmuJsonSerializer().SerializeToMemory(playlist, false), kNoNetworkId);
  ASSERT_TRUE(asset.Parse(MetadataOption::ExtraInfo));
  // The first number is the position of the file in the playlist, the second the time within that
  // file in milliseconds.
  const std::vector<cvn::MediaSampleTime> pts = {{0, 0.0}, {0, 100.0}, {1, 0.0}, {1, 100.0}};

  auto fresh = Source::ResolveSequenceStabilizer(&asset, false);
  ASSERT_NE(fresh, nullptr);
  // Frame times are given before LoadData for both stabilizers, so that the two are compared on
  // equal terms.
  fresh->SetVideoPtsList(pts);
  ASSERT_EQ(fresh->LoadData(), 0);
  ResolveGyroOptions options;
  options.stabilizerBuffer = std::make_shared<std::vector<char>>();
  // Taken after LoadData, so the buffer holds the finished state that the second stabilizer starts
  // from.
  ASSERT_TRUE(fresh->GetSerializedStabilizerBuffer(options.stabilizerBuffer));

  auto cached = Source::ResolveSequenceStabilizer(&asset, options);
  ASSERT_NE(cached, nullptr);
  cached->SetVideoPtsList(pts);
  ASSERT_EQ(cached->LoadData(), 0);
  // Without this check the comparison below could pass because the second stabilizer had quietly
  // computed everything afresh.
  ASSERT_TRUE(cached->IsLoadedFromSerializedStabilizerBuffer());
  for (const cvn::MediaSampleTime& t : pts) {
    EXPECT_DOUBLE_EQ(cached->ToGyroTimeMs(t, 0), fresh->ToGyroTimeMs(t, 0)) << t.index << " " << t.timeMs;
  }
  // A fixed number as well, in case both stabilizers are wrong in the same way: offset 5000 of the
  // second file plus 40 ms.
  EXPECT_DOUBLE_EQ(cached->ToGyroTimeMs(cvn::MediaSampleTime(1, 40.0), 0), 5040.0);
}

}  // namespace
}  // namespace olmrender
