// The names and shapes of a model's inputs and outputs; the order of the
// input names is the input index everywhere in the pipeline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ezo {
namespace util {

struct ModelDescriptionData {
  uint8_t flag = 0;
  std::string name;
  std::vector<std::vector<int>> input_shapes;
  std::vector<std::vector<int>> other_shapes;
  std::vector<std::string> input_names;
  std::vector<std::string> output_names;
  std::vector<int32_t> values_a;
  std::vector<int32_t> values_b;
};

class ModelDescription {
 public:
  virtual ~ModelDescription() = default;
  virtual ModelDescriptionData& GetDescription() { return data_; }

 protected:
  ModelDescriptionData data_;
};

}  // namespace util
}  // namespace ezo
