// A tensor's values as text: one line per row of its last dimension, each
// value followed by a tab. Element type codes: 0 float, 1 int32, 2 int8,
// 3 uint8, -1 other.
#pragma once

#include <string>

#include "MNN/Tensor.hpp"

namespace ezo {
namespace util {

int GetTensorDataType(const MNN::Tensor* tensor);
void DumpMNNTensor2File(const MNN::Tensor* tensor, const std::string& path);

}  // namespace util
}  // namespace ezo
