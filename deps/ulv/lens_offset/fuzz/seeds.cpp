// Writes the seed corpus of the offset fuzzer into the folder given: the
// built-in defaults and a text of each legacy layout, under every selector.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lens_offset/lens_offset.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const std::vector<std::string> texts = {
      cvn::LensOffset::DefaultOffset(41, 0),
      cvn::LensOffset::DefaultOffset(41, 2),
      cvn::LensOffset::DefaultOffset(41, 3),
      "1_1480_1520_1520_0_0_0_3040_3040_3113",
      "3_1_2_3_4_5_6_7_8_9_1_2_3_4_5_6_7_8_9_1_2_3_4_5_6_7_8_9_7",
  };
  int n = 0;
  for (const std::string& text : texts) {
    for (int selector = 0; selector < 12; ++selector) {
      std::ofstream file(dir / ("seed" + std::to_string(n++)), std::ios::binary);
      file.put(static_cast<char>(selector));
      file.put(static_cast<char>(selector * 7 + 1));
      file << text;
    }
  }
  return 0;
}
