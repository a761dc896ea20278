// The detectors that decode: FFmpeg's global log level, refusals and the
// errors they throw for a missing decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "bit_writer.h"
#include "codec_alac.h"
#include "codec_mp4a.h"
#include "codec_mp4v.h"
#include "media_file.h"

namespace cvn::mp4repair::testing {
namespace {

struct DecodingCase {
  const char* file;
  const char* fourcc;
};

std::ostream& operator<<(std::ostream& os, const DecodingCase& c) { return os << c.fourcc; }

class DecodingDetector : public ::testing::TestWithParam<DecodingCase> {};

TEST_P(DecodingDetector, LeavesTheGlobalLogLevelAsItWas) {
  MediaFile media(GetParam().file);
  ASSERT_TRUE(media.ok());
  const MediaTrack* track = media.Find(GetParam().fourcc);
  ASSERT_NE(track, nullptr);
  const int saved = av_log_get_level();
  av_log_set_level(AV_LOG_VERBOSE);
  const Sample& s = track->samples.front();
  const MatchResult accepted = track->codec().Match(media.At(s.pos), media.Remaining(s.pos));
  const std::vector<uint8_t> junk = {0, 0, 1, 0xb6, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  track->codec().Match(junk.data(), int32_t(junk.size()));
  EXPECT_EQ(av_log_get_level(), AV_LOG_VERBOSE);
  av_log_set_level(saved);
  EXPECT_GT(accepted.chance, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, DecodingDetector,
                         ::testing::Values(DecodingCase{"mpeg4.mp4", "mp4v"},
                                           DecodingCase{"aac.mp4", "mp4a"},
                                           DecodingCase{"alac.m4a", "alac"}));

TEST(Mp4aDetector, MarkerBytesThatDoNotDecodeKeepTheirChanceWithoutLength) {
  MediaFile media("aac.mp4");
  ASSERT_TRUE(media.ok());
  Codec& codec = media.Find("mp4a")->codec();
  for (const std::vector<uint8_t>& marker :
       {std::vector<uint8_t>{0xff, 0xff, 0xff, 0xff, 0xee, 0x1b, 0xff, 0xff},
        std::vector<uint8_t>{0xff, 0xff, 0xff, 0xff, 0x3e, 0x64, 0xff, 0xff}}) {
    const MatchResult r = codec.Match(marker.data(), int32_t(marker.size()));
    EXPECT_EQ(r.chance, 32000.0f);
    EXPECT_EQ(r.length, 0);
  }
}

TEST(Mp4aDetector, SearchFindsTheNextFrameAfterTheCurrentOne) {
  MediaFile media("aac.mp4");
  ASSERT_TRUE(media.ok());
  const MediaTrack* track = media.Find("mp4a");
  const Sample& first = track->samples[0];
  const Sample& second = track->samples[1];
  ASSERT_EQ(first.pos + first.size, second.pos);
  const MatchResult r =
      track->codec().Search(media.At(first.pos), media.Remaining(first.pos), 8192);
  EXPECT_GT(r.chance, 0);
  EXPECT_GT(r.offset, 0);
  EXPECT_LE(r.offset, first.size);
}

TEST(Mp4vDetector, OnlyAWholePictureIsAWholeSample) {
  // Cut pictures are told apart where no B-pictures are (the decoder
  // conceals a cut B-picture without an error).
  for (const char* file : {"pcm.mov", "mpeg4.mp4"}) {
    const bool cuts_detected = std::string(file) == "pcm.mov";
    MediaFile media(file);
    ASSERT_TRUE(media.ok());
    const MediaTrack* track = media.Find("mp4v");
    ASSERT_NE(track, nullptr);
    for (size_t i = 0; i < track->samples.size(); ++i) {
      const Sample& s = track->samples[i];
      SCOPED_TRACE(std::string(file) + " sample " + std::to_string(i));
      if (cuts_detected) {
        EXPECT_FALSE(track->codec().IsWholeSample(media.At(s.pos), s.size * 3 / 4));
      }
      EXPECT_TRUE(track->codec().IsWholeSample(media.At(s.pos), s.size));
    }
    // A group-of-VOP header alone is no picture.
    const Sample& first = track->samples[0];
    ASSERT_EQ(media.At(first.pos)[3], 0xb3);
    EXPECT_FALSE(track->codec().IsWholeSample(media.At(first.pos), 7));
    EXPECT_EQ(track->codec().Match(media.At(first.pos), 7).chance, 0);
  }
}

TEST(Mp4vDetector, SearchNearTheWindowsEndStaysInsideIt) {
  // The window ends two bytes into a VOP start code; the bytes after it
  // belong to someone else and must not complete the code.
  std::vector<uint8_t> bytes(64, 0x55);
  const int32_t window = 40;
  bytes[window - 2] = 0;
  bytes[window - 1] = 0;
  bytes[window] = 1;
  bytes[window + 1] = 0xb6;
  MP4VCodec codec;
  EXPECT_EQ(codec.Search(bytes.data(), window, window - 1).chance, 0);
  // Inside the window the same code is found.
  EXPECT_EQ(codec.Search(bytes.data(), window + 2, window - 1).offset, window - 2);
}

TEST(DecodingDetectors, WithoutDecoderContext) {
  const std::vector<uint8_t> vop = {0, 0, 1, 0xb6, 0x10, 0x60, 0x91, 0x82, 0, 0, 0, 0};
  MP4VCodec mp4v;
  EXPECT_EQ(mp4v.Match(vop.data(), int32_t(vop.size())).chance, 0);
  MP4ACodec mp4a;
  EXPECT_EQ(mp4a.Match(vop.data(), int32_t(vop.size())).chance, 0);
  ALACCodec alac;
  try {
    alac.Match(vop.data(), int32_t(vop.size()));
    ADD_FAILURE() << "no error";
  } catch (const std::string& text) {
    EXPECT_EQ(text, "Missing context for alac codec.");
  }
}

// A verbatim mono frame of `samples` 24-bit samples.
std::vector<uint8_t> VerbatimFrame(uint32_t samples) {
  BitWriter w;
  w.Bits(0, 3 + 4 + 12);  // mono element, tag, unused bits
  w.Bit(1);               // sample count follows
  w.Bits(0, 2);           // no extra bits
  w.Bit(1);               // verbatim
  w.Bits(samples, 32);
  for (uint32_t i = 0; i < samples; ++i) w.Bits(0x123456 + i, 24);
  w.Bits(7, 3);  // end element
  return w.Finish();  // the stop bit and padding after the end element are not read
}

TEST(AlacDetector, FrameLengthComesFromItsBitsAndMustReachTwelveBytes) {
  MediaFile media("alac_noise24.m4a");
  ASSERT_TRUE(media.ok());
  Codec& codec = media.Find("alac")->codec();
  AlacConfig config;
  ASSERT_TRUE(config.Parse(codec.context->extradata, size_t(codec.context->extradata_size)));
  ASSERT_EQ(config.bit_depth, 24);

  std::vector<uint8_t> one = VerbatimFrame(1);
  EXPECT_EQ(AlacFrameBits(config, one.data(), one.size()), 82);
  EXPECT_EQ(codec.Match(one.data(), int32_t(one.size())).chance, 0);

  std::vector<uint8_t> two = VerbatimFrame(2);
  two.insert(two.end(), 16, 0x5a);
  EXPECT_EQ(AlacFrameBits(config, two.data(), two.size()), 106);
  const MatchResult r = codec.Match(two.data(), int32_t(two.size()));
  EXPECT_EQ(r.length, 14);
  // Its first word began no frame of the reference: it yields to any match.
  EXPECT_EQ(r.chance, 1.0f);
  const Sample& first = media.Find("alac")->samples[0];
  EXPECT_EQ(codec.Match(media.At(first.pos), media.Remaining(first.pos)).chance, 10000.0f);

  // Cut before its end element: no frame.
  EXPECT_EQ(AlacFrameBits(config, two.data(), 13), -1);
}

}  // namespace
}  // namespace cvn::mp4repair::testing
