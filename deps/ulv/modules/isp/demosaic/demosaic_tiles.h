// What the tiled demosaic algorithms share: the list of overlapping tiles that
// covers the interior, the frame fill of the outer border from 3 x 3 window
// means, the exchange of channels 0 and 2 and the tile loop.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace ulv::isp::internal {

struct DemosaicTile {
  int x0, y0, width, height;
  // Neighbouring tiles share `overlap` rows or columns: the tile before them
  // stores them, so every interior pixel has one writer.
  int owned_width, owned_height;
};

// Tiles of tile_width x tile_height overlapping by `overlap`, origins at 4,
// row of tiles by row of tiles; none across a dimension of 10 or less.
std::vector<DemosaicTile> BuildTileList(int rows, int cols, int tile_width, int tile_height, int overlap);

// Every pixel within `border` of an edge: its own colour from the raw sample,
// the others as the mean of their samples in the 3 x 3 window (clipped at the
// image); channels 0 and 2 exchanged when `swap`.
void FrameFill(const cv::Mat& raw, cv::Mat& bgr, uint32_t filters, int border, bool swap);

// Exchanges channels 0 and 2 of every pixel, in parallel over rows.
void SwapRedBlue(cv::Mat& bgr);

// body(tile) for every tile, one task each; returns when all are done.
template <typename Body>
void ForEachTile(const std::vector<DemosaicTile>& tiles, const Body& body);

// row(y, x_begin, x_end) for every row of every tile's own rectangle, a task
// per tile: one pass over the interior in which every pixel is visited once.
template <typename Row>
void ForEachOwnedRow(const std::vector<DemosaicTile>& tiles, const Row& row) {
  ForEachTile(tiles, [&](const DemosaicTile& t) {
    for (int y = t.y0; y < t.y0 + t.owned_height; ++y) row(y, t.x0, t.x0 + t.owned_width);
  });
}

// The integer part of the white level, as the integer algorithms clamp to it;
// a level above the 16-bit range clamps where the output samples end.
inline int WhiteLevelInt(float max_value) { return max_value < 65535.f ? static_cast<int>(max_value) : 65535; }

inline int ClampToWhite(int v, int white) { return v < 0 ? 0 : (v > white ? white : v); }

}  // namespace ulv::isp::internal

#include "isp/demosaic/demosaic_tiles_impl.h"
