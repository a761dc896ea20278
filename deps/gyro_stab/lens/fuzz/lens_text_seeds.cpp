// Writes the seed corpus of the lens text fuzzer into the folder given: a
// text of each offset format under every text selector, and saved lens
// states under the stream selectors.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lens/lens_calib.h"
#include "lens/pose_detector.h"

// Writes files laid out as the fuzzer reads them, one selector byte and then the body. Five texts
// under six selectors give seed0 to seed29, three lens states follow as seed30 to seed32, and the
// detector state is seed33. Without a folder argument it returns 1.
int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const std::vector<std::string> texts = {
      "2_960_960_960_0_0_0_960_2880_960_0_0_180_3840_1920_297",
      "1_1510.000_2001.000_1499.000_0.500_-0.250_0.125_4000_3000_314",
      "1_1300.000_2000.500_1500.500_1.000_-0.500_0.250_0.000000_0.000000_0.000000_1.00000000_"
      "-0.01500000_-0.02500000_0.00450000_4000_3000_58_131328",
      "1_1.100000_1200.000_1200.000_2000.000_1500.000_0.500_-0.250_0.125_0.000000_0.000000_0.000000_"
      "-0.10000000_0.01000000_-0.00100000_0.00000000_0.00000000_4000_3000_58_196864",
      "3_800_960_961_0_0_0_1920_1920_17_1_2_3_801_959_962_0_0_0_1920_1920_17_0_0_0_799_960_960_0_0_0_"
      "1920_1920_17_-1_-2_-3_7",
  };
  int n = 0;
  // Capturing n by reference keeps the numbering running across all the loops. Binary mode stops
  // platforms from translating newline bytes inside saved states.
  const auto write = [&](char selector, const std::string& body) {
    std::ofstream file(dir / ("seed" + std::to_string(n++)), std::ios::binary);
    file.put(selector);
    file << body;
  };
  for (const std::string& text : texts) {
    // The selector is written as the raw byte 0 to 5, not as a digit character.
    for (char selector = 0; selector < 6; ++selector) write(selector, text);
  }
  for (int type : {0, 2, 3}) {
    const cvn::GeometryPtr lens =
        cvn::CreateLensGeometry({960, 960, 1, 0.01, -0.02, 0.003, 1e-4, 1920, 1920, 500, 500, 0.8}, type);
    cvn::ByteVector bytes;
    lens->Serialize(bytes);
    // Building the string from iterators keeps the zero bytes that a C string would stop at.
    write(static_cast<char>(0x80), std::string(bytes.begin(), bytes.end()));
  }
  cvn::PoseDetector detector;
  detector.SetLensOffset(texts[0]);
  cvn::ByteVector state;
  detector.Serialize(state);
  write(static_cast<char>(0x81), std::string(state.begin(), state.end()));
  return 0;
}
