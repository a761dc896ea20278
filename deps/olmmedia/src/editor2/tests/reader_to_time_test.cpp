// Reading a track up to the frame of a target time.
#include <gtest/gtest.h>

#include <deque>

#include "av_toolbox/frame_util.h"
#include "av_toolbox/packet_util.h"
#include "editor2/reader/MediaAssetReaderFrameOutput.h"
#include "llog/testing/log_capture.h"
#include "test_media.h"

namespace cvn {
namespace {

namespace mt = cvn::mp4repair::testing;

// AV_NOPTS_VALUE is INT64_MIN itself, so the marker sits one above it and stays distinct from what
// GetFirstPacketPts gives for an empty list.
constexpr int64_t kMarker = INT64_MIN + 1;  // stands for kDiscontinuitySample in the tables

// Hands prepared packets to one output, one batch per request.
class ScriptedReader : public IMediaAssetReader {
 public:
  explicit ScriptedReader(std::deque<std::vector<MediaSamplePtr>> batches) : batches_(std::move(batches)) {}
  // An exhausted script still succeeds but appends nothing, so a caller learns of the end from
  // IsTrackEnd and not from an error.
  ErrorPtr AppendOutputSample(int, std::vector<MediaSamplePtr>* out) override {
    ++requests;
    if (batches_.empty()) return nullptr;
    out->insert(out->end(), batches_.front().begin(), batches_.front().end());
    batches_.pop_front();
    return nullptr;
  }
  bool IsTrackEnd(int) override { return batches_.empty(); }
  int requests = 0;

 private:
  std::deque<std::vector<MediaSamplePtr>> batches_;
};

// Packets without payload, for the trimming alone.
struct Listed {
  int64_t pts;
  bool key;
};

// For kMarker it returns the shared kDiscontinuitySample itself and makes no packet. Other entries
// get a dts equal to their pts, so decoding order and presentation order agree.
MediaSamplePtr BarePacket(const Listed& item) {
  if (item.pts == kMarker) return kDiscontinuitySample;
  std::shared_ptr<AVPacket> packet = NewPacket();
  packet->pts = packet->dts = item.pts;
  if (item.key) packet->flags |= AV_PKT_FLAG_KEY;
  return std::make_shared<MediaSample>(packet);
}

std::shared_ptr<MediaAssetTrack> BareTrack() {
  auto track = std::make_shared<MediaAssetTrack>();
  track->mediaType = AVMEDIA_TYPE_VIDEO;
  track->codecId = AV_CODEC_ID_H264;
  track->timeBase = {1, 1000};
  return track;
}

// What stays listed: packet pts, kMarker for a marker.
std::vector<int64_t> Remaining(MediaAssetReaderOutput& output) {
  std::vector<int64_t> left;
  for (;;) {
    MediaSamplePtr sample;
    ErrorPtr error = output.NextSample(sample);
    // A marker comes back as an error, so it has to be told apart before the general check below,
    // which would otherwise end the list at the first discontinuity.
    if (error == kDiscontinuityError) {
      left.push_back(kMarker);
      continue;
    }
    if (error || !sample) break;
    left.push_back(sample->GetPacket()->pts);
  }
  return left;
}

struct TrimCase {
  const char* name;
  std::vector<Listed> packets;  // fed one per request
  int64_t target;
  bool allowKeyAfterTarget;
  // This flag and the next are independent: marker_without_a_key_after_it drops packets and yet
  // reaches no start.
  bool reached;
  bool dropped;
  std::vector<int64_t> left;
};

void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

class FeedAndDrop : public ::testing::TestWithParam<TrimCase> {};

TEST_P(FeedAndDrop, StartsAtTheKeyPacketForTheTarget) {
  const TrimCase& c = GetParam();
  std::deque<std::vector<MediaSamplePtr>> batches;
  for (const Listed& item : c.packets) batches.push_back({BarePacket(item)});
  auto reader = std::make_shared<ScriptedReader>(batches);
  MediaAssetReaderOutput output(BareTrack());
  output.reader = reader;
  // Both flags start as the opposite of what is expected, so a call that leaves one unwritten
  // fails the comparison instead of passing by luck.
  bool reached = !c.reached;
  bool dropped = !c.dropped;
  ASSERT_EQ(output.FeedAndDropPacketsForSample(c.target, c.allowKeyAfterTarget, &reached, &dropped),
            nullptr);
  EXPECT_EQ(reached, c.reached);
  EXPECT_EQ(dropped, c.dropped);
  // Must come before Remaining, which empties the list. GetFirstPacketPts looks past markers, so
  // the comparison with left.front() holds only as long as no case leaves a marker at the front.
  EXPECT_EQ(output.GetFirstPacketPts(), c.left.empty() ? AV_NOPTS_VALUE : c.left.front());
  EXPECT_EQ(Remaining(output), c.left);
}

// In the first case the keys are 0 and 3; for target 4 the last key not after it is 3, so 0, 1 and
// 2 go. With keys 0, 1024 and 2048 and target 1500, the start is 1024, or 2048 once a key after
// the target is allowed. That permission covers just the first packet after the target: for target
// 50 the packet 55 is no key, so the key at 60 is not used and the list stays whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, FeedAndDrop,
    ::testing::Values(
        TrimCase{"to_the_last_key_at_or_before", {{0, 1}, {1, 0}, {2, 0}, {3, 1}, {4, 0}, {5, 0}}, 4, false,
                 true, true, {3, 4, 5}},
        TrimCase{"one_key_at_the_start", {{0, 1}, {10, 0}, {20, 0}, {30, 0}, {40, 0}, {50, 0}}, 45, true,
                 true, false, {0, 10, 20, 30, 40, 50}},
        TrimCase{"list_starts_after_the_target", {{30, 1}, {40, 0}}, 20, false, true, false, {30, 40}},
        TrimCase{"key_right_after_the_target", {{0, 1}, {1024, 1}, {2048, 1}}, 1500, true, true, true, {2048}},
        TrimCase{"key_after_the_target_not_allowed", {{0, 1}, {1024, 1}, {2048, 1}}, 1500, false, true, true,
                 {1024, 2048}},
        TrimCase{"only_the_first_packet_after_the_target", {{0, 1}, {10, 0}, {55, 0}, {60, 1}}, 50, true,
                 true, false, {0, 10, 55, 60}},
        TrimCase{"target_beyond_the_end", {{0, 1}, {1024, 1}, {2048, 1}}, 5000, true, true, true, {2048}},
        TrimCase{"marker_then_a_key", {{0, 1}, {1, 0}, {kMarker, 0}, {3, 1}, {4, 0}}, 4, false, true, true,
                 {3, 4}},
        // The key before the marker cannot start the decoding: no start.
        TrimCase{"marker_without_a_key_after_it", {{0, 1}, {1, 0}, {kMarker, 0}, {5, 0}, {6, 0}}, 4, false,
                 false, true, {5, 6}},
        // Nothing usable turns up: every packet read stays listed.
        TrimCase{"no_key_at_all", {{5, 0}, {6, 0}, {7, 0}}, 10, false, true, false, {5, 6, 7}}),
    [](const ::testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

class ListedOutput : public MediaAssetReaderOutput {
 public:
  using MediaAssetReaderOutput::MediaAssetReaderOutput;
  void List(std::list<MediaSamplePtr> packets) { packets_ = std::move(packets); }
};

TEST(FeedAndDropErrors, FirstPacketPtsSkipsMarkersAndFeedErrorsLeaveTheFlags) {
  ListedOutput output(BareTrack());
  EXPECT_EQ(output.GetFirstPacketPts(), AV_NOPTS_VALUE);
  output.List({kDiscontinuitySample, BarePacket({8, 1})});
  EXPECT_EQ(output.GetFirstPacketPts(), 8);

  class FailingReader : public IMediaAssetReader {
   public:
    ErrorPtr AppendOutputSample(int, std::vector<MediaSamplePtr>*) override {
      return NewError(-5, "test", "read failed");
    }
    // The track must not look finished, or the output could stop before it asks for the packet
    // whose read fails.
    bool IsTrackEnd(int) override { return false; }
  };
  auto reader = std::make_shared<FailingReader>();
  output.reader = reader;
  // The flags get different values, so a failing call that clears or sets both would show in one
  // of them. Target 100 lies beyond the listed key at 8, so the call has to read on.
  bool reached = false;
  bool dropped = true;
  ErrorPtr error = output.FeedAndDropPacketsForSample(100, false, &reached, &dropped);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->description, "read failed");
  EXPECT_FALSE(reached);
  EXPECT_TRUE(dropped);
}

// Real packets of a clip, renumbered, with the asset's next-packet value.
struct Clip {
  std::shared_ptr<MediaAssetTrack> track;
  std::vector<std::shared_ptr<AVPacket>> packets;
};

Clip ReadClip(const std::string& path, AVMediaType type) {
  Clip clip;
  auto asset = std::make_shared<MediaAsset>(path, 0);
  EXPECT_EQ(asset->Load(), nullptr);
  clip.track = asset->GetFirstTrackByMediaType(type);
  for (;;) {
    MediaSamplePtr sample;
    if (asset->ReadPacket(sample)) break;
    if (sample->GetPacket()->stream_index != clip.track->streamIndex) continue;
    std::shared_ptr<AVPacket> packet = CloneOLMPacket(sample->GetPacket());
    // The priming trim of the first audio packet would swallow its frame.
    av_packet_free_side_data(packet.get());
    clip.packets.push_back(packet);
  }
  return clip;
}

// Encodes each gop once and keeps the result for later cases. The reference stays valid when other
// gops are added, since a std::map does not move its elements.
const Clip& VideoClip(int gop) {
  static std::map<int, Clip> clips;
  Clip& clip = clips[gop];
  if (!clip.track) {
    // Without B-frames the packets come in presentation order, so Renumbered can give them rising
    // pts. Equal key interval limits and no scene cut detection fix the keys at every gop-th
    // packet: 0, 3 and 6 for gop 3, and just the first of the nine for gop 100.
    clip = ReadClip(mt::Media("-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 9 -c:v libx264 -bf 0 -g " +
                                  std::to_string(gop) + " -keyint_min " + std::to_string(gop) +
                                  " -sc_threshold 0",
                              "mp4"),
                    AVMEDIA_TYPE_VIDEO);
  }
  return clip;
}

const Clip& AudioClip() {
  static Clip clip = ReadClip(mt::Media("-f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.2 -c:a aac", "m4a"),
                              AVMEDIA_TYPE_AUDIO);
  return clip;
}

// The clip's packets under new pts; each video packet names the next one's
// pts. Audio starts past the encoder's first packets, whose frames the
// decoder holds back.
std::deque<std::vector<MediaSamplePtr>> Renumbered(const Clip& clip, const std::vector<int64_t>& pts,
                                                   bool video) {
  const size_t first = video ? 0 : 3;
  std::deque<std::vector<MediaSamplePtr>> batches;
  for (size_t i = 0; i < pts.size(); ++i) {
    // Each case gets packets of its own, as the clip is shared with later cases and the pts are
    // overwritten here. at() throws if the clip is too short for the table.
    std::shared_ptr<AVPacket> packet = CloneOLMPacket(clip.packets.at(first + i));
    packet->pts = packet->dts = pts[i];
    auto sample = std::make_shared<MediaSample>(packet);
    // For pts 30, 40 and 50 the packets name 40, 50 and AV_NOPTS_VALUE. With it the output can
    // tell that 40 is the last frame before 45, since its next is 50, without taking frame 50 out.
    if (video) sample->GetMeta()->values[kNextVideoPacketTs] = i + 1 < pts.size() ? pts[i + 1] : AV_NOPTS_VALUE;
    batches.push_back({sample});
  }
  return batches;
}

constexpr int64_t kNone = -1;        // no frame expected
constexpr int64_t kFails = -2;       // "no sample timestamp smaller than target"

struct ToTimeCase {
  const char* name;
  bool video;
  int gop;  // video: key packet every gop packets
  std::vector<int64_t> pts;
  int64_t target;
  // A plain int, so that a case can pass 7, which goes through the cast as an option that takes an
  // exact match alone.
  int option;
  int64_t expected;
  int64_t after;  // the frame a later NextSample gives, kNone for the end
  const char* logged = nullptr;
};

void PrintTo(const ToTimeCase& c, std::ostream* os) { *os << c.name; }

class NextSampleToTime : public ::testing::TestWithParam<ToTimeCase> {};

TEST_P(NextSampleToTime, PicksTheFrameOfTheOption) {
  const ToTimeCase& c = GetParam();
  const Clip& clip = c.video ? VideoClip(c.gop) : AudioClip();
  // Three spare packets cover those Renumbered skips for audio. The video clip just passes: nine
  // packets for six pts.
  ASSERT_GE(clip.packets.size(), c.pts.size() + 3);
  auto reader = std::make_shared<ScriptedReader>(Renumbered(clip, c.pts, c.video));
  auto output = std::make_shared<MediaAssetReaderFrameOutput>(clip.track, OutputSettings{});
  output->reader = reader;
  llog::testing::LogCapture log;
  // Starts with a frame in it, so the null checks below prove that the call itself emptied the
  // sample.
  MediaSamplePtr sample = std::make_shared<MediaSample>(NewAVFrame());
  ErrorPtr error = output->NextSampleToTime(sample, c.target, static_cast<NextSampleOption>(c.option));
  if (c.expected == kFails) {
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, -57011102);
    EXPECT_STREQ(error->domain, "com.corvana.dyr.MediaAssetReaderFrameOutput");
    EXPECT_EQ(error->description, "no sample timestamp smaller than target");
    EXPECT_EQ(sample, nullptr);
  } else {
    ASSERT_EQ(error, nullptr);
    if (c.expected == kNone) {
      EXPECT_EQ(sample, nullptr);
    } else {
      ASSERT_NE(sample, nullptr);
      EXPECT_EQ(sample->GetFrame()->pts, c.expected);
    }
  }
  if (c.logged) EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
  MediaSamplePtr next;
  // The output must stay usable after a failed call too: after kFails on pts 30 with target 20 the
  // next frame is 40, as 30 has been used up.
  ASSERT_EQ(output->NextSample(next), nullptr);
  EXPECT_EQ(next ? next->GetFrame()->pts : kNone, c.after);
}

const std::vector<int64_t> kSix = {0, 1, 2, 3, 4, 5};
const std::vector<int64_t> kTens = {0, 10, 20, 30, 40, 50};
const std::vector<int64_t> kFromThirty = {30, 40, 50};
const std::vector<int64_t> kAudio = {0, 1024, 2048};

// Audio packets name no successor, so for target 1500 the frame 2048 has to be taken out before
// 1024 is known to be the last one; it is not given back, hence kNone after it. A frame exactly on
// the target ends the search at once, which leaves 2048 to follow 1024. Past the end,
// SAMPLE_AFTER_TIME falls back to the last frame while STRICT_SAMPLE_AFTER_TIME gives none. Before
// the first frame, SAMPLE_BEFORE_TIME takes that first frame and the strict form fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, NextSampleToTime,
    ::testing::Values(
        // Trimmed to key 3; frame 3 is not the last before 4 (its next is 4).
        ToTimeCase{"video_trim_to_key", true, 3, kSix, 4, STRICT_SAMPLE_BEFORE_TIME, 4, 5,
                   "NextSampleToTime, flush decoder"},
        ToTimeCase{"video_before_by_next_pts", true, 100, kTens, 45, SAMPLE_BEFORE_TIME, 40, 50},
        ToTimeCase{"video_strict_before_by_next_pts", true, 100, kTens, 45, STRICT_SAMPLE_BEFORE_TIME, 40, 50},
        ToTimeCase{"video_after", true, 100, kTens, 45, SAMPLE_AFTER_TIME, 50, kNone},
        ToTimeCase{"video_exact", true, 100, kTens, 20, STRICT_SAMPLE_AFTER_TIME, 20, 30},
        ToTimeCase{"video_strict_after_from_a_later_key", true, 100, kFromThirty, 20, STRICT_SAMPLE_AFTER_TIME,
                   30, 40},
        ToTimeCase{"video_strict_before_from_a_later_key", true, 100, kFromThirty, 20,
                   STRICT_SAMPLE_BEFORE_TIME, kFails, 40,
                   "NextSampleToTime failed, option: STRICT_SAMPLE_BEFORE_TIME, target pts: 20 got pts: 30"},
        ToTimeCase{"video_before_from_a_later_key", true, 100, kFromThirty, 20, SAMPLE_BEFORE_TIME, 30, 40,
                   "got sample pts: 30 large than: 20 with option before"},
        ToTimeCase{"video_after_beyond_the_end", true, 100, kTens, 100, SAMPLE_AFTER_TIME, 50, kNone},
        ToTimeCase{"video_strict_after_beyond_the_end", true, 100, kTens, 100, STRICT_SAMPLE_AFTER_TIME, kNone,
                   kNone},
        ToTimeCase{"video_before_beyond_the_end", true, 100, kTens, 100, SAMPLE_BEFORE_TIME, 50, kNone},
        ToTimeCase{"video_other_option_exact_only", true, 100, kTens, 30, 7, 30, 40},
        ToTimeCase{"video_other_option_no_match", true, 100, kTens, 35, 7, kNone, kNone},
        ToTimeCase{"audio_after", false, 0, kAudio, 1500, SAMPLE_AFTER_TIME, 2048, kNone},
        ToTimeCase{"audio_strict_after", false, 0, kAudio, 1500, STRICT_SAMPLE_AFTER_TIME, 2048, kNone},
        ToTimeCase{"audio_before", false, 0, kAudio, 1500, SAMPLE_BEFORE_TIME, 1024, kNone},
        ToTimeCase{"audio_strict_before", false, 0, kAudio, 1500, STRICT_SAMPLE_BEFORE_TIME, 1024, kNone},
        ToTimeCase{"audio_exact", false, 0, kAudio, 1024, SAMPLE_BEFORE_TIME, 1024, 2048},
        ToTimeCase{"audio_after_beyond_the_end", false, 0, kAudio, 5000, SAMPLE_AFTER_TIME, 2048, kNone},
        ToTimeCase{"audio_strict_after_beyond_the_end", false, 0, kAudio, 5000, STRICT_SAMPLE_AFTER_TIME, kNone,
                   kNone},
        ToTimeCase{"audio_before_beyond_the_end", false, 0, kAudio, 5000, SAMPLE_BEFORE_TIME, 2048, kNone},
        ToTimeCase{"audio_strict_before_beyond_the_end", false, 0, kAudio, 5000, STRICT_SAMPLE_BEFORE_TIME, 2048,
                   kNone},
        ToTimeCase{"audio_before_the_first", false, 0, kAudio, -10, SAMPLE_BEFORE_TIME, 0, 1024},
        ToTimeCase{"audio_strict_before_the_first", false, 0, kAudio, -10, STRICT_SAMPLE_BEFORE_TIME, kFails,
                   1024}),
    [](const ::testing::TestParamInfo<ToTimeCase>& info) { return std::string(info.param.name); });

TEST(NextSampleToTimeMatcher, TakesTheFrameTheMatcherAccepts) {
  const Clip& clip = VideoClip(100);
  auto reader = std::make_shared<ScriptedReader>(Renumbered(clip, kTens, true));
  auto output = std::make_shared<MediaAssetReaderFrameOutput>(clip.track, OutputSettings{});
  output->reader = reader;
  // Zero differs from any real time base, so the comparison at the end also shows that the matcher
  // was called.
  AVRational seen{0, 1};
  MediaSamplePtr sample;
  // The option alone would give 50 for target 45, as in video_after; getting 20 shows that the
  // matcher decides instead.
  ASSERT_EQ(output->NextSampleToTime(sample, 45, SAMPLE_AFTER_TIME,
                                     [&](const MediaSamplePtr& frame, const AVRational& timeBase) {
                                       seen = timeBase;
                                       return frame->GetFrame()->pts == 20;
                                     }),
            nullptr);
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(sample->GetFrame()->pts, 20);
  EXPECT_EQ(av_cmp_q(seen, clip.track->timeBase), 0);
}

}  // namespace
}  // namespace cvn
