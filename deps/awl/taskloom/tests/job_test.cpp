#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "taskloom/job.h"
#include "test_latch.h"

namespace {

using awl::Any;
using awl::Job;
using awl::JobStatus;
using awl::JobValue;

struct Note {
  std::string key;
  int32_t i;
  double d;
};

// Collects the notifications of a job.
struct Notes {
  std::mutex mutex;
  std::vector<Note> items;
  Job::Observer Observer() {
    return [this](const std::string& key, const JobValue& value, const Any&) {
      std::lock_guard<std::mutex> lock(mutex);
      items.push_back({key, value.i, value.d});
    };
  }
};

TEST(Job, RunStoresTheResultAndNotifiesEachStatus) {
  Notes notes;
  auto job = Job::Create([](Job*) { return Any(std::string("done")); }, notes.Observer());
  EXPECT_EQ(job->GetStatus(), JobStatus::kNotStart);
  EXPECT_TRUE(job->GetResult().Empty());
  job->Run();
  EXPECT_EQ(job->GetStatus(), JobStatus::kComplete);
  EXPECT_EQ(job->GetResult().AnyCast<std::string>(), "done");
  ASSERT_EQ(notes.items.size(), 2u);
  EXPECT_EQ(notes.items[0].key, "status");
  EXPECT_EQ(notes.items[0].i, 1);
  EXPECT_EQ(notes.items[1].i, 4);
}

TEST(Job, CancelBeforeRunSkipsTheWork) {
  bool ran = false;
  auto job = Job::Create(
      [&](Job*) {
        ran = true;
        return Any();
      },
      nullptr);
  EXPECT_FALSE(job->Cancel());
  EXPECT_TRUE(job->Cancel());
  EXPECT_TRUE(job->IsCanceled());
  job->Run();
  job->Wait();
  EXPECT_FALSE(ran);
  EXPECT_EQ(job->GetStatus(), JobStatus::kCanceled);
}

TEST(Job, WorkThatGivesUpEndsCanceledWithItsResult) {
  auto job = Job::Create(
      [](Job* self) {
        self->SetCanceled();
        return Any(7);
      },
      nullptr);
  job->Run();
  EXPECT_EQ(job->GetStatus(), JobStatus::kCanceled);
  EXPECT_EQ(job->GetResult().AnyCast<int>(), 7);
}

TEST(Job, JobWithoutWorkStillCompletes) {
  auto job = Job::Create(nullptr, nullptr);
  job->Run();
  EXPECT_TRUE(job->WaitFor(0));
  EXPECT_EQ(job->GetStatus(), JobStatus::kComplete);
}

TEST(Job, ProgressNotifiesOnlyNoticeableChanges) {
  Notes notes;
  auto job = Job::Create(nullptr, notes.Observer());
  job->SetProgress(0.5f);
  job->SetProgress(0.505f);
  job->SetProgress(0.6f);
  EXPECT_FLOAT_EQ(job->GetProgress(), 0.6f);
  ASSERT_EQ(notes.items.size(), 2u);
  EXPECT_EQ(notes.items[0].key, "progress");
  EXPECT_NEAR(notes.items[0].d, 0.5, 1e-6);
  EXPECT_NEAR(notes.items[1].d, 0.6, 1e-6);
  EXPECT_EQ(notes.items[1].i, 0);

  JobValue custom;
  custom.i = 9;
  job->Notify("custom", custom, Any());
  ASSERT_EQ(notes.items.size(), 3u);
  EXPECT_EQ(notes.items[2].key, "custom");
  EXPECT_EQ(notes.items[2].i, 9);
}

TEST(Job, WaitForTimesOutOnAnUnfinishedJobAndWaitsForAFinishedOne) {
  awl_test::Latch gate;
  auto job = Job::Create(
      [&](Job*) {
        gate.Wait();
        return Any(1);
      },
      nullptr);
  EXPECT_FALSE(job->WaitFor(0));
  std::thread runner([&] { job->Run(); });
  EXPECT_FALSE(job->WaitFor(20));
  gate.Open();
  EXPECT_TRUE(job->WaitFor(60000));
  runner.join();
}

TEST(Job, StatusNames) {
  std::ostringstream os;
  os << JobStatus::kNotStart << " " << JobStatus::kExecuting << " " << JobStatus::kCanceled << " "
     << JobStatus::kComplete;
  EXPECT_EQ(os.str(), "NOT_START EXECUTING CANCELED COMPLETE");
}

// Drops the last reference to a job while its work runs on another thread.
void DestroyWhileRunning() {
  awl_test::Latch started;
  awl_test::Latch never;
  auto job = Job::Create(
      [&](Job*) {
        started.Open();
        never.Wait();
        return Any();
      },
      nullptr);
  Job* raw = job.get();
  std::thread runner([raw] { raw->Run(); });
  runner.detach();
  started.Wait();
  job.reset();
}

TEST(JobDeathTest, DestroyingARunningJobIsAFatalCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(DestroyWhileRunning(), "Check failed \\(status_ == NOT_START \\|\\| status_ == COMPLETE \\|\\| status_ == CANCELED\\)"
               ".*current status: EXECUTING");
}

}  // namespace
