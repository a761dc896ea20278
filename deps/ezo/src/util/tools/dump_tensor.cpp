#include "util/tools/dump_tensor.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

#include <opencv2/core.hpp>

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

namespace {

// The rows of `count` values of type T, `row` to a line, each value followed
// by a tab; 8-bit values as numbers.
template <typename T>
void WriteRows(std::ofstream& out, const void* data, int count, int row) {
  const T* values = static_cast<const T*>(data);
  for (int r = 0; r < count / row; ++r) {
    for (int k = 0; k < row; ++k) {
      const T v = values[static_cast<size_t>(r) * row + k];
      if constexpr (sizeof(T) == 1) {
        out << static_cast<int>(v) << "\t";
      } else {
        out << v << "\t";
      }
    }
    out << "\n";
  }
}

// The values of a float tensor of `bytes` per value as floats; false for a
// width it does not know.
bool WriteFloats(std::ofstream& out, const void* data, int bytes, int count, int row) {
  if (bytes == 4) {
    WriteRows<float>(out, data, count, row);
  } else if (bytes == 8) {
    WriteRows<double>(out, data, count, row);
  } else if (bytes == 2) {
    // Half floats widen to floats.
    std::vector<float> widened(static_cast<size_t>(count));
    const cv::float16_t* halves = static_cast<const cv::float16_t*>(data);
    for (int i = 0; i < count; ++i) widened[static_cast<size_t>(i)] = static_cast<float>(halves[i]);
    WriteRows<float>(out, widened.data(), count, row);
  } else {
    return false;
  }
  return true;
}

}  // namespace

void DumpMNNTensor2File(const MNN::Tensor* tensor, const std::string& path) {
  std::ofstream out(path);
  const int bytes = (tensor->getType().bits + 7) / 8;
  const int row = tensor->dimensions() < 2 ? 1 : std::max(tensor->length(tensor->dimensions() - 1), 1);
  const int count = bytes > 0 ? tensor->size() / bytes : 0;
  const void* data = tensor->host<void>();
  bool written = true;
  switch (GetTensorDataType(tensor)) {
    case 0:
      written = WriteFloats(out, data, bytes, count, row);
      break;
    case 1:
      WriteRows<int32_t>(out, data, count, row);
      break;
    case 2:
      WriteRows<int8_t>(out, data, count, row);
      break;
    case 3:
      WriteRows<uint8_t>(out, data, count, row);
      break;
    default:
      written = false;
      break;
  }
  if (!written) EZO_LOG("ezo::util::DumpMNNTensor2File") << "error, unsupported data type.\n";
}

}  // namespace util
}  // namespace ezo
