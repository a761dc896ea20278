// LDI demosaic: gradient-weighted interpolation in four directions. Green at
// red/blue sites from four second-order-corrected estimates, the opposite
// colour from the four diagonal colour differences, red and blue at green
// sites from the four cardinal ones; integer weights summing to about 128.
// Host path only.
#pragma once

#include "isp/demosaic/demosaic.h"

namespace ulv::isp {

class LDIDemosaic : public DemosaicImpl {
 public:
  void runCPU() override;
  void runCUDA() override;

 private:
  int tile_width_ = 256;
  int tile_height_ = 256;
};

}  // namespace ulv::isp
