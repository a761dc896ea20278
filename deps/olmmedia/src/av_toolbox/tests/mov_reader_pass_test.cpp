/*
 * Builds small MP4 and MOV files, patches their boxes byte by byte and opens them with AVDemuxer
 * to see what the pass over the boxes finds. The camera box tests append tails to a clip and check
 * the found flag, the log and the reported offsets; the sound tests insert a box into a sample
 * entry and read back a metadata mark. MovHeadRecorder is fed by hand, and the composition time
 * tests compare index lookups with the packets ffprobe lists.
 */
#include "av_toolbox/mov_reader_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/iosource/FormatCacheManager.h"
#include "av_toolbox/mov_head_recorder.h"
#include "av_toolbox/stream_util.h"
#include "box_bytes.h"
#include "forward_only_source.h"
#include "llog/testing/log_capture.h"
#include "repair_oracle.h"
#include "test_media.h"

namespace cvn {
namespace {

using mp4repair::testing::Bytes;
using mp4repair::testing::MakeBox;
using mp4repair::testing::Media;
using mp4repair::testing::ReadBytes;
using mp4repair::testing::WriteBytes;

std::string BaseClip() {
  return Media("-f lavfi -i testsrc=size=160x120:rate=30:duration=1 -f lavfi -i "
               "sine=sample_rate=48000:duration=1 -c:v libx264 -bf 2 -c:a aac -shortest",
               "mp4");
}

// The payload starts with the 32 magic bytes, then the version in four bytes, lowest first; the
// rest stays 0xAB. Version 3 gives 3, 0, 0, 0 at 32 to 35. The magic must have 32 characters,
// since memcpy does not stop at a terminator.
Bytes CvntPayload(size_t size, const char* magic, uint32_t version) {
  Bytes payload(size, 0xAB);
  std::memcpy(payload.data(), magic, std::min<size_t>(32, size));
  for (int i = 0; i < 4 && 32 + i < static_cast<int>(size); ++i) payload[32 + i] = uint8_t(version >> (8 * i));
  return payload;
}

struct Report {
  std::string key;
  int64_t offset;
  int64_t length;
};

struct PassCase {
  const char* name;
  std::function<Bytes(int64_t fileSize)> tail;  // boxes appended to the clip
  // Any negative number means that Open must fail; the exact code is not compared.
  int openResult;                               // 0 or "fails"
  bool found;
  // An empty text skips the log check.
  const char* log;
  std::vector<Report> reports;  // offsets relative to the clip's end
};

class ReaderPass : public ::testing::TestWithParam<PassCase> {};

// Appends the tail behind a complete clip, so the outcome depends on the added boxes. The callback
// is set before Open because the reports come during it. Offsets are stored minus the clip's size,
// so the expected values hold whatever the clip's length.
TEST_P(ReaderPass, CameraMarks) {
  const PassCase& c = GetParam();
  Bytes bytes = ReadBytes(BaseClip());
  const int64_t clipSize = static_cast<int64_t>(bytes.size());
  const Bytes tail = c.tail(clipSize);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  const std::string path = std::string(SALVORA_TEST_TMP) + "/pass_" + c.name + ".mp4";
  WriteBytes(path, bytes);
  AVDemuxer demuxer(path);
  std::vector<Report> reports;
  demuxer.set_meta_callback([&](const char* key, int64_t offset, int64_t length) {
    reports.push_back({key, offset - clipSize, length});
  });
  llog::testing::LogCapture capture;
  const int ret = demuxer.Open(nullptr, nullptr);
  if (c.openResult == 0) {
    EXPECT_EQ(ret, 0) << c.name;
  } else {
    EXPECT_LT(ret, 0) << c.name;
  }
  EXPECT_EQ(demuxer.found_cvnt(), c.found) << c.name;
  if (c.log[0] != '\0') EXPECT_TRUE(capture.Contains(c.log)) << c.name << ": " << capture.Text();
  ASSERT_EQ(reports.size(), c.reports.size()) << c.name;
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].key, c.reports[i].key) << c.name;
    EXPECT_EQ(reports[i].offset, c.reports[i].offset) << c.name;
    EXPECT_EQ(reports[i].length, c.reports[i].length) << c.name;
  }
}

Bytes Cvnt(size_t size, const char* magic = kCvntMagic, uint32_t version = 3) {
  return MakeBox("cvnt", CvntPayload(size, magic, version));
}

// Payload sizes 43 and 44 sit on both sides of the limit. A cvnt report has offset 8, just behind
// the box header, and the payload size as its length. Names also become test names, so they must
// be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Boxes, ReaderPass,
    ::testing::Values(
        PassCase{"cvnt43", [](int64_t) { return Cvnt(43); }, 0, false,
                 "size of cvnt box should >= 44, cvn box size is: 43", {}},
        PassCase{"cvnt44", [](int64_t) { return Cvnt(44); }, 0, true, "found new mp4 format",
                 {{"cvn-meta-header-offset", 8, 44}}},
        PassCase{"cvnt_big_claim_reads_36", [](int64_t) { return Cvnt(5000); }, 0, true, "",
                 {{"cvn-meta-header-offset", 8, 5000}}},
        PassCase{"bad_magic", [](int64_t) { return Cvnt(44, "00000000000000000000000000000000"); },
                 0, false, "cvn box uuid not match", {}},
        PassCase{"version2", [](int64_t) { return Cvnt(44, kCvntMagic, 2); }, 0, false,
                 "cvnt box version not match, version is: 2", {}},
        PassCase{"cvnt_past_file",
                 [](int64_t) {
                   Bytes box = Cvnt(44);
                   // Byte 3 is the lowest byte of the big-endian box size, so 52 turns into 200
                   // with no byte added.
                   box[3] = 200;  // claims 200 bytes, the file ends after 52
                   return box;
                 },
                 0, false, "cvnt box runs past the end of the file", {}},
        PassCase{"tail_free_whole",
                 [](int64_t) {
                   // The free box starts at 52 and its payload at 60. The tail report points 8
                   // bytes further, at 68, and its length is what is left of the payload: 100 - 8
                   // = 92. With a payload of 4, as in short_tail_free, the same sum gives -4.
                   return mp4repair::testing::Concat({Cvnt(44), MakeBox("free", Bytes(100, 1))});
                 },
                 0, true, "",
                 {{"cvn-meta-header-offset", 8, 44}, {"cvn-meta-tailer-offset", 52 + 16, 92}}},
        PassCase{"tail_free_cut",
                 [](int64_t) {
                   Bytes boxes = mp4repair::testing::Concat({Cvnt(44), MakeBox("free", Bytes(100, 1))});
                   // The free header still claims its 100 bytes of payload. The cvnt box before it
                   // is intact, so it is found and reported before Open fails.
                   boxes.resize(boxes.size() - 10);
                   return boxes;
                 },
                 -1, true, "seek cvn free box failed", {{"cvn-meta-header-offset", 8, 44}}},
        PassCase{"short_tail_free",
                 [](int64_t) { return mp4repair::testing::Concat({Cvnt(44), MakeBox("free", Bytes(4, 1))}); },
                 0, true, "",
                 {{"cvn-meta-header-offset", 8, 44}, {"cvn-meta-tailer-offset", 52 + 16, -4}}},
        PassCase{"free_without_cvnt", [](int64_t) { return MakeBox("free", Bytes(100, 1)); }, 0,
                 false, "", {}}),
    [](const ::testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

// Inserts `box` at the end of the first box reached by `path` (types from
// the top level down) and grows every box on the way.
Bytes InsertAtEndOf(Bytes bytes, const std::vector<std::string>& path, const Bytes& box,
                    const std::map<std::string, int64_t>& skips = {}) {
  // The range from begin to end is what is searched at the current level. It starts as the whole
  // file and shrinks to the body of each box matched, so the next type is looked up among direct
  // children. Sizes are taken as plain 32-bit values that cover their own header.
  int64_t begin = 0;
  int64_t end = static_cast<int64_t>(bytes.size());
  std::vector<int64_t> headers;
  for (const std::string& type : path) {
    bool found = false;
    for (int64_t at = begin; at + 8 <= end;) {
      const int64_t size = ReadBE32(bytes.data() + at);
      if (std::string(bytes.begin() + at + 4, bytes.begin() + at + 8) == type) {
        headers.push_back(at);
        auto skip = skips.find(type);
        // The skip passes over fields before the child boxes: stsd has 8 bytes of version, flags
        // and entry count, which would otherwise be read as a box header.
        begin = at + 8 + (skip != skips.end() ? skip->second : 0);
        end = at + size;
        found = true;
        break;
      }
      at += size;
    }
    if (!found) throw std::runtime_error("no box " + type);
  }
  // Here end is the end of the innermost box. The collected headers lie before it, so their
  // positions stay valid after the insertion. Chunk offsets are not adjusted, which suits files
  // where mdat comes before moov.
  bytes.insert(bytes.begin() + end, box.begin(), box.end());
  for (int64_t header : headers) {
    // Each enclosing box grows by the same amount: with a 36-byte SA3D, mp4a, stsd and the boxes
    // up to moov all gain 36. Otherwise the new box would stick out of its parents.
    WriteBE32(bytes.data() + header, ReadBE32(bytes.data() + header) + uint32_t(box.size()));
  }
  return bytes;
}

// The fixed fields take 12 bytes: version, a zero byte, the order, two zero bytes and the channel
// count. Each map entry adds 4, so four entries make a box of 8 + 12 + 16 = 36. Map length and
// channel count are separate so that they can disagree.
Bytes Sa3d(uint8_t version, uint32_t order, uint32_t channels, size_t mapEntries) {
  Bytes payload = {version, 0};
  mp4repair::testing::Put32(payload, order);
  payload.push_back(0);
  payload.push_back(0);
  mp4repair::testing::Put32(payload, channels);
  for (size_t i = 0; i < mapEntries; ++i) mp4repair::testing::Put32(payload, uint32_t(i));
  return MakeBox("SA3D", payload);
}

struct Sa3dCase {
  const char* name;
  Bytes box;
  bool marked;
  bool opens;
};

std::string SpatialMark(AVDemuxer& demuxer) {
  const AVDictionaryEntry* mark = av_dict_get(demuxer.GetAudioStream()->metadata, "spatial_audio", nullptr, 0);
  return mark != nullptr ? mark->value : "";
}

TEST(ReaderPassSpatialAudio, OrdersChannelsAndShortBoxes) {
  // Order n needs (n + 1) squared channels: 4 for order 1, 9 for order 2, so 6 at order 1 leave
  // the stream unmarked. One map entry for 4 channels has the same effect. Seven bytes do not
  // cover the 12 fixed ones, and that fails the open instead. The clip has 4 channels throughout,
  // so the box alone decides.
  const std::vector<Sa3dCase> cases = {
      {"order1_4ch", Sa3d(0, 1, 4, 4), true, true},
      {"order2_9ch", Sa3d(0, 2, 9, 9), true, true},
      {"order1_6ch", Sa3d(0, 1, 6, 6), false, true},
      {"map_past_box", Sa3d(0, 1, 4, 1), false, true},
      {"version1", Sa3d(1, 1, 4, 4), false, true},
      {"seven_bytes", MakeBox("SA3D", Bytes(7, 0)), false, false},
  };
  const Bytes clip = ReadBytes(
      Media("-f lavfi -i sine=sample_rate=48000:duration=1 -ac 4 -c:a aac", "m4a"));
  for (const Sa3dCase& c : cases) {
    const Bytes bytes = InsertAtEndOf(
        clip, {"moov", "trak", "mdia", "minf", "stbl", "stsd", "mp4a"}, c.box, {{"stsd", 8}});
    const std::string path = std::string(SALVORA_TEST_TMP) + "/sa3d_" + c.name + ".m4a";
    WriteBytes(path, bytes);
    AVDemuxer demuxer(path);
    const int ret = demuxer.Open(nullptr, nullptr);
    if (!c.opens) {
      EXPECT_EQ(ret, AVERROR_INVALIDDATA) << c.name;
      continue;
    }
    ASSERT_EQ(ret, 0) << c.name;
    EXPECT_EQ(SpatialMark(demuxer) == "1", c.marked) << c.name;
  }
}

// A camera box that fails the header read (the metadata tail cut short)
// fails the open as any unreadable header does: the failure is logged with
// the path, and the URL's format-parse record goes.
TEST(ReaderPass, FailedHeaderForgetsTheFormatRecord) {
  Bytes bytes = ReadBytes(BaseClip());
  Bytes tail = mp4repair::testing::Concat({Cvnt(44), MakeBox("free", Bytes(100, 1))});
  tail.resize(tail.size() - 10);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  const std::string path = std::string(SALVORA_TEST_TMP) + "/pass_forgets_record.mp4";
  WriteBytes(path, bytes);
  auto* manager = FormatCacheManager::ForRoot("");
  auto record = manager->GetOrCreate(path);
  record->SetSourceInfo({static_cast<int64_t>(bytes.size()), 1});
  manager->AsyncUpdate(record);
  // Without this check the last line would also pass if the record had not been stored at all.
  ASSERT_EQ(manager->Get(path), record);
  AVDemuxer demuxer(path);
  llog::testing::LogCapture capture;
  const int ret = demuxer.Open(nullptr, nullptr);
  ASSERT_LT(ret, 0);
  EXPECT_TRUE(capture.Contains("avformat open input error:" + AVErrorToString(ret) + " path: " + path))
      << capture.Text();
  EXPECT_EQ(manager->Get(path), nullptr);
}

// The boxes as a forward-only read shows them, in pieces of any size: the
// kept boxes whole, the others by their header only.
TEST(MovHeadRecorder, KeepsTheReaderPassBoxesWhateverTheReadSizes) {
  // A size field of 1 means that a 64-bit size follows the type: here 24, made of a 16-byte header
  // and 8 bytes of payload.
  Bytes large = {0, 0, 0, 1, 'w', 'i', 'd', 'e', 0, 0, 0, 0, 0, 0, 0, 24, 1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes stream = mp4repair::testing::Concat(
      {MakeBox("ftyp", Bytes(12, 1)), MakeBox("cvnt", Bytes(44, 2)), large, MakeBox("mdat", Bytes(5000, 3)),
       MakeBox("moov", MakeBox("trak", Bytes(300, 4))), MakeBox("free", Bytes(20, 5))});
  // Pieces of 1, 3 and 7 bytes split box headers between calls to Feed; the last size hands over
  // the whole stream at once.
  for (const size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{4096}, stream.size()}) {
    SCOPED_TRACE(piece);
    MovHeadRecorder recorder;
    for (size_t at = 0; at < stream.size(); at += piece) {
      recorder.Feed(stream.data() + at, static_cast<int64_t>(std::min(piece, stream.size() - at)));
    }
    EXPECT_EQ(recorder.Size(), static_cast<int64_t>(stream.size()));
    std::vector<std::string> walked;
    ASSERT_EQ(WalkBoxes(recorder, 0, recorder.Size(),
                        [&](const BoxHeader& box) {
                          walked.push_back(FourCCText(box.type));
                          return 0;
                        }),
              0);
    EXPECT_EQ(walked, (std::vector<std::string>{"ftyp", "cvnt", "wide", "mdat", "moov", "free"}));
    // The sizes before moov: ftyp 8 + 12, cvnt 8 + 44, the wide box 24, mdat 8 + 5000. moov itself
    // is 8 + 8 + 300 = 316.
    const int64_t moov = 20 + 52 + 24 + 5008;
    Bytes back(316);
    ASSERT_EQ(recorder.ReadAt(moov, back.data(), 316), 0);
    EXPECT_EQ(back, Bytes(stream.begin() + moov, stream.begin() + moov + 316));
    ASSERT_EQ(recorder.ReadAt(20, back.data(), 52), 0);  // cvnt
    uint8_t byte = 0;
    EXPECT_EQ(recorder.ReadAt(20 + 52 + 24 + 100, &byte, 1), AVERROR_EOF);  // inside mdat
    // Starts 300 bytes into a box of 316: 17 bytes are one more than it has left, and the read
    // does not run on into the box behind it.
    EXPECT_EQ(recorder.ReadAt(moov + 300, back.data(), 17), AVERROR_EOF);   // past moov's end
  }
  // A header that claims less than itself ends what can be walked.
  MovHeadRecorder broken;
  const Bytes bad = mp4repair::testing::Concat({MakeBox("ftyp", Bytes(4, 1)), Bytes{0, 0, 0, 3, 'x', 'x', 'x', 'x'}});
  broken.Feed(bad.data(), static_cast<int64_t>(bad.size()));
  // 20 bytes were fed, but the second header claims 3, less than its own 8, so the size stays at
  // the end of ftyp: 8 + 4.
  EXPECT_EQ(broken.Size(), 12);
}

// Every sound sample entry carries the box, whatever its coding and its
// entry version; an input read forward only is marked as a file is.
TEST(ReaderPassSpatialAudio, AnySoundEntryOnAnyInput) {
  struct EntryCase {
    const char* entry;
    const char* args;
    const char* extension;
  };
  // The entry type is also the last step of the path into the file. Opus has two channels while
  // the box declares four: the mark depends on the box's own numbers.
  const EntryCase cases[] = {
      {"mp4a", "-ac 4 -c:a aac", "m4a"},
      {"sowt", "-ac 4 -c:a pcm_s16le", "mov"},
      {"in24", "-ac 4 -c:a pcm_s24le", "mov"},
      {"fl32", "-ac 4 -c:a pcm_f32le", "mov"},
      {"Opus", "-ac 2 -c:a libopus", "mp4"},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.entry);
    const Bytes clip = ReadBytes(Media(std::string("-f lavfi -i sine=sample_rate=48000:duration=1 ") + c.args,
                                       c.extension));
    const Bytes bytes = InsertAtEndOf(clip, {"moov", "trak", "mdia", "minf", "stbl", "stsd", c.entry},
                                      Sa3d(0, 1, 4, 4), {{"stsd", 8}});
    const std::string path = std::string(SALVORA_TEST_TMP) + "/sa3d_entry_" + c.entry + "." + c.extension;
    WriteBytes(path, bytes);
    {
      AVDemuxer demuxer(path);
      ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
      EXPECT_EQ(SpatialMark(demuxer), "1");
    }
    AVDemuxer forward(path);
    ASSERT_EQ(forward.Open(nullptr, std::make_shared<ForwardOnlySource>(path)), 0);
    // Makes sure the second open really ran without seeking; otherwise it would repeat the first.
    ASSERT_FALSE(forward.GetFormatContext()->pb->seekable & AVIO_SEEKABLE_NORMAL);
    EXPECT_EQ(SpatialMark(forward), "1");
  }
}

// pts by our ctts lookup and the next-frame search against ffprobe's packets.
struct TimesCase {
  const char* name;
  const char* args;
  const char* extension;
};

class CompositionTimes : public ::testing::TestWithParam<TimesCase> {};

// Takes ffprobe's packets as the truth and looks each one up in the demuxer's index by its dts.
// With B-frames the pts jump: in a decode order of 0, 3, 1, 2 the frame shown after 1 is 2, which
// stands later in the file than 3.
TEST_P(CompositionTimes, MatchFFprobe) {
  const TimesCase& c = GetParam();
  const std::string path = Media(
      std::string("-f lavfi -i testsrc=size=160x120:rate=30:duration=2 ") + c.args,
      c.extension);
  const auto probe = mp4repair::testing::PacketsByStream(path);
  AVDemuxer demuxer(path);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  AVStream* video = demuxer.GetVideoStream();
  const auto& packets = probe.at(video->index);
  // The sorted set gives the next pts in display order; upper_bound is strict, so a frame is not
  // its own successor, and the last one expects AV_NOPTS_VALUE.
  std::set<int64_t> allPts;
  for (const auto& p : packets) allPts.insert(p.pts);
  int hint = 0;
  int checked = 0;
  for (const auto& p : packets) {
    int64_t pts = 0;
    int found = 0;
    ASSERT_EQ(av_mov_stream_dts_to_pts(video, p.dts, &pts, &found), 0) << c.name << " dts " << p.dts;
    EXPECT_EQ(found, 1) << c.name;
    EXPECT_EQ(pts, p.pts) << c.name << " dts " << p.dts;
    auto next = allPts.upper_bound(p.pts);
    const int64_t expected = next == allPts.end() ? AV_NOPTS_VALUE : *next;
    EXPECT_EQ(AVStreamFindNextVideoPacketPts(video, p.dts, p.pts, hint), expected)
        << c.name << " dts " << p.dts << " pts " << p.pts;
    // Carries the index position behind this packet into the next search. dts grows from packet to
    // packet, so the hint stays near the place searched for.
    hint = AVIndexUpperBound(AVStreamIndexEntry(video, 0), AVStreamIndexEntriesCount(video), p.dts, hint);
    ++checked;
  }
  // Two seconds at 30 frames; an empty or short probe list would otherwise pass unnoticed.
  EXPECT_EQ(checked, 60);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CompositionTimes,
    ::testing::Values(
        TimesCase{"bframes_edit_list_mp4", "-c:v libx264 -bf 3 -g 15", "mp4"},
        TimesCase{"bframes_mov", "-c:v libx264 -bf 2 -g 10", "mov"},
        TimesCase{"negative_offsets", "-c:v libx264 -bf 2 -g 10 -movflags +negative_cts_offsets", "mp4"},
        TimesCase{"pyramid", "-c:v libx264 -bf 3 -x264-params b-pyramid=normal -g 30", "mp4"},
        // Leading pictures of a recovery point are decoded after it.
        TimesCase{"open_gop_pyramid_h264", "-c:v libx264 -bf 3 -x264-params open-gop=1:b-adapt=0:b-pyramid=normal:keyint=12:min-keyint=12:scenecut=0", "mp4"},
        TimesCase{"open_gop_hevc_mp4", "-c:v libx265 -x265-params log-level=error:open-gop=1:keyint=12:min-keyint=12:scenecut=0:bframes=4:b-pyramid=1", "mp4"},
        TimesCase{"open_gop_hevc_mov", "-c:v libx265 -tag:v hvc1 -x265-params log-level=error:open-gop=1:keyint=20:min-keyint=20:scenecut=0:bframes=7:b-pyramid=1", "mov"}),
    [](const ::testing::TestParamInfo<TimesCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cvn
