// A unit of work with its status, result, cancel request, progress and
// observer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "awl/any.h"

namespace awl {

enum class JobStatus : int {
  kNotStart = 0,
  kExecuting = 1,
  kCanceled = 3,
  kComplete = 4,
};

// Prints "NOT_START", "EXECUTING", "CANCELED" or "COMPLETE".
std::ostream& operator<<(std::ostream& os, JobStatus status);

// Keys of the two notifications a job sends.
extern const std::string kJobKeyStatus;    // "status"
extern const std::string kJobKeyProgress;  // "progress"

// The value passed with a notification.
struct JobValue {
  int32_t i = 0;  // the status of a "status" notification
  int64_t l = 0;
  double d = 0;  // the progress of a "progress" notification
  std::string s;
  std::unique_ptr<Any> extra;
};

class Job {
 public:
  using Work = std::function<Any(Job*)>;
  using Observer = std::function<void(const std::string& key, const JobValue& value, const Any& extra)>;

  static std::shared_ptr<Job> Create(const Work& work, const Observer& observer);

  // Destroying a job while it runs is a fatal check.
  virtual ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  void SetWork(const Work& work);
  void SetObserver(const Observer& observer);

  // Runs the work once on the calling thread. A job cancelled before it runs
  // ends CANCELED without running; a job without work ends COMPLETE.
  virtual void Run();

  // Returns whether cancellation was requested before.
  bool Cancel();
  bool IsCanceled() const;
  // Called by the work when it gives up because of the request.
  void SetCanceled();

  JobStatus GetStatus();
  Any GetResult();
  float GetProgress() const;
  // Notifies on a change of 0.01 or more, without the job's lock.
  void SetProgress(float progress);
  void Notify(const std::string& key, const JobValue& value, const Any& extra);

  void Wait();
  // True when the job ended within ms milliseconds.
  bool WaitFor(int ms);

 protected:
  Job(const Work& work, const Observer& observer);

 private:
  bool Finished() const;
  // Called with mutex_ held; the observer runs under it.
  void SetStatusLocked(JobStatus status);

  Work work_;
  Observer observer_;
  std::mutex mutex_;
  std::condition_variable condition_;
  JobStatus status_ = JobStatus::kNotStart;
  Any result_;
  std::atomic<int> cancelRequested_{0};
  std::atomic<float> progress_{0};
  bool stoppedByCancel_ = false;
};

}  // namespace awl
