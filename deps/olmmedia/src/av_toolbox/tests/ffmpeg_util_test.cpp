/*
 * Checks the FFmpeg helpers from the outside: which messages the log bridge lets through and how
 * it words them, how media errors print, how index entries are searched, how the next presentation
 * time is found and how streams are built. The log tests share process-wide state, FFmpeg's own
 * level and the bridge's threshold, so a test that changes either sets it again before it ends.
 * Their output is read through a LogCapture opened before the message is sent. The search tests
 * fill their index by hand with Entries or IndexedStream, so they need no media file.
 */
#include "av_toolbox/ffmpeg_util.h"

#include <gtest/gtest.h>

#include <vector>

#include "av_toolbox/media_error.h"
#include "av_toolbox/mov_stream_times.h"
#include "av_toolbox/stream_util.h"
#include "llog/testing/log_capture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

namespace cvn {
namespace {

// The null context is what makes the bridge print "null @ (nil)" as the prefix.
void Log(int level, const char* text) { av_log(nullptr, level, "%s\n", text); }

struct ThresholdCase {
  int threshold;
  std::vector<int> passing;
  std::vector<int> dropped;
};

TEST(FFmpegLog, ThresholdDecidesWhichLevelsPass) {
  InitFFmpeg();
  // The threshold alone decides: FFmpeg's own level follows it.
  const int savedLevel = av_log_get_level();
  // FFmpeg's levels grow with detail: fatal 8, error 16, warning 24, info 32, verbose 40, debug
  // 48, trace 56. The threshold runs the other way: 5 stops after error, 4 after warning, 2 after
  // verbose, 1 after debug, and 0 lets trace through.
  const std::vector<ThresholdCase> cases = {
      {4, {AV_LOG_FATAL, AV_LOG_ERROR, AV_LOG_WARNING}, {AV_LOG_INFO, AV_LOG_VERBOSE}},
      {5, {AV_LOG_FATAL, AV_LOG_ERROR}, {AV_LOG_WARNING, AV_LOG_INFO}},
      {2, {AV_LOG_ERROR, AV_LOG_INFO, AV_LOG_VERBOSE}, {AV_LOG_DEBUG, AV_LOG_TRACE}},
      {1, {AV_LOG_VERBOSE, AV_LOG_DEBUG}, {AV_LOG_TRACE}},
      {0,
       {AV_LOG_FATAL, AV_LOG_ERROR, AV_LOG_WARNING, AV_LOG_INFO, AV_LOG_VERBOSE, AV_LOG_DEBUG,
        AV_LOG_TRACE},
       {}},
  };
  for (const ThresholdCase& c : cases) {
    SetFFmpegLogLevel(c.threshold);
    for (int level : c.passing) {
      // Every message carries the same text, so each needs a new capture; a line kept from an
      // earlier level would satisfy this check.
      llog::testing::LogCapture capture;
      Log(level, "message-at-level");
      EXPECT_TRUE(capture.Contains("ffmpeg:0000:  null @ (nil) message-at-level"))
          << "threshold " << c.threshold << " level " << level << ": " << capture.Text();
    }
    for (int level : c.dropped) {
      llog::testing::LogCapture capture;
      Log(level, "message-at-level");
      EXPECT_FALSE(capture.Contains("message-at-level")) << c.threshold << " " << level;
    }
  }
  // The threshold goes back first because setting it moves FFmpeg's own level too; in the other
  // order the saved level would be overwritten.
  SetFFmpegLogLevel(4);
  av_log_set_level(savedLevel);
}

TEST(FFmpegLog, SeverityLetterFollowsTheLevel) {
  InitFFmpeg();
  llog::testing::LogCapture capture;
  Log(AV_LOG_ERROR, "an-error");
  Log(AV_LOG_WARNING, "a-warning");
  EXPECT_TRUE(capture.Contains(" E ffmpeg:0000:  null @ (nil) an-error"));
  EXPECT_TRUE(capture.Contains(" W ffmpeg:0000:  null @ (nil) a-warning"));
}

TEST(FFmpegLog, QuietLevelSilencesEvenErrors) {
  // The repair engine's probes lower FFmpeg's level to quieten the decoders.
  InitFFmpeg();
  const int savedLevel = av_log_get_level();
  // Quiet is -8, below fatal at 8 and error at 16, so both messages are cut off although
  // thresholds 4 and 5 pass them.
  av_log_set_level(AV_LOG_QUIET);
  llog::testing::LogCapture capture;
  Log(AV_LOG_ERROR, "should-not-show");
  Log(AV_LOG_FATAL, "should-not-show");
  av_log_set_level(savedLevel);
  EXPECT_FALSE(capture.Contains("should-not-show"));
}

TEST(FFmpegLog, PanicIsUnknownAndLoggedAsInformation) {
  InitFFmpeg();
  llog::testing::LogCapture capture;
  // Panic is level 0, more severe than fatal, yet it comes out with the letter I.
  Log(AV_LOG_PANIC, "panic-text");
  EXPECT_TRUE(capture.Contains(" I ffmpeg:0000:  null @ (nil) panic-text"));
}

TEST(FFmpegLog, UnknownLevelsUpTo64PassAnyThreshold) {
  // Levels between FFmpeg's steps are logged at information severity
  // whatever the threshold; above 64 only thresholds 0 and 1 let them by.
  InitFFmpeg();
  struct Case {
    int threshold;
    int level;
    bool logged;
  };
  // Level 36 lies between info at 32 and verbose at 40. Threshold 4 drops both of those neighbours
  // but still logs 36, while 70 is past the limit of 64 and is dropped there.
  const std::vector<Case> cases = {
      {4, 36, true}, {5, 28, true}, {2, 60, true}, {3, 64, true}, {4, 70, false}, {1, 70, true},
  };
  for (const Case& c : cases) {
    SetFFmpegLogLevel(c.threshold);
    llog::testing::LogCapture capture;
    Log(c.level, "between-steps");
    EXPECT_EQ(capture.Contains(" I ffmpeg:0000:  null @ (nil) between-steps"), c.logged)
        << "threshold " << c.threshold << " level " << c.level << ": " << capture.Text();
  }
  SetFFmpegLogLevel(4);
}

TEST(FFmpegLog, ContextNameIsThePrefix) {
  InitFFmpeg();
  AVCodecContext* context = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
  llog::testing::LogCapture capture;
  av_log(context, AV_LOG_ERROR, "with-context\n");
  // The address is known only at run time, so the expected prefix is formatted here from the
  // codec's name and the context pointer.
  char expected[64];
  std::snprintf(expected, sizeof(expected), "h264 @ %p with-context", static_cast<void*>(context));
  EXPECT_TRUE(capture.Contains(expected)) << capture.Text();
  avcodec_free_context(&context);
}

TEST(FFmpegLog, OutOfRangeThresholdThrows) {
  // The tests above use 0 to 5, so 6 and -1 are the nearest values outside the range on either
  // side.
  EXPECT_THROW(SetFFmpegLogLevel(6), std::out_of_range);
  EXPECT_THROW(SetFFmpegLogLevel(-1), std::out_of_range);
}

TEST(MediaError, TextFormAndDetail) {
  std::ostringstream plain;
  // AVERROR_EOF is the negated tag of the characters E, O, F and space, 0x20464F45, which is
  // 541478725 in decimal.
  plain << *NewAVError(AVERROR_EOF, "");
  EXPECT_EQ(plain.str(), "domain:com.corvana.dyr.avmedia, code:-541478725, desc:End of file");
  std::ostringstream detailed;
  detailed << *NewAVDecoderError(AVERROR_EOF, "x");
  EXPECT_EQ(detailed.str(),
            "domain:com.corvana.dyr.AVDecoder, code:-541478725, desc:End of file(x)");
  std::ostringstream empty;
  empty << *NewError(-1003, kHwaccelProbeDomain);
  EXPECT_EQ(empty.str(), "domain:com.corvana.dyr.HwaccelProbe, code:-1003, desc:");
  EXPECT_EQ(NewAVEncoderError(-1, "")->domain, std::string("com.corvana.dyr.AVEncoder"));
  // FFmpeg's error strings fit a buffer of 64 bytes with the terminator, so even a code it doesn't
  // know yields 63 characters at most.
  EXPECT_LE(AVErrorToString(-123456789).size(), 63u);
}

// Builds an index from timestamps in ascending order. Every entry starts as a key frame, and a
// test clears or adds flags afterwards.
std::vector<AVIndexEntry> Entries(const std::vector<int64_t>& times) {
  std::vector<AVIndexEntry> entries;
  for (int64_t t : times) {
    AVIndexEntry e = {};
    e.timestamp = t;
    e.flags = AVINDEX_KEYFRAME;
    entries.push_back(e);
  }
  return entries;
}

TEST(IndexSearch, UpperBound) {
  const std::vector<AVIndexEntry> e = Entries({0, 10, 20});
  struct Case {
    int64_t t;
    int hint;
    int expected;
  };
  // The answer is the index of the first entry later than t: for 10 that is entry 2, holding 20,
  // and for 20 or 25 it is the count, 3. The hint may be -1, too low or too high without changing
  // the result, as the four cases for 10 show.
  for (const Case& c : std::vector<Case>{{20, 0, 3}, {25, 0, 3}, {10, 1, 2}, {10, 0, 2},
                                         {-5, 0, 0}, {15, 0, 2}, {10, -1, 2}, {10, 2, 2}}) {
    EXPECT_EQ(AVIndexUpperBound(e.data(), 3, c.t, c.hint), c.expected) << c.t << " " << c.hint;
  }
  // An index without entries answers -1, not the count of 0.
  EXPECT_EQ(AVIndexUpperBound(e.data(), 0, 5, 0), -1);
}

TEST(IndexSearch, DirectionKeyFramesAndDiscarded) {
  std::vector<AVIndexEntry> e = Entries({0, 10, 20, 30, 40});
  e[1].flags = 0;
  e[2].flags = 0;
  e[3].flags = AVINDEX_KEYFRAME | AVINDEX_DISCARD_FRAME;
  // From 15 the nearest entries are 20 ahead and 10 behind. Without the "any" flag the search
  // walks on in its direction to a key frame, which gives entry 3 ahead and entry 0 behind.
  EXPECT_EQ(AVIndexSearchTimestamp(e.data(), 5, 15, AVSEEK_FLAG_ANY), 2);
  EXPECT_EQ(AVIndexSearchTimestamp(e.data(), 5, 15, AVSEEK_FLAG_ANY | AVSEEK_FLAG_BACKWARD), 1);
  EXPECT_EQ(AVIndexSearchTimestamp(e.data(), 5, 15, AVSEEK_FLAG_BACKWARD), 0);
  EXPECT_EQ(AVIndexSearchTimestamp(e.data(), 5, 15, 0), 3);
  // Entry 3 matches 30 exactly but is marked as discarded, so the search moves on to entry 4.
  EXPECT_EQ(AVIndexSearchTimestamp(e.data(), 5, 30, AVSEEK_FLAG_ANY), 4);
  EXPECT_EQ(AVIndexSearchTimestamp(e.data(), 5, 41, 0), -1);
  EXPECT_EQ(AVIndexSearchTimestamp(e.data(), 5, -1, AVSEEK_FLAG_BACKWARD), -1);
  EXPECT_EQ(AVIndexSearchTimestamp(e.data(), 5, 20, AVSEEK_FLAG_ANY | AVSEEK_FLAG_BACKWARD), 2);
}

// A stream whose index holds (dts, pts, key) samples at positions 1000 + 100 i.
std::shared_ptr<AVStream> IndexedStream(AVCodecID codec,
                                        const std::vector<std::array<int64_t, 3>>& samples,
                                        bool withOffsets) {
  std::shared_ptr<AVStream> stream = NewAVStream();
  stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  stream->codecpar->codec_id = codec;
  MovStreamTimes times;
  for (size_t i = 0; i < samples.size(); ++i) {
    const int64_t pos = 1000 + 100 * static_cast<int64_t>(i);
    av_add_index_entry(stream.get(), pos, samples[i][0], 100, 0,
                       samples[i][2] ? AVINDEX_KEYFRAME : 0);
    times.samplePositions.push_back(pos);
    // Each sample gets a run of its own with its offset from dts to pts, so runs and positions
    // stay in step: {10, 50, 0} gives {1, 40} at position 1100.
    times.runs.push_back({1, static_cast<int32_t>(samples[i][1] - samples[i][0])});
  }
  if (withOffsets) RegisterMovStreamTimes(stream.get(), times);
  return stream;
}

TEST(NextVideoPacketPts, ScansBothWaysToKeyFrames) {
  const std::vector<std::array<int64_t, 3>> samples = {
      {0, 20, 1}, {10, 50, 0}, {20, 30, 0}, {30, 40, 0}, {40, 90, 1}, {50, 70, 0}, {60, 60, 0}};
  std::shared_ptr<AVStream> h264 = IndexedStream(AV_CODEC_ID_H264, samples, true);
  // The result is the smallest pts above the given one. After pts 40 at dts 30 that is 50, which
  // was stored earlier, at dts 10, so a scan that only went forward would miss it and settle on
  // 60.
  EXPECT_EQ(AVStreamFindNextVideoPacketPts(h264.get(), 20, 30, 0), 40);
  EXPECT_EQ(AVStreamFindNextVideoPacketPts(h264.get(), 30, 40, 0), 50);
  EXPECT_EQ(AVStreamFindNextVideoPacketPts(h264.get(), 0, 20, 0), 30);
  EXPECT_EQ(AVStreamFindNextVideoPacketPts(nullptr, 0, 0, 0), AV_NOPTS_VALUE);
  UnregisterMovStreamTimes(h264.get());

  std::shared_ptr<AVStream> plain = IndexedStream(AV_CODEC_ID_H264, samples, false);
  // With no offsets registered the dts values stand in for pts: 20 is followed by 30, and the last
  // entry has no successor.
  EXPECT_EQ(AVStreamFindNextVideoPacketPts(plain.get(), 20, 20, 0), 30);
  EXPECT_EQ(AVStreamFindNextVideoPacketPts(plain.get(), 60, 60, 0), AV_NOPTS_VALUE);

  std::shared_ptr<AVStream> mjpeg = IndexedStream(AV_CODEC_ID_MJPEG, samples, false);
  EXPECT_EQ(AVStreamFindNextVideoPacketPts(mjpeg.get(), 10, 10, 0), 20);
  EXPECT_EQ(AVStreamFindNextVideoPacketPts(mjpeg.get(), 60, 60, 0), AV_NOPTS_VALUE);
}

TEST(MovDtsToPts, NotFoundWithoutOffsetsAndFailsForUnknownSample) {
  std::shared_ptr<AVStream> stream = IndexedStream(AV_CODEC_ID_H264, {{0, 20, 1}}, false);
  int64_t pts = 0;
  // Seven is neither answer, so reading 0 afterwards proves that the call wrote it.
  int found = 7;
  EXPECT_EQ(av_mov_stream_dts_to_pts(stream.get(), 0, &pts, &found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(pts, 0);
  MovStreamTimes times;
  times.runs = {{1, 20}};
  times.samplePositions = {5};  // no index entry lies there
  RegisterMovStreamTimes(stream.get(), times);
  EXPECT_EQ(av_mov_stream_dts_to_pts(stream.get(), 0, &pts, &found), -1);
  EXPECT_EQ(av_mov_stream_dts_to_pts(nullptr, 0, &pts, &found), -1);
  UnregisterMovStreamTimes(stream.get());
}

}  // namespace
}  // namespace cvn

namespace cvn {
namespace {

TEST(StreamFactories, ExtradataIsCopiedWithZeroPadding) {
  const uint8_t extradata[] = {1, 0x64, 0, 0x1f};
  std::shared_ptr<AVStream> video = NewVideoAVStream(1920, 1080, AVRational{30000, 1001},
                                                     AVRational{1, 30000}, AV_CODEC_ID_H264,
                                                     AV_PIX_FMT_YUV420P, extradata, 4);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
  EXPECT_EQ(video->codecpar->extradata_size, 4);
  EXPECT_EQ(video->codecpar->extradata[3], 0x1f);
  // FFmpeg's bitstream readers may read past the end of the data, so the padding must exist and be
  // zero. It isn't counted in extradata_size, which stays 4.
  for (int i = 0; i < AV_INPUT_BUFFER_PADDING_SIZE; ++i) ASSERT_EQ(video->codecpar->extradata[4 + i], 0);
  EXPECT_EQ(video->time_base.den, 30000);
  EXPECT_EQ(video->avg_frame_rate.num, 30000);
  std::shared_ptr<AVStream> audio =
      NewAACAudioAVStream(AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, 2, 48000, nullptr, 0, AVRational{1, 48000});
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->codecpar->codec_id, AV_CODEC_ID_AAC);
  EXPECT_EQ(audio->codecpar->ch_layout.nb_channels, 2);
  // AAC carries 1024 samples per packet; the factory fills this in, as no argument gives it.
  EXPECT_EQ(audio->codecpar->frame_size, 1024);
  std::shared_ptr<AVFormatContext> output = NewOutputAVFormatContext("mp4", "/tmp/x.mp4");
  EXPECT_EQ(NewOutputAVStream(output)->index, 0);
  EXPECT_EQ(output->nb_streams, 1u);
}

}  // namespace
}  // namespace cvn
