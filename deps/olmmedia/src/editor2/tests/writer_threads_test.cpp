// Two inputs of one writer appending from two threads: the muxer's lock
// keeps the streams apart and every packet reaches the file.
#include <gtest/gtest.h>

#include <thread>

#include "codec_fixtures.h"
#include "editor2/writer/MediaAssetWriter.h"
#include "editor2/writer/MediaAssetWriterInput.h"

namespace cvn {
namespace {

using testing::ReadStream;
using testing::StreamPackets;

// Builds the settings for writing a stream's packets as they are: codec, time base and extradata
// come from the source stream itself.
InputSettings StreamSettings(const StreamPackets& stream, AVMediaType type) {
  InputSettings settings;
  settings[InputSettingKey::kCodecID] = stream.codec;
  settings[InputSettingKey::kTimebase] = stream.timeBase;
  // Equal to the input base, so timestamps need no conversion on their way to the output stream.
  settings[InputSettingKey::kOutStreamTimebase] = stream.timeBase;
  settings[InputSettingKey::kExtradata] = Extradata(stream.extradata.data(), int(stream.extradata.size()));
  if (type == AVMEDIA_TYPE_VIDEO) {
    settings[InputSettingKey::kVideoWidth] = stream.width;
    settings[InputSettingKey::kVideoHeight] = stream.height;
    settings[InputSettingKey::kVideoPixelFormat] = AV_PIX_FMT_YUV420P;
  } else {
    settings[InputSettingKey::kAudioSampleFormat] = AV_SAMPLE_FMT_FLTP;
    settings[InputSettingKey::kAudioSampleRate] = stream.sampleRate;
    settings[InputSettingKey::kAudioChannels] = stream.channels;
  }
  return settings;
}

TEST(MediaAssetWriterThreadsTest, InputsAppendFromTheirOwnThreads) {
  // The -bf 2 option lets the encoder use B-frames, so the video packets can carry pts and dts in
  // different orders.
  const std::string source = testing::Fixture(
      "writer_threads_source.mp4",
      "-f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 "
      "-c:v libx264 -bf 2 -pix_fmt yuv420p -c:a aac -ac 2 -shortest");
  const StreamPackets video = ReadStream(source, AVMEDIA_TYPE_VIDEO);
  const StreamPackets audio = ReadStream(source, AVMEDIA_TYPE_AUDIO);
  ASSERT_FALSE(video.packets.empty());
  ASSERT_FALSE(audio.packets.empty());
  const std::string path = testing::OutputFile("", "writer_threads.mp4");
  MediaAssetWriter writer(path, "mp4", {});
  auto videoInput = std::make_shared<MediaAssetWriterInput>(StreamSettings(video, AVMEDIA_TYPE_VIDEO));
  auto audioInput = std::make_shared<MediaAssetWriterInput>(StreamSettings(audio, AVMEDIA_TYPE_AUDIO));
  // Both inputs join before StartWriting, as a muxer needs its streams known when the header goes
  // out.
  writer.AddInput(videoInput);
  writer.AddInput(audioInput);
  ASSERT_FALSE(writer.StartWriting());
  // Only counts failures; the checks run on the main thread. Each thread has a counter of its own,
  // so plain ints need no lock.
  auto append = [](MediaAssetWriterInput& input, const StreamPackets& stream, int* failures) {
    for (const auto& packet : stream.packets) {
      if (input.AppendSample(std::make_shared<MediaSample>(packet))) ++*failures;
    }
  };
  int videoFailures = 0;
  int audioFailures = 0;
  // std::thread copies its arguments, so std::ref and std::cref are needed to pass the input and
  // the packets by reference; both outlive the joins below.
  std::thread videoThread(append, std::ref(*videoInput), std::cref(video), &videoFailures);
  std::thread audioThread(append, std::ref(*audioInput), std::cref(audio), &audioFailures);
  // Joining first makes the counters readable here and keeps FinishWriting from running while an
  // append is under way.
  videoThread.join();
  audioThread.join();
  EXPECT_EQ(videoFailures, 0);
  EXPECT_EQ(audioFailures, 0);
  ASSERT_FALSE(writer.FinishWriting());
  const auto written = testing::ToolFrameHashes(path, "-map 0 -c copy");
  const auto original = testing::ToolFrameHashes(source, "-map 0 -c copy");
  // Stream copy gives one entry per packet, so a packet lost or written twice changes the sum.
  EXPECT_EQ(written.size(), video.packets.size() + audio.packets.size());
  EXPECT_EQ(written.size(), original.size());
}

}  // namespace
}  // namespace cvn
