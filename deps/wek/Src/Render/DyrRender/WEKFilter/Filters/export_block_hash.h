// The type hash of a uniform block of the export programs. Every block is
// an array of vec4, so its length alone is its layout: blocks of equal
// length carry one hash, blocks of different lengths different ones.
#pragma once

#include <cstdint>

namespace wek {
namespace frender {

constexpr uint32_t ExportBlockHash(int32_t bytes) { return 0x57454b00u + static_cast<uint32_t>(bytes / 16); }

}  // namespace frender
}  // namespace wek
