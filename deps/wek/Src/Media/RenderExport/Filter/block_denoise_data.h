// What the export's caller gives per clip for denoising: the block
// denoiser's noise-level curve, its per-level strength table and the
// firmware frame times; or the sequence denoiser's CPU switch.
#pragma once

#include <cstdint>
#include <vector>

namespace wek {

struct ClipBlockDenoiseData {
  struct CurvePoint {
    double time = 0;
    double level = 0;
  };
  struct StrengthRow {
    double level = 0;
    int32_t radius = 0;
    int32_t strength = 0;
  };
  struct FrameRate {
    int32_t numerator = 30000;
    int32_t denominator = 1001;
  };
  std::vector<CurvePoint> levelCurve;    // noise level over the clip's time
  std::vector<double> firmwareFramePts;  // when given: every frame's time on the curve, by frame number
  FrameRate frameRate;                   // set by the exporter from the clip's video track
  std::vector<StrengthRow> strengthTable;
};

struct ClipSequenceDenoiseData {
  bool useCpu = false;
};

}  // namespace wek
