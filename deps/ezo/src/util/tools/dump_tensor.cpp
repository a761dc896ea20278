#include "util/tools/dump_tensor.h"

#include <fstream>

#include "util/ezo_log.h"

namespace ezo {
namespace util {

int GetTensorDataType(const MNN::Tensor* tensor) {
  const MNN::halide_type_t type = tensor->getType();
  const int bytes = (type.bits + 7) / 8;
  if (type.code == MNN::halide_type_t::halide_type_float) return 0;
  if (type.code == MNN::halide_type_t::halide_type_int && bytes == 4) return 1;
  if (type.code == MNN::halide_type_t::halide_type_int && bytes == 1) return 2;
  if (type.code == MNN::halide_type_t::halide_type_uint && bytes == 1) return 3;
  return -1;
}

void DumpMNNTensor2File(const MNN::Tensor* tensor, const std::string& path) {
  std::ofstream out(path);
  if (GetTensorDataType(tensor) != 0) {
    EZO_LOG("ezo::util::DumpMNNTensor2File") << "error, unsupported data type.\n";
    return;
  }
  const int row = tensor->dimensions() < 2 ? 1 : tensor->length(tensor->dimensions() - 1);
  const int count = tensor->elementSize();
  const float* values = tensor->host<float>();
  for (int r = 0; row > 0 && r < count / row; ++r) {
    for (int k = 0; k < row; ++k) out << values[r * row + k] << "\t";
    out << "\n";
  }
}

}  // namespace util
}  // namespace ezo
