// The HDRNet guide network as the HDR-pro filter runs it: one 1 x 3 x 256 x
// 256 input "lowres_input:0", one output "output_coefficients" holding the
// 3 x 8 x 16 x 16 x 4 coefficient grid.
#pragma once

#include <memory>
#include <vector>

#include "util/kernel/mnn/mnn_pipeline.h"
#include "util/kernel/mnn/model_description.h"

namespace ezo {
namespace hdrnet {

class HdrnetModelDescription : public util::ModelDescription {
 public:
  HdrnetModelDescription() {
    data_.name = "unknown";
    data_.input_shapes = {{1, 3, 256, 256}};
    data_.input_names = {"lowres_input:0"};
    data_.output_names = {"output_coefficients"};
  }
};

class HdrnetModel {
 public:
  HdrnetModel() {
    options_.deviceType = 0;
    options_.precision = 0;
    options_.numThread = 4;
    options_.mode = 1;
  }
  std::shared_ptr<util::ModelDescription> GetModelDescription() const { return description_; }
  const std::vector<int>& GetGridShape() const { return grid_shape_; }
  const util::MNNRuntimeOption& GetRuntimeOption() const { return options_; }

 private:
  util::MNNRuntimeOption options_;
  std::shared_ptr<util::ModelDescription> description_ = std::make_shared<HdrnetModelDescription>();
  std::vector<int> grid_shape_ = {3, 8, 16, 16, 4};
};

}  // namespace hdrnet
}  // namespace ezo
