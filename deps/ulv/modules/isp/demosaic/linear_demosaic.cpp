#include "isp/demosaic/linear_demosaic.h"

#include <utility>

#include "isp/common/raw_type.h"
#include "isp/demosaic/demosaic_tiles.h"

namespace ulv::isp {

void LinearDemosaic::runCPU() {
  const int rows = height_, cols = width_;
  const auto tiles = internal::BuildTileList(rows, cols, tile_width_, tile_height_, 2);
  internal::FrameFill(input_, output_, filters_, 5, output_rgb_ == 1);
  const uint16_t* raw = input_.ptr<uint16_t>();
  uint16_t* out = output_.ptr<uint16_t>();
  const uint32_t filters = filters_;
  const bool swap = output_rgb_ == 1;
  // Tiles overlap: each pixel is written once, by the tile that owns it, as
  // the red-blue swap is done in place.
  internal::ForEachOwnedRow(tiles, [&](int y, int x_begin, int x_end) {
    const uint16_t* r = raw + static_cast<size_t>(y) * cols;
    const uint16_t* up = r - cols;
    const uint16_t* down = r + cols;
    uint16_t* o = out + static_cast<size_t>(y) * cols * 3;
    for (int x = x_begin; x < x_end; ++x) {
      const int fc = ColorAt(filters, y, x);
      uint16_t* px = o + 3 * x;
      if (fc != 1) {
        px[2 - fc] = r[x];
        px[1] = static_cast<uint16_t>((r[x + 1] + r[x - 1] + down[x] + up[x]) >> 2);
        px[fc] = static_cast<uint16_t>((down[x + 1] + down[x - 1] + up[x - 1] + up[x + 1]) >> 2);
      } else {
        // The row colour sits left and right, the other one above and below.
        const int e = ColorAt(filters, y, x + 1);
        px[2 - e] = static_cast<uint16_t>((r[x - 1] + r[x + 1]) >> 1);
        px[1] = r[x];
        px[e] = static_cast<uint16_t>((up[x] + down[x]) >> 1);
      }
      if (swap) std::swap(px[0], px[2]);
    }
  });
}

}  // namespace ulv::isp
