// The playlist asset against the ffmpeg tools: segments cut from one
// recording read back as the recording, on the clip timeline.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <map>
#include <set>

extern "C" {
#include <libavutil/md5.h>
}

#include "editor2/EmuAsset.h"
#include "editor2/MediaAsset.h"
#include "playlist_fixtures.h"
#include "test_media.h"

namespace cvn {
namespace {

namespace mt = cvn::mp4repair::testing;
namespace pt = cvn::playlist_testing;

// Slack for comparing a time converted from ticks with a declared duration. One tick of a 1/90000
// time base is about 0.011 ms, so the slack absorbs floating-point error there without merging
// neighbouring ticks.
constexpr double kEpsilonMs = 1e-5;

// Clip times are whole ticks of the time base.
double TickMs(AVRational tb) { return TimestampToMs(1, tb) + 1e-6; }

// Digests the payload bytes alone, as lower-case hex so that it compares directly with the
// oracle's text. Timestamps and flags are not covered and are checked separately in
// ExpectDelivered.
std::string Md5(const AVPacket& packet) {
  uint8_t digest[16];
  av_md5_sum(digest, packet.data, packet.size);
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : digest) {
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return text;
}

// One playlist entry as a test states it. The duration is what the playlist claims and may differ
// from the file's own; a segment's place on the clip is the sum of the durations declared before
// it.
struct Declared {
  std::string path;
  double durationMs;
  bool valid = true;
};

std::vector<EmSegment> Segments(const std::vector<Declared>& declared) {
  std::vector<EmSegment> segments;
  for (const Declared& d : declared) segments.emplace_back(d.path, d.durationMs, d.valid);
  return segments;
}

// A load error is recorded with EXPECT because the ASSERT macros need a function returning void.
// The asset is therefore returned even after a failed load.
MediaAssetPtr LoadedPlaylist(const std::vector<Declared>& declared) {
  auto asset = std::make_shared<MediaAsset>(pt::InlinePlaylist(Segments(declared)), 0);
  ErrorPtr error = asset->Load();
  EXPECT_EQ(error, nullptr) << (error ? error->description : "");
  return asset;
}

struct ReadResult {
  std::vector<MediaSamplePtr> samples;
  ErrorPtr end;
};

// The end of the clip also arrives as an error, so `end` is set whenever this returns, and the
// caller tells a normal end from a failure by its code. The samples are kept, which keeps their
// packets alive for later checks.
ReadResult ReadToEnd(MediaAsset& asset) {
  ReadResult result;
  for (;;) {
    MediaSamplePtr sample;
    if (ErrorPtr error = asset.ReadPacket(sample)) {
      result.end = error;
      return result;
    }
    result.samples.push_back(sample);
  }
}

// What one segment delivers, by the rule the asset follows: the segment ends
// at the first video packet at or past its declared end (delivered when it
// lies exactly on the end of the last segment); other packets at or past the
// end are skipped.
struct ExpectedPacket {
  int segment;
  double startMs;  // the segment's start on the clip
  pt::OraclePacket oracle;
};

// The detail is a piece of text the final error's description must contain. It tells an end
// reached by a video packet beyond the declared end from one where the file simply ran out.
struct Expectation {
  std::vector<ExpectedPacket> packets;
  std::string endDetail;
};

// Works out the expected delivery from the oracle's packets alone, walking each file in its stored
// order. One pair of time bases serves all segments, so the files' packets must share them for the
// comparison in milliseconds to hold.
Expectation Expect(const std::vector<Declared>& declared, AVRational videoTb, AVRational audioTb) {
  Expectation out;
  double start = 0.0;
  for (size_t i = 0; i < declared.size(); ++i) {
    const Declared& d = declared[i];
    const bool last = i + 1 == declared.size();
    bool stopped = false;
    // An invalid segment contributes no packets, yet its duration is still added to `start` below,
    // so the segments after it keep their place on the clip.
    if (d.valid) {
      for (const pt::OraclePacket& p : pt::OraclePackets(d.path)) {
        const bool video = p.packet.stream == 0;
        const double ms = TimestampToMs(p.packet.pts, video ? videoTb : audioTb);
        const bool atOrPast = ms >= d.durationMs - kEpsilonMs;
        // With an end at 1500 ms, a video packet at 1500 stops a middle segment but is delivered
        // in the last one, where only a packet beyond 1500 stops it. Stopping drops everything
        // stored after that packet, even audio or reordered video with a time before the end.
        if (video && atOrPast && !(last && std::fabs(ms - d.durationMs) <= kEpsilonMs)) {
          stopped = true;
          break;
        }
        // Late audio must not end the segment: video packets stored after it may still lie before
        // the end.
        if (!video && atOrPast) continue;
        out.packets.push_back({static_cast<int>(i), start, p});
      }
    }
    if (last) out.endDetail = stopped ? "(EmuNextPacket2)" : "(EmuNextPacket)";
    start += d.durationMs;
  }
  return out;
}

// Packets in order per stream, their data, flags and times on the clip.
void ExpectDelivered(const MediaAsset& asset, const ReadResult& read, const Expectation& want) {
  // A failed ASSERT leaves this helper only; the calling test carries on with its own checks.
  ASSERT_NE(read.end, nullptr);
  EXPECT_EQ(read.end->code, AVERROR_EOF);
  EXPECT_NE(read.end->description.find(want.endDetail), std::string::npos) << read.end->description;
  // Packets are matched stream by stream, so the interleaving of audio with video is not checked.
  // The pointers refer into `want`, which outlives this call.
  std::map<int, std::vector<const ExpectedPacket*>> byStream;
  for (const ExpectedPacket& p : want.packets) byStream[p.oracle.packet.stream].push_back(&p);
  std::map<int, size_t> cursor;
  auto& tracks = const_cast<MediaAsset&>(asset).GetTracks();
  for (size_t n = 0; n < read.samples.size(); ++n) {
    const AVPacket& packet = *read.samples[n]->GetPacket();
    const MediaSampleMeta& meta = *read.samples[n]->GetMeta();
    const int stream = packet.stream_index;
    SCOPED_TRACE("sample " + std::to_string(n) + " stream " + std::to_string(stream));
    // Catches surplus packets before the lookup below would run past the list. A stream that is
    // not expected at all gets an empty list from operator[] and fails here too.
    ASSERT_LT(cursor[stream], byStream[stream].size());
    const ExpectedPacket& e = *byStream[stream][cursor[stream]++];
    const AVRational tb = tracks[stream]->timeBase;
    EXPECT_EQ(meta.sampleTime.index, e.segment);
    EXPECT_EQ(packet.size, e.oracle.annexB.size);
    EXPECT_EQ(Md5(packet), e.oracle.annexB.md5);
    EXPECT_EQ((packet.flags & AV_PKT_FLAG_KEY) != 0, e.oracle.packet.key);
    // The two timestamps are on different timelines: dts stays as the file has it, while pts is
    // moved by the segment's start. In a segment starting at 1000 ms with a 1/90000 time base, pts
    // grows by 90000 and dts does not change.
    EXPECT_EQ(packet.dts, e.oracle.packet.dts);
    // The start is converted from milliseconds and rounded to a tick, hence the allowance of one.
    EXPECT_NEAR(packet.pts, e.oracle.packet.pts + MsToTimestamp(e.startMs, tb), 1);
    // This time counts from the segment's own beginning, so it is compared with the unshifted pts;
    // the timeline time on the next line adds the start.
    EXPECT_DOUBLE_EQ(meta.sampleTime.timeMs, TimestampToMs(e.oracle.packet.pts, tb));
    EXPECT_NEAR(meta.sampleTime.timelineMs, e.startMs + meta.sampleTime.timeMs, TickMs(tb));
  }
  // The loop above only sees packets that arrived. This finds the ones that never came, including
  // a whole missing stream.
  for (auto& [stream, list] : byStream) EXPECT_EQ(cursor[stream], list.size()) << "stream " << stream;
}

// Every cut declared with its own duration, and where each starts on the clip.
struct DeclaredCuts {
  std::vector<Declared> declared;
  std::vector<double> starts;
  double totalMs = 0.0;
};

// Each start is the total before the cut's own duration is added: durations of 1000, 1000 and 500
// ms give starts 0, 1000 and 2000 and a total of 2500.
DeclaredCuts DeclareAll(const std::vector<pt::SegmentFile>& cuts) {
  DeclaredCuts out;
  for (const pt::SegmentFile& cut : cuts) {
    out.declared.push_back({cut.path, cut.durationMs});
    out.starts.push_back(out.totalMs);
    out.totalMs += cut.durationMs;
  }
  return out;
}

// The recording is named by a function rather than a path, so it is made when the test runs and
// not while the cases are being registered.
struct RecordingCase {
  const char* name;
  std::string (*make)(int seconds);
};

class PlaylistOfCuts : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(PlaylistOfCuts, ReadsBackTheRecordingOnTheClipTimeline) {
  const std::vector<pt::SegmentFile> cuts = pt::CutSegments(GetParam().make(4), 1);
  // Three cuts guarantee a segment with a neighbour on both sides, besides the first and the last.
  ASSERT_GE(cuts.size(), 3u);
  const auto [declared, starts, totalMs] = DeclareAll(cuts);
  MediaAssetPtr asset = LoadedPlaylist(declared);
  ASSERT_EQ(asset->GetTracks().size(), 2u);
  EXPECT_DOUBLE_EQ(asset->GetDuration(), totalMs);
  const AVRational videoTb = asset->GetTracks()[0]->timeBase;
  const ReadResult read = ReadToEnd(*asset);
  ExpectDelivered(*asset, read, Expect(declared, videoTb, asset->GetTracks()[1]->timeBase));

  // Next video packet: the next larger pts of the segment; the packet decoded
  // last and the one shown last point at the next segment's start (none after
  // the last segment). Next key frames: each segment holds one, at its start.
  std::map<int, std::vector<const AVPacket*>> videoBySegment;
  std::map<int, std::vector<MediaSampleMetaPtr>> metas;
  std::map<int, std::vector<int64_t>> segmentPts;
  for (const MediaSamplePtr& sample : read.samples) {
    if (sample->GetPacket()->stream_index != 0) continue;
    const int segment = sample->GetMeta()->sampleTime.index;
    // Raw pointers into the samples held by `read`, which has to stay alive until the checks below
    // are done. Packets and metas are pushed together, so one index serves both lists.
    videoBySegment[segment].push_back(sample->GetPacket().get());
    metas[segment].push_back(sample->GetMeta());
  }
  for (auto& [segment, packets] : videoBySegment) {
    const bool last = segment + 1 == static_cast<int>(cuts.size());
    // The last segment has no following start to look up, so the index is only used when there is
    // one.
    const int64_t nextStart = last ? AV_NOPTS_VALUE : MsToTimestamp(starts[segment + 1], videoTb);
    // Sorted by display time, since packets arrive in decoding order. With pts 0, 120, 40, 80 as
    // decoded, 0 points at 40 and 40 at 80; 120 is shown last and 80 decoded last, so both point
    // at the next segment.
    std::set<int64_t> pts;
    for (const AVPacket* p : packets) pts.insert(p->pts);
    for (size_t j = 0; j < packets.size(); ++j) {
      SCOPED_TRACE("segment " + std::to_string(segment) + " video packet " + std::to_string(j));
      const std::optional<int64_t> next = GetNextVideoPacketTs(metas[segment][j]);
      ASSERT_TRUE(next.has_value());
      auto larger = pts.upper_bound(packets[j]->pts);
      const bool pointsAtNextSegment = j + 1 == packets.size() || larger == pts.end();
      if (pointsAtNextSegment && last) {
        // A value is present even here: "no next packet" is AV_NOPTS_VALUE, not an empty optional.
        EXPECT_EQ(*next, AV_NOPTS_VALUE);
      } else {
        // `larger` is dereferenced only when it is not the end of the set, because that case
        // already counts as pointing at the next segment.
        EXPECT_NEAR(*next, pointsAtNextSegment ? nextStart : *larger, 1);
      }
      const std::vector<int64_t> keys = GetNextVideoKeyframes(metas[segment][j]);
      if (last) {
        EXPECT_TRUE(keys.empty());
      } else {
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_NEAR(keys[0], nextStart, 1);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, PlaylistOfCuts,
                         ::testing::Values(RecordingCase{"h264_mp4", pt::CameraRecording},
                                           RecordingCase{"hevc_mov", pt::HevcRecording}),
                         [](const auto& info) { return std::string(info.param.name); });

// Declared durations other than the files' own.
struct DeclaredCase {
  const char* name;
  std::vector<Declared> (*make)();
};

// The cases place the declared end inside a longer file, so the rules for packets at or past the
// end decide what is delivered.
class PlaylistDeclaredEnds : public ::testing::TestWithParam<DeclaredCase> {};

TEST_P(PlaylistDeclaredEnds, EndsEachSegmentAtItsDeclaredDuration) {
  const std::vector<Declared> declared = GetParam().make();
  MediaAssetPtr asset = LoadedPlaylist(declared);
  const ReadResult read = ReadToEnd(*asset);
  ExpectDelivered(*asset, read,
                  Expect(declared, asset->GetTracks()[0]->timeBase, asset->GetTracks()[1]->timeBase));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaylistDeclaredEnds,
    ::testing::Values(
        // A middle segment declared shorter than its file: its video stops at
        // the first packet reaching 1500 ms, its audio from 1500 ms is skipped.
        DeclaredCase{"middle_shorter",
                     [] {
                       const auto cuts = pt::CutSegments(pt::CameraRecording(4), 1);
                       // The whole recording is segment 0 here, so the cut after it starts at 1500
                       // ms on the clip.
                       return std::vector<Declared>{{pt::CameraRecording(4), 1500.0},
                                                    {cuts[1].path, cuts[1].durationMs}};
                     }},
        // The last segment delivers the video packet exactly on its end.
        DeclaredCase{"last_shorter",
                     [] {
                       const auto cuts = pt::CutSegments(pt::CameraRecording(4), 1);
                       // The recording runs on beyond 2500 ms, so the clip is ended by a video
                       // packet past the declared end and not by the end of the file.
                       return std::vector<Declared>{{cuts[0].path, cuts[0].durationMs},
                                                    {pt::CameraRecording(4), 2500.0}};
                     }},
        // Three 1000 ms segments of one 5000 ms file: its first second three
        // times, through one demuxer.
        DeclaredCase{"one_file_three_times",
                     [] {
                       const std::string file = pt::CameraRecording(5);
                       return std::vector<Declared>{{file, 1000.0}, {file, 1000.0}, {file, 1000.0}};
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlaylistAsset, OneFileThreeTimesListsItsFirstSecondThreeTimes) {
  const std::string file = pt::CameraRecording(5);
  MediaAssetPtr asset = LoadedPlaylist({{file, 1000.0}, {file, 1000.0}, {file, 1000.0}});
  const AVRational tb = asset->GetTracks()[0]->timeBase;
  std::vector<double> dts, keyDts;
  for (const mt::Packet& p : mt::Packets(file)) {
    // The lists go by decoding time and include an entry lying exactly on the declared end, in
    // every segment. Reading differs: it goes by pts and delivers a packet on the end in the last
    // segment only.
    if (p.stream != 0 || TimestampToMs(p.dts, tb) - 1000.0 > kEpsilonMs) continue;
    dts.push_back(TimestampToMs(p.dts, tb));
    if (p.key) keyDts.push_back(dts.back());
  }
  std::sort(dts.begin(), dts.end());
  const std::shared_ptr<PtsList> all = asset->GetFullVideoPtsList();
  const std::shared_ptr<PtsList> keys = asset->GetFullVideoKeyframePtsList();
  ASSERT_NE(all, nullptr);
  ASSERT_EQ(all->size(), 3 * dts.size());
  ASSERT_EQ(keys->size(), 3 * keyDts.size());
  for (size_t i = 0; i < all->size(); ++i) {
    const PtsRecord& r = (*all)[i];
    // The list is the same run of entries three times over. With 31 entries per segment, entry 40
    // belongs to segment 1 (40 / 31) and repeats entry 9 (40 % 31).
    EXPECT_EQ(r.index, static_cast<int>(i / dts.size()));
    EXPECT_DOUBLE_EQ(r.timeMs, dts[i % dts.size()]);
    EXPECT_NEAR(r.timelineMs, r.timeMs + 1000.0 * r.index, 1e-3);
  }
  for (size_t i = 0; i < keys->size(); ++i) EXPECT_DOUBLE_EQ((*keys)[i].timeMs, keyDts[i % keyDts.size()]);
  // The same pointer comes back, not just equal contents: the list is built once and then shared.
  EXPECT_EQ(asset->GetFullVideoPtsList(), all);
}

// Closing the input ends reading with an error, whether the segments have
// their own files or share one: never the clip's end, never a read of a
// closed file.
TEST(PlaylistAsset, ReadingAfterCloseInputFails) {
  struct Case {
    const char* name;
    std::vector<Declared> segments;
  };
  const std::string camera = pt::CameraRecording(5);
  const std::string hevc = pt::HevcRecording(2);
  const Case cases[] = {
      {"own files", {{camera, 1000.0}, {hevc, 1000.0}}},
      {"one file", {{camera, 1000.0}, {camera, 1000.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaAssetPtr asset = LoadedPlaylist(c.segments);
    MediaSamplePtr sample;
    // One successful read first, so that the input is closed in the middle of reading.
    ASSERT_EQ(asset->ReadPacket(sample), nullptr);
    asset->CloseInput();
    // Read twice, because the error has to persist: a second call must neither reopen the input
    // nor report the end of the clip.
    for (int read = 0; read < 2; ++read) {
      const ErrorPtr error = asset->ReadPacket(sample);
      ASSERT_NE(error, nullptr);
      EXPECT_NE(error->code, AVERROR_EOF);
      EXPECT_NE(error->description.find("(NextPacket)"), std::string::npos) << error->description;
    }
    EXPECT_TRUE(asset->GetAllMetadata().empty());
  }
}

// A playlist file on disk is handed over like inline text; the asset's own
// answers come from the playlist.
TEST(PlaylistAsset, FileFormIsHandedOverToThePlaylistAsset) {
  const auto cuts = pt::CutSegments(pt::CameraRecording(4), 1);
  std::vector<EmSegment> segments;
  double total = 0.0;
  for (const pt::SegmentFile& cut : cuts) {
    segments.emplace_back(cut.path, cut.durationMs, true);
    total += cut.durationMs;
  }
  // The process id keeps test processes running side by side from sharing a file. The upper-case
  // extension must be recognised as a playlist as well.
  const std::string path = mt::TestDir() + "/playlist_asset_" + std::to_string(::getpid()) + ".JSON";
  ASSERT_EQ(EmuJsonSerializer().SerializeToFile(segments, path), 0);
  auto asset = std::make_shared<MediaAsset>(path, 0);
  ASSERT_EQ(asset->Load(), nullptr);
  EXPECT_EQ(asset->GetUrl(), path);
  EXPECT_DOUBLE_EQ(asset->GetDuration(), total);
  ASSERT_NE(asset->GetPlaylist(), nullptr);
  EXPECT_EQ(asset->GetPlaylist()->segments_.size(), cuts.size());
  EXPECT_GT(asset->GetBitRate(), 0);
  ASSERT_EQ(asset->GetTracksByMediaType(AVMEDIA_TYPE_VIDEO).size(), 1u);
  // Track durations span the whole clip; key frames are the segments' own.
  const MediaAssetTrackPtr video = asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_VIDEO);
  EXPECT_NEAR(TimestampToMs(video->duration, video->timeBase), total, TickMs(video->timeBase));
  EXPECT_TRUE(video->keyframePts.empty());
  const ReadResult read = ReadToEnd(*asset);
  ASSERT_FALSE(read.samples.empty());
  // The last sample coming from the last cut shows that reading went through the whole playlist.
  EXPECT_EQ(read.samples.back()->GetMeta()->sampleTime.index, static_cast<int>(cuts.size()) - 1);
  std::remove(path.c_str());
}

// The number of flags in `valid` sets the number of segments, which may be fewer than the cuts
// available.
struct ValidityCase {
  const char* name;
  std::vector<bool> valid;
  int firstSegment;
  int32_t endCode;
};

class PlaylistValidity : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(PlaylistValidity, ReadsOnlyValidSegments) {
  const auto cuts = pt::CutSegments(pt::CameraRecording(4), 1);
  std::vector<Declared> declared;
  for (size_t i = 0; i < GetParam().valid.size(); ++i) {
    declared.push_back({cuts[i].path, cuts[i].durationMs, GetParam().valid[i]});
  }
  MediaAssetPtr asset = LoadedPlaylist(declared);
  const ReadResult read = ReadToEnd(*asset);
  ASSERT_FALSE(read.samples.empty());
  const MediaSampleTime& first = read.samples.front()->GetMeta()->sampleTime;
  EXPECT_EQ(first.index, GetParam().firstSegment);
  double start = 0.0;
  // Skipped segments still take up their time. In "invalid_first" the first sample comes from
  // segment 1 and lies one full cut into the clip, plus its own time.
  for (int i = 0; i < GetParam().firstSegment; ++i) start += declared[i].durationMs;
  const int stream = read.samples.front()->GetPacket()->stream_index;
  EXPECT_NEAR(first.timelineMs, start + first.timeMs, TickMs(asset->GetTracks()[stream]->timeBase));
  std::set<int> read_segments;
  for (const MediaSamplePtr& s : read.samples) read_segments.insert(s->GetMeta()->sampleTime.index);
  for (int segment : read_segments) EXPECT_TRUE(GetParam().valid[segment]) << segment;
  ASSERT_NE(read.end, nullptr);
  EXPECT_EQ(read.end->code, GetParam().endCode) << read.end->description;
}

// An invalid first segment is stepped over and the clip ends normally, whereas an invalid last one
// makes reading end with an error code other than end of file.
INSTANTIATE_TEST_SUITE_P(Cases, PlaylistValidity,
                         ::testing::Values(ValidityCase{"invalid_first", {false, true}, 1, AVERROR_EOF},
                                           ValidityCase{"invalid_last", {true, true, false}, 0, -57012002}),
                         [](const auto& info) { return std::string(info.param.name); });

class PlaylistQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    cuts_ = pt::CutSegments(pt::CameraRecording(4), 1);
    // The tests index up to starts_[2]. A fatal failure in SetUp keeps the test body from running,
    // so that access is covered.
    ASSERT_GE(cuts_.size(), 3u);
    const DeclaredCuts all = DeclareAll(cuts_);
    starts_ = all.starts;
    asset_ = LoadedPlaylist(all.declared);
    video_ = asset_->GetTracks()[0]->timeBase;
    audio_ = asset_->GetTracks()[1]->timeBase;
  }

  // Converts a time within a segment to video ticks on the clip. For a segment starting at 1000
  // ms, 500 gives 1500 ms, or 135000 ticks at 1/90000. The time is not limited to the segment,
  // which lets a test aim past the clip's end.
  int64_t ClipVideo(int segment, double ms) const { return MsToTimestamp(starts_[segment] + ms, video_); }

  std::vector<pt::SegmentFile> cuts_;
  std::vector<double> starts_;
  MediaAssetPtr asset_;
  AVRational video_{}, audio_{};
};

TEST_F(PlaylistQueries, SeekLandsInTheSegmentOfTheClipTime) {
  // The target lies between key frames: the segment's only one is at its start, so a backward seek
  // has to return there.
  ASSERT_EQ(asset_->Seek(0, ClipVideo(1, 500.0), AVSEEK_FLAG_BACKWARD), nullptr);
  MediaSamplePtr sample;
  // Audio may be delivered before the first video packet, so it is skipped until video arrives.
  do {
    ASSERT_EQ(asset_->ReadPacket(sample), nullptr);
  } while (sample->GetPacket()->stream_index != 0);
  EXPECT_EQ(sample->GetMeta()->sampleTime.index, 1);
  EXPECT_TRUE(sample->GetPacket()->flags & AV_PKT_FLAG_KEY);
  EXPECT_NEAR(sample->GetPacket()->pts, ClipVideo(1, 0.0), 1);

  // Past the end: the end of the last segment.
  const int last = static_cast<int>(cuts_.size()) - 1;
  ASSERT_EQ(asset_->Seek(0, ClipVideo(last, 5000.0), AVSEEK_FLAG_BACKWARD), nullptr);
  ASSERT_EQ(asset_->ReadPacket(sample), nullptr);
  EXPECT_EQ(sample->GetMeta()->sampleTime.index, last);
}

TEST_F(PlaylistQueries, BackwardSearchFromAudioLandsOnAVideoKeyFrame) {
  // The time is given in audio ticks on stream 1, but the answer is for stream 0 and so in video
  // ticks.
  const int64_t audioTs = MsToTimestamp(starts_[2] + 700.0, audio_);
  const IdxTimestamp found = asset_->FindSeekableTimeBackward(IdxTimestamp(1, audioTs));
  // The index holds decoding times: the key frame's, on the clip.
  int64_t keyDts = AV_NOPTS_VALUE;
  for (const mt::Packet& p : mt::Packets(cuts_[2].path)) {
    // Keeps the first key packet only; its dts counts from the segment's beginning and is moved
    // onto the clip below by adding the segment's start.
    if (p.stream == 0 && p.key && keyDts == AV_NOPTS_VALUE) keyDts = p.dts;
  }
  EXPECT_EQ(found.index, 0);
  EXPECT_NEAR(found.ts, ClipVideo(2, 0.0) + keyDts, 1);
  // The recording has streams 0 and 1 only, so a search from stream 2 finds nothing and gives
  // index -1 with no timestamp.
  const IdxTimestamp none = asset_->FindSeekableTimeBackward(IdxTimestamp(2, audioTs));
  EXPECT_EQ(none.index, -1);
  EXPECT_EQ(none.ts, AV_NOPTS_VALUE);
}

TEST_F(PlaylistQueries, NextKeyFrameOfTheLastIntervalIsTheNextSegmentsStart) {
  std::vector<EmSegment> segments;
  for (const pt::SegmentFile& cut : cuts_) segments.emplace_back(cut.path, cut.durationMs, true);
  EmuAsset emu(pt::InlinePlaylist(segments), 0);
  ASSERT_EQ(emu.Load(), nullptr);
  // Not opened yet: no key frames known.
  EXPECT_EQ(emu.GetNextKeyframePts(ClipVideo(1, 500.0)), AV_NOPTS_VALUE);
  // Seeking opens the segment, and only then are its key frames known. No key frame follows 500 ms
  // inside it, so the answer falls to the start of the next segment.
  ASSERT_EQ(emu.Seek(0, ClipVideo(1, 10.0), AVSEEK_FLAG_BACKWARD), nullptr);
  EXPECT_NEAR(emu.GetNextKeyframePts(ClipVideo(1, 500.0)), ClipVideo(2, 0.0), 1);
  const int last = static_cast<int>(cuts_.size()) - 1;
  ASSERT_EQ(emu.Seek(0, ClipVideo(last, 10.0), AVSEEK_FLAG_BACKWARD), nullptr);
  // After the last segment there is no start to fall back on, so no timestamp is given.
  EXPECT_EQ(emu.GetNextKeyframePts(ClipVideo(last, 500.0)), AV_NOPTS_VALUE);
}

TEST_F(PlaylistQueries, FullListsHoldEverySegmentsIndexWithinItsDeclaredEnd) {
  size_t expected = 0;
  for (const pt::SegmentFile& cut : cuts_) {
    for (const mt::Packet& p : mt::Packets(cut.path)) {
      // Counted by dts with the end included, each cut against its own duration.
      if (p.stream == 0 && TimestampToMs(p.dts, video_) - cut.durationMs <= kEpsilonMs) ++expected;
    }
  }
  const std::shared_ptr<PtsList> all = asset_->GetFullVideoPtsList();
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->size(), expected);
  for (const PtsRecord& r : *all) EXPECT_NEAR(r.timelineMs, starts_[r.index] + r.timeMs, TickMs(video_));
  // One key frame per cut, the one each cut begins with.
  EXPECT_EQ(asset_->GetFullVideoKeyframePtsList()->size(), cuts_.size());
  EXPECT_EQ(asset_->GetFullVideoPtsList(), all);
}

}  // namespace
}  // namespace cvn
