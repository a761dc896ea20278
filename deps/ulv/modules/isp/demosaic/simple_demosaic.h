// Simple demosaic: green at red/blue sites as a gradient-weighted mean of the
// four cardinal neighbours, red and blue from colour differences to green, in
// integers. Host path only.
#pragma once

#include "isp/demosaic/demosaic.h"

namespace ulv::isp {

class SimpleDemosaic : public DemosaicImpl {
 public:
  void runCPU() override;
  void runCUDA() override;

 private:
  int tile_width_ = 128;
  int tile_height_ = 128;
};

}  // namespace ulv::isp
