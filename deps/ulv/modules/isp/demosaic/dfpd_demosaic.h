// Directional filtering with a posteriori decision: horizontal and vertical
// green estimates at red/blue sites, chosen by colour-difference gradients
// summed over a 5 x 5 window of the tile, red and blue from colour
// differences, a second decision from the reconstructed colour and a
// three-sample refinement along it. Integers throughout; host path only.
#pragma once

#include "isp/demosaic/demosaic.h"

namespace ulv::isp {

class DFPDDemosaic : public DemosaicImpl {
 public:
  void runCPU() override;
  void runCUDA() override;

 private:
  int tile_width_ = 128;
  int tile_height_ = 128;
};

}  // namespace ulv::isp
