// The pieces the fisheye programs share: the image variants (RGBA, NV12,
// three-plane YUV) with their samplers and box-sampled fetch, the lens
// projection and the seam curve in GLSL, and the setup record of a program.
#pragma once

#include <string>
#include <vector>

#include "Gfx/Setup/ShaderSetup.h"
#include "Gfx/Setup/VertexLayout.h"
#include "Media/GraphicsPrograms.h"

namespace olmrender {
namespace fisheye_program {

enum class ImageVariant { RGB, NV12, YUV };

// "#version 330" and the 420pack request.
extern const char* const kHeader;
// calTex(l, centre, radius, poly, poly4, fov, size): the texture coordinate
// of direction l (lens axis +z) by the lens polynomial, beyond half the
// field of view drawn from the circle's edge.
extern const char* const kLensProjection;
// alphaNormalized(x); bandPosition(theta, width), the linear place of an
// angle across a seam band at 90 degrees (a hard seam, half and half on it,
// for a width of 0), and band(theta, width), its seam curve; in degrees.
extern const char* const kSeamCurve;
// tex2DBiLinear(map, c, size) on the base level; tex2DBiLinearWrapX wraps
// the longitude.
extern const char* const kMapFetch;

// The image sampler `name` and its planes, declared in slot order.
std::string ImageSamplerDeclarations(ImageVariant variant, const std::string& name);
std::vector<std::string> ImageSamplerNames(ImageVariant variant, const std::string& name);
// `vec4 fetch_<name>(vec2 c)`: the box-sampled colour by the variant's rule
// (needs the "TexFormatParam" box sampling). halfTexel moves c by half a
// texel, for coordinates whose pixel centres lie on whole numbers.
std::string ImageFetchFunction(ImageVariant variant, const std::string& name, bool halfTexel);

struct Sampler {
  std::string name;
  Kestrel::ShaderStage::Code stage;
};

// A program record: sources, input layout, "VSParam", "TexFormatParam" and
// "FSParam", then the samplers with their slots counted per stage.
Kestrel::ShaderSetup MakeSetup(const char* name, const std::string& vertex, const std::string& fragment,
                               const Kestrel::VertexLayout& layout, const graphics_program::Block& vsParam,
                               const graphics_program::Block& fsParam, const std::vector<Sampler>& samplers);

// Fragment samplers in order.
std::vector<Sampler> FragmentSamplers(const std::vector<std::string>& names);

}  // namespace fisheye_program
}  // namespace olmrender
