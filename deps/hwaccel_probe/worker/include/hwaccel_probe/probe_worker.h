// The probe worker: this executable started with "HwaccelProbe" in a session
// directory runs the checks one by one, writing each status to probe.json
// before and after the check, so that a restarted worker skips what ran.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/codec_interfaces.h"
#include "av_toolbox/hwaccel_util.h"
#include "hwaccel_probe/probe_archive.h"

namespace cvn {

constexpr int32_t kProbeBadArguments = -20001;
constexpr int32_t kProbeCapabilityMissing = -20004;
constexpr int32_t kProbeNoCandidate = -1;

// argv: program "HwaccelProbe" attempt sessionDir. The process exit code.
int StartProbeWorker(int argc, char** argv);

class ProbeWorker {
 public:
  ProbeWorker(int32_t attempt, const std::string& sessionDir);

  // Runs the pending tasks: 0, or the archive's write error.
  int Start(int argc, char** argv);
  // Chooses the hardware types the codec checks try, from the GPU inventory.
  void Prepare();
  // One check by task type; 0 for types without a check.
  int RunTask(int type);

  int CheckOpenGL();
  int CheckCodecCapacity();
  int CheckDecoder(std::vector<HWVideoAccelType> candidates);
  int CheckDecoderH265();
  int CheckDecoderCommon(const std::vector<HWVideoAccelType>& candidates,
                         const std::shared_ptr<AVPacket>& packet, int codecId);
  // H.264 and H.265 over the encoder candidates.
  int CheckEncoder();
  int CheckEncoderH265();
  int CheckEncoderCommon(const std::vector<HWVideoAccelType>& candidates, int codecId);
  int CheckZeroCopyRender();
  int CheckVulkanAccelSupport();

  const std::vector<HWVideoAccelType>& decoderCandidates() const { return decoderCandidates_; }
  const std::vector<HWVideoAccelType>& encoderCandidates() const { return encoderCandidates_; }
  ProbeArchive& archive() { return archive_; }

 private:
  std::vector<HWVideoAccelType> decoderCandidates_;
  std::vector<HWVideoAccelType> encoderCandidates_;
  std::shared_ptr<AbstractDecoder> h264Decoder_;
  std::shared_ptr<AVFrame> h264Frame_;
  int32_t attempt_;
  ProbeArchive archive_;
  std::string sessionDir_;
  bool hasOpenGL_ = false;
  int argc_ = 0;
  char** argv_ = nullptr;
};

}  // namespace cvn
