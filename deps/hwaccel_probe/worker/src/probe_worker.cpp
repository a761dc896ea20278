/*
 * Runs the probe's checks in a process of its own, so that a driver crash costs one task and not
 * the whole probe. StartProbeWorker sets up crash reporting and the log, then hands over to
 * ProbeWorker::Start. Start restores the archive on a retry, picks candidates in Prepare and sends
 * the pending tasks through RunTask. The archive is the memory shared between attempts: it is
 * stored before each task runs and once more at the end.
 */
#include "hwaccel_probe/probe_worker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "awl/path_util.h"
#include "awl/text_encoding.h"
#include "hwaccel_probe/crash_handler.h"
#include "hwaccel_probe/test_opengl_widget.h"
#include "llog/llog.h"
#include "llog/performance_tracking.h"

#ifdef HWACCEL_PROBE_WITH_CUDA
#include "Util/cuda_util.h"
#endif

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace cvn {
namespace {

constexpr QsvCpuPlatform kFirstQsvPlatform = kQsvHSW;

void LogCandidates(const char* label, const std::vector<HWVideoAccelType>& list) {
  for (size_t i = 0; i < list.size(); ++i)
    LLOG(INFO) << label << i << " " << HWVideoAccelTypeToString(list[i]);
}

}  // namespace

int StartProbeWorker(int argc, char** argv) {
  InstallCrashHandler();
  // The session directory is argv[3], so fewer than four arguments leave nowhere to log to.
  if (argc < 4) {
    std::fprintf(stderr, "invalid args %d\n", argc);
    return kProbeBadArguments;
  }
  std::string logPath = awl::LocalToUtf8(awl::JoinPath(argv[3], "log.txt"));
  std::printf("redirect log to file: %s\n", logPath.c_str());
  std::fflush(stdout);
  if (llog::SetOption(llog::GetLogOptions(), llog::kOptionLogFile, logPath)) {
    // The sink's file is read under its mutex. The crash handler gets the bare descriptor because
    // it writes with write(2) and can't take locks. If the redirect fails, the handler keeps to
    // standard error.
    std::lock_guard<std::mutex> lock(llog::GetLogSink()->mutex);
    SetCrashLogDescriptor(fileno(llog::GetLogSink()->file));
  }
  int attempt = std::atoi(argv[2]);
  if (std::strcmp(argv[1], "HwaccelProbe") != 0) return 0;
  int result;
  {
    // The inner block destroys the worker, with the decoder and frame it may hold, before the Qt
    // application is released.
    ProbeWorker worker(attempt, awl::LocalToUtf8(argv[3]));
    result = worker.Start(argc, argv);
  }
  ReleaseQtApplication();
  return result;
}

ProbeWorker::ProbeWorker(int32_t attempt, const std::string& sessionDir)
    : attempt_(attempt), archive_(sessionDir), sessionDir_(sessionDir) {}

int ProbeWorker::Start(int argc, char** argv) {
  argc_ = argc;
  argv_ = argv;
  PerformanceTrackingObj tracking("ProbeWorker");
  // Attempt 0 starts afresh; later ones continue from the stored archive. A failed load is logged
  // and doesn't stop the run.
  if (attempt_ > 0) {
    LLOG(INFO) << "try resume..";
    if (archive_.Load(false) != 0) LLOG(VERBOSE) << "restore archive failed.";
  }
  Prepare();
  // By reference, so that the new status lands in the archive that Store writes.
  for (ProbeTask& task : archive_.tasks()) {
    const std::string name = ProbeTaskTypeToString(task.type);
    if (task.status != kPending) {
      LLOG(INFO) << "skip task: " << name << " status: " << task.status;
      continue;
    }
    PerformanceTrackingObj taskTracking("task-" + name);
    LLOG(INFO) << "start task: " << name;
    // Stored before the check, this status marks the task that killed the worker. If attempt 0
    // dies in CheckHwaccelDecoder, attempt 1 finds it running, skips it with the two tasks before
    // it, and goes on with CheckHwaccelDecoderH265.
    task.status = kRunning;
    int32_t stored = archive_.Store();
    if (stored != 0) return stored;
    int r = RunTask(task.type);
    LLOG(INFO) << "task: " << name << (r == 0 ? " pass" : " failed");
    // The outcome reaches the file with the next task's store, or with the final one after the
    // loop.
    task.status = r == 0 ? kPassed : kFailed;
  }
  return archive_.Store();
}

// Order matters, as the checks stop at the first type that works. An NVIDIA GPU with an Intel one
// as first vendor gives CUDA, then QSV, in both lists; an AMD GPU alone gives D3D11VA for decoding
// and AMF for encoding.
void ProbeWorker::Prepare() {
#ifdef HWACCEL_PROBE_WITH_CUDA
  olmrender::CudaUtil::SureInitCuda();
#endif
  DeviceInfoManager& devices = DeviceInfoManager::Get();
  const bool nvidia = devices.HasNvidiaGpu();
  const bool amd = devices.HasAmdGpu();
  const uint32_t vendor = GetFirstGpuVendorId();

  std::vector<HWVideoAccelType> decoders;
  std::vector<HWVideoAccelType> encoders;
  if (nvidia) {
    decoders.push_back(kHwaccelCuda);
    encoders.push_back(kHwaccelCuda);
  } else if (amd) {
    encoders.push_back(kHwaccelAmf);
  }
  // QSV is also listed when an NVIDIA GPU comes first but the processor's platform is recent
  // enough, since the Intel graphics may then not be the first GPU.
  if (vendor == kVendorIntel || (nvidia && devices.GetQsvCpuPlatform() >= kFirstQsvPlatform)) {
    decoders.push_back(kHwaccelQsv);
    encoders.push_back(kHwaccelQsv);
  } else if (vendor == kVendorAmd) {
    decoders.push_back(kHwaccelD3D11VA);
  } else if (vendor == 0) {
    LLOG(VERBOSE) << "unknown gpu vendor";
  }
  LogCandidates(" candidate decoder hwaccel: ", decoders);
  LogCandidates(" candidate encoder hwaccel: ", encoders);
  decoderCandidates_ = std::move(decoders);
  encoderCandidates_ = std::move(encoders);
}

// Start takes 0 as a pass, so a type without a check is recorded as passed.
int ProbeWorker::RunTask(int type) {
  switch (type) {
    case kCheckOpenGL: return CheckOpenGL();
    case kCheckCodecCapacity: return CheckCodecCapacity();
    case kCheckHwaccelDecoder: return CheckDecoder(decoderCandidates_);
    case kCheckHwaccelEncoder: return CheckEncoderCommon(encoderCandidates_, AV_CODEC_ID_H264);
    case kCheckHwaccelDecoderH265: return CheckDecoderH265();
    case kCheckHwaccelEncoderH265: return CheckEncoderCommon(encoderCandidates_, AV_CODEC_ID_HEVC);
    case kCheckZeroCopyRender: return CheckZeroCopyRender();
    case kCheckVulkanAccelSupport: return CheckVulkanAccelSupport();
    default: return 0;
  }
}

}  // namespace cvn
