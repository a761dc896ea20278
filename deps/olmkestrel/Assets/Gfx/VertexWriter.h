// Converts floating-point attribute values into the packed vertex formats.
// Write returns the position after the written bytes, or null when the
// format does not take that many values.
#pragma once

#include <cstdint>

#include "Gfx/GfxTypes.h"

namespace Kestrel {

class VertexWriter {
 public:
  static uint8_t* Write(uint8_t* dst, VertexFormat::Code format, float x);
  static uint8_t* Write(uint8_t* dst, VertexFormat::Code format, float x, float y);
  static uint8_t* Write(uint8_t* dst, VertexFormat::Code format, float x, float y, float z);
  static uint8_t* Write(uint8_t* dst, VertexFormat::Code format, float x, float y, float z, float w);
};

}  // namespace Kestrel
