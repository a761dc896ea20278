// Constant tables of the render library, built once at start-up and only
// read afterwards: vertex layouts, the quaternions between stabiliser and
// render coordinates, the logo object's name, RGB/YCbCr matrices, the two
// embedded ico-sphere meshes; and the test by which a cached frame result
// is taken for the current frame.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Gfx/Setup/VertexLayout.h"
#include "editor2/MediaSampleMeta.h"

namespace olmrender {

// position Float3, texcoord0 Float2 (20 bytes a vertex).
extern const Kestrel::VertexLayout kPosTexVertexLayout;
// position Float3, texcoord0 Float2, texcoord1 Float2 (28 bytes).
extern const Kestrel::VertexLayout kPosTex2VertexLayout;
// instance0..2 Float3: the columns of a per-vertex 3x3 rotation (36 bytes).
extern const Kestrel::VertexLayout kRotationVertexLayout;

// (x, y, z, w).
inline constexpr std::array<float, 4> kCoordinateTransformQuat{0.5f, -0.5f, -0.5f, 0.5f};
inline constexpr std::array<float, 4> kCoordinateTransformQuatInverse{-0.5f, 0.5f, 0.5f, 0.5f};

extern const char* const kLogoObjectName;

// Column by column; RGB to YCbCr holds one output component a column,
// YCbCr to RGB one input component a column. No offsets.
inline constexpr std::array<float, 16> kRgbToYuvMatBt601{
    0.299f, 0.587f, 0.114f, 0.0f, -0.16874f, -0.33126f, 0.5f, 0.0f,
    0.5f,   -0.41869f, -0.08131f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr std::array<float, 16> kRgbToYuvMatBt709{
    0.2126f, 0.7152f, 0.0722f, 0.0f, -0.1146f, -0.3854f, 0.5f, 0.0f,
    0.5f,    -0.4542f, -0.0458f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr std::array<float, 16> kYuvToRgbMatBt601{
    1.0f, 1.0f, 1.0f, 0.0f, 0.0f, -0.344f, 1.772f, 0.0f, 1.402f, -0.714f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr std::array<float, 16> kYuvToRgbMatBt709{
    1.0f, 1.0f, 1.0f, 0.0f, 0.0f, -0.1873f, 1.8556f, 0.0f, 1.5748f, -0.4681f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

// Byte sizes of the two ico-sphere meshes in the binary mesh format.
inline constexpr int32_t kIcoSphereSmallMeshSize = 23128;
inline constexpr int32_t kIcoSphereLargeMeshSize = 92248;
// Unit ico-spheres of 642 and 2562 vertices, first vertex (0, -1, 0), every
// triangle counter-clockwise seen from outside.
const std::vector<uint8_t>& IcoSphereSmallMesh();
const std::vector<uint8_t>& IcoSphereLargeMesh();
// The smaller mesh for level 0, the larger for any other level.
const std::vector<uint8_t>& IcoSphereMeshForLevel(int level);

// The current frame is the cached one: both name one frame of one source.
bool IsSameSampleMeta(const cvn::MediaSampleMeta& current, const cvn::MediaSampleMeta& cached);

}  // namespace olmrender
