#include "hwaccel_probe/probe_master.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>

#include "awl/file_util.h"
#include "hwaccel_probe/probe_archive.h"
#include "llog/testing/log_capture.h"
#include "test_support.h"

namespace probe_test {
namespace {

using cvn::ProbeMaster;
using cvn::ProbeResult;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// True once the worker of the one session under `base` has stored its
// archive with the task at `index` running, where a "hang" script stops; a
// loaded machine may take long to start the worker, so this waits up to a
// minute for it rather than for a fixed time.
bool WaitUntilRunning(const std::string& base, size_t index) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
      cvn::ProbeArchive archive(entry.path().string());
      if (archive.Load(false) == 0 && index < archive.tasks().size() &&
          archive.tasks()[index].status == cvn::kRunning) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Captures the application log for the test's lifetime.
class ProbeMasterTest : public testing::Test {
 protected:
  void SetUp() override { cvn::GlobalHwaccelHint::Get().ClearForTesting(); }
  std::string Log() { return log_.Text(); }

  llog::testing::LogCapture log_;
  TempDir base_;
};

struct MasterCase {
  const char* script;
  size_t attempts;
  bool published;
  std::function<void(const ProbeResult&)> check;
};

TEST_F(ProbeMasterTest, ScriptedWorkers) {
  const MasterCase cases[] = {
      {"pass", 1, true,
       [](const ProbeResult& r) {
         EXPECT_TRUE(r.hasOpenGL);
         EXPECT_TRUE(r.vulkanAccelSupport);
         EXPECT_FALSE(r.disableHwaccelDecoder);
       }},
      {"crash3", 2, true,
       [](const ProbeResult& r) {
         EXPECT_TRUE(r.disableHwaccelDecoder);  // the third task, died inside
         EXPECT_FALSE(r.disableHwaccelDecoderH265);
         EXPECT_TRUE(r.vulkanAccelSupport);  // the second worker ran the rest
       }},
      {"crash-twice", 2, true,
       [](const ProbeResult& r) {
         EXPECT_TRUE(r.disableHwaccelDecoder);
         EXPECT_TRUE(r.disableHwaccelEncoder);  // fifth task, second worker
         EXPECT_FALSE(r.vulkanAccelSupport);    // never ran
         EXPECT_TRUE(r.zeroCopyRender);         // never ran: not failed
       }},
      {"crash-last", 1, true, [](const ProbeResult& r) { EXPECT_FALSE(r.vulkanAccelSupport); }},
      {"no-file", 1, false, nullptr},
      {"version2", 1, false, nullptr},
      {"cut", 1, false, nullptr},
      {"status9", 1, false, nullptr},
      {"huge-width", 1, false, nullptr},
      {"cuda", 1, true,
       [](const ProbeResult& r) {
         EXPECT_EQ(r.decoderHwaccel, cvn::kHwaccelCuda);
         EXPECT_EQ(r.encoderHwaccelH265, cvn::kHwaccelCuda);
       }},
  };
  for (const MasterCase& c : cases) {
    SCOPED_TRACE(c.script);
    std::string before = Log();
    cvn::GlobalHwaccelHint::Get().ClearForTesting();
    {
      auto master = std::make_shared<ProbeMaster>(base_.path());
      master->SetWorkerArgs({c.script});
      ASSERT_EQ(master->Start(), nullptr);
      master->WaitFinish();
      ProbeResult result;
      EXPECT_EQ(master->GetProbeResult(&result), c.published);
      ProbeResult hint;
      EXPECT_EQ(cvn::GlobalHwaccelHint::Get().GetProbeHint(&hint), c.published);
      if (c.published && c.check) c.check(result);
    }
    std::string log = Log().substr(before.size());
    EXPECT_EQ(Count(log, "start ProbeWorker, args [HwaccelProbe "), c.attempts) << log;
    EXPECT_EQ(Count(log, "start ProbeWorker, args [HwaccelProbe 1 "), c.attempts - 1);
    // The session directory is quoted as on the worker's command line.
    EXPECT_EQ(Count(log, "start ProbeWorker, args [HwaccelProbe 0 \"" + base_.path()), 1u) << log;
    EXPECT_EQ(Count(log, "fake worker attempt 0 script " + std::string(c.script)), 1u);
    if (!c.published) EXPECT_NE(log.find("probe result load failed. -20002"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(base_.path()));  // session removed
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);                   // no child left
  }
}

// A worker that hangs is killed at the bound on its wait and counts as a
// failed attempt: the check it hung in counts as failed and a second worker
// runs the checks after it.
TEST_F(ProbeMasterTest, HangingWorkerIsKilledAtTheBoundAndItsCheckFails) {
  const struct {
    const char* script;
    std::function<void(const ProbeResult&)> outcome;
  } cases[] = {
      {"hang-opengl",  // hangs in the OpenGL check, the first task
       [](const ProbeResult& r) {
         EXPECT_FALSE(r.hasOpenGL);  // the program does not start on it
         EXPECT_FALSE(r.disableHwaccelDecoder);
         EXPECT_TRUE(r.vulkanAccelSupport);  // the second worker ran the rest
       }},
      {"hang",  // hangs in the H.264 decoder check of the first attempt
       [](const ProbeResult& r) {
         EXPECT_TRUE(r.hasOpenGL);
         EXPECT_TRUE(r.disableHwaccelDecoder);
         EXPECT_FALSE(r.disableHwaccelDecoderH265);
         EXPECT_TRUE(r.vulkanAccelSupport);
       }},
  };
  // The bound also limits the worker that runs the checks after the hang:
  // well above the fraction of a second it takes, even on a loaded machine.
  constexpr int kBoundMs = 5000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const std::string before = Log();
    ProbeMaster master(base_.path());
    master.SetWorkerArgs({c.script});
    master.SetWorkerTimeout(kBoundMs);
    ASSERT_EQ(master.Start(), nullptr);
    master.WaitFinish();
    ProbeResult result;
    ASSERT_TRUE(master.GetProbeResult(&result));
    c.outcome(result);
    const std::string log = Log().substr(before.size());
    EXPECT_EQ(Count(log, "worker process failed, timeout desc:poll"), 1u) << log;
    EXPECT_EQ(Count(log, "start ProbeWorker, args [HwaccelProbe 1 "), 1u) << log;
    EXPECT_EQ(Count(log, "fake worker attempt 1 script " + std::string(c.script)), 1u) << log;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  }
}

TEST_F(ProbeMasterTest, QuitDuringHangReturnsQuickly) {
  ProbeMaster master(base_.path());
  master.SetWorkerArgs({"hang"});
  ASSERT_EQ(master.Start(), nullptr);
  ASSERT_TRUE(WaitUntilRunning(base_.path(), 2));
  auto start = std::chrono::steady_clock::now();
  master.Quit();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(Count(Log(), "start ProbeWorker"), 1u);
  // The partial file still yields an outcome: the hung task counts as failed.
  ProbeResult result;
  ASSERT_TRUE(master.GetProbeResult(&result));
  EXPECT_TRUE(result.disableHwaccelDecoder);
  EXPECT_TRUE(std::filesystem::is_empty(base_.path()));
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST_F(ProbeMasterTest, SecondStartReturnsFirstOutcome) {
  ProbeMaster fallback("/proc/no-such-dir");  // the temp directory takes the session
  ASSERT_EQ(fallback.Start(), nullptr);
  EXPECT_EQ(fallback.Start(), nullptr);
  EXPECT_NE(Log().find("ProbeMaster already started.."), std::string::npos);
  EXPECT_NE(Log().find("session directory create failed, try temp directory: "), std::string::npos);
  fallback.Quit();

  setenv("TMPDIR", "/proc/no-such-dir", 1);
  ProbeMaster nowhere("/proc/no-such-dir");
  cvn::ErrorPtr first = nowhere.Start();
  unsetenv("TMPDIR");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->code, -1004);
  EXPECT_EQ(first->description, "can't create session in directory:/proc/no-such-dir/");
  cvn::ErrorPtr second = nowhere.Start();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->code, -1004);
  ProbeResult result;
  EXPECT_FALSE(nowhere.GetProbeResult(&result));
}

}  // namespace
}  // namespace probe_test
