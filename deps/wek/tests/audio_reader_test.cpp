/*
 * Checks which AAC frames AudioReader returns for a range of source times, and how its Init fails.
 * ReadAll drives one reader from Init to the end of its samples and collects their times. The
 * range test first reads the whole file, then takes its first and last times as the reference for
 * the open-ended cases.
 */
#include "Media/RenderExport/Audio/audio_reader.h"

#include <gtest/gtest.h>

#include "Media/RenderExport/sample_meta_util.h"
#include "test_media.h"

namespace wek {
namespace {

using cvn::mp4repair::testing::Media;

// Two seconds of AAC: frames of 1024 samples at 48 kHz, 21.333 ms apart.
std::string Music() {
  return Media("-f lavfi -i sine=frequency=800:sample_rate=48000:duration=2 -c:a aac -ac 2", "m4a");
}

struct Read {
  FErrorPtr init;
  std::vector<double> times;  // ms of every sample returned
};

// An end of 0 reads to the end of the file. The end of the samples is reported as a null sample
// with no error, so that is what leaves the loop. When Init fails, the times stay empty.
Read ReadAll(double startMs, double endMs) {
  AudioReader reader(Music(), startMs, endMs);
  Read read;
  read.init = reader.Init();
  if (read.init) return read;
  while (true) {
    cvn::MediaSamplePtr sample;
    EXPECT_EQ(reader.NextSample(sample), kWekNoError);
    if (!sample) break;
    const cvn::MediaSampleMeta& meta = *sample->GetMeta();
    EXPECT_EQ(meta.mediaTimeMs, meta.srcTimeMs);
    EXPECT_EQ(meta.progressSrcTimeMs, meta.srcTimeMs);
    EXPECT_NEAR(meta.srcTimeMs, GetFramePts(sample) * 1000.0 * reader.GetTimeBase().num / reader.GetTimeBase().den,
                1e-3);
    read.times.push_back(meta.srcTimeMs);
  }
  return read;
}

TEST(AudioReader, ReadsWholeFramesBetweenTheSourceTimes) {
  const Read whole = ReadAll(0, 0);
  ASSERT_EQ(whole.init, kWekNoError);
  // Two seconds are 96000 / 1024 = 93.75 frames, so more than 90 shows that the file was read
  // through.
  ASSERT_GT(whole.times.size(), 90u);
  const double frameMs = 1024 / 48.0;
  struct Case {
    const char* name;
    double startMs, endMs;
    double firstMs;  // the first sample's time; -1: none
    double lastMs;
  };
  // A frame counts by its start time. A start of 10 frames + 5 ms (218.3 ms) skips to frame 11 at
  // 234.7 ms. An end of 20 frames + 5 ms (431.7 ms) still includes frame 20, which starts at 426.7
  // ms.
  const Case cases[] = {
      {"whole file", 0, 0, whole.times.front(), whole.times.back()},
      {"start inside a frame", 10 * frameMs + 5, 0, 11 * frameMs, whole.times.back()},
      {"end inside a frame", 0, 20 * frameMs + 5, whole.times.front(), 20 * frameMs},
      {"start beyond the last frame", 5000, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = ReadAll(c.startMs, c.endMs);
    ASSERT_EQ(read.init, kWekNoError);
    if (c.firstMs < 0) {
      EXPECT_TRUE(read.times.empty());
      continue;
    }
    ASSERT_FALSE(read.times.empty());
    EXPECT_NEAR(read.times.front(), c.firstMs, 1e-3);
    EXPECT_NEAR(read.times.back(), c.lastMs, 1e-3);
  }
}

TEST(AudioReader, AFileWithoutAudioFailsItsInit) {
  AudioReader reader(Media("-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v libx264", "mp4"), 0, 0);
  const FErrorPtr error = reader.Init();
  ASSERT_NE(error, kWekNoError);
  // The code is 0 even though Init failed, so callers have to test the error pointer and not its
  // code.
  EXPECT_EQ(error->code, 0);
  EXPECT_EQ(error->desc, "no audio tracks");
  EXPECT_EQ(error->domain, "AudioReader");
  AudioReader missing("/nonexistent/music.m4a", 0, 0);
  EXPECT_NE(missing.Init(), kWekNoError);
}

}  // namespace
}  // namespace wek
