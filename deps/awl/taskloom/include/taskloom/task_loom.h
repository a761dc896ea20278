// Runs queued jobs in submission order on up to a fixed number of worker
// threads, started on demand and stopped only by Finish.
#pragma once

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "taskloom/job.h"

namespace awl {

class TaskLoom {
 public:
  TaskLoom(int maxThreadCount, const std::string& name);
  // An idle scheduler (no job queued, every taken job ended) finishes itself;
  // one with jobs that was not finished is a fatal check.
  ~TaskLoom();
  TaskLoom(const TaskLoom&) = delete;
  TaskLoom& operator=(const TaskLoom&) = delete;

  // Adding to a cancelled or finished scheduler, or to one allowed no
  // threads, is a fatal check.
  void AddJob(const std::shared_ptr<Job>& job);
  // Cancels every queued and running job and refuses further jobs.
  void Cancel();
  // Lets the queued jobs run, then stops and joins the workers. Must not be
  // called from a job.
  void Finish();

  // How long one idle wait of a worker lasts, in ms.
  int idleWaitMs_ = 5000;

 private:
  void FinishLocked(std::unique_lock<std::mutex>& lock);
  void AddWorkingThreadLocked();
  void WorkerLoop();
  void JoinExitedLocked();

  const int maxThreadCount_;
  const std::string name_;
  std::mutex mutex_;
  std::condition_variable condition_;
  std::list<std::shared_ptr<Job>> jobs_;
  std::list<std::shared_ptr<Job>> executingJobs_;
  std::vector<std::thread> activeThreads_;
  std::vector<std::thread> exitedThreads_;
  bool cancel_ = false;
  bool finish_ = false;
};

}  // namespace awl
