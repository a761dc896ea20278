// The map memory, the output sphere grid and the parameter block shared by
// the CPU and Vulkan warp maps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glidelock {

// 0 CPU, 1 METAL (refused here), 2 VULKAN.
enum ComputeType : int32_t { CPU = 0, METAL = 1, VULKAN = 2 };

// Cells of two 32-bit floats (u, v), as in a CV_32FC2 matrix; the caller owns
// the memory. A cell whose direction the lens cannot see holds (−1, −1).
struct WarpMapView {
  float* data = nullptr;
  int64_t rows = 0;
  int64_t cols = 0;
  int64_t stride = 0;  // cells from one row to the next

  float* Cell(int64_t x, int64_t y) const { return data + 2 * (y * stride + x); }
};

inline constexpr float kInvalidCell = -1.0f;

// A coarse mesh of a lens map: node (i, j) holds, in 1/16 pixel, how far its
// lens position lies from the regular position (i·cx, j·cy), as two signed
// 16-bit integers; the caller owns the memory.
struct GridOffsetView {
  int16_t* data = nullptr;
  int64_t rows = 0;
  int64_t cols = 0;
  int64_t stride = 0;  // nodes from one row to the next

  int16_t* Cell(int64_t x, int64_t y) const { return data + 2 * (y * stride + x); }
};

// A node whose direction the lens cannot see.
inline constexpr int16_t kInvalidOffset = INT16_MIN;

// The crop a deformed mesh bends its grid points within: a rectangle of
// width × height about (centreX, centreY), cut to the output's aspect
// (width over height).
struct GridCrop {
  double centreX = 0, centreY = 0;
  double width = 0, height = 0;
  double outputAspect = 1;
};

// Equirectangular grid of the output sphere: row 0 looks at the zenith, the
// longitude falls from 2π − lonOffset as the column grows.
struct SphereGrid {
  double lonOffset = 0;
  double lonStep = 0;
  double latStep = 0;

  static SphereGrid ForMap(int64_t cols, int64_t rows, double lonOffset);
};

// The 128-byte uniform block of the Vulkan map (std140, little-endian).
struct GlidelockMapParams {
  float principal_point[2];
  float focal[2];
  float image_size[2];
  float time_scale[2];
  float quat_left[4];
  float quat_right[4];
  float quat_init[4];
  float map_offset[2];
  float xi;
  int32_t lens_type;
  int32_t time_from_x;
  float focal_x_sign;
  float max_theta;
  float coeffs[5];
};
static_assert(sizeof(GlidelockMapParams) == 128, "the shader's block");
static_assert(offsetof(GlidelockMapParams, quat_left) == 32, "the shader's block");
static_assert(offsetof(GlidelockMapParams, map_offset) == 80, "the shader's block");
static_assert(offsetof(GlidelockMapParams, lens_type) == 92, "the shader's block");
static_assert(offsetof(GlidelockMapParams, coeffs) == 108, "the shader's block");

// Sample times spread over the readout of one frame.
inline constexpr int kReadoutSamples = 51;

// The refinement of a rolling-shutter position stops once a pass moves it by
// less than this, in the units of the positions (normalised or pixels): with
// normalised positions one pass is all it runs.
inline constexpr double kRefineTolerance = 4.0;
inline constexpr int kMaxRefinePasses = 4;

}  // namespace glidelock
