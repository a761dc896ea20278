#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "posix_system/process.h"
#include "taskloom/task_loom.h"
#include "test_latch.h"

namespace {

using awl::Any;
using awl::Job;
using awl::JobStatus;
using awl::TaskLoom;
using awl_test::Latch;

TEST(TaskLoom, OneThreadRunsJobsOneAfterAnotherInOrder) {
  TaskLoom loom(1, "serial");
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<std::shared_ptr<Job>> jobs;
  for (int i = 0; i < 8; ++i) {
    jobs.push_back(Job::Create(
        [&, i](Job*) {
          {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back("start " + std::to_string(i));
          }
          std::lock_guard<std::mutex> lock(mutex);
          events.push_back("end " + std::to_string(i));
          return Any(i);
        },
        nullptr));
    loom.AddJob(jobs.back());
  }
  loom.Finish();
  std::vector<std::string> expected;
  for (int i = 0; i < 8; ++i) {
    expected.push_back("start " + std::to_string(i));
    expected.push_back("end " + std::to_string(i));
  }
  EXPECT_EQ(events, expected);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(jobs[i]->GetStatus(), JobStatus::kComplete);
    EXPECT_EQ(jobs[i]->GetResult().AnyCast<int>(), i);
  }
}

TEST(TaskLoom, RunsUpToMaxThreadCountJobsAtOnce) {
  TaskLoom loom(3, "parallel");
  std::mutex mutex;
  std::condition_variable allStarted;
  int started = 0;
  std::atomic<int> met{0};
  std::vector<std::shared_ptr<Job>> jobs;
  for (int i = 0; i < 3; ++i) {
    jobs.push_back(Job::Create(
        [&](Job*) {
          std::unique_lock<std::mutex> lock(mutex);
          ++started;
          allStarted.notify_all();
          // Only three workers at once can all get past this point.
          if (allStarted.wait_for(lock, std::chrono::seconds(30), [&] { return started == 3; })) ++met;
          return Any();
        },
        nullptr));
    loom.AddJob(jobs.back());
  }
  loom.Finish();
  EXPECT_EQ(met.load(), 3);
}

TEST(TaskLoom, QueuedJobCancelledBeforeItRunsEndsCanceled) {
  TaskLoom loom(1, "cancel one");
  Latch started, gate;
  bool secondRan = false;
  auto first = Job::Create(
      [&](Job*) {
        started.Open();
        gate.Wait();
        return Any();
      },
      nullptr);
  auto second = Job::Create(
      [&](Job*) {
        secondRan = true;
        return Any();
      },
      nullptr);
  loom.AddJob(first);
  loom.AddJob(second);
  started.Wait();
  second->Cancel();
  gate.Open();
  second->Wait();
  EXPECT_EQ(second->GetStatus(), JobStatus::kCanceled);
  loom.Finish();
  EXPECT_FALSE(secondRan);
  EXPECT_EQ(first->GetStatus(), JobStatus::kComplete);
}

TEST(TaskLoom, CancelReachesRunningAndQueuedJobs) {
  TaskLoom loom(1, "cancel all");
  Latch started;
  auto running = Job::Create(
      [&](Job* self) {
        started.Open();
        while (!self->IsCanceled()) std::this_thread::yield();
        self->SetCanceled();
        return Any();
      },
      nullptr);
  auto queued = Job::Create([](Job*) { return Any(); }, nullptr);
  loom.AddJob(running);
  loom.AddJob(queued);
  started.Wait();
  loom.Cancel();
  loom.Finish();
  EXPECT_EQ(running->GetStatus(), JobStatus::kCanceled);
  EXPECT_EQ(queued->GetStatus(), JobStatus::kCanceled);
}

TEST(TaskLoom, IdleWorkerKeepsWaitingUntilFinish) {
  TaskLoom loom(1, "idle");
  loom.idleWaitMs_ = 10;
  std::thread::id firstThread, secondThread;
  auto first = Job::Create(
      [&](Job*) {
        firstThread = std::this_thread::get_id();
        return Any();
      },
      nullptr);
  loom.AddJob(first);
  first->Wait();
  // Several idle waits go by; the same worker then takes the next job.
  Latch never;
  never.WaitFor(100);
  auto second = Job::Create(
      [&](Job*) {
        secondThread = std::this_thread::get_id();
        return Any();
      },
      nullptr);
  loom.AddJob(second);
  second->Wait();
  EXPECT_EQ(firstThread, secondThread);
  loom.Finish();
}

// Whether the kernel still lists the thread in this process.
bool ThreadExists(uint32_t tid) { return access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0; }

TEST(TaskLoom, AnIdleSchedulerFinishesItselfWhenDestroyed) {
  uint32_t worker = 0;
  auto job = Job::Create(
      [&](Job*) {
        worker = posix::ThreadId();
        return Any();
      },
      nullptr);
  {
    TaskLoom used(2, "used");
    used.AddJob(job);
    job->Wait();
    ASSERT_NE(worker, 0u);
    EXPECT_TRUE(ThreadExists(worker));
  }
  // The destructor stopped and joined the worker and let go of the job. A
  // joined thread may stay listed for a moment while the kernel finishes its
  // exit; a worker still waiting for jobs stays for good.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (ThreadExists(worker) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(ThreadExists(worker));
  EXPECT_EQ(job.use_count(), 1);
  EXPECT_EQ(job->GetStatus(), JobStatus::kComplete);
}

TEST(TaskLoomDeathTest, AnUnusedSchedulerIsDestroyedSilently) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        { TaskLoom never(2, "never used"); }
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(TaskLoomDeathTest, Misuse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TaskLoom loom(1, "finished");
        loom.Finish();
        loom.AddJob(Job::Create(nullptr, nullptr));
      },
      "Check failed \\(!cancel_ && !finish_\\)");
  EXPECT_DEATH(
      {
        TaskLoom loom(1, "cancelled");
        loom.Cancel();
        loom.AddJob(Job::Create(nullptr, nullptr));
      },
      "Check failed \\(!cancel_ && !finish_\\)");
  EXPECT_DEATH(
      {
        TaskLoom loom(0, "no threads");
        loom.AddJob(Job::Create(nullptr, nullptr));
      },
      "Check failed \\(CHECK_OP\\(maxThreadCount_ , 0, >\\)\\).* \\(0 , 0\\)");
  EXPECT_DEATH(
      {
        Latch never;
        auto* loom = new TaskLoom(1, "SamplerUploader");
        loom->AddJob(Job::Create(
            [&](Job*) {
              never.Wait();
              return Any();
            },
            nullptr));
        loom->AddJob(Job::Create(nullptr, nullptr));
        delete loom;
      },
      "TaskLoom still has job running, must Finish\\(\\) before destruct. \\(SamplerUploader\\)");
  EXPECT_DEATH(
      {
        TaskLoom loom(1, "self");
        auto job = Job::Create(
            [&](Job*) {
              loom.Finish();
              return Any();
            },
            nullptr);
        loom.AddJob(job);
        job->Wait();
      },
      "Can't call Finish in job working thread");
}

}  // namespace
