/*
 * Checks how a gap in the audio is filled with silent frames up to the end of the video. The first
 * tests pass the time of each frame to a callback and read the audio position back through the
 * variable handed in. The last test fills a list of cached samples instead, in front and behind,
 * until their times run without a hole.
 */
#include "Media/RenderExport/audio_complement.h"

#include <gtest/gtest.h>

#include <vector>

namespace wek {
namespace {

TEST(ComplementAudio, SilenceEveryFrameUpToTheVideo) {
  struct Case {
    const char* name;
    double audioMs, endMs, frameMs;
    std::vector<double> sent;
    double audioAfter;
  };
  // A position of -1 stands for nothing written, so the first frame falls at 0; after 100 it falls
  // at 100 + 20 = 120. A frame at 180 + 20 = 200 would start at the end and is not sent. In the
  // third case the position moves to the end though nothing is sent.
  const Case cases[] = {
      {"nothing written", -1, 100, 20, {0, 20, 40, 60, 80}, 80},
      {"after written audio", 100, 200, 20, {120, 140, 160, 180}, 180},
      {"end within one frame", -1, 20.5, 20, {}, 20.5},
      {"already there", 190, 200, 20, {}, 190},
  };
  for (const Case& c : cases) {
    std::vector<double> sent;
    double audioMs = c.audioMs;
    ASSERT_EQ(ComplementAudio(0, audioMs, c.endMs, c.frameMs,
                              [&](double ms, int) {
                                sent.push_back(ms);
                                return kWekNoError;
                              }),
              kWekNoError);
    EXPECT_EQ(sent, c.sent) << c.name;
    EXPECT_EQ(audioMs, c.audioAfter) << c.name;
  }
}

TEST(ComplementAudio, StopsAtTheFirstError) {
  int sent = 0;
  double audioMs = 0;
  const FErrorPtr error = NewFError(-1, "write", "test");
  // The span to 1000 has room for far more than two frames, so the count shows that the error
  // ended the loop.
  EXPECT_EQ(ComplementAudio(0, audioMs, 1000, 20,
                            [&](double, int) { return ++sent == 2 ? error : kWekNoError; }),
            error);
  EXPECT_EQ(sent, 2);
}

// The sample carries no AVFrame, since the cache tests read its media time alone.
cvn::MediaSamplePtr SampleAt(double ms) {
  auto sample = std::make_shared<cvn::MediaSample>(std::shared_ptr<AVFrame>());
  sample->GetMeta()->mediaTimeMs = ms;
  return sample;
}

std::vector<double> Times(const std::list<cvn::MediaSamplePtr>& list) {
  std::vector<double> times;
  for (const auto& s : list) times.push_back(s->GetMeta()->mediaTimeMs);
  return times;
}

TEST(ComplementAudioCutCache, FillsInFrontAndBehind) {
  const MakeSilentSample make = [](double ms, int) { return SampleAt(ms); };
  struct Case {
    const char* name;
    double audioMs, endMs;
    std::vector<double> cached;
    std::vector<double> after;
    double audioAfter;
  };
  // Samples already cached count towards the position: in the second case 120 and 140 are made,
  // yet 180 is reported.
  const Case cases[] = {
      {"empty cache", 100, 200, {}, {120, 140, 160, 180}, 180},
      {"cache with a hole in front", 100, 200, {160, 180}, {120, 140, 160, 180}, 180},
      {"cache short of the end", 100, 240, {120, 140}, {120, 140, 160, 180, 200, 220}, 220},
      {"nothing written yet", -1, 60, {}, {0, 20, 40}, 40},
      {"nothing to fill", 190, 200, {}, {}, 190},
  };
  for (const Case& c : cases) {
    std::list<cvn::MediaSamplePtr> cache;
    for (double t : c.cached) cache.push_back(SampleAt(t));
    double audioMs = c.audioMs;
    ASSERT_EQ(ComplementAudioCutCache(0, audioMs, c.endMs, 20, cache, make), kWekNoError);
    EXPECT_EQ(Times(cache), c.after) << c.name;
    EXPECT_EQ(audioMs, c.audioAfter) << c.name;
  }
}

}  // namespace
}  // namespace wek
