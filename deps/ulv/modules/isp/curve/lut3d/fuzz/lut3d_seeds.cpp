// Writes the seed corpus of the colour-table fuzzer into the folder given: an
// identity table of 256 levels in steps of 16 with and without its trailers,
// a fine table of 64 levels, coarse ones of 5 nodes, a foreign element type and a cut-off file. The
// first byte of each seed chooses the trailers the fuzzer asks for.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Table(int32_t type, int32_t range, int32_t step, bool title, bool version, size_t keep = SIZE_MAX) {
  const int size = (range + step - 2) / step + 1;
  std::string bytes;
  for (int32_t v : {type, range, step}) bytes.append(reinterpret_cast<const char*>(&v), 4);
  for (int i0 = 0; i0 < size; ++i0)
    for (int i1 = 0; i1 < size; ++i1)
      for (int i2 = 0; i2 < size; ++i2)
        for (int c : {i0, i1, i2}) bytes.push_back(static_cast<char>(std::min(c * step, 255)));
  if (title) bytes += std::string("identity") + std::string(120, '\0');
  if (version) {
    const int32_t v = 3;
    bytes.append(reinterpret_cast<const char*>(&v), 4);
  }
  return bytes.substr(0, keep);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const std::vector<std::string> seeds = {
      '\0' + Table(16, 256, 16, false, false), '\2' + Table(16, 256, 16, true, true),
      '\1' + Table(16, 256, 16, false, false), '\1' + Table(16, 64, 4, true, false),
      '\0' + Table(17, 32, 8, false, false),   '\0' + Table(16, 256, 16, false, false, 900),
      '\2' + Table(16, 32, 8, true, true),     '\0' + Table(16, 256, 64, false, false),
  };
  int n = 0;
  for (const std::string& seed : seeds) std::ofstream(dir / ("seed" + std::to_string(n++)), std::ios::binary) << seed;
  return 0;
}
