// The programs of the drawing helper and of the plane render objects: GLSL
// 330 sources with their input layout (position four floats at attribute 0,
// texture coordinate 0 two floats at attribute 2), uniform blocks and
// samplers. Blocks are arrays of vec4 uploaded whole, matrices column-major.
#pragma once

#include <cstdint>
#include <string>

#include "Gfx/Setup/ShaderSetup.h"
#include "Gfx/Setup/VertexLayout.h"

namespace olmrender {
namespace graphics_program {

struct Block {
  const char* name;
  const char* type;
  uint32_t hash;
  int32_t byteSize;
};

// "VSParam" with the position matrix only, and with the texture matrix too.
constexpr Block kVSParam64{"VSParam", "_19", 2635524038u, 64};
constexpr Block kVSParam128{"VSParam", "_20", 1823451305u, 128};
// [0..3] sampling matrix, [4..7] colour matrix, [8].x chroma offset,
// [8].zw box size in texels, [9].xy texture size of plane 0.
constexpr Block kTexFormatParam{"TexFormatParam", "_41", 2597603981u, 160};
// [0].x above 0: the fragment writes its depth.
constexpr Block kFSParam{"FSParam", "_232", 57683234u, 16};
// [0].xy: the two padding ratios.
constexpr Block kPaddingParams{"FSParams", "_30", 423394415u, 16};

const Kestrel::VertexLayout& QuadLayout();

// The first lines of every GLSL 330 source here.
extern const char* const kGlsl330Header;
// The vertex stage of "VSParam" (kVSParam128): position matrix, then the
// texture-coordinate matrix applied to texcoord0, as uv.
extern const char* const kQuadVertexSource;
void AddBlock(Kestrel::ShaderSetup& setup, const Block& block, Kestrel::ShaderStage::Code stage, int32_t slot);

// The GLSL of "TexFormatParam" with the box sampling `boxSampling(sampler, c,
// size, box)` at texture coordinate c (one sample while the box is at most
// `singleSampleLimit` texels), `colorMatrix()`, `blockCentre(c, dx, dy)`
// (the coordinate of the centre of the fragment's 2x2 pixel block, with dx
// and dy c's change per pixel) and `chromaCoord(c, dx, dy, size, box)`
// (where the chroma planes are fetched: the block centre while one fetch
// covers the box and a pixel spans at most one texel, else c; with a sixth
// argument, the chroma plane's size in texels, only on the axes that plane
// halves), for fragment programs that pick their own coordinate.
std::string BoxSamplingSource(const char* singleSampleLimit = "1.1");
// The same functions with `boxSampling` one fetch at c: the program of draws
// whose box is at most the single-sample limit.
std::string SingleTexelSamplingSource();

// Box sampling as the box asks, or the one fetch of a draw whose box is at
// most 1.1 texels (the program's name then ends in "_SingleTexel").
enum class Sampling { Box, SingleTexel };
// The largest box, in texels, that one fetch covers.
constexpr float kSingleSampleBox = 1.1f;

Kestrel::ShaderSetup QuadProgram();
Kestrel::ShaderSetup RepeatPaddingProgram();
Kestrel::ShaderSetup MirrorPaddingProgram();
// Box-sampled RGB, NV12 (luma and interleaved chroma) and three-plane YUV.
Kestrel::ShaderSetup NormalProgram(Sampling sampling = Sampling::Box);
Kestrel::ShaderSetup NormalProgramNV12(Sampling sampling = Sampling::Box);
Kestrel::ShaderSetup NormalProgramYUV(Sampling sampling = Sampling::Box);
// External images (GLSL ES 3.00), box-sampled: as raw YUV through the YUV-target
// extension and the colour matrix, or as RGB.
Kestrel::ShaderSetup NormalProgramOES();
Kestrel::ShaderSetup NormalProgramOESExternal();

}  // namespace graphics_program
}  // namespace olmrender
