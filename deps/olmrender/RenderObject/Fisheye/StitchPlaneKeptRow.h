// The rows of the CPU stitch draw made from kept lens fetches: each pixel's
// lens fetch coloured, adjusted, fused with its gains and blended. Eight
// pixels at a time where the CPU has AVX2, otherwise a pixel's four channels
// at a time; both make the same bytes (the same float operations in the
// same order).
#pragma once

#include <cstdint>

#include <glm/mat4x4.hpp>

struct AVFrame;

namespace olmrender {
namespace kept_row {

// One fetch of a plane in kept form: the first texel of each pair and its
// neighbour's weight in 256ths (a clamped edge becomes a pair with all the
// weight on its inner texel), so that the pair lies inside the plane.
struct Taps {
  uint16_t x, y, wx, wy;
};

// A pixel both lenses draw: the right lens's fetch, the left lens's share
// and the right lens's colour adjustment.
struct Blend {
  Taps right;
  float a;
  float k;
};

enum : uint8_t { kRightOnly = 0, kLeftOnly = 1, kBoth = 2 };
// Which lenses a 2 x 2 block's pixels use.
enum : uint8_t { kLeftUsed = 1, kRightUsed = 2 };

// A fusion map's RGB gains along the row: two rows of the map widened to
// the output's columns (per channel), and the second one's weight; or one
// value everywhere.
struct Gains {
  const float* top[3] = {};
  const float* bottom[3] = {};
  float weight = 0.0f;
  bool neutral = true;
  float neutralValue = 1.0f;
};

// The fixed-point scale of a fetch: 255 times 256 squared.
constexpr float kFetchScale = 1.0f / (255.0f * 65536.0f);

// The chroma's share of each 2 x 2 block's colour (with the constant term),
// per RGB channel, for one lens.
struct Shares {
  float* channel[3] = {};
};

struct Row {
  const AVFrame* image = nullptr;     // the lenses' YUV420P frame, at least 4 x 4
  const glm::mat4* colour = nullptr;  // (y, u, v, 1) to RGB
  int width = 0;
  const uint8_t* kinds = nullptr;  // per pixel
  const Taps* lens = nullptr;      // per pixel: its lens, the left one of a blend
  const float* adjust = nullptr;   // per pixel its lens's colour adjustment, or none
  Gains left, right;
  Shares chromaLeft, chromaRight;  // of the row's blocks
  uint8_t* dst = nullptr;          // RGBA
};

// The chroma shares of a row of `blocks` blocks from each block's left and
// right chroma fetch (in that order), at least of the lenses `used` says
// the block's pixels use.
void ChromaShares(const AVFrame& image, const glm::mat4& colour, float chromaOffset, const Taps* chroma,
                  const uint8_t* used, int blocks, const Shares& left, const Shares& right);

// The whole row, its blends (in pixel order) from `blend` on.
void Draw(const Row& row, const Blend* blend);

// Whether this CPU draws eight pixels at a time.
bool EightAvailable();

// The row's pixels in groups of eight from its first one; returns how many
// it drew (none without AVX2), with `blend` moved past the blends they used.
int DrawEight(const Row& row, const Blend*& blend);

// The row's pixels from column `from` on, four channels at a time.
void DrawFrom(const Row& row, int from, const Blend* blend);

}  // namespace kept_row
}  // namespace olmrender
