// "probe.json": the task list and the outcome shared by probe worker and master.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "av_toolbox/hwaccel_util.h"
#include "hwaccel_probe/probe_task.h"

namespace cvn {

constexpr int32_t kProbeFileError = -20002;
// The file is untrusted: larger texts are refused before parsing.
constexpr size_t kMaxProbeFileSize = 1 << 20;

class ProbeArchive {
 public:
  explicit ProbeArchive(const std::string& sessionDir);

  // 0, or kProbeFileError. Writes a temporary file beside the target and
  // renames it into place, so an interrupted store leaves the old file whole.
  int32_t Store();
  // 0, or kProbeFileError for a missing, oversized or malformed file.
  int32_t Load(bool verbose);

  std::string Serialize() const;
  // 0, or kProbeFileError for another version; malformed text throws.
  int32_t Deserialize(const std::string& text);

  bool HasPendingTask() const;
  ProbeResult GetProbeResult() const { return result_; }
  std::vector<ProbeTask>& tasks() { return tasks_; }
  ProbeResult& result() { return result_; }
  const std::string& filePath() const { return filePath_; }

 private:
  std::string filePath_;
  std::string dir_;
  std::vector<ProbeTask> tasks_;
  ProbeResult result_;
};

}  // namespace cvn
