/*
 * Tests the codec helpers and the self-tests that encode or decode a known picture to find out
 * whether a codec works. One settings builder feeds the encoder cases, and the round trip goes
 * from a generated frame through one packet and its extradata back to a checked frame. Expected
 * failures are confirmed through captured log text as well as the return value, so each LogCapture
 * must exist before the call it watches.
 */
#include "editor2/utils/CodecUtils.h"

#include <gtest/gtest.h>

#include "av_toolbox/packet_util.h"
#include "codec_fixtures.h"
#include "editor2/utils/CodecSelfTests.h"
#include "editor2/utils/H264TestClip.h"
#include "llog/testing/log_capture.h"

namespace cvn::codecutils {
namespace {

struct ParameterSetCase {
  std::vector<uint8_t> bytes;
  AVCodecID codec;
  bool expected;
};

TEST(CodecUtils, HasParameterSets) {
  // H.264 keeps the unit type in the low five bits after the start code, so 0x68 is type 8, the
  // PPS. HEVC keeps it in the six bits above the lowest, so 0x40 is type 32, the VPS. The same
  // H.264 bytes under MPEG-4 must give false, since the codec decides how they are read.
  const ParameterSetCase cases[] = {
      {{0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2}, AV_CODEC_ID_H264, true},
      {{0, 0, 0, 1, 0x68, 1, 0, 0, 1, 0x67, 2}, AV_CODEC_ID_H264, true},  // PPS first
      {{0, 0, 1, 0x68, 1}, AV_CODEC_ID_H264, false},
      {{0, 0, 1, 0x65, 1, 0, 0, 1, 0x41, 2}, AV_CODEC_ID_H264, false},
      {{0, 0, 1, 0x40, 1, 0, 0, 1, 0x42, 1, 0, 0, 1, 0x44, 1}, AV_CODEC_ID_HEVC, true},
      {{0, 0, 1, 0x42, 1, 0, 0, 1, 0x44, 1}, AV_CODEC_ID_HEVC, false},  // no VPS
      {{0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2}, AV_CODEC_ID_MPEG4, false},
  };
  for (const ParameterSetCase& c : cases) {
    EXPECT_EQ(HasParameterSets(c.bytes.data(), int(c.bytes.size()), c.codec), c.expected);
  }
  // A null pointer must be answered with false even though the size claims four bytes.
  EXPECT_FALSE(HasParameterSets(nullptr, 4, AV_CODEC_ID_H264));
}

TEST(CodecUtils, ExtractsExtradataFromTheBuiltInClip) {
  auto clip = NewPacketFromBuf(kH264TestClip, kH264TestClipSize, 0, 0, true, 0);
  std::vector<uint8_t> extradata;
  ASSERT_TRUE(ExtractH264ExtraData(clip, &extradata));
  ASSERT_GT(extradata.size(), 8u);
  EXPECT_TRUE(HasParameterSets(extradata.data(), int(extradata.size()), AV_CODEC_ID_H264));
  // One 902-byte High-profile level 3.0 access unit, one 640 x 480 picture in software.
  EXPECT_EQ(kH264TestClipSize, 902);
  // After a four-byte start code and the one-byte unit header, an SPS begins with its profile, a
  // flags byte and its level, hence offsets 5 and 7.
  EXPECT_EQ(kH264TestClip[5], 100);
  EXPECT_EQ(kH264TestClip[7], 30);
  auto picture = DecodeOnePacket(clip, 640, 480, Extradata(extradata.data(), int(extradata.size())));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 640);
  EXPECT_EQ(picture->height, 480);
  // A slice alone carries none.
  const uint8_t slice[] = {0, 0, 0, 1, 0x41, 0x9a, 0x20, 0x10};
  std::vector<uint8_t> none;
  llog::testing::LogCapture log;
  EXPECT_FALSE(ExtractH264ExtraData(NewPacketFromBuf(slice, sizeof(slice), 0, 0, false, 0), &none));
  // A packet without parameter sets is an ordinary answer, so it must not be logged as an error.
  EXPECT_FALSE(log.Contains(" E "));
}

TEST(CodecUtils, FailureCollectorCallsTheLatestCallback) {
  // Get hands out a shared collector, so whatever this test sets on it outlives the test unless it
  // is reset.
  auto& collector = SystemAACodecStatisticsCollector::Get();
  int first = 0, second = 0;
  collector.SetSystemAACodecFailureCallback([&](const SystemAACodecFailureInfo&) { ++first; });
  llog::testing::LogCapture log;
  collector.SetSystemAACodecFailureCallback([&](const SystemAACodecFailureInfo& info) {
    ++second;
    // The callback may call back into the collector.
    EXPECT_FALSE(collector.GetEncoderFailures().empty());
    EXPECT_TRUE(info.isEncoder);
  });
  // The capture began after the first callback was set, so this line comes from replacing it.
  EXPECT_TRUE(log.Contains("update aac codec failure callback"));
  SystemAACodecFailureInfo info;
  info.isEncoder = true;
  collector.AddEncoderFailure(info);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  // The callbacks hold references to local variables and must be removed before those go out of
  // scope.
  collector.SetSystemAACodecFailureCallback(nullptr);
}

// Software encoding at 30 frames per second in full-range YUV 4:2:0. Tests change or erase single
// keys afterwards, so each failure can be traced to one setting.
InputSettings EncoderSettings(AVCodecID codec, int width, int height) {
  InputSettings settings;
  settings[InputSettingKey::kCodecID] = codec;
  settings[InputSettingKey::kEnableVideoHwaccel] = false;
  settings[InputSettingKey::kTimebase] = AVRational{1, 30};
  settings[InputSettingKey::kVideoFramerate] = AVRational{30, 1};
  settings[InputSettingKey::kVideoPixelFormat] = AV_PIX_FMT_YUV420P;
  settings[InputSettingKey::kVideoColorRange] = AVCOL_RANGE_JPEG;
  settings[InputSettingKey::kVideoWidth] = width;
  settings[InputSettingKey::kVideoHeight] = height;
  return settings;
}

TEST(CodecSelfTests, EncoderResolutionRoundTrip) {
  EXPECT_TRUE(IsEncoderSupportResolution(EncoderSettings(AV_CODEC_ID_H264, 640, 480)));
  // The decode side uses the encoder's codec, not always H.264.
  EXPECT_TRUE(IsEncoderSupportResolution(EncoderSettings(AV_CODEC_ID_HEVC, 320, 240)));
  InputSettings missing = EncoderSettings(AV_CODEC_ID_H264, 640, 480);
  // Only the width is removed; the height is still set, so one missing dimension has to be enough
  // for a refusal.
  missing.erase(InputSettingKey::kVideoWidth);
  llog::testing::LogCapture log;
  EXPECT_FALSE(IsEncoderSupportResolution(missing));
  EXPECT_TRUE(log.Contains("width or height not set"));
}

TEST(CodecSelfTests, PictureCheck) {
  EXPECT_TRUE(CheckFrameCorrect(MakeTestFrame(64, 48), 64, 48));
  EXPECT_TRUE(CheckFrameCorrect(MakeTestFrame(16, 16), 16, 16));  // empty regions
  EXPECT_FALSE(CheckFrameCorrect(MakeTestFrame(64, 48), 64, 50));
  EXPECT_FALSE(MakeTestFrame(0, 10));
  auto noisy = MakeTestFrame(64, 48);
  // Row 5, column 3 of the luma plane. The row is found through linesize, since rows may be wider
  // than the picture.
  noisy->data[0][5 * noisy->linesize[0] + 3] += 5;  // within 5 levels
  EXPECT_TRUE(CheckFrameCorrect(noisy, 64, 48));
  // Adds to the same pixel, now 6 levels off, so the two checks pin the tolerance exactly: 5
  // passes and 6 fails.
  noisy->data[0][5 * noisy->linesize[0] + 3] += 1;
  llog::testing::LogCapture log;
  EXPECT_FALSE(CheckFrameCorrect(noisy, 64, 48));
  EXPECT_TRUE(log.Contains("not all pixels equal"));
}

// Each step has its own block, so its LogCapture ends there and one step's messages cannot satisfy
// another's check.
TEST(CodecSelfTests, StepsLogTheirFailures) {
  {
    // Hardware asked for and no encoder hint on this machine: no encoder opens.
    InputSettings settings = EncoderSettings(AV_CODEC_ID_H264, 64, 48);
    settings[InputSettingKey::kEnableVideoHwaccel] = true;
    llog::testing::LogCapture log;
    Extradata extradata;
    EXPECT_FALSE(EncodeOneFrame(settings, MakeTestFrame(64, 48), &extradata));
    EXPECT_TRUE(log.Contains("open encoder failed"));
  }
  {
    // Bytes without a single start code give no picture; with frame threads
    // the decoder reports them only at the end of the stream.
    std::vector<uint8_t> zeros(64, 0);
    auto packet = NewPacketFromBuf(zeros.data(), int(zeros.size()), 0, 0, true, 0);
    llog::testing::LogCapture log;
    EXPECT_FALSE(DecodeOnePacket(packet, 64, 48, Extradata()));
    EXPECT_TRUE(log.Contains("decode packet failed") || log.Contains("decoder send eof failed") ||
                log.Contains("decoding get empty frames"))
        << log.Text();
  }
  {
    // The encoded test frame with its extradata decodes to the test picture.
    Extradata extradata;
    auto packet = EncodeOneFrame(EncoderSettings(AV_CODEC_ID_H264, 64, 48), MakeTestFrame(64, 48), &extradata);
    ASSERT_TRUE(packet);
    // The decoder below is given this extradata, so it must not be empty for the round trip to
    // test that path.
    EXPECT_GT(extradata.size(), 0);
    auto frame = DecodeOnePacket(packet, 64, 48, extradata);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(CheckFrameCorrect(frame, 64, 48));
  }
}

TEST(CodecSelfTests, DumpWritesThePlanesWithoutPadding) {
  auto frame = MakeTestFrame(40, 20);
  // Without padded rows the comparison could not show that padding is left out, so the test
  // insists on them first.
  ASSERT_GT(frame->linesize[0], 40);  // rows padded to 32
  const std::string path = testing::OutputFile("codec_utils", "dump.yuv");
  DumpYUV420PFrame(frame, path);
  std::vector<uint8_t> expected;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) expected.push_back(y < 10 && x < 20 ? 29 : 225);
  // The U plane comes first, with 255 in its top left quarter and 0 elsewhere, then the V plane
  // with 107 and 148. Both are 20 x 10, so the file holds 800 + 200 + 200 = 1200 bytes.
  for (int corner : {255, 107}) {
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) expected.push_back(y < 5 && x < 10 ? corner : (corner == 255 ? 0 : 148));
  }
  EXPECT_EQ(testing::FileBytes(path), expected);
}

TEST(CodecSelfTests, NoHardwareBufferFramesHere) {
  llog::testing::LogCapture log;
  EXPECT_FALSE(IsMediaCodecSupportMaxImage(4));
  // False alone could come from an early exit; the log line shows that the detection was entered
  // with the count of 4.
  EXPECT_TRUE(log.Contains("max image 4 detecting: "));
}

}  // namespace
}  // namespace cvn::codecutils
