// The asset reader's routing of packets to per-track outputs.
#include <gtest/gtest.h>

#include <thread>

#include "editor2/reader/MediaAssetReader.h"
#include "editor2/reader/MediaAssetReaderOutput.h"
#include "repair_oracle.h"
#include "test_media.h"

namespace cvn {
namespace {

namespace mt = cvn::mp4repair::testing;

std::string Clip() {
  return mt::Media(
      "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
      "-t 4 -c:v libx264 -bf 2 -g 25 -c:a aac -b:a 64k",
      "mp4");
}

struct Fixture {
  Fixture() : asset(std::make_shared<MediaAsset>(Clip(), 0)) {
    EXPECT_EQ(asset->Load(), nullptr);
    reader = std::make_shared<MediaAssetReader>(asset);
    video = std::make_shared<MediaAssetReaderOutput>(asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_VIDEO));
    audio = std::make_shared<MediaAssetReaderOutput>(asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_AUDIO));
  }
  std::shared_ptr<MediaAsset> asset;
  std::shared_ptr<MediaAssetReader> reader;
  std::shared_ptr<MediaAssetReaderOutput> video;
  std::shared_ptr<MediaAssetReaderOutput> audio;
};

std::vector<int64_t> PtsOf(int stream) {
  std::vector<int64_t> pts;
  for (const mt::Packet& p : mt::Packets(Clip())) {
    if (p.stream == stream) pts.push_back(p.pts);
  }
  return pts;
}

std::vector<int64_t> Drain(MediaAssetReaderOutput& output) {
  std::vector<int64_t> pts;
  for (;;) {
    MediaSamplePtr sample;
    ErrorPtr error = output.NextSample(sample);
    EXPECT_EQ(error, nullptr);
    if (error || !sample) break;
    pts.push_back(sample->GetPacket()->pts);
  }
  EXPECT_TRUE(output.IsEnd());
  return pts;
}

TEST(MediaAssetReader, TwoOutputsOnTwoThreadsGetTheirPacketsInOrder) {
  Fixture f;
  f.reader->AddOutput(f.video);
  f.reader->AddOutput(f.audio);
  ASSERT_EQ(f.reader->StartReading(), nullptr);
  std::vector<int64_t> videoPts, audioPts;
  std::thread videoThread([&] { videoPts = Drain(*f.video); });
  std::thread audioThread([&] { audioPts = Drain(*f.audio); });
  videoThread.join();
  audioThread.join();
  EXPECT_EQ(videoPts, PtsOf(f.video->GetTrack()->streamIndex));
  EXPECT_EQ(audioPts, PtsOf(f.audio->GetTrack()->streamIndex));
}

TEST(MediaAssetReader, ParkedBufferKeepsTheNewest99) {
  Fixture f;
  f.reader->AddOutput(f.video);
  Drain(*f.video);
  f.reader->AddOutput(f.audio);
  const std::vector<int64_t> all = PtsOf(f.audio->GetTrack()->streamIndex);
  ASSERT_GT(all.size(), 99u);
  EXPECT_EQ(Drain(*f.audio), std::vector<int64_t>(all.end() - 99, all.end()));
}

TEST(MediaAssetReader, IgnoredTrackKeepsNothing) {
  Fixture f;
  f.reader->IgnoreTrack(f.audio->GetTrack()->streamIndex);
  f.reader->AddOutput(f.video);
  Drain(*f.video);
  f.reader->AddOutput(f.audio);
  EXPECT_TRUE(Drain(*f.audio).empty());
}

TEST(MediaAssetReader, OneDiscontinuityAfterASeek) {
  Fixture f;
  f.reader->AddOutput(f.video);
  const AVRational tb = f.video->GetTrack()->timeBase;
  // A seek before the first read marks nothing.
  ASSERT_EQ(f.reader->Seek(f.video->GetTrack()->streamIndex, 0, AVSEEK_FLAG_BACKWARD), nullptr);
  MediaSamplePtr sample;
  ASSERT_EQ(f.video->NextSample(sample), nullptr);
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(sample->GetPacket()->pts, PtsOf(f.video->GetTrack()->streamIndex).front());
  ASSERT_EQ(f.reader->Seek(f.video->GetTrack()->streamIndex, av_rescale_q(2000, {1, 1000}, tb),
                           AVSEEK_FLAG_BACKWARD),
            nullptr);
  MediaSamplePtr kept = sample;
  EXPECT_EQ(f.video->NextSample(sample), kDiscontinuityError);
  EXPECT_EQ(sample, kept);
  ASSERT_EQ(f.video->NextSample(sample), nullptr);
  EXPECT_TRUE(sample->GetPacket()->flags & AV_PKT_FLAG_KEY);
  EXPECT_EQ(sample->GetPacket()->pts, av_rescale_q(2000, {1, 1000}, tb));
  ASSERT_EQ(f.video->NextSample(sample), nullptr);
  EXPECT_NE(sample.get(), kDiscontinuitySample.get());
}

TEST(MediaAssetReader, KeyFramesOnlyAndErrors) {
  Fixture f;
  f.reader->SetVideoKeyFramesOnly(true);
  f.reader->AddOutput(f.video);
  f.reader->AddOutput(f.audio);
  std::vector<int64_t> keys;
  for (const mt::Packet& p : mt::Packets(Clip())) {
    if (p.stream == f.video->GetTrack()->streamIndex && p.key) keys.push_back(p.pts);
  }
  EXPECT_EQ(Drain(*f.video), keys);
  EXPECT_EQ(Drain(*f.audio), PtsOf(f.audio->GetTrack()->streamIndex));

  std::vector<MediaSamplePtr> out;
  ErrorPtr error = f.reader->AppendOutputSample(7, &out);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, -57012101);
  EXPECT_EQ(error->description, "output not add to reader");
  EXPECT_EQ(kDiscontinuityError->code, -57012104);
}

class FailingOutput : public MediaAssetReaderOutput {
 public:
  using MediaAssetReaderOutput::MediaAssetReaderOutput;
  ErrorPtr Open() override { return NewError(-1, "test", "open failed"); }
};

TEST(MediaAssetReader, StartReadingReportsAFailedOpen) {
  Fixture f;
  f.reader->AddOutput(f.video);
  f.reader->AddOutput(std::make_shared<FailingOutput>(f.audio->GetTrack()));
  ErrorPtr error = f.reader->StartReading();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->description, "open failed");
  f.reader->RemoveOutput(f.video);
  EXPECT_EQ(f.video->reader.lock(), nullptr);
}

}  // namespace
}  // namespace cvn
