// The next-frame search reads a table of presentation times and stops its
// scans early; its answers must be those of the entry-by-entry scan below.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/mov_stream_times.h"
#include "av_toolbox/stream_util.h"
#include "llog/testing/log_capture.h"
#include "test_media.h"

namespace cvn {
namespace {

using mp4repair::testing::Media;

// The search as a walk over every entry, each converted on its own: forward
// to the key frame (and the leading pictures after it), back to the key
// frame before the packet.
int64_t ScanNextPts(AVStream* stream, int64_t dts, int64_t pts, int hint) {
  const int count = AVStreamIndexEntriesCount(stream);
  const AVIndexEntry* entries = AVStreamIndexEntry(stream, 0);
  const int i = AVIndexUpperBound(entries, count, dts, hint);
  if (i < 0) return AV_NOPTS_VALUE;
  const MovEntryTimes times(stream);
  if (!times.HasOffsets()) return i < count ? entries[i].timestamp : AV_NOPTS_VALUE;
  int64_t best = AV_NOPTS_VALUE;
  auto consider = [&](int64_t value) {
    if (value > pts && (best == AV_NOPTS_VALUE || best > value)) best = value;
  };
  int64_t keyPts = AV_NOPTS_VALUE;
  for (int k = i; k < count; ++k) {
    int64_t value = 0;
    if (!times.EntryPts(k, entries[k], &value)) return entries[k].timestamp;
    if (keyPts != AV_NOPTS_VALUE && value > keyPts) break;
    consider(value);
    if (entries[k].flags & AVINDEX_KEYFRAME) {
      if (value <= pts) break;
      keyPts = value;
    }
  }
  for (int k = i - 2; k >= 0; --k) {
    int64_t value = 0;
    if (!times.EntryPts(k, entries[k], &value)) return AV_NOPTS_VALUE;
    consider(value);
    if (entries[k].flags & AVINDEX_KEYFRAME) break;
  }
  return best;
}

// Every entry asked for as a packet (its dts and pts, and a pts just below
// and above), with the hint of an in-order read, none and a wrong one.
// Returns the number of questions asked.
int ExpectSameAnswersForEveryEntry(AVStream* stream, const std::string& name) {
  const int count = AVStreamIndexEntriesCount(stream);
  int asked = 0;
  int readHint = -1;
  for (int k = 0; k < count; ++k) {
    const AVIndexEntry* entry = AVStreamIndexEntry(stream, k);
    int64_t pts = entry->timestamp;
    {
      const MovEntryTimes times(stream);
      times.EntryPts(k, *entry, &pts);
    }
    for (const int64_t p : {pts, pts - 1, pts + 1}) {
      for (const int hint : {readHint, -1, 0, k}) {
        const int64_t expected = ScanNextPts(stream, entry->timestamp, p, hint);
        const int64_t found = AVStreamFindNextVideoPacketPts(stream, entry->timestamp, p, hint);
        if (found != expected) {
          ADD_FAILURE() << name << " entry " << k << " dts " << entry->timestamp << " pts " << p
                        << " hint " << hint << ": " << found << ", the scan " << expected;
          return asked;
        }
        ++asked;
      }
    }
    readHint = AVIndexUpperBound(AVStreamIndexEntry(stream, 0), count, entry->timestamp, readHint);
  }
  return asked;
}

struct FileCase {
  const char* name;
  const char* args;  // after the input
  const char* extension;
  const char* trim;  // when set, the file is remade from the first with these input options
};

class NextPtsOfFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(NextPtsOfFiles, EqualTheEntryByEntryScan) {
  const FileCase& c = GetParam();
  std::string path = Media(
      std::string("-f lavfi -i testsrc=size=160x120:rate=30:duration=3 ") + c.args, c.extension);
  if (c.trim != nullptr) path = Media(std::string(c.trim) + " -i " + path + " -c copy", c.extension);
  AVDemuxer demuxer(path);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0) << c.name;
  AVStream* video = demuxer.GetVideoStream();
  ASSERT_NE(video, nullptr);
  {
    const MovEntryTimes times(video);
    ASSERT_TRUE(times.HasOffsets()) << c.name << ": a file without composition offsets tests nothing";
  }
  if (c.trim != nullptr) {
    int discarded = 0;
    for (int k = 0; k < AVStreamIndexEntriesCount(video); ++k) {
      discarded += (AVStreamIndexEntry(video, k)->flags & AVINDEX_DISCARD_FRAME) != 0;
    }
    EXPECT_GT(discarded, 0) << c.name << ": the edit list should hide the pictures before the cut";
  }
  EXPECT_GE(ExpectSameAnswersForEveryEntry(video, c.name), 60 * 12) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Files, NextPtsOfFiles,
    ::testing::Values(
        FileCase{"pyramid_mp4", "-c:v libx264 -bf 3 -x264-params b-pyramid=normal -g 30", "mp4", nullptr},
        FileCase{"bframes_mov", "-c:v libx264 -bf 2 -g 10", "mov", nullptr},
        FileCase{"negative_offsets", "-c:v libx264 -bf 2 -g 10 -movflags +negative_cts_offsets", "mp4",
                 nullptr},
        FileCase{"open_gop_hevc_mp4",
                 "-c:v libx265 -x265-params log-level=error:open-gop=1:keyint=12:min-keyint=12:scenecut=0:bframes=4:b-pyramid=1",
                 "mp4", nullptr},
        FileCase{"open_gop_hevc_mov",
                 "-c:v libx265 -tag:v hvc1 -x265-params log-level=error:open-gop=1:keyint=20:min-keyint=20:scenecut=0:bframes=7:b-pyramid=1",
                 "mov", nullptr},
        // Cut inside a GOP: the edit list starts after a key frame, whose
        // pictures stay in the index as discarded entries.
        FileCase{"edit_list_mid_gop", "-c:v libx264 -bf 3 -x264-params b-pyramid=normal -g 30", "mp4",
                 "-ss 1.3"}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// (dts, pts, key) samples at positions 1000 + 100 i, with composition
// offsets for the first `mapped` of them.
struct SyntheticStream {
  std::shared_ptr<AVStream> stream;
  ~SyntheticStream() {
    if (stream) UnregisterMovStreamTimes(stream.get());
  }
};

void AddEntries(AVStream* stream, const std::vector<std::array<int64_t, 3>>& samples, size_t from) {
  for (size_t i = from; i < samples.size(); ++i) {
    av_add_index_entry(stream, 1000 + 100 * static_cast<int64_t>(i), samples[i][0], 100, 0,
                       samples[i][2] ? AVINDEX_KEYFRAME : 0);
  }
}

void RegisterTimes(AVStream* stream, const std::vector<std::array<int64_t, 3>>& samples,
                   size_t mapped, int64_t positionShift = 0) {
  MovStreamTimes times;
  for (size_t i = 0; i < mapped; ++i) {
    times.samplePositions.push_back(1000 + 100 * static_cast<int64_t>(i) + positionShift);
    times.runs.push_back({1, static_cast<int32_t>(samples[i][1] - samples[i][0])});
  }
  RegisterMovStreamTimes(stream, times);
}

SyntheticStream MakeStream(const std::vector<std::array<int64_t, 3>>& samples, size_t indexed,
                           size_t mapped) {
  SyntheticStream s{NewAVStream()};
  s.stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  s.stream->codecpar->codec_id = AV_CODEC_ID_H264;
  AddEntries(s.stream.get(), std::vector<std::array<int64_t, 3>>(samples.begin(), samples.begin() + indexed), 0);
  RegisterTimes(s.stream.get(), samples, mapped);
  return s;
}

// Two GOPs of I P B b b with B-frame delay.
const std::vector<std::array<int64_t, 3>> kTwoGops = {
    {0, 10, 1},  {10, 50, 0}, {20, 30, 0}, {30, 20, 0}, {40, 40, 0},
    {50, 60, 1}, {60, 100, 0}, {70, 80, 0}, {80, 70, 0}, {90, 90, 0}};

TEST(NextPtsSynthetic, UnmappedEntriesAndChangedIndexesAnswerAsTheScan) {
  llog::testing::LogCapture capture;
  struct Case {
    const char* name;
    size_t mapped;  // samples with offsets; the others are not found
  };
  for (const Case& c : std::vector<Case>{{"all_mapped", 10},
                                         {"tail_unmapped", 7},  // the forward scan fails
                                         {"one_mapped", 1}}) {  // the backward scan fails too
    SyntheticStream s = MakeStream(kTwoGops, kTwoGops.size(), c.mapped);
    EXPECT_GT(ExpectSameAnswersForEveryEntry(s.stream.get(), c.name), 0);
  }

  // An index that grows after a search, and times registered again for the
  // same stream: the next search must not use what it saw before.
  SyntheticStream s = MakeStream(kTwoGops, 6, kTwoGops.size());
  ExpectSameAnswersForEveryEntry(s.stream.get(), "first_gop");
  EXPECT_EQ(AVStreamFindNextVideoPacketPts(s.stream.get(), 40, 40, -1), 50);
  AddEntries(s.stream.get(), kTwoGops, 6);
  ExpectSameAnswersForEveryEntry(s.stream.get(), "grown");
  EXPECT_EQ(AVStreamFindNextVideoPacketPts(s.stream.get(), 50, 60, -1), 70);
  RegisterTimes(s.stream.get(), kTwoGops, kTwoGops.size(), 1);  // no position matches any more
  ExpectSameAnswersForEveryEntry(s.stream.get(), "moved_samples");
  llog::testing::LogCapture last;
  EXPECT_EQ(AVStreamFindNextVideoPacketPts(s.stream.get(), 50, 60, -1), 60);
  EXPECT_TRUE(last.Contains("failed to convert dts to pts, timestamp: 60"));
}

}  // namespace
}  // namespace cvn
