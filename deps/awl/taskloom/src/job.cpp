#include "taskloom/job.h"

#include <chrono>
#include <cmath>

#include "llog/llog.h"

namespace awl {

const std::string kJobKeyStatus = "status";
const std::string kJobKeyProgress = "progress";

std::ostream& operator<<(std::ostream& os, JobStatus status) {
  switch (status) {
    case JobStatus::kNotStart:
      return os << "NOT_START";
    case JobStatus::kExecuting:
      return os << "EXECUTING";
    case JobStatus::kCanceled:
      return os << "CANCELED";
    case JobStatus::kComplete:
      return os << "COMPLETE";
  }
  return os << static_cast<int>(status);
}

std::shared_ptr<Job> Job::Create(const Work& work, const Observer& observer) {
  return std::shared_ptr<Job>(new Job(work, observer));
}

Job::Job(const Work& work, const Observer& observer) : work_(work), observer_(observer) {}

Job::~Job() {
  // The states a job may end in, by the names the failed check prints.
  constexpr JobStatus NOT_START = JobStatus::kNotStart;
  constexpr JobStatus COMPLETE = JobStatus::kComplete;
  constexpr JobStatus CANCELED = JobStatus::kCanceled;
  std::lock_guard<std::mutex> lock(mutex_);
  CHECK(status_ == NOT_START || status_ == COMPLETE || status_ == CANCELED) << "current status: " << status_;
}

void Job::SetWork(const Work& work) { work_ = work; }

void Job::SetObserver(const Observer& observer) { observer_ = observer; }

void Job::SetStatusLocked(JobStatus status) {
  status_ = status;
  condition_.notify_all();
  if (observer_) {
    JobValue value;
    value.i = static_cast<int32_t>(status);
    observer_(kJobKeyStatus, value, Any());
  }
}

void Job::Run() {
  if (IsCanceled()) {
    std::lock_guard<std::mutex> lock(mutex_);
    SetStatusLocked(JobStatus::kCanceled);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    SetStatusLocked(JobStatus::kExecuting);
  }
  Any result = work_ ? work_(this) : Any();
  std::lock_guard<std::mutex> lock(mutex_);
  result_ = std::move(result);
  SetStatusLocked(stoppedByCancel_ ? JobStatus::kCanceled : JobStatus::kComplete);
}

bool Job::Cancel() { return cancelRequested_.exchange(1) != 0; }

bool Job::IsCanceled() const { return cancelRequested_.load() != 0; }

void Job::SetCanceled() {
  std::lock_guard<std::mutex> lock(mutex_);
  stoppedByCancel_ = true;
}

JobStatus Job::GetStatus() {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

Any Job::GetResult() {
  std::lock_guard<std::mutex> lock(mutex_);
  return result_;
}

float Job::GetProgress() const { return progress_.load(); }

void Job::SetProgress(float progress) {
  float old = progress_.exchange(progress);
  float now = progress_.load();
  if (std::fabs(old - now) >= 0.01f && observer_) {
    JobValue value;
    value.d = static_cast<double>(now);
    observer_(kJobKeyProgress, value, Any());
  }
}

void Job::Notify(const std::string& key, const JobValue& value, const Any& extra) {
  if (observer_) observer_(key, value, extra);
}

bool Job::Finished() const { return status_ == JobStatus::kComplete || status_ == JobStatus::kCanceled; }

void Job::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  condition_.wait(lock, [this] { return Finished(); });
}

bool Job::WaitFor(int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock<std::mutex> lock(mutex_);
  return condition_.wait_until(lock, deadline, [this] { return Finished(); });
}

}  // namespace awl
