// How the flow-engine fuzzer reads its input, shared with the seed writer: a
// header of the engine, its settings and the pair's geometry, then the two
// images, an optional initial flow, two masks and a weight image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz_input/byte_reader.h"

namespace flow_fuzz {

struct FlowHeader {
  uint8_t engine;  // modulo 3: DIS, FDS, the dispatcher
  uint8_t rows, cols;  // modulo 33 and 49
  int8_t preset;
  int8_t finest, patch, stride, descent, refinement, median, coarsestLimit, border;
  uint8_t flags;   // spatial propagation, mean normalisation, flow limit, initial flow,
                   // masks, weights, per-pixel masking, reuse masks
  uint8_t fdsFlags;  // flow bounds, texture weights, cost gating, temporal filter,
                     // sparse temporal filter, stored flow, sparse initial flows, keep cost maps
  int8_t temporalWindow, updatePeriod, textureMode;
  uint8_t calls;     // 1 + modulo 2: calls on the same engine
  uint8_t dispatch;  // dispatcher: bits 0 and 6 the algorithm (0, 4, 1, 2), bit 1 temporal,
                     // bit 2 bounds, bit 3 reset, bit 4 low-texture bounds
  int8_t temporalMode;
  float alpha, delta, gamma;
  float limitX, limitY;
  float bounds[4];
  float lowTexture;
  float blurSigma;
};

using Reader = fuzz_input::ByteReader;

}  // namespace flow_fuzz
