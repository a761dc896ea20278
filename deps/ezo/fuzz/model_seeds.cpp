// Writes the seed corpus of the model fuzzer into the folder given: the tiny
// HDRNet-shaped network, under the description's names and under others.
#include <filesystem>
#include <fstream>
#include <string>

#include "tiny_hdrnet_model.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const ezo_test::TinyHdrnet tiny;
  const std::string models[] = {tiny.Serialized(), tiny.Serialized("image", "coefficients"),
                                tiny.Serialized("lowres_input:0", "other")};
  int n = 0;
  for (const std::string& bytes : models)
    std::ofstream(dir / ("seed" + std::to_string(n++)), std::ios::binary) << bytes;
  return 0;
}
