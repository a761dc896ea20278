// Writes the seed corpus of the block-flow and interpolation fuzzer into the
// folder given: a moving pattern for each entry, each image type and both
// flow methods, the block flow with and without overlap and recalculation,
// and the configurations at its limits.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interp_fuzz_input.h"

namespace {

using interp_fuzz::InterpHeader;

// Fills a header with defaults that the entries in main then adjust. The rows and cols given also
// become height and width, so the stated size matches the pattern until an entry changes it.
InterpHeader Base(int mode, int rows, int cols, int channels, int type) {
  InterpHeader h{};
  h.mode = static_cast<uint8_t>(mode);
  h.rows = static_cast<uint8_t>(rows);
  h.cols = static_cast<uint8_t>(cols);
  h.channels = static_cast<uint8_t>(channels);
  h.type = static_cast<uint8_t>(type);
  h.flags = 4 | 8 | 16;
  h.blockSize = 16;
  h.overlap = 0;
  h.recalcOverlap = 8;
  h.pel = 2;
  h.count = 3;
  h.index = 1;
  h.width = cols;
  h.height = rows;
  h.recalcThreshold = 150;
  h.rawCount = 3;
  h.scale = 1.0f;
  return h;
}

// A smooth pattern, then the same moved right by three pixels.
std::string Seed(const InterpHeader& h) {
  // The pattern is sized by these remainders, not by the raw header bytes. The entries in main
  // stay below the divisors, so a header of 42 rows and 120 columns gives 42 x 120 pixels.
  const int rows = h.rows % 48, cols = h.cols % 192, channels = h.channels % 5;
  std::string bytes(reinterpret_cast<const char*>(&h), sizeof(h));
  for (int k = 0; k < 2; ++k) {
    const int width = k == 1 && (h.flags & 128) && cols > 0 ? cols - 1 : cols;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < width; ++c)
        for (int ch = 0; ch < channels; ++ch) {
          // Column 3 of the second frame gets the x of column 0 of the first, so the true motion
          // is 3 pixels to the right.
          const double x = c - 3.0 * k;
          bytes.push_back(static_cast<char>(128 + 70 * std::sin(x * 0.35 + ch) + 40 * std::cos(r * 0.25)));
        }
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  std::vector<InterpHeader> seeds;
  seeds.push_back(Base(0, 32, 48, 1, 0));
  InterpHeader overlapped = Base(0, 40, 64, 1, 0);
  overlapped.overlap = 8;
  seeds.push_back(overlapped);
  InterpHeader recalculated = overlapped;
  recalculated.flags |= 2;
  seeds.push_back(recalculated);
  InterpHeader yuv = Base(0, 36, 48, 1, 0);
  yuv.flags |= 1;
  seeds.push_back(yuv);
  InterpHeader vectors = Base(0, 32, 48, 1, 0);
  vectors.flags = 16;
  vectors.pel = 1;
  seeds.push_back(vectors);
  InterpHeader sized = Base(0, 32, 48, 1, 0);
  sized.flags = 4;
  // Only the stated size grows; rows and cols still give a pattern of 32 x 48.
  sized.width = 1920;
  sized.height = 1080;
  seeds.push_back(sized);
  for (int type : {0, 2, 4}) {
    const int channels = type == 2 ? 1 : type == 4 ? 4 : 3;
    seeds.push_back(Base(1, 36, 48, channels, type));
    seeds.push_back(Base(3, 36, 48, channels, type));
  }
  InterpHeader reduced = Base(1, 40, 64, 3, 0);
  reduced.scale = 0.5f;
  seeds.push_back(reduced);
  InterpHeader dis = Base(1, 40, 64, 3, 0);
  dis.flags |= 32;
  seeds.push_back(dis);
  // Types 2 and 3 get 42 rows, 28 of brightness and 14 of colour, so their picture is as high as
  // the 28 rows of types 0 and 4.
  for (int type : {0, 2, 3, 4}) seeds.push_back(Base(2, type == 2 || type == 3 ? 42 : 28, 120, type >= 2 ? 1 : 3, type));
  for (int count : {1, 3, 7}) {
    InterpHeader halving = Base(4, 32, 48, 3, 0);
    halving.count = static_cast<int8_t>(count);
    seeds.push_back(halving);
  }
  seeds.push_back(Base(5, 32, 48, 3, 0));
  // Files are named by position, seed0 to seed21, so an entry inserted in the middle renames those
  // after it.
  int n = 0;
  for (const InterpHeader& h : seeds)
    std::ofstream(dir / ("seed" + std::to_string(n++)), std::ios::binary) << Seed(h);
  return 0;
}
