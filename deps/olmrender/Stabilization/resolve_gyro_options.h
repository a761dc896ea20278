// What a render source asks of the stabiliser factory for one asset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Stabilization/stab_types.h"
#include "Util/offset_util.h"

namespace olmrender {

struct ResolveGyroOptions {
  bool autoResolveStabType = true;
  StabType stabType = StabType::kStill;
  bool readInStreamMode = false;
  // Records per batch; the resolver reads it only in stream mode.
  uint64_t batchConsumeCount = 8192;
  double clipStartSec = 0;
  // 0 selects the whole clip, and clipStartSec is then not used.
  double clipDurationSec = 0;
  // A buffer wins over the file of the same role when both are given.
  std::shared_ptr<std::vector<char>> stabilizerBuffer;
  std::shared_ptr<std::vector<char>> bulletTimeBuffer;
  std::shared_ptr<std::vector<char>> secStabilizerBuffer;
  std::string stabilizerFile;
  std::string secStabilizerFile;
  // When on, the resolver goes on without usable gyro data instead of returning null.
  bool allowMissingGyro = false;
  bool autoResolveGyroAlgorithm = true;
  cvn::Stabilizer::GyroAlgorithm gyroAlgorithm = cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE;
  bool singleGyroStabilizer = false;
  bool darklightOptimize = false;
  float exposureTimeOffsetMs = 0;
  OffsetConvertStates offsetShellFlags;
  // -1 means no freeze.
  double freezedTimestamp = -1;
  bool useSecondaryImu = true;
};

}  // namespace olmrender
