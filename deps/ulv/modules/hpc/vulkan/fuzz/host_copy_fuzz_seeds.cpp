// Writes the seed corpus of the host-copy fuzzer: typical texture and stage
// geometries, and some at the edge of their span.
#include <cstdio>
#include <fstream>
#include <string>

#include "host_copy_input.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
    return 1;
  }
  const HostCopyInput seeds[] = {
      {16, 16, 0 | (3 << 3), 0, 0, 0, 64, 1024},    // RGBA8, packed rows
      {16, 16, 0, 2, 3, 0, 64, 1024},               // R8 into channel 2, parent wider
      {8, 8, 5 | (3 << 3), 0, 0, 0, 512, 4096},     // RGBA32F
      {8, 8, 0 | (3 << 3), 0, 0, 4, 32, 260},       // one byte short
      {4, 5, 2 | (1 << 3), 1, 1, 12, 40, 200},      // 16-bit pairs at an offset
  };
  int n = 0;
  for (const auto& seed : seeds) {
    std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(n++), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&seed), sizeof(seed));
  }
  return 0;
}
