/*
 * Stores a tensor's values in one flat buffer, in either channels-first or channels-last order,
 * and converts between the two. Channels-first is the common ground: shapes are exchanged in it,
 * and float copies pass through a temporary vector in that order. The order matters only with four
 * dimensions; other shapes are kept as given. The buffer may be absent until a copy or reshape
 * allocates it.
 */
#include "MNN/Tensor.hpp"

#include <algorithm>
#include <cstdint>

namespace MNN {

namespace {

// The element count; 0 for a shape with a non-positive extent or more
// elements than an int counts (such a tensor holds nothing).
int Count(const std::vector<int>& shape) {
  int64_t n = 1;
  for (int e : shape) {
    // One non-positive extent makes the product 0 for good, while an empty shape counts 1.
    // Checking after every factor keeps the 64-bit product from overflowing.
    n *= e > 0 ? e : 0;
    if (n > INT32_MAX) return 0;
  }
  return static_cast<int>(n);
}

// Channels-first extents from extents in `type`'s order, and back.
std::vector<int> ToNchw(const std::vector<int>& shape, Tensor::DimensionType type) {
  if (shape.size() != 4 || type == Tensor::CAFFE) return shape;
  return {shape[0], shape[3], shape[1], shape[2]};
}

std::vector<int> FromNchwShape(const std::vector<int>& nchw, Tensor::DimensionType type) {
  if (nchw.size() != 4 || type == Tensor::CAFFE) return nchw;
  return {nchw[0], nchw[2], nchw[3], nchw[1]};
}

}  // namespace

Tensor::Tensor(const std::vector<int>& shape, DimensionType type, halide_type_t element)
    : shape_(shape), type_(type), element_(element) {
  data_.assign(static_cast<size_t>(size()), 0);
}

// Takes over the shape and element type but not the values: a channels-first {1, 2, 1, 3} becomes
// {1, 1, 3, 2} in channels-last order. Without allocate the buffer stays empty.
Tensor::Tensor(const Tensor* like, DimensionType type, bool allocate)
    : shape_(FromNchwShape(like->NchwShape(), type)), type_(type), element_(like->element_) {
  if (allocate) data_.assign(static_cast<size_t>(size()), 0);
}

int Tensor::elementSize() const { return Count(shape_); }

std::vector<int> Tensor::NchwShape() const { return ToNchw(shape_, type_); }

// Expects channels-first extents whatever the tensor's own layout. The old values are lost, and
// pointers taken from host must be fetched again because the buffer may move.
void Tensor::Reshape(const std::vector<int>& nchw) {
  shape_ = FromNchwShape(nchw, type_);
  data_.assign(static_cast<size_t>(size()), 0);
}

std::vector<float> Tensor::AsNchw() const {
  const size_t count = static_cast<size_t>(elementSize());
  // A tensor without its memory reads as zeros.
  if (data_.size() < static_cast<size_t>(size())) return std::vector<float>(count, 0.0f);
  const float* values = host<float>();
  if (shape_.size() != 4 || type_ == CAFFE) return std::vector<float>(values, values + count);
  const int n = shape_[0], h = shape_[1], w = shape_[2], c = shape_[3];
  // For shape {1, 1, 3, 2}, the second channel of the first pixel moves from values[1] to out[3].
  std::vector<float> out(count);
  for (int b = 0; b < n; ++b)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < c; ++k)
          out[((static_cast<size_t>(b) * c + k) * h + y) * w + x] = values[((static_cast<size_t>(b) * h + y) * w + x) * c + k];
  return out;
}

// Inverse of AsNchw. The buffer must already be allocated and values must hold exactly
// elementSize() entries; copyFromHostTensor ensures both.
void Tensor::FromNchw(const std::vector<float>& values) {
  float* out = host<float>();
  if (shape_.size() != 4 || type_ == CAFFE) {
    std::copy(values.begin(), values.end(), out);
    return;
  }
  const int n = shape_[0], h = shape_[1], w = shape_[2], c = shape_[3];
  for (int b = 0; b < n; ++b)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < c; ++k)
          out[((static_cast<size_t>(b) * h + y) * w + x) * c + k] = values[((static_cast<size_t>(b) * c + k) * h + y) * w + x];
}

bool Tensor::copyFromHostTensor(const Tensor* host) {
  // Only the element counts have to agree for floats, not the shapes, so the caller is responsible
  // for matching extents.
  if (host == nullptr || host->elementSize() != elementSize()) return false;
  if (host->element_.code != element_.code || host->element_.bits != element_.bits) return false;
  // Allocates a tensor created without memory before FromNchw writes through its pointer.
  if (data_.size() != static_cast<size_t>(size())) data_.assign(static_cast<size_t>(size()), 0);
  if (IsFloat32()) {
    FromNchw(host->AsNchw());
    return true;
  }
  // Other element types are only moved as they lie.
  if (host->NchwShape() != NchwShape() || (shape_.size() == 4 && host->type_ != type_)) return false;
  data_ = host->data_;
  return true;
}

bool Tensor::copyToHostTensor(Tensor* host) const { return host != nullptr && host->copyFromHostTensor(this); }

}  // namespace MNN
