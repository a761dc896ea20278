// Encoder settings of the re-rendered 360 master: H.265 where the device
// encodes it in hardware, else H.264 in software; both with the Baseline
// profile, tuned for zero latency, on 8 threads.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "editor2/SettingKeys.h"

namespace slam_stabilizer {

struct MasterTrack {
  int width = 0;
  int height = 0;
  AVRational frameRate{0, 1};
  AVRational timeBase{0, 1};
  int64_t bitRate = 0;
  AVColorRange colorRange = AVCOL_RANGE_UNSPECIFIED;
  AVColorSpace colorSpace = AVCOL_SPC_UNSPECIFIED;
};

cvn::InputSettings HevcHardwareSettings(const MasterTrack& track);
cvn::InputSettings H264SoftwareSettings(const MasterTrack& track);

}  // namespace slam_stabilizer
