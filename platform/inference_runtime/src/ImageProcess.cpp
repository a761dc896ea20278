/*
 * Turns a packed 8-bit image into a float tensor, resampling it to the tensor's height and width.
 * create refuses unsupported filters and formats, so convert can rely on known channel counts. For
 * each tensor pixel, convert samples the source as R, G, B, A, picks the destination format's
 * channels from that, and applies mean and normal. Results gather in a channels-first scratch
 * tensor, and the final copy puts them into the caller's layout.
 */
#include "MNN/ImageProcess.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace MNN {
namespace CV {

namespace {

// Bytes per pixel as well as channel count; 0 marks a format that create must refuse.
int Channels(ImageFormat format) {
  switch (format) {
    case RGBA:
    case BGRA:
      return 4;
    case RGB:
    case BGR:
      return 3;
    case GRAY:
      return 1;
  }
  return 0;
}

// A pixel of `format` as R, G, B, A.
std::array<float, 4> ToRgba(const uint8_t* p, ImageFormat format) {
  switch (format) {
    case RGBA:
      return {float(p[0]), float(p[1]), float(p[2]), float(p[3])};
    case BGRA:
      return {float(p[2]), float(p[1]), float(p[0]), float(p[3])};
    case RGB:
      return {float(p[0]), float(p[1]), float(p[2]), 255.0f};
    case BGR:
      return {float(p[2]), float(p[1]), float(p[0]), 255.0f};
    case GRAY:
      return {float(p[0]), float(p[0]), float(p[0]), 255.0f};
  }
  return {};
}

// Channel k of `format` from R, G, B, A.
float FromRgba(const std::array<float, 4>& v, ImageFormat format, int k) {
  switch (format) {
    case RGBA:
      return v[static_cast<size_t>(k)];
    case BGRA: {
      const int order[4] = {2, 1, 0, 3};
      return v[static_cast<size_t>(order[k])];
    }
    case RGB:
      return v[static_cast<size_t>(k)];
    case BGR:
      return v[static_cast<size_t>(2 - k)];
    case GRAY:
      return 0.299f * v[0] + 0.587f * v[1] + 0.114f * v[2];
  }
  return 0.0f;
}

}  // namespace

// The caller owns the returned object; null means the configuration was refused.
ImageProcess* ImageProcess::create(const Config& config, const Tensor*) {
  // Nearest and bilinear sampling only.
  if (config.filterType != NEAREST && config.filterType != BILINEAR) return nullptr;
  if (Channels(config.sourceFormat) == 0 || Channels(config.destFormat) == 0) return nullptr;
  return new ImageProcess(config);
}

ErrorCode ImageProcess::convert(const uint8_t* source, int width, int height, int stride, Tensor* dest) const {
  if (source == nullptr || dest == nullptr || width < 1 || height < 1 || dest->dimensions() != 4)
    return INPUT_DATA_ERROR;
  const std::vector<int> nchw = dest->NchwShape();
  // The smaller count wins: a one-channel tensor with an RGB destination gets only R, and tensor
  // channels beyond the format's stay zero.
  const int channels = std::min(nchw[1], Channels(config_.destFormat));
  const int h = nchw[2], w = nchw[3];
  const int step = Channels(config_.sourceFormat);
  // A stride of zero or less means rows without padding, for example 2 RGB pixels make 6 bytes.
  const size_t row = stride > 0 ? static_cast<size_t>(stride) : static_cast<size_t>(width) * step;
  Tensor planar(dest, Tensor::CAFFE);
  float* out = planar.host<float>();
  const auto pixel = [&](int x, int y) {
    // Coordinates outside the image take the nearest edge pixel, so neighbours such as x0 + 1
    // never read past the source.
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return ToRgba(source + static_cast<size_t>(y) * row + static_cast<size_t>(x) * step, config_.sourceFormat);
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The source point under the centre of tensor pixel (x, y).
      const float sx = (x + 0.5f) * width / w - 0.5f;
      const float sy = (y + 0.5f) * height / h - 0.5f;
      std::array<float, 4> v{};
      if (config_.filterType == NEAREST) {
        v = pixel(static_cast<int>(std::lround(sx)), static_cast<int>(std::lround(sy)));
      } else {
        // floor rather than a cast, which would round negative positions up: sx = -0.25 gives x0 =
        // -1 and fx = 0.75, and both columns then clamp to column 0.
        const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
        const float fx = sx - x0, fy = sy - y0;
        const auto a = pixel(x0, y0), b = pixel(x0 + 1, y0), c = pixel(x0, y0 + 1), d = pixel(x0 + 1, y0 + 1);
        for (size_t k = 0; k < 4; ++k)
          v[k] = (a[k] * (1 - fx) + b[k] * fx) * (1 - fy) + (c[k] * (1 - fx) + d[k] * fx) * fy;
      }
      // Mean and normal are indexed by destination channel, so index 0 is blue for BGR. The output
      // index has no batch term: only the first batch entry is filled.
      for (int k = 0; k < channels; ++k)
        out[(static_cast<size_t>(k) * h + y) * w + x] =
            (FromRgba(v, config_.destFormat, k) - config_.mean[k]) * config_.normal[k];
    }
  }
  return dest->copyFromHostTensor(&planar) ? NO_ERROR : INPUT_DATA_ERROR;
}

}  // namespace CV
}  // namespace MNN
