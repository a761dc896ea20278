// The staging jobs of one queued sample group. Destruction cancels them.
#pragma once

#include <memory>
#include <vector>

#include "editor2/MediaSample.h"
#include "taskloom/job.h"

namespace olmrender {

class SampleFuture {
 public:
  SampleFuture() = default;
  SampleFuture(std::shared_ptr<cvn::VideoSampleGroup> sampleGroup, std::vector<std::shared_ptr<awl::Job>> jobs);
  ~SampleFuture();
  SampleFuture(const SampleFuture&) = delete;
  SampleFuture& operator=(const SampleFuture&) = delete;

  // Waits for every job; when one reports false (its result is a bool) the
  // staged frames of the whole group are cleared.
  void Wait();
  void Cancel();

 private:
  std::shared_ptr<cvn::VideoSampleGroup> sampleGroup;
  std::vector<std::shared_ptr<awl::Job>> jobs;
};

}  // namespace olmrender
