#include "taskloom/task_loom.h"

#include <algorithm>
#include <chrono>

#include "llog/llog.h"
#include "posix_system/process.h"

namespace awl {

TaskLoom::TaskLoom(int maxThreadCount, const std::string& name)
    : maxThreadCount_(maxThreadCount), name_(name) {}

TaskLoom::~TaskLoom() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!finish_) {
    // A job that has ended stays in executingJobs_ until its worker takes the
    // lock again; a waiter may already have seen it end.
    bool idle = jobs_.empty() && std::all_of(executingJobs_.begin(), executingJobs_.end(), [](const auto& job) {
                  JobStatus status = job->GetStatus();
                  return status == JobStatus::kComplete || status == JobStatus::kCanceled;
                });
    if (idle) {
      FinishLocked(lock);
    } else {
      CHECK(finish_) << "TaskLoom still has job running, must Finish() before destruct. (" << name_ << ")";
    }
  }
  CHECK(jobs_.empty());
  CHECK(executingJobs_.empty());
}

void TaskLoom::AddJob(const std::shared_ptr<Job>& job) {
  CHECK_OP(maxThreadCount_, 0, >);
  std::lock_guard<std::mutex> lock(mutex_);
  CHECK(!cancel_ && !finish_);
  jobs_.push_back(job);
  condition_.notify_all();
  size_t wanted = jobs_.size() + executingJobs_.size();
  if (activeThreads_.size() < wanted && activeThreads_.size() < static_cast<size_t>(maxThreadCount_)) {
    AddWorkingThreadLocked();
  }
  JoinExitedLocked();
}

void TaskLoom::Cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& job : jobs_) job->Cancel();
  for (auto& job : executingJobs_) job->Cancel();
  cancel_ = true;
  condition_.notify_all();
}

void TaskLoom::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  FinishLocked(lock);
}

void TaskLoom::FinishLocked(std::unique_lock<std::mutex>& lock) {
  auto self = std::this_thread::get_id();
  auto itr = std::find_if(activeThreads_.begin(), activeThreads_.end(),
                          [self](const std::thread& t) { return t.get_id() == self; });
  CHECK(itr == activeThreads_.end()) << "Can't call Finish in job working thread";
  finish_ = true;
  condition_.notify_all();
  condition_.wait(lock, [this] { return jobs_.empty() && executingJobs_.empty() && activeThreads_.empty(); });
  JoinExitedLocked();
}

void TaskLoom::JoinExitedLocked() {
  for (auto& thread : exitedThreads_) thread.join();
  exitedThreads_.clear();
}

void TaskLoom::AddWorkingThreadLocked() {
  activeThreads_.emplace_back([this] { WorkerLoop(); });
}

void TaskLoom::WorkerLoop() {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  LLOG(INFO) << "TaskLoom " << name_ << " working thread start: " << posix::ThreadId();
  auto deadline = Clock::now() + std::chrono::milliseconds(idleWaitMs_);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (jobs_.empty() && !finish_) {
      if (condition_.wait_until(lock, deadline) == std::cv_status::timeout) {
        // An idle worker only wakes up; it leaves after Finish.
        deadline = Clock::now() + std::chrono::milliseconds(idleWaitMs_);
      }
    }
    if (finish_ && jobs_.empty()) break;
    CHECK(!jobs_.empty());
    std::shared_ptr<Job> job = jobs_.front();
    jobs_.pop_front();
    executingJobs_.push_back(job);
    lock.unlock();
    job->Run();
    lock.lock();
    auto itr = std::find(executingJobs_.begin(), executingJobs_.end(), job);
    CHECK(itr != executingJobs_.end());
    executingJobs_.erase(itr);
    condition_.notify_all();
    deadline = Clock::now() + std::chrono::milliseconds(idleWaitMs_);
    lock.unlock();
    job.reset();
    lock.lock();
  }
  auto self = std::this_thread::get_id();
  auto thrdItr = std::find_if(activeThreads_.begin(), activeThreads_.end(),
                              [self](const std::thread& t) { return t.get_id() == self; });
  CHECK(thrdItr != activeThreads_.end());
  exitedThreads_.push_back(std::move(*thrdItr));
  activeThreads_.erase(thrdItr);
  condition_.notify_all();
  lock.unlock();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  LLOG(INFO) << "TaskLoom working thread end: " << posix::ThreadId() << ", working duration: " << ms << "ms";
}

}  // namespace awl
