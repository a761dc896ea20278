// The main of a fuzzer's seed generator: writes each (name, bytes) seed as
// a file into the corpus folder named by the first argument.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace salvora_test {

using SeedFiles = std::vector<std::pair<std::string, std::string>>;

// 0 when every seed is written, 1 when one is not, 2 without a folder.
inline int WriteSeedFiles(int argc, char** argv, const SeedFiles& seeds) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  for (const auto& [name, bytes] : seeds) {
    const std::string path = std::string(argv[1]) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 1;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !written) return 1;
  }
  return 0;
}

}  // namespace salvora_test
