// Bilinear demosaic: every missing colour as the mean of its nearest samples,
// with shifts only. Host path only; the device path does nothing.
#pragma once

#include "isp/demosaic/demosaic.h"

namespace ulv::isp {

class LinearDemosaic : public DemosaicImpl {
 public:
  void runCPU() override;
  void runCUDA() override {}

 private:
  int tile_width_ = 64;
  int tile_height_ = 64;
};

}  // namespace ulv::isp
