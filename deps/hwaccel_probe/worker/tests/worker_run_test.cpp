// The real worker as a child process under Xvfb, with glxinfo and vulkaninfo
// as oracles of what the machine offers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "hwaccel_probe/probe_archive.h"
#include "hwaccel_probe/probe_master.h"
#include "hwaccel_probe/probe_worker.h"
#include "worker_test_support.h"

namespace worker_test {
namespace {

using cvn::kFailed;
using cvn::kPassed;
using cvn::kPending;
using cvn::kRunning;

// The statuses in the worker's order: OpenGL, codec capacity, H.264 and H.265
// decoders, H.264 and H.265 encoders, zero-copy render, Vulkan.
using Statuses = std::vector<int32_t>;

// A file that cannot be loaded gives an empty list, which differs from every expected list and so
// fails the comparison in the calling test.
Statuses ReadStatuses(const std::string& dir) {
  cvn::ProbeArchive archive(dir);
  if (archive.Load(false) != 0) return {};
  Statuses statuses;
  for (const cvn::ProbeTask& task : archive.tasks()) statuses.push_back(task.status);
  return statuses;
}

// Sets the first tasks only; any beyond the given list keep the status that a new archive gives
// them. The list must not be longer than the archive's task list.
void WriteStatuses(const std::string& dir, const Statuses& statuses) {
  cvn::ProbeArchive archive(dir);
  for (size_t i = 0; i < statuses.size(); ++i) archive.tasks()[i].status = statuses[i];
  ASSERT_EQ(archive.Store(), 0);
}

// OpenGL 3.3 core as glxinfo finds it.
bool GlxHasCore33() {
  int status = 0;
  std::string out = RunCommand("glxinfo -B 2>/dev/null", &status);
  std::smatch match;
  if (status != 0 || !std::regex_search(out, match, std::regex("OpenGL core profile version string: (\\d+)\\.(\\d+)")))
    return false;
  // Compared as numbers, major first: 4.0 passes on its major version alone, 3.3 on both parts,
  // and 3.0 fails.
  int major = std::stoi(match[1]);
  int minor = std::stoi(match[2]);
  return major > 3 || (major == 3 && minor >= 3);
}

bool VulkanInfoFindsDevice() {
  int status = 0;
  std::string out = RunCommand("vulkaninfo --summary 2>/dev/null", &status);
  return status == 0 && out.find("deviceName") != std::string::npos;
}

int Status(bool passed) { return passed ? kPassed : kFailed; }

// The variables to set, and what the oracles should then report. The same two flags give the
// statuses expected of the worker.
struct EnvironmentCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;
  bool openGL;
  bool vulkan;
};

// Each case first checks that glxinfo and vulkaninfo agree with the table, then runs the worker in
// the same environment. A machine that does not fit the table therefore shows up at the oracles
// and not only as a wrong worker status.
TEST(RealWorker, StatusesAgreeWithTheOracles) {
  const EnvironmentCase cases[] = {
      {"this machine", {}, true, true},
      {"no OpenGL 3.3", {{"MESA_GL_VERSION_OVERRIDE", "3.0"}}, false, true},
      {"no Vulkan driver", {{"VK_ICD_FILENAMES", "/nonexistent/icd.json"}}, true, false},
  };
  for (const EnvironmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnvironment environment(c.environment);
    EXPECT_EQ(GlxHasCore33(), c.openGL);
    EXPECT_EQ(VulkanInfoFindsDevice(), c.vulkan);
    TempDir dir;
    // The exit code is 0 although several checks fail: a missing capability is recorded in the
    // file and is not an error of the worker.
    ASSERT_EQ(RunSelf({"HwaccelProbe", "0", dir.path()}), 0);
    // No adapter here: capacity passes, the codec checks have no candidate,
    // and no CUDA means no zero-copy render.
    EXPECT_EQ(ReadStatuses(dir.path()), (Statuses{Status(c.openGL), kPassed, kFailed, kFailed, kFailed,
                                                   kFailed, kFailed, Status(c.vulkan)}));
    std::string log = ReadText(dir.File("log.txt"));
    EXPECT_NE(log.find("unknown gpu vendor"), std::string::npos);
    // The CUDA set-up, and with it its log line, exists only in builds that
    // found the CUDA toolkit.
#ifdef HWACCEL_PROBE_WITH_CUDA
    EXPECT_NE(log.find("current has no nvidia graphic cards, skip cuda init"), std::string::npos);
#else
    EXPECT_EQ(log.find("skip cuda init"), std::string::npos);
#endif
    // Only the common start of the message is matched, because the reason varies: without OpenGL
    // 3.3 the check stops there, otherwise it stops at the missing CUDA.
    EXPECT_NE(log.find("zero copy render skipped"), std::string::npos);
    EXPECT_EQ(log.find("try resume"), std::string::npos);
    // Comparing "found" with the expected flag checks both directions: the line must be present
    // without Vulkan and absent with it. The next two checks work the same way.
    EXPECT_EQ(log.find("this device doesn't support vulkan accelerate") != std::string::npos, !c.vulkan);
    EXPECT_EQ(log.find("TestOpenglWidget::initializeGL complete") != std::string::npos, c.openGL) << log;
    EXPECT_EQ(log.find("test widget not support opengl 3.3") != std::string::npos, !c.openGL);
  }
}

#ifdef HWACCEL_PROBE_WITH_CUDA
// The statuses are the same in all four cases, since the zero-copy check fails each time; only the
// log tells how far it got. The first two cases get past the CUDA test and fail in the render, the
// last two are skipped before it.
TEST(RealWorker, ZeroCopyNeedsTheCudaDriverAndRuntime) {
  struct Case {
    const char* name;
    const char* driver;
    const char* runtime;
    const char* vendor;
    std::vector<const char*> logTexts;
  };
  // With CUDA bound the check renders a software frame: on Mesa the render's
  // reader is not the CUDA one; under an NVIDIA vendor over the interop fake
  // the CUDA reader is tried and refuses the device the fake describes.
  const Case cases[] = {
      {"driver and runtime", FAKE_CUDA_DRIVER, FAKE_CUDA_RUNTIME, "",
       {"zero copy render: software frame", "zero copy render failed: the render cannot read back into CUDA frames"}},
      {"interop runtime, NVIDIA GL", FAKE_CUDA_DRIVER, FAKE_CUDA_INTEROP_RUNTIME, "NVIDIA Corporation",
       {"zero copy render: software frame", "cudaGetDeviceProperties",
        "zero copy render failed: the render cannot read back into CUDA frames"}},
      {"no runtime", FAKE_CUDA_DRIVER, "/nonexistent/libcudart.so", "",
       {"zero copy render skipped: CUDA is not loaded"}},
      {"driver lacking an entry", FAKE_CUDA_DRIVER_PARTIAL, FAKE_CUDA_RUNTIME, "",
       {"zero copy render skipped: CUDA is not loaded"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> values{{"PROBE_TEST_CUDA_DRIVER", c.driver},
                                                            {"PROBE_TEST_CUDA_RUNTIME", c.runtime}};
    // An empty vendor leaves the variable out altogether, so the GL driver reports its own name.
    if (*c.vendor) values.emplace_back("force_gl_vendor", c.vendor);
    ScopedEnvironment environment(values);
    TempDir dir;
    ASSERT_EQ(RunSelf({"HwaccelProbe", "0", dir.path()}), 0);
    // The NVIDIA adapter brings CUDA candidates, which cannot open here.
    EXPECT_EQ(ReadStatuses(dir.path()),
              (Statuses{kPassed, kPassed, kFailed, kFailed, kFailed, kFailed, kFailed, kPassed}));
    const std::string log = ReadText(dir.File("log.txt"));
    // Position 0 shows that the test's NVIDIA adapter reached the worker and put CUDA at the head
    // of the list.
    EXPECT_NE(log.find(" candidate decoder hwaccel: 0 CUDA"), std::string::npos) << log;
    EXPECT_EQ(log.find("skip cuda init"), std::string::npos);
    for (const char* text : c.logTexts) EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
  }
}
#endif

// Runs the whole chain: the master starts the worker, waits for it and turns the recorded statuses
// into a result. The codec checks fail here, so each of the four disable flags must be set.
TEST(RealWorker, TheMasterPublishesWhatTheWorkerFound) {
  TempDir base;
  cvn::ProbeMaster master(base.path());
  // Start returns null on success, so anything else ends the test before the wait.
  ASSERT_EQ(master.Start(), nullptr);
  master.WaitFinish();
  cvn::ProbeResult result;
  ASSERT_TRUE(master.GetProbeResult(&result));
  EXPECT_TRUE(result.hasOpenGL);
  EXPECT_FALSE(result.zeroCopyRender);
  EXPECT_TRUE(result.vulkanAccelSupport);
  EXPECT_TRUE(result.disableHwaccelDecoder);
  EXPECT_TRUE(result.disableHwaccelDecoderH265);
  EXPECT_TRUE(result.disableHwaccelEncoder);
  EXPECT_TRUE(result.disableHwaccelEncoderH265);
  EXPECT_EQ(result.decoderHwaccel, cvn::kHwaccelNone);
  EXPECT_EQ(result.encoderHwaccelH265, cvn::kHwaccelNone);
  EXPECT_EQ(result.amfVersion, 0u);
  // The master must leave nothing behind in its base directory once it has finished.
  EXPECT_TRUE(std::filesystem::is_empty(base.path()));
}

TEST(RealWorker, ARestartSkipsWhatTheFileRecords) {
  TempDir dir;
  // The first worker died in the H.264 encoder check.
  WriteStatuses(dir.path(), {kPassed, kPassed, kFailed, kFailed, kRunning, kPending, kPending, kPending});
  // Attempt 1 makes the worker resume from the file. A task left as running is taken to have
  // killed its process, so it is skipped and keeps that status; only the pending ones are started.
  ASSERT_EQ(RunSelf({"HwaccelProbe", "1", dir.path()}), 0);
  // This process never ran CheckOpenGL: no zero-copy render.
  EXPECT_EQ(ReadStatuses(dir.path()),
            (Statuses{kPassed, kPassed, kFailed, kFailed, kRunning, kFailed, kFailed, kPassed}));
  std::string log = ReadText(dir.File("log.txt"));
  EXPECT_NE(log.find("try resume.."), std::string::npos);
  // The log prints the raw status numbers: 2 for a passed task here, 3 for a failed one and 1 for
  // the one left running.
  EXPECT_NE(log.find("skip task: CheckOpenGL status: 2"), std::string::npos);
  EXPECT_NE(log.find("skip task: CheckHwaccelDecoderH265 status: 3"), std::string::npos);
  EXPECT_NE(log.find("skip task: CheckHwaccelEncoder status: 1"), std::string::npos);
  EXPECT_NE(log.find("start task: CheckHwaccelEncoderH265"), std::string::npos);
  EXPECT_EQ(log.find("start task: CheckOpenGL"), std::string::npos);
}

// Both cases must end in a full run. Text that is not a number counts as a first attempt, and a
// resume whose file cannot be parsed has nothing to skip.
TEST(RealWorker, AttemptArgumentsAndBrokenFiles) {
  struct Case {
    const char* name;
    const char* attempt;
    const char* fileText;  // null: no file
    bool resumes;
  };
  const Case cases[] = {
      {"not a number counts as 0", "abc", nullptr, false},
      {"a resume over a cut file runs everything", "1", "{\"version\": 1, \"tasks\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.fileText != nullptr) {
      std::FILE* file = std::fopen(dir.File("probe.json").c_str(), "w");
      std::fputs(c.fileText, file);
      std::fclose(file);
    }
    ASSERT_EQ(RunSelf({"HwaccelProbe", c.attempt, dir.path()}), 0);
    Statuses statuses = ReadStatuses(dir.path());
    ASSERT_EQ(statuses.size(), 8u);
    // No task may be left pending or running, which shows that all eight were carried out.
    for (int32_t status : statuses) EXPECT_TRUE(status == kPassed || status == kFailed);
    std::string log = ReadText(dir.File("log.txt"));
    EXPECT_EQ(log.find("try resume..") != std::string::npos, c.resumes);
    // The message belongs only to the case with the cut file; the first attempt logs no failed
    // restore.
    EXPECT_EQ(log.find("restore archive failed.") != std::string::npos, c.fileText != nullptr);
  }
}

TEST(RealWorker, AFailedWriteEndsTheWorker) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("probe.json").c_str(), 0700), 0);  // the rename into place fails
  // A process exit code keeps only the low eight bits, so the constant is masked in the same way
  // before comparing.
  EXPECT_EQ(RunSelf({"HwaccelProbe", "0", dir.path()}), cvn::kProbeFileError & 0xff);
  std::string log = ReadText(dir.File("log.txt"));
  EXPECT_NE(log.find("failed write result file: "), std::string::npos);
  // The widget is part of the first check, so its absence shows that the failed write stopped the
  // worker before any check began.
  EXPECT_EQ(log.find("TestOpenglWidget"), std::string::npos);  // no check ran
}

// The refused calls run in this process, because they return before any check starts. The short
// argument list is also tried through the real executable, to see the status arrive as an exit
// code.
TEST(WorkerEntry, ArgumentsDecideWhatRuns) {
  TempDir dir;
  // Too few arguments: nothing is written, not even the log.
  testing::internal::CaptureStderr();
  char exe[] = "worker";
  char mode[] = "HwaccelProbe";
  char zero[] = "0";
  char* shortArgs[] = {exe, mode, zero, nullptr};
  EXPECT_EQ(cvn::StartProbeWorker(3, shortArgs), cvn::kProbeBadArguments);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("invalid args 3\n"), std::string::npos);
  EXPECT_EQ(RunSelf({"HwaccelProbe", "0"}), cvn::kProbeBadArguments & 0xff);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // Another mode word runs nothing and leaves probe.json alone.
  WriteStatuses(dir.path(), {kRunning});
  std::string before = ReadText(dir.File("probe.json"));
  char other[] = "Other";
  std::string path = dir.path();
  char* otherArgs[] = {exe, other, zero, &path[0], nullptr};
  EXPECT_EQ(cvn::StartProbeWorker(4, otherArgs), 0);
  EXPECT_EQ(ReadText(dir.File("probe.json")), before);
}

TEST(CrashHandler, AFatalSignalIsLoggedAndEndsTheProcessByIt) {
  struct Case {
    const char* kind;
    // 128 plus the signal number is the usual way to report a process ended by a signal. On Linux
    // SIGSEGV is 11, so "null" gives 139; an uncaught exception ends in abort, and SIGABRT is 6,
    // so "throw" gives 134.
    int exitCode;
  };
  const Case cases[] = {{"null", 128 + SIGSEGV}, {"throw", 128 + SIGABRT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TempDir dir;
    EXPECT_EQ(RunSelf({"Crash", c.kind, dir.File("log.txt")}), c.exitCode);
    std::string log = ReadText(dir.File("log.txt"));
    // Written before the crash, so finding it shows that the earlier log text survives the death
    // of the process.
    EXPECT_NE(log.find("about to crash"), std::string::npos);
    // Taking 128 off again gives the signal number the handler should have logged, for example 139
    // - 128 = 11.
    EXPECT_NE(log.find("crash!! signal " + std::to_string(c.exitCode - 128)), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace worker_test
