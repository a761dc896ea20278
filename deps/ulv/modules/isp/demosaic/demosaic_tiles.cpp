/*
 * Cuts the image interior into overlapping tiles, fills the outer frame from window means and
 * exchanges channels 0 and 2. Tiles start at 4 and the last one ends 4 before the far edge, which
 * leaves a margin for filters that read past a tile. Samples are addressed as y * cols + x, so the
 * images must have no padding between rows.
 */
#include "isp/demosaic/demosaic_tiles.h"

#include <algorithm>

#include "isp/common/parallel_rows.h"
#include "isp/common/raw_type.h"

namespace ulv::isp::internal {

std::vector<DemosaicTile> BuildTileList(int rows, int cols, int tile_width, int tile_height, int overlap) {
  const int step_x = tile_width - overlap, step_y = tile_height - overlap;
  // Rounds (cols - 10) / step_x up, so the last tile is at least 3 wide: 1000 columns at width 128
  // and overlap 2 give 1115 / 126 = 8 tiles, the last 1000 - 882 - 8 = 110 wide.
  const int nx = (cols + step_x - 11) / step_x, ny = (rows + step_y - 11) / step_y;
  std::vector<DemosaicTile> tiles;
  if (nx <= 0 || ny <= 0) return tiles;
  tiles.reserve(static_cast<size_t>(nx) * ny);
  for (int ty = 0; ty < ny; ++ty)
    for (int tx = 0; tx < nx; ++tx) {
      DemosaicTile t;
      t.x0 = tx * step_x + 4;
      t.y0 = ty * step_y + 4;
      t.width = tx == nx - 1 ? cols - (nx - 1) * step_x - 8 : tile_width;
      t.height = ty == ny - 1 ? rows - (ny - 1) * step_y - 8 : tile_height;
      t.owned_width = tx == nx - 1 ? t.width : step_x;
      t.owned_height = ty == ny - 1 ? t.height : step_y;
      tiles.push_back(t);
    }
  return tiles;
}

namespace {

void FillPixel(const uint16_t* raw, uint16_t* bgr, int rows, int cols, uint32_t filters, int y, int x, bool swap) {
  int sum[4] = {0, 0, 0, 0}, count[4] = {0, 0, 0, 0};
  const int y_end = std::min(y + 1, rows - 1), x_end = std::min(x + 1, cols - 1);
  for (int yy = std::max(y - 1, 0); yy <= y_end; ++yy)
    for (int xx = std::max(x - 1, 0); xx <= x_end; ++xx) {
      const int k = ColorAt(filters, yy, xx);
      sum[k] += raw[yy * cols + xx];
      count[k] += 1;
    }
  uint16_t* px = bgr + (static_cast<size_t>(y) * cols + x) * 3;
  const int own = ColorAt(filters, y, x);
  // Colour k goes to channel 2 - k; a colour without a sample in the window leaves its channel
  // untouched.
  for (int k = 0; k < 3; ++k) {
    if (k == own) px[2 - k] = raw[y * cols + x];
    else if (count[k] > 0) px[2 - k] = static_cast<uint16_t>(sum[k] / count[k]);
  }
  if (swap) std::swap(px[0], px[2]);
}

}  // namespace

void FrameFill(const cv::Mat& raw, cv::Mat& bgr, uint32_t filters, int border, bool swap) {
  const int rows = raw.rows, cols = raw.cols;
  const uint16_t* in = raw.ptr<uint16_t>();
  uint16_t* out = bgr.ptr<uint16_t>();
  for (int y = 0; y < rows; ++y) {
    const bool edge_row = y < border || y >= rows - border;
    for (int x = 0; x < cols; ++x) {
      // Jumps over the interior: with border 5 and 100 columns, x = 5 becomes 95. With border 0
      // the jump lands on cols, hence the check below.
      if (!edge_row && x >= border && x < cols - border) x = cols - border;
      if (x < cols) FillPixel(in, out, rows, cols, filters, y, x, swap);
    }
  }
}

void SwapRedBlue(cv::Mat& bgr) {
  const int cols = bgr.cols;
  uint16_t* data = bgr.ptr<uint16_t>();
  ParallelRows(0, bgr.rows, 1, [&](int y) {
    uint16_t* px = data + static_cast<size_t>(y) * cols * 3;
    for (int x = 0; x < cols; ++x) std::swap(px[3 * x], px[3 * x + 2]);
  });
}

}  // namespace ulv::isp::internal
