/*
 * Supplies the shaders of the Mercator plane: one GLSL lookup function, put through
 * EquiPlaneProgram::Build for each texture variant. The function turns a plane point into
 * longitude and polar angle, makes a unit direction of them, rotates it and converts the result
 * back to frame coordinates. With an identity rotation, uv (0.25, 0.5) gives theta = PI/2 and phi
 * = PI/2, the direction (-1, 0, 0), and so (0.25, 0.5) again.
 */
#include "RenderObject/Equirectangular/mercator_plane_program.h"

#include "RenderObject/Fisheye/EquiPlaneProgram.h"

namespace olmrender {
namespace {

// The inverse Mercator of the plane's height, then the turned direction.
const char* const kMercatorLookup =
    "uniform vec4 FSParam[5];\n"
    "in vec2 uv;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "const float PI = 3.1415927;\n"
    "vec2 equiCoord()\n"
    "{\n"
    "    float y = (uv.y - 0.5) * 2.0 * FSParam[4].x;\n"
    "    float theta = 2.0 * PI * uv.x;\n"
    "    float phi = PI / 2.0 - atan(sinh(y));\n"
    "    vec4 p = mat4(FSParam[0], FSParam[1], FSParam[2], FSParam[3]) *\n"
    "             vec4(-sin(phi) * sin(theta), cos(phi), sin(phi) * cos(theta), 1.0);\n"
    "    float phi2 = atan(length(p.xz), p.y);\n"
    "    float theta2 = atan(-p.x, p.z);\n"
    "    if (theta2 <= 0.0) theta2 += 2.0 * PI;\n"
    "    return vec2(theta2 / (2.0 * PI), phi2 / PI);\n"
    "}\n";

using Variant = EquiPlaneProgram::Variant;

// The variants share the lookup and the uniform blocks, so a change to the projection is made once
// in kMercatorLookup and reaches them all.
Kestrel::ShaderSetup Make(const char* name, Variant variant) {
  return EquiPlaneProgram::Build(name, variant, kMercatorLookup, MercatorPlaneProgram::kVSParam,
                                 MercatorPlaneProgram::kFSParam, "2.0");
}

}  // namespace

Kestrel::ShaderSetup MercatorPlaneProgram::Setup() { return Make("MercatorPlaneProgram", Variant::RGB); }
Kestrel::ShaderSetup MercatorPlaneProgram::SetupNV12() { return Make("MercatorPlaneProgram_NV12", Variant::NV12); }
Kestrel::ShaderSetup MercatorPlaneProgram::SetupYUV() { return Make("MercatorPlaneProgram_YUV", Variant::YUV); }
Kestrel::ShaderSetup MercatorPlaneProgram::SetupOES() { return Make("MercatorPlaneProgram_OES", Variant::OES); }
Kestrel::ShaderSetup MercatorPlaneProgram::SetupOESExternal() {
  return Make("MercatorPlaneProgram_OES_EXTERNAL", Variant::OESExternal);
}

}  // namespace olmrender
