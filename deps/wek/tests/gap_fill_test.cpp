/*
 * Checks which timestamps are generated to fill holes in audio and video, both after a last frame
 * and, when there is none, ahead of the first one. The audio tests cover the timestamps alone and
 * then the silent frames built on them; the video test covers source times in milliseconds and the
 * log lines written for front filling.
 */
#include "Media/RenderExport/gap_fill.h"

#include <gtest/gtest.h>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "llog/testing/log_capture.h"

namespace wek {
namespace {

TEST(AudioGapFill, StartsWhereTheLastFrameEndsAndStepsByTheTrackFrame) {
  struct Case {
    const char* name;
    std::optional<int64_t> lastPts;
    int64_t lastDuration, frameSize, endPts, startPts;
    std::optional<int64_t> firstPts;
    std::vector<int64_t> expected;
  };
  // Filling starts at lastPts + lastDuration and stops before endPts, stepping by frameSize, or by
  // lastDuration when the size is 0. Without a last frame the grid is laid backwards from firstPts
  // and stays at or above startPts: 4000 - 3 * 1024 = 928, and one more step would be negative.
  // With both sizes 0 there is no step to advance by, so the list is empty.
  const Case cases[] = {
      {"gap after a frame", 10240, 1024, 1024, 14336, 0, std::nullopt, {11264, 12288, 13312}},
      {"no gap", 10240, 1024, 1024, 11264, 0, std::nullopt, {}},
      {"frame of 2048 samples", 0, 2048, 2048, 8192, 0, std::nullopt, {2048, 4096, 6144}},
      {"short last frame", 0, 512, 1024, 2600, 0, std::nullopt, {512, 1536, 2560}},
      {"unknown frame size", 0, 960, 0, 3000, 0, std::nullopt, {960, 1920, 2880}},
      {"before the first frame", std::nullopt, 1024, 1024, 9000, 0, 4096, {0, 1024, 2048, 3072}},
      {"before the first frame, off the frame grid", std::nullopt, 1024, 1024, 9000, 0, 4000,
       {928, 1952, 2976}},
      {"nothing to fill from", std::nullopt, 1024, 1024, 9000, 0, std::nullopt, {}},
      {"no step", 0, 0, 0, 9000, 0, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AudioGapFillPts(c.lastPts, c.lastDuration, c.frameSize, c.endPts, c.startPts, c.firstPts),
              c.expected)
        << c.name;
  }
}

// Silence in the track's format: whole track frames, the last one cut where
// the next real frame begins.
TEST(AudioGapFill, SilentFramesFillTheHoleExactly) {
  cvn::MediaAssetTrack track;
  track.timeBase = AVRational{1, 48000};
  track.sampleRate = 48000;
  track.channelLayout = AV_CH_LAYOUT_STEREO;
  track.format = AV_SAMPLE_FMT_FLTP;
  struct Case {
    const char* name;
    int frameSize;
    int64_t lastPts, lastDuration, endPts;
    std::vector<std::pair<int64_t, int>> expected;  // pts, samples
  };
  // A frame size of 0 gives silence in blocks of 1024 samples, not in the packet length of 1600.
  // The last block starts at 4672 and is cut to 4800 - 4672 = 128 samples, so it does not overlap
  // the next real frame.
  const Case cases[] = {
      {"AAC frames", 1024, 0, 1024, 4096, {{1024, 1024}, {2048, 1024}, {3072, 1024}}},
      {"PCM in packets of 1600 samples", 0, 0, 1600, 4800, {{1600, 1024}, {2624, 1024}, {3648, 1024}, {4672, 128}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // avcodec_parameters_free takes the address of the pointer, hence the lambda as deleter.
    track.codecParameters = std::shared_ptr<AVCodecParameters>(avcodec_parameters_alloc(), [](AVCodecParameters* p) {
      avcodec_parameters_free(&p);
    });
    track.codecParameters->frame_size = c.frameSize;
    const std::vector<cvn::MediaSamplePtr> silence =
        SilentAudioFrames(track, c.lastPts, c.lastDuration, c.endPts, 0, std::nullopt);
    ASSERT_EQ(silence.size(), c.expected.size());
    for (size_t i = 0; i < silence.size(); ++i) {
      const AVFrame& frame = *silence[i]->GetFrame();
      EXPECT_EQ(frame.pts, c.expected[i].first);
      EXPECT_EQ(frame.nb_samples, c.expected[i].second);
      EXPECT_EQ(frame.format, AV_SAMPLE_FMT_FLTP);
      EXPECT_EQ(frame.ch_layout.nb_channels, 2);
      // FLTP is planar, so data[0] holds the first channel alone, with nb_samples floats.
      const float* left = reinterpret_cast<const float*>(frame.data[0]);
      EXPECT_TRUE(std::all_of(left, left + frame.nb_samples, [](float v) { return v == 0.0f; }));
    }
  }
}

TEST(VideoGapFill, FillsUpToTwoMillisecondsOfTheEnds) {
  EXPECT_EQ(VideoGapFillSrcTimes(100.0, 250.0, 40.0, 0, std::nullopt),
            (std::vector<double>{140, 180, 220}));
  // 220 is left out because it lies exactly 2 ms before the end at 222; above, 220 is kept since
  // the end is 250.
  EXPECT_EQ(VideoGapFillSrcTimes(100.0, 222.0, 40.0, 0, std::nullopt), (std::vector<double>{140, 180}));
  {
    // The capture lives only in this block, so it sees the log of this one call.
    llog::testing::LogCapture log;
    EXPECT_EQ(VideoGapFillSrcTimes(std::nullopt, 500.0, 40.0, 0, 120.0),
              (std::vector<double>{0, 40, 80}));
    for (const char* t : {"80.000000", "40.000000", "0.000000"})
      EXPECT_TRUE(log.Contains(std::string(" force add front newSrcTimeMs ") + t)) << t;
  }
  // Times are counted back from the first frame, so they keep its offset: 121 - 3 * 40 = 1, not 0.
  EXPECT_EQ(VideoGapFillSrcTimes(std::nullopt, 500.0, 40.0, 0, 121.0),
            (std::vector<double>{1, 41, 81}));
  EXPECT_TRUE(VideoGapFillSrcTimes(std::nullopt, 500.0, 40.0, 0, std::nullopt).empty());
}

}  // namespace
}  // namespace wek
