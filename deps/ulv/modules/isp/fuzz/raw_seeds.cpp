// Writes the seed corpus of the raw fuzzer into the folder given: small
// mosaics of each layout with ordinary levels, with and without a gain map,
// and the one- and two-pixel images at the size limits.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "raw_layout.h"

namespace {

// Builds one input in the order in which the fuzzer consumes it: the header as it lies in memory,
// then the gain map floats, then the samples. Changing RawHeader or that order means changing both
// sides together.
std::string Seed(int rows, int cols, int raw_type, int algorithm, int flags, int map_rows, int map_cols) {
  isp_fuzz::RawHeader h{};
  h.rows = static_cast<uint8_t>(rows);
  h.cols = static_cast<uint8_t>(cols);
  h.raw_type = static_cast<uint8_t>(raw_type);
  h.algorithm = static_cast<uint8_t>(algorithm);
  h.flags = static_cast<uint8_t>(flags);
  h.map_rows = static_cast<uint8_t>(map_rows);
  h.map_cols = static_cast<uint8_t>(map_cols);
  h.illuminant1 = 17;
  h.illuminant2 = 21;
  for (float& b : h.black_level) b = 512.0f;
  h.white_level = 16383.0f;
  h.neutral[0] = 0.5f;
  h.neutral[1] = 1.0f;
  h.neutral[2] = 0.7f;
  const float xyz[9] = {0.8f, -0.2f, -0.1f, -0.4f, 1.2f, 0.2f, -0.05f, 0.1f, 0.6f};
  for (int k = 0; k < 9; ++k) h.matrix1[k] = h.matrix2[k] = xyz[k];
  std::string bytes(reinterpret_cast<const char*>(&h), sizeof(h));
  // The fuzzer creates a map of 4 * map_rows by map_cols, so a 2 x 3 map needs 24 gains; they
  // cycle from 1.0 to 1.2.
  for (int i = 0; i < 4 * map_rows * map_cols; ++i) {
    const float gain = 1.0f + 0.05f * static_cast<float>(i % 5);
    bytes.append(reinterpret_cast<const char*>(&gain), sizeof(gain));
  }
  for (int i = 0; i < rows * cols; ++i) {
    // Samples stay within 600 to 9599, between the black level of 512 and the white level of
    // 16383.
    const uint16_t v = static_cast<uint16_t>(600 + (i * 131) % 9000);
    bytes.append(reinterpret_cast<const char*>(&v), sizeof(v));
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  std::vector<std::string> seeds;
  for (int type = 0; type < 4; ++type)
    for (int algorithm = 0; algorithm < 5; ++algorithm)
      seeds.push_back(Seed(24, 32, type, algorithm, 1 | 4 | (algorithm & 1) * 8, 2, 3));
  seeds.push_back(Seed(16, 16, 1, 0, 0, 0, 0));
  seeds.push_back(Seed(1, 1, 1, 0, 7, 1, 1));
  seeds.push_back(Seed(2, 2, 2, 2, 16, 0, 0));
  // 47 rows and a 4 x 6 map are the largest values that the fuzzer's modulo leaves unchanged.
  seeds.push_back(Seed(47, 3, 3, 3, 2, 4, 6));
  int n = 0;
  for (const std::string& seed : seeds) std::ofstream(dir / ("seed" + std::to_string(n++)), std::ios::binary) << seed;
  return 0;
}
