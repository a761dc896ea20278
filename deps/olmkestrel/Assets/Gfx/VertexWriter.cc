#include "Assets/Gfx/VertexWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Kestrel {

namespace {

float clampTo(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

template <typename T>
uint8_t* put(uint8_t* dst, T v) {
  std::memcpy(dst, &v, sizeof(T));
  return dst + sizeof(T);
}

// Clamped and truncated toward zero.
template <typename T>
uint8_t* putInt(uint8_t* dst, const float* v, int n, float lo, float hi) {
  for (int i = 0; i < n; ++i) dst = put(dst, static_cast<T>(std::trunc(clampTo(v[i], lo, hi))));
  return dst;
}

// Clamped, scaled and rounded halves away from zero.
template <typename T>
uint8_t* putNorm(uint8_t* dst, const float* v, int n, float lo, float scale) {
  for (int i = 0; i < n; ++i) dst = put(dst, static_cast<T>(std::round(clampTo(v[i], lo, 1.0f) * scale)));
  return dst;
}

}  // namespace

uint8_t* VertexWriter::Write(uint8_t* dst, VertexFormat::Code, float x) { return put(dst, x); }

uint8_t* VertexWriter::Write(uint8_t* dst, VertexFormat::Code format, float x, float y) {
  const float v[2] = {x, y};
  switch (format) {
    case VertexFormat::Float2:
      return put(put(dst, x), y);
    case VertexFormat::Short2:
      return putInt<int16_t>(dst, v, 2, -32768.0f, 32767.0f);
    case VertexFormat::Short2N:
      return putNorm<int16_t>(dst, v, 2, -1.0f, 32767.0f);
    default:
      return nullptr;
  }
}

uint8_t* VertexWriter::Write(uint8_t* dst, VertexFormat::Code format, float x, float y, float z) {
  if (format == VertexFormat::Float3) return put(put(put(dst, x), y), z);
  return Write(dst, format, x, y, z, 0.0f);
}

uint8_t* VertexWriter::Write(uint8_t* dst, VertexFormat::Code format, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  switch (format) {
    case VertexFormat::Float4:
      return put(put(put(put(dst, x), y), z), w);
    case VertexFormat::Byte4:
      return putInt<int8_t>(dst, v, 4, -128.0f, 127.0f);
    case VertexFormat::Byte4N:
      return putNorm<int8_t>(dst, v, 4, -1.0f, 127.0f);
    case VertexFormat::UByte4:
      return putInt<uint8_t>(dst, v, 4, 0.0f, 255.0f);
    case VertexFormat::UByte4N:
      return putNorm<uint8_t>(dst, v, 4, 0.0f, 255.0f);
    case VertexFormat::Short4:
      return putInt<int16_t>(dst, v, 4, -32768.0f, 32767.0f);
    case VertexFormat::Short4N:
      return putNorm<int16_t>(dst, v, 4, -1.0f, 32767.0f);
    case VertexFormat::Int10_2N: {
      const auto field = [](float c, float scale) {
        return static_cast<uint32_t>(std::round(clampTo(c, 0.0f, 1.0f) * scale));
      };
      const uint32_t word =
          field(x, 1023.0f) | (field(y, 1023.0f) << 10) | (field(z, 1023.0f) << 20) | (field(w, 3.0f) << 30);
      return put(dst, word);
    }
    default:
      return nullptr;
  }
}

}  // namespace Kestrel
