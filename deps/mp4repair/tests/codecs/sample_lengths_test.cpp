// Every detector, given the window at each sample start of an ffmpeg-made
// stream, must recognise the sample with its exact length.
#include <gtest/gtest.h>

#include <string>

#include "media_file.h"

namespace cvn::mp4repair::testing {
namespace {

struct LengthCase {
  const char* file;
  const char* fourcc;
  bool keyframes;   // the detector's key flag must follow the demuxer's
  bool by_search;   // Match leaves the length open; Search finds the next start
  int32_t duration;  // expected duration of every sample, 0 = not told
};

// The distance the scan searches for a next sample start.
constexpr int32_t kSearchLimit = 8192;

std::ostream& operator<<(std::ostream& os, const LengthCase& c) {
  return os << c.file << ":" << c.fourcc;
}

class SampleLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(SampleLengths, EverySampleHasItsExactLength) {
  const LengthCase& c = GetParam();
  MediaFile media(c.file);
  ASSERT_TRUE(media.ok());
  const MediaTrack* track = media.Find(c.fourcc);
  ASSERT_NE(track, nullptr);
  ASSERT_FALSE(track->samples.empty());
  for (size_t i = 0; i < track->samples.size(); ++i) {
    const Sample& s = track->samples[i];
    SCOPED_TRACE("sample " + std::to_string(i) + " at " + std::to_string(s.pos));
    Codec& codec = track->codec();
    const MatchResult r = codec.Match(media.At(s.pos), media.Remaining(s.pos));
    EXPECT_GT(r.chance, 0);
    if (c.by_search) {
      EXPECT_EQ(r.length, 0);
      // Nothing of the stream follows the last sample.
      if (i + 1 == track->samples.size()) continue;
      const MatchResult next =
          codec.Search(media.At(s.pos), media.Remaining(s.pos), kSearchLimit);
      EXPECT_GT(next.chance, 0);
      EXPECT_EQ(next.offset, s.size);
      continue;
    }
    EXPECT_EQ(r.length, s.size);
    if (c.keyframes) {
      EXPECT_EQ(r.keyframe, s.key);
    }
    if (c.duration != 0) {
      EXPECT_EQ(r.duration, c.duration);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SampleLengths,
    ::testing::Values(LengthCase{"h264_bf0.mp4", "avc1", true, false, 0},
                      LengthCase{"h264_bf3.mp4", "avc1", true, false, 0},
                      LengthCase{"h264_pyramid.mp4", "avc1", true, false, 0},
                      LengthCase{"h264_slices.mp4", "avc1", true, false, 0},
                      LengthCase{"h264_mbaff.mp4", "avc1", true, false, 0},
                      LengthCase{"av.mp4", "avc1", true, false, 0},
                      LengthCase{"hevc_hvc1.mp4", "hvc1", true, false, 0},
                      LengthCase{"hevc_hev1.mp4", "hev1", true, false, 0},
                      LengthCase{"mpeg4.mp4", "mp4v", false, true, 0},
                      LengthCase{"prores.mov", "apch", false, false, 0},
                      LengthCase{"aac.mp4", "mp4a", false, false, 1024},
                      LengthCase{"aac_noise.mp4", "mp4a", false, false, 1024},
                      LengthCase{"av.mp4", "mp4a", false, false, 1024},
                      LengthCase{"alac.m4a", "alac", false, false, 0},
                      LengthCase{"alac_noise24.m4a", "alac", false, false, 0},
                      LengthCase{"text_tmcd.mov", "tmcd", false, false, 0},
                      LengthCase{"text_tmcd.mov", "text", false, false, 0}));

// The AAC decoder is shared by every attempt: decoding the bytes before each
// frame (as a search does) must not change how the frame itself is read.
TEST(AacSamples, FramesStayExactAfterDecodingTheBytesBeforeThem) {
  MediaFile media("av.mp4");
  ASSERT_TRUE(media.ok());
  const MediaTrack* track = media.Find("mp4a");
  ASSERT_NE(track, nullptr);
  Codec& codec = track->codec();
  for (size_t i = 1; i < track->samples.size(); ++i) {
    const Sample& s = track->samples[i];
    for (int64_t p = s.pos - 64; p < s.pos; ++p) codec.Match(media.At(p), media.Remaining(p));
    EXPECT_EQ(codec.Match(media.At(s.pos), media.Remaining(s.pos)).length, s.size)
        << "sample " << i;
  }
}

// PCM has no marker: every chunk start is taken with the chunk size common to
// the reference, which divides each chunk but the last.
TEST(PcmSamples, ChunksSplitIntoTheCommonChunkSize) {
  MediaFile media("pcm.mov");
  ASSERT_TRUE(media.ok());
  const MediaTrack* track = media.Find("sowt");
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->codec().bytes_per_frame, 4);
  const auto& chunks = track->track->chunks;
  ASSERT_GT(chunks.size(), 2u);
  for (size_t i = 0; i + 1 < chunks.size(); ++i) {
    const MatchResult r =
        track->codec().Match(media.At(chunks[i].offset), media.Remaining(chunks[i].offset));
    EXPECT_EQ(r.chance, 2.0f);
    ASSERT_GT(r.length, 0);
    EXPECT_EQ(chunks[i].size % r.length, 0) << "chunk " << i;
  }
}

}  // namespace
}  // namespace cvn::mp4repair::testing
