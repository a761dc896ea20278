// The asset reader's routing of packets to per-track outputs.
#include <gtest/gtest.h>

#include "editor2/reader/MediaAssetReader.h"
#include "editor2/reader/MediaAssetReaderOutput.h"
#include "reader_test_clip.h"

namespace cvn {
namespace {

// While the video drains, the audio packets that come up have no output to go to, so the reader
// parks them. An output added later gets the newest 99 of them, still in file order.
TEST(MediaAssetReader, ParkedBufferKeepsTheNewest99) {
  Fixture f;
  f.reader->AddOutput(f.video);
  Drain(*f.video);
  f.reader->AddOutput(f.audio);
  const std::vector<int64_t> all = PtsOf(f.audio->GetTrack()->streamIndex);
  // Must stop the test on failure: with 99 packets or fewer nothing would have been dropped, and
  // all.end() - 99 could point before the start.
  ASSERT_GT(all.size(), 99u);
  EXPECT_EQ(Drain(*f.audio), std::vector<int64_t>(all.end() - 99, all.end()));
}

TEST(MediaAssetReader, IgnoredTrackKeepsNothing) {
  Fixture f;
  // Comes before the first read, so that the audio packets met during the video's drain are
  // dropped instead of parked.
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
  // Held so that the next call, which reports the discontinuity as an error, can be shown to leave
  // the caller's pointer as it was.
  MediaSamplePtr kept = sample;
  EXPECT_EQ(f.video->NextSample(sample), kDiscontinuityError);
  EXPECT_EQ(sample, kept);
  ASSERT_EQ(f.video->NextSample(sample), nullptr);
  EXPECT_TRUE(sample->GetPacket()->flags & AV_PKT_FLAG_KEY);
  EXPECT_EQ(sample->GetPacket()->pts, av_rescale_q(2000, {1, 1000}, tb));
  ASSERT_EQ(f.video->NextSample(sample), nullptr);
  // The discontinuity is told once, as an error. The reads after it must give real packets and not
  // the marker object.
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
  // The key-frame filter leaves audio alone. This output was there before the video drained, so
  // its packets were queued in full, without the limit of 99 that parked packets have.
  EXPECT_EQ(Drain(*f.audio), PtsOf(f.audio->GetTrack()->streamIndex));

  std::vector<MediaSamplePtr> out;
  ErrorPtr error = f.reader->AppendOutputSample(7, &out);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, -57012101);
  EXPECT_EQ(error->description, "output not add to reader");
  EXPECT_EQ(kDiscontinuityError->code, -57012104);
}

// Fails in Open, so that StartReading has an error to hand on while the other output is a working
// one.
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
  // The output refers back to its reader weakly. Removing it must clear that link even after a
  // failed start.
  f.reader->RemoveOutput(f.video);
  EXPECT_EQ(f.video->reader.lock(), nullptr);
}

// A second output on a track that has one is a programming fault; the fatal
// line names the condition, and the track takes an output again once removed.
TEST(MediaAssetReaderDeathTest, SecondOutputOnATrackIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Fixture f;
        f.reader->AddOutput(f.video);
        f.reader->AddOutput(std::make_shared<MediaAssetReaderOutput>(f.video->GetTrack()));
      },
      "o.second->hasOutput == true; \\}\\) == sinks_.end\\(\\)");
  // The statement above ran in a child process, so this process starts from a fixture of its own.
  Fixture f;
  f.reader->AddOutput(f.video);
  f.reader->RemoveOutput(f.video);
  f.reader->AddOutput(f.video);
  EXPECT_EQ(f.video->reader.lock(), f.reader);
}

}  // namespace
}  // namespace cvn
