/*
 * Exercises how a future over stage jobs settles a sample group: Wait collects the job results,
 * and a false among them strips the staged frames from the group's samples. Destroying the future
 * cancels jobs that have not run. The tests call Run on the jobs themselves, so no scheduler is
 * involved.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "Media/GL/SampleFuture.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace olmrender {
namespace {

std::shared_ptr<AVFrame> NewFrame() {
  return std::shared_ptr<AVFrame>(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
}

// A sample with a decoded frame and a staged (GPU-friendly) one.
std::shared_ptr<cvn::MediaSample> StagedSample() {
  auto sample = std::make_shared<cvn::MediaSample>(NewFrame());
  sample->SetGpuFriendlyFrame(NewFrame());
  return sample;
}

std::shared_ptr<awl::Job> JobReturning(awl::Any result) {
  return awl::Job::Create([result](awl::Job*) { return result; }, nullptr);
}

struct Staged {
  std::shared_ptr<cvn::VideoSampleGroup> group;
  std::vector<std::shared_ptr<cvn::MediaSample>> samples;
};

// The third sample sits in the group's second list, so the checks also cover clearing there.
Staged MakeGroup() {
  Staged s;
  s.samples = {StagedSample(), StagedSample(), StagedSample()};
  s.group = std::make_shared<cvn::VideoSampleGroup>(std::vector<std::shared_ptr<cvn::MediaSample>>{s.samples[0], s.samples[1]},
                                                    std::vector<std::shared_ptr<cvn::MediaSample>>{s.samples[2]});
  return s;
}

TEST(SampleFuture, AnEmptyFutureReturnsAtOnce) {
  SampleFuture future;
  future.Wait();
}

// One false is enough: {true, false, true} clears all three samples although two jobs succeeded.
TEST(SampleFuture, KeepsOrClearsTheStagedFramesByTheJobResults) {
  const struct {
    std::vector<bool> results;
    bool cleared;
  } cases[] = {{{true}, false}, {{true, true}, false}, {{false}, true}, {{true, false, true}, true}};
  for (const auto& c : cases) {
    Staged staged = MakeGroup();
    std::vector<std::shared_ptr<awl::Job>> jobs;
    for (bool r : c.results) jobs.push_back(JobReturning(awl::Any(r)));
    // The runner may finish before the future is built or while Wait is pending; both orders must
    // give the same outcome.
    std::thread runner([jobs] {
      for (const auto& job : jobs) job->Run();
    });
    SampleFuture future(staged.group, jobs);
    future.Wait();
    runner.join();
    for (const auto& sample : staged.samples) {
      // Without a staged frame the sample hands out its decoded frame.
      EXPECT_EQ(sample->GetStageFrame() == nullptr, c.cleared) << c.results.size();
      EXPECT_NE(sample->GetGpuFriendlyFrame(), nullptr);
    }
  }
}

TEST(SampleFuture, DestructionCancelsJobsThatHaveNotRun) {
  auto job = JobReturning(awl::Any(true));
  { SampleFuture future(nullptr, {job}); }
  // The future died with the inner scope, so this Run follows the cancellation and must leave the
  // status canceled.
  job->Run();
  EXPECT_EQ(job->GetStatus(), awl::JobStatus::kCanceled);
}

TEST(SampleFutureDeathTest, AResultOfAnotherTypeIsAContractFault) {
  auto job = JobReturning(awl::Any(7));
  // Run first, so the result is ready and Wait has no job to block on; the 7 is held as an int,
  // not a bool.
  job->Run();
  SampleFuture future(nullptr, {job});
  EXPECT_DEATH(future.Wait(), "Is<U>\\(\\)");
}

TEST(SampleFutureDeathTest, AFailedStageWithoutItsGroupIsAContractFault) {
  auto job = JobReturning(awl::Any(false));
  job->Run();
  SampleFuture future(nullptr, {job});
  EXPECT_DEATH(future.Wait(), "sampleGroup != nullptr");
}

}  // namespace
}  // namespace olmrender
