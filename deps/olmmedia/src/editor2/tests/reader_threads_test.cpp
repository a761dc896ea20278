// Outputs of one reader drained from two threads at once.
#include <gtest/gtest.h>

#include <thread>

#include "reader_test_clip.h"

namespace cvn {
namespace {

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

}  // namespace
}  // namespace cvn
