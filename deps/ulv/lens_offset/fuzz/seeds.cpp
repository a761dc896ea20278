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
      // Sizes the conversions double and scale, at and past the largest side.
      "2_740_760_-6-0_0_0_180_7e10_2280_760_01520_1520_0.000_0.000_1801_19",
      "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_65536_65536_3113",
      "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_2147483647_2147483647_3113",
      "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_3e38_3040_3113",
      "2_3e38_3e38_-3e38_0_0_180_3e38_3e38_3e38_0_0_0_6080_3040_3113",
      "1_1480_1520_1520_0_0_0_65536_65536_41",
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
