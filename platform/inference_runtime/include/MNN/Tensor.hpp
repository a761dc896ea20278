// A tensor of the inference layer: values in host memory, with a shape, an
// element type (32-bit float unless made with another) and the layout its
// four dimensions are read in. The networks compute in 32-bit floats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace MNN {

// The element type: a code and a bit width.
struct halide_type_t {
  enum Code : uint8_t { halide_type_int = 0, halide_type_uint = 1, halide_type_float = 2 };
  Code code = halide_type_float;
  uint8_t bits = 32;
};

class Tensor {
 public:
  // TENSORFLOW: channels last (N H W C); CAFFE: channels first (N C H W).
  enum DimensionType { TENSORFLOW = 0, CAFFE = 1 };

  Tensor(const std::vector<int>& shape, DimensionType type, halide_type_t element = halide_type_t());
  // Shaped like `like` and of its element type, its extents given in
  // `type`'s order; with `allocate` its own memory, else none until resized.
  Tensor(const Tensor* like, DimensionType type, bool allocate = true);
  ~Tensor() = default;

  // Copies the values of a host tensor of the same element count and type,
  // reordered when the two layouts differ (32-bit floats only); false when
  // the counts or types differ, or the values would need a reorder.
  bool copyFromHostTensor(const Tensor* host);
  bool copyToHostTensor(Tensor* host) const;

  const std::vector<int>& shape() const { return shape_; }
  int dimensions() const { return static_cast<int>(shape_.size()); }
  int length(int index) const { return shape_[static_cast<size_t>(index)]; }
  int elementSize() const;
  // Bytes.
  int size() const { return elementSize() * ElementBytes(); }
  DimensionType getDimensionType() const { return type_; }
  halide_type_t getType() const { return element_; }
  template <typename T>
  T* host() {
    return reinterpret_cast<T*>(data_.data());
  }
  template <typename T>
  const T* host() const {
    return reinterpret_cast<const T*>(data_.data());
  }

  // The extents in channels-first order (N, C, H, W) for four dimensions.
  std::vector<int> NchwShape() const;
  // New extents, given channels first; the values are reset.
  void Reshape(const std::vector<int>& nchw);

 private:
  int ElementBytes() const { return (element_.bits + 7) / 8; }
  bool IsFloat32() const { return element_.code == halide_type_t::halide_type_float && element_.bits == 32; }
  // Values as channels first, whatever the layout (32-bit floats).
  std::vector<float> AsNchw() const;
  void FromNchw(const std::vector<float>& values);

  std::vector<int> shape_;
  DimensionType type_;
  halide_type_t element_;
  std::vector<uint8_t> data_;
};

}  // namespace MNN
