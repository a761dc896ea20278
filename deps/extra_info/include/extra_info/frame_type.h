// Frame types of the metadata trailer that the library's users name.
#pragma once

#include <cstdint>

namespace extra_info {

enum FrameType : uint8_t {
  FrameTypeMetadata = 1,
  FrameTypeGyro = 3,
  FrameTypeExposure = 4,
  FrameTypeTimelapseTimestamp = 6,
  FrameTypeExposureSecondary = 12,
  FrameTypeGyroSecondary = 15,
};

}  // namespace extra_info
