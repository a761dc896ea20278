/*
 * Runs one media copy on its own thread, which starts in the constructor. The step callback ends
 * it early on a stop request or at the limit, and Wait joins the thread before the plain result
 * fields are read.
 */
#include "background_copy.h"

#include <unistd.h>

#include <utility>

namespace cvn::mp4repair {

BackgroundCopy::BackgroundCopy(int source, int64_t from, int target, int64_t to, int64_t count,
                               MediaCopy::Step step)
    : source_(source),
      from_(from),
      target_(target),
      to_(to),
      count_(count),
      step_(std::move(step)),
      limit_(count),
      thread_([this] { Run(); }) {}

BackgroundCopy::~BackgroundCopy() {
  stop_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
  // Closed only after the join, as the thread reads from it. The target is left open.
  close(source_);
}

bool BackgroundCopy::Reads(const FileId& id) const {
  FileId own;
  return IdentifyDescriptor(source_, &own) && own == id;
}

void BackgroundCopy::Run() {
  result_ = MediaCopy::Run(
      source_, from_, target_, to_, count_,
      [this](int64_t copied) {
        if (stop_.load(std::memory_order_relaxed)) return false;
        if (copied >= limit_.load(std::memory_order_relaxed)) return false;
        return !step_ || step_(copied);
      },
      &copied_, &error_);
}

MediaCopy::Result BackgroundCopy::Wait(int64_t* copied) {
  if (thread_.joinable()) thread_.join();
  *copied = copied_;
  if (copied_ >= limit_.load(std::memory_order_relaxed)) return MediaCopy::Result::kDone;
  return result_;
}

}  // namespace cvn::mp4repair
