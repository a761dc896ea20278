// Writes the seed corpus of the blender fuzzer into the folder given: the
// back-to-back rig of each lens type through the template blender and the
// seamless blender (template and dynamic seams), with a rotation, alphas and
// a lens map handed in.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "blend_layout.h"

namespace {

std::string Seed(int flags, int lensType, int rotation, int seamMode) {
  blend_fuzz::BlendHeader h{};
  h.flags = static_cast<uint8_t>(flags);
  h.map_width = 38;   // 40 x 20 template
  h.map_height = 18;
  h.side = 16;        // 20 x 20 lenses
  h.lens_type = static_cast<uint8_t>(lensType);
  h.rotation = static_cast<uint8_t>(rotation);
  h.seam_mode = static_cast<uint8_t>(seamMode);
  for (int k = 0; k < 2; ++k) {
    h.radius[k] = 10.0f;
    h.center_x[k] = 10.0f + 20.0f * static_cast<float>(k);
    h.center_y[k] = 10.0f;
  }
  h.turn[3] = 180.0f;
  h.blend_width = 10.0f;
  h.blend_angle = 16.0f;
  h.ratio = 1.0f;
  h.band[0] = 20.0f;
  h.band[1] = 360.0f;
  h.band[2] = 0.5f;
  const float eye[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int k = 0; k < 9; ++k) h.matrix[k] = eye[k];
  h.plant = 0.5f;
  std::string bytes(reinterpret_cast<const char*>(&h), sizeof(h));
  for (int i = 0; i < 20 * 40 * 3; ++i) bytes.push_back(static_cast<char>((i * 37) % 251));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  std::vector<std::string> seeds;
  for (int type = 0; type < blend_fuzz::kLensTypeCount; ++type) {
    seeds.push_back(Seed(0, type, 1, 0));
    seeds.push_back(Seed(1, type, 1, 0));
  }
  seeds.push_back(Seed(1, 0, 1, 1));
  seeds.push_back(Seed(8 | 16, 0, 5, 0));
  seeds.push_back(Seed(1 | 8 | 16 | 32, 0, 2, 0));
  seeds.push_back(Seed(64 | 4, 1, 0, 0));
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream(dir / ("seed" + std::to_string(i)), std::ios::binary) << seeds[i];
  }
  return 0;
}
