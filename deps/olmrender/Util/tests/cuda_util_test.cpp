// CudaUtil over the fake driver and runtime. Its tables and its driver set-up
// are bound once per process, so every machine runs in a child of its own.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Util/cuda_functions.h"
#include "Util/cuda_util.h"
#include "av_toolbox/hwaccel_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_cuda.h>
}

namespace olmrender {
namespace {

const cvn::GpuDeviceInfo kNvidia{"NVIDIA card", cvn::kVendorNvidia, 0x2206};
const cvn::GpuDeviceInfo kIntel{"Intel graphics", cvn::kVendorIntel, 0x9bc5};

// One machine and what CudaUtil should answer on it. available and driverBound are separate
// because they can differ: with a driver but no runtime, contexts still work while CUDA counts as
// unavailable.
struct Machine {
  const char* what;
  std::vector<cvn::GpuDeviceInfo> gpus;
  std::string driver;
  std::string runtime;
  const char* failingCall;  // fake driver call made to fail, "" for none
  bool available;
  bool driverBound;
  int initCalls;
  std::string logText;     // in this process's log
  std::string stderrText;  // regular expression over the child's stderr
};

// RTLD_NOLOAD yields a handle only for a library already in the process, so asking does not load
// the driver and one that is absent counts as 0 calls. The -1 for a missing counter matches no
// machine's expectation.
int InitCalls(const std::string& driver) {
  void* library = dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return 0;
  auto calls = reinterpret_cast<int (*)()>(dlsym(library, "fake_cuda_init_calls"));
  const int count = calls != nullptr ? calls() : -1;
  dlclose(library);
  return count;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs in the child: what differs from the machine's expectations, "" when nothing.
std::string RunMachine(const Machine& m) {
  std::ostringstream faults;
  // Set before anything touches the driver, as the fake reads the variable when the call is made.
  // 101 is the 0x65 in the expected messages.
  if (*m.failingCall != '\0') setenv(m.failingCall, "101", 1);
  const std::string logPath = testing::TempDir() + "cuda_util_" + std::to_string(getpid()) + ".log";
  llog::OpenLogFile(&llog::GetLogSink()->file, logPath, false);
  SetCudaLibraryNamesForTesting(m.driver, m.runtime);
  cvn::DeviceInfoManager::Get().InstallForTesting(cvn::kQsvUnknown, m.gpus);

  // Two threads enter the set-up together, and the fake's cuInit sleeps 20 ms so that they
  // overlap. The call after the join covers a late caller; all three together may reach cuInit
  // once at most.
  std::thread second(CudaUtil::SureInitCuda);
  CudaUtil::SureInitCuda();
  second.join();
  CudaUtil::SureInitCuda();
  // Counted before the calls below, because those can bind the driver even where the set-up
  // skipped it, as on the machine without an NVIDIA adapter.
  if (InitCalls(m.driver) != m.initCalls) faults << "cuInit calls " << InitCalls(m.driver) << "; ";

  if (CudaUtil::IsCudaAvailable() != m.available) faults << "availability; ";
  CUcontext created = CudaUtil::CreateCudaContext();
  // A failing cuInit does not rule out a context here, whereas a failing cuDeviceGet does, since
  // there is then no device to create it on.
  const bool contexts = m.driverBound && std::string(m.failingCall) != "FAKE_CUDA_DEVICE_GET_RESULT";
  if ((created != nullptr) != contexts) faults << "created context " << created << "; ";
  // The fake's cuCtxCreate_v2 leaves the new context current, so CreateCudaContext has to pop it
  // again.
  if (CudaUtil::GetCurrentCudaContext() != nullptr) faults << "a created context left current; ";
  // With no device, created is null and the push is still expected to succeed, because the fake
  // stacks a null context like any other.
  if (CudaUtil::PushCudaContext(created) != m.driverBound) faults << "push answer; ";
  if (m.driverBound && CudaUtil::GetCurrentCudaContext() != created) faults << "push not current; ";
  // False is expected on every machine, so the effect of the pop is judged by the current context
  // on the next line.
  if (CudaUtil::PopCudaContext()) faults << "pop answered true; ";
  if (CudaUtil::GetCurrentCudaContext() != nullptr) faults << "pop left a context; ";

  // Without the flush, log lines could still sit in the stream's buffer when the file is read by
  // its path.
  std::fflush(llog::GetLogSink()->file);
  const std::string log = ReadFile(logPath);
  std::remove(logPath.c_str());
  if (!m.logText.empty() && log.find(m.logText) == std::string::npos) {
    faults << "log lacks \"" << m.logText << "\": " << log;
  }
  return faults.str();
}

// The child reports through its exit code and prints the faults to stderr, where gtest shows them
// when the check fails. _Exit runs no exit handlers and need not flush streams, hence the explicit
// flush. An empty stderrText matches whatever the child prints.
void ExpectMachine(const Machine& m) {
  SCOPED_TRACE(m.what);
  EXPECT_EXIT(
      {
        const std::string faults = RunMachine(m);
        if (!faults.empty()) std::fprintf(stderr, "FAULTS: %s\n", faults.c_str());
        std::fflush(stderr);
        std::_Exit(faults.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), m.stderrText);
}

const std::string kMissingDriver = "/nonexistent/libcuda.so.1";
const std::string kMissingRuntime = "/nonexistent/libcudart.so";

TEST(CudaUtilTest, MachinesWithAndWithoutTheDriver) {
  // This style runs the test binary afresh for the child, so tables bound and threads started
  // elsewhere do not carry over.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The last two rows make a driver call fail yet expect CUDA to be available: the answer follows
  // from both libraries being bound, not from the device working.
  const Machine machines[] = {
      {"driver and runtime", {kNvidia}, FAKE_CUDA_DRIVER, FAKE_CUDA_RUNTIME, "", true, true, 1, "",
       ""},
      {"no NVIDIA adapter: nothing bound by the set-up", {kIntel}, FAKE_CUDA_DRIVER,
       FAKE_CUDA_RUNTIME, "", true, true, 0, "current has no nvidia graphic cards, skip cuda init",
       ""},
      {"no driver library", {kNvidia}, kMissingDriver, FAKE_CUDA_RUNTIME, "", false, false, 0, "",
       "Cannot load " + kMissingDriver},
      {"driver without cuCtxGetDevice", {kNvidia}, FAKE_CUDA_DRIVER_PARTIAL, FAKE_CUDA_RUNTIME, "",
       false, false, 0, "", "Cannot load cuCtxGetDevice\n"},
      {"driver but no runtime: still initialised", {kNvidia}, FAKE_CUDA_DRIVER, kMissingRuntime, "",
       false, true, 1, "", "Cannot load " + kMissingRuntime},
      {"cuInit fails", {kNvidia}, FAKE_CUDA_DRIVER, FAKE_CUDA_RUNTIME, "FAKE_CUDA_INIT_RESULT", true,
       true, 1, "", "cuInit error: 0x65"},
      {"no device 0", {kNvidia}, FAKE_CUDA_DRIVER, FAKE_CUDA_RUNTIME, "FAKE_CUDA_DEVICE_GET_RESULT",
       true, true, 1, "", "cuDeviceGet error: 0x65.*can't create cuda context, as device get met "
       "error: 0x65"},
  };
  for (const Machine& m : machines) ExpectMachine(m);
}

// InitCalls gives 0 both for a driver that was not loaded and for one loaded but not initialised.
// This test tells them apart by looking for the library straight after the set-up, before any
// other CudaUtil call could load it.
TEST(CudaUtilTest, TheSetUpBindsNothingWithoutNvidia) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        SetCudaLibraryNamesForTesting(FAKE_CUDA_DRIVER, FAKE_CUDA_RUNTIME);
        cvn::DeviceInfoManager::Get().InstallForTesting(cvn::kQsvUnknown, {kIntel});
        CudaUtil::SureInitCuda();
        void* loaded = dlopen(FAKE_CUDA_DRIVER, RTLD_NOW | RTLD_NOLOAD);
        std::_Exit(loaded == nullptr ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Owns one reference to each context. av_buffer_unref accepts a null reference, so leaving the
// test early, before frames is set, needs no special care.
struct HwFrame {
  AVBufferRef* device = nullptr;
  AVBufferRef* frames = nullptr;
  ~HwFrame() {
    av_buffer_unref(&frames);
    av_buffer_unref(&device);
  }
};

TEST(CudaUtilTest, FrameContextOnlyForCudaFrames) {
  int marker = 0;
  // The address of a local serves as a recognisable context; it is compared and not handed to a
  // driver, so none is needed.
  const auto context = reinterpret_cast<CUcontext>(&marker);
  HwFrame hw;
  hw.device = av_hwdevice_ctx_alloc(AV_HWDEVICE_TYPE_CUDA);
  if (hw.device == nullptr) GTEST_SKIP() << "FFmpeg built without CUDA frames";
  auto* device = reinterpret_cast<AVHWDeviceContext*>(hw.device->data);
  static_cast<AVCUDADeviceContext*>(device->hwctx)->cuda_ctx = context;
  // The frames context refers to its device, which gives the path from a frame to the marker:
  // frame, frames context, device, cuda_ctx.
  hw.frames = av_hwframe_ctx_alloc(hw.device);
  ASSERT_NE(hw.frames, nullptr);

  struct Case {
    const char* what;
    int format;
    bool withFrames;
    CUcontext expected;
  };
  // The last row attaches the CUDA frames context to a frame of another hardware format, so its
  // null can come only from checking the format.
  const Case cases[] = {
      {"CUDA frame", AV_PIX_FMT_CUDA, true, context},
      {"CUDA format without a frames context", AV_PIX_FMT_CUDA, false, nullptr},
      {"software frame", AV_PIX_FMT_YUV420P, false, nullptr},
      {"other hardware frame", AV_PIX_FMT_VAAPI, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AVFrame* frame = av_frame_alloc();
    frame->format = c.format;
    // The frame gets a reference of its own, which av_frame_free drops, so hw.frames stays usable
    // for the next case.
    if (c.withFrames) frame->hw_frames_ctx = av_buffer_ref(hw.frames);
    EXPECT_EQ(CudaUtil::GetFrameCudaContext(frame), c.expected);
    av_frame_free(&frame);
  }
  EXPECT_EQ(CudaUtil::GetFrameCudaContext(nullptr), nullptr);
}

}  // namespace
}  // namespace olmrender
