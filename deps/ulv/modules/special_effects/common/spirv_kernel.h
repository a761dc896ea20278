// A compute kernel kept in the program as SPIR-V words (compiled from its
// GLSL source at build time), as the effects' pipelines take it.
#pragma once

#include <cstdint>

namespace ulv {
namespace effects_vk {

struct SpirV {
  const uint32_t* words;
  uint32_t count;
};

template <uint32_t N>
constexpr SpirV Words(const uint32_t (&words)[N]) {
  return SpirV{words, N};
}

}  // namespace effects_vk
}  // namespace ulv
