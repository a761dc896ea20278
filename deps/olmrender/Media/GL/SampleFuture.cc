/*
 * Keeps a group's staging jobs together, so that their owner can wait for them as one unit or
 * cancel them.
 */
#include "Media/GL/SampleFuture.h"

#include "llog/llog.h"

namespace olmrender {

SampleFuture::SampleFuture(std::shared_ptr<cvn::VideoSampleGroup> sampleGroup,
                           std::vector<std::shared_ptr<awl::Job>> jobs)
    : sampleGroup(std::move(sampleGroup)), jobs(std::move(jobs)) {}

SampleFuture::~SampleFuture() { Cancel(); }

void SampleFuture::Cancel() {
  for (const auto& job : jobs) job->Cancel();
}

void SampleFuture::Wait() {
  if (jobs.empty()) return;
  // A failure doesn't end the loop, because a job still running could stage a frame after the
  // clearing below.
  bool allStaged = true;
  for (const auto& job : jobs) {
    job->Wait();
    if (!job->GetResult().AnyCast<bool>()) allStaged = false;
  }
  if (allStaged) return;
  CHECK(sampleGroup != nullptr);
  for (const auto& sample : sampleGroup->GetSamples()) sample->SetGpuFriendlyFrame(nullptr);
  for (const auto& sample : sampleGroup->GetCutsceneSamples()) sample->SetGpuFriendlyFrame(nullptr);
}

}  // namespace olmrender
