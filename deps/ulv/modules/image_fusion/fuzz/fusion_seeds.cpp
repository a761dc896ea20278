// Writes the seed corpus of the fusion fuzzer into the folder given: two and
// three images of each depth with weights that sum to one, for each
// multi-band fusion, and an image pair for each ratio-map algorithm.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fusion_layout.h"

namespace {

std::string Seed(int images, int depth, int channels, int fusion, int flags) {
  fusion_fuzz::FusionHeader h{};
  h.images = h.weights = static_cast<uint8_t>(images);
  h.rows = 11;
  h.cols = 15;
  h.depth = static_cast<uint8_t>(depth);
  h.channels = static_cast<uint8_t>(channels - 1);
  h.flags = static_cast<uint8_t>(flags);
  h.fusion = static_cast<uint8_t>(fusion);
  const int pixels = 12 * 16;
  const int weightChannels = (flags & 1) ? 1 : channels;
  std::string bytes(reinterpret_cast<const char*>(&h), sizeof(h));
  for (int i = 0; i < images; ++i) {
    for (int p = 0; p < pixels * weightChannels; ++p) {
      const float w = 1.0f / static_cast<float>(images);
      bytes.append(reinterpret_cast<const char*>(&w), sizeof(w));
    }
  }
  const int elemSize[] = {1, 2, 4, 2, 8};
  for (int i = 0; i < images * pixels * channels * elemSize[depth]; ++i) {
    bytes.push_back(static_cast<char>((i * 29) % 113));
  }
  return bytes;
}

// Two 24 x 16 colour images, the second brighter, through the ratio-map
// engine.
std::string RatioSeed(int algorithm, int switches) {
  fusion_fuzz::FusionHeader h{};
  h.rows = 15;
  h.cols = 23;
  h.fusion = 3;
  h.algorithm = static_cast<uint8_t>(algorithm);
  h.switches = static_cast<uint8_t>(switches);
  h.iterations = 5;
  h.band_ratio = 0.2f;
  std::string bytes(reinterpret_cast<const char*>(&h), sizeof(h));
  for (int image = 0; image < 2; ++image) {
    for (int i = 0; i < 16 * 24 * 3; ++i) bytes.push_back(static_cast<char>(60 + (i * 7) % 90 + 30 * image));
  }
  bytes.append(4 * 24, '\xff');
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  std::vector<std::string> seeds;
  for (int depth = 0; depth < 5; ++depth) {
    seeds.push_back(Seed(2, depth, 1, 0, 0));
    seeds.push_back(Seed(3, depth, 3, 0, 0));
    seeds.push_back(Seed(2, depth, 3, 1, 1));
    seeds.push_back(Seed(1, depth, 1, 2, 1));
  }
  for (int algorithm = 0; algorithm < 3; ++algorithm) {
    for (const int switches : {0, 4}) seeds.push_back(RatioSeed(algorithm, switches));
  }
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream(dir / ("seed" + std::to_string(i)), std::ios::binary) << seeds[i];
  }
  return 0;
}
