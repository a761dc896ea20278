/*
 * Holds the fragment code of the photo looks and wraps it into shader setups. Most programs are a
 * short main that chains the helpers of kTables: `curve` remaps each channel by itself, `pairs`
 * looks a channel up by two values, and `vignette` and `luma` supply coordinates or weights. Look
 * prepends those helpers and declares the input followed by the maps, which fixes the slots the
 * picture lists must follow. LookupProgram goes its own way, without the helpers and with a
 * uniform block for its intensity.
 */
#include "Filters/ColorAdjustment/PhotoStylePrograms.h"

#include <string>

namespace olmrender {
namespace photo_style_program {

namespace {

using filter_program::ProgramBuilder;

// Curves, pair maps, the vignette distance and the luma of the looks.
const char* const kTables =
    "vec3 curve(sampler2D map, vec3 c, vec3 rows)\n"
    "{\n"
    "    return vec3(texture(map, vec2(c.r, rows.x)).r, texture(map, vec2(c.g, rows.y)).g,\n"
    "                texture(map, vec2(c.b, rows.z)).b);\n"
    "}\n"
    "vec3 pairs(sampler2D map, vec3 x, vec3 y)\n"
    "{\n"
    "    return vec3(texture(map, vec2(x.r, y.r)).r, texture(map, vec2(x.g, y.g)).g,\n"
    "                texture(map, vec2(x.b, y.b)).b);\n"
    "}\n"
    "float vignette()\n"
    "{\n"
    "    vec2 p = 2.0 * texcoord - 1.0;\n"
    "    return dot(p, p);\n"
    "}\n"
    "float luma(vec3 c) { return dot(c, vec3(0.3, 0.59, 0.11)); }\n"
    "const vec3 kOneRow = vec3(0.5);\n"
    "const vec3 kThreeRows = vec3(0.16666, 0.5, 0.83333);\n";

// The helpers go first because GLSL needs a function declared before it is called. They read
// texcoord without declaring it.
std::string Body(const char* main) { return std::string(kTables) + main; }

// Blue picks two neighbouring tiles of an 8 x 8 grid, red and green the place inside them. Blue
// 0.5 gives b = 31.5: slice 31 is column 7, row 3, slice 32 is column 0, row 4, and the two mix
// half and half. At blue 1 both floor and ceil give 63, so the tile stays at column 7, row 7. The
// half-pixel inset keeps linear filtering from bleeding in from the next tile.
const char* const kLookupMain =
    "void main()\n"
    "{\n"
    "    vec4 c = texture(inputTexture, texcoord);\n"
    "    float b = c.b * 63.0;\n"
    "    vec2 tile1;\n"
    "    tile1.y = floor(floor(b) / 8.0);\n"
    "    tile1.x = floor(b) - tile1.y * 8.0;\n"
    "    vec2 tile2;\n"
    "    tile2.y = floor(ceil(b) / 8.0);\n"
    "    tile2.x = ceil(b) - tile2.y * 8.0;\n"
    // 0.125 is one tile; 0.0009765625 half a pixel of 512; 0.123046875 is
    // 63 / 512, from the centre of a tile's first pixel to its last.
    "    vec2 inTile = 0.0009765625 + 0.123046875 * c.rg;\n"
    "    vec4 l1 = texture(inputLookupTexture, tile1 * 0.125 + inTile);\n"
    "    vec4 l2 = texture(inputLookupTexture, tile2 * 0.125 + inTile);\n"
    "    vec4 l = mix(l1, l2, fract(b));\n"
    "    fragColor = vec4(mix(c.rgb, l.rgb, FSParam[0].x), c.a);\n"
    "}\n";

// The rows are the centres of three equal bands, so each channel has a band of its own and linear
// filtering does not blend neighbouring bands of a three-row map.
const char* const kThreeChannelMain =
    "void main()\n"
    "{\n"
    "    vec4 c = texture(inputTexture, texcoord);\n"
    "    fragColor = vec4(curve(inputLookupTexture, c.rgb, kThreeRows), 1.0);\n"
    "}\n";

// All channels read the same row, so the red, green and blue of one strip hold the three curves.
const char* const kLordKelvinMain =
    "void main()\n"
    "{\n"
    "    vec4 c = texture(inputTexture, texcoord);\n"
    "    fragColor = vec4(curve(inputLookupTexture, c.rgb, kOneRow), 1.0);\n"
    "}\n";

// The weights add up to 1, so a grey input enters the curve at its own value. One red sample feeds
// all three outputs, which keeps the result neutral.
const char* const kInkwellMain =
    "void main()\n"
    "{\n"
    "    vec3 c = texture(inputTexture, texcoord).rgb;\n"
    "    float g = dot(c, vec3(0.3, 0.6, 0.1));\n"
    "    float k = texture(inputLookupTexture, vec2(g, 0.16666)).r;\n"
    "    fragColor = vec4(k, k, k, 1.0);\n"
    "}\n";

// The distance is the x of the pair map and the curved colour its y. It passes 1 towards the
// corners, where the sampler's wrap mode decides what is read.
const char* const kLookupVignetteMain =
    "void main()\n"
    "{\n"
    "    vec3 t = curve(inputLookupTexture, texture(inputTexture, texcoord).rgb, kThreeRows);\n"
    "    fragColor = vec4(pairs(inputVignetteTexture, vec3(vignette()), t), 1.0);\n"
    "}\n";

// The argument order matters: the blowout picture is x and the input colour y, and swapping them
// would read the pair map transposed.
const char* const kBOLookupMain =
    "void main()\n"
    "{\n"
    "    vec3 c = texture(inputTexture, texcoord).rgb;\n"
    "    vec3 x = texture(inputBlowoutTexture, texcoord).rgb;\n"
    "    c = pairs(inputOverlayTexture, x, c);\n"
    "    fragColor = vec4(curve(inputLookupTexture, c, kThreeRows), 1.0);\n"
    "}\n";

// The picture's colour is multiplied by its alpha here, so it is treated as not premultiplied.
// With input 0.8, picture 0.4 and alpha 0.25 the result is 0.8 x 0.75 + 0.4 x 0.25 = 0.7.
const char* const kOverlayMain =
    "void main()\n"
    "{\n"
    "    vec4 c = texture(inputTexture, texcoord);\n"
    "    vec4 o = texture(inputOverlayTexture, vec2(texcoord.x, 1.0 - texcoord.y));\n"
    "    fragColor = vec4(mix(c.rgb, o.rgb, o.a), c.a);\n"
    "}\n";

// Colour matrices are written per output channel.
const char* const kBrannanMain =
    "void main()\n"
    "{\n"
    "    vec3 t = curve(inputProcessTexture, texture(inputTexture, texcoord).rgb, kOneRow);\n"
    "    t = vec3(dot(vec3(1.10515, -0.08805, -0.0171), t), dot(vec3(-0.04485, 1.06195, -0.0171), t),\n"
    "             dot(vec3(-0.046, -0.0892, 1.1329), t));\n"
    "    vec3 s = curve(inputBlowoutTexture, t, kOneRow);\n"
    "    t = mix(s, t, smoothstep(0.0, 1.0, vignette()));\n"
    "    t = curve(inputContrastTexture, t, kOneRow);\n"
    "    t = mix(texture(inputLumaTexture, vec2(luma(t), 0.5)).rgb, t, 0.5);\n"
    "    fragColor = vec4(curve(inputScreenTexture, t, kOneRow), 1.0);\n"
    "}\n";

// The blowout and the final map are read at the row of the blue value the
// vignette step received.
const char* const kEarlyBirdMain =
    "void main()\n"
    "{\n"
    "    vec3 t = curve(inputCurvesTexture, texture(inputTexture, texcoord).rgb, kOneRow);\n"
    "    vec3 o = texture(inputOverlayTexture, vec2(luma(t), 0.5)).rgb;\n"
    "    t = mix(t, o, 0.5);\n"
    "    t = vec3(dot(vec3(1.2103, -0.1761, -0.0342), t), dot(vec3(-0.0897, 1.1239, -0.0342), t),\n"
    "             dot(vec3(-0.091, -0.1774, 1.2658), t));\n"
    "    float d = vignette();\n"
    "    vec3 row = vec3(t.b);\n"
    "    t = pairs(inputVigTexture, vec3(d), t);\n"
    "    float w = smoothstep(0.0, 1.25, pow(d, 1.35) / 1.65);\n"
    "    vec3 s = curve(inputBlowoutTexture, t, row);\n"
    "    t = mix(s, t, w);\n"
    "    fragColor = vec4(curve(inputLookupTexture, t, row), 1.0);\n"
    "}\n";

// The metal picture covers the frame and serves as x; the already curved colour is y, so the curve
// has to run first.
const char* const kHefeMain =
    "void main()\n"
    "{\n"
    "    vec3 t = curve(inputLookupTexture, texture(inputTexture, texcoord).rgb, kThreeRows);\n"
    "    vec3 m = texture(inputMetalTexture, texcoord).rgb;\n"
    "    fragColor = vec4(pairs(inputSoftLightTexture, m, t), 1.0);\n"
    "}\n";

// The tint moves the colour 32 % towards a reddish grey. For grey 0.5, m is 0.46942, so red
// becomes 0.5 x 0.68 + 0.57132 x 0.32, about 0.523, and green and blue about 0.490.
const char* const kSutroMain =
    "void main()\n"
    "{\n"
    "    vec3 t = pairs(inputVignetteTexture, vec3(vignette()), texture(inputTexture, texcoord).rgb);\n"
    "    float m = luma(t) - 0.03058;\n"
    "    t = mix(t, vec3(0.1019 + m, m, m), 0.32);\n"
    "    t = pairs(inputSoftLightTexture, texture(inputMetalTexture, texcoord).rgb, t);\n"
    "    fragColor = vec4(curve(inputLookupTexture, t, kThreeRows), 1.0);\n"
    "}\n";

// Each step feeds the next: soft light, curves, vignette, colour shift. These lookups are not
// interchangeable, since each map is indexed by the previous result.
const char* const kToasterMain =
    "void main()\n"
    "{\n"
    "    const vec3 rows = vec3(0.16666, 0.5, 0.833333);\n"
    "    vec3 m = texture(inputMetalTexture, texcoord).rgb;\n"
    "    vec3 t = pairs(inputSoftLightTexture, m, texture(inputTexture, texcoord).rgb);\n"
    "    t = curve(inputCurvesTexture, t, rows);\n"
    "    t = pairs(inputOverlayTexture, vec3(vignette()), t);\n"
    "    fragColor = vec4(curve(inputColorShiftTexture, t, rows), 1.0);\n"
    "}\n";

// The matrix comes before the gradient map, so the luma used as x is that of the corrected colour.
// The coefficients of each row add up to about 1, which leaves greys nearly unchanged.
const char* const kValenciaMain =
    "void main()\n"
    "{\n"
    "    const vec3 rows = vec3(0.1666666, 0.5, 0.8333333);\n"
    "    vec3 t = curve(inputLookupTexture, texture(inputTexture, texcoord).rgb, rows);\n"
    "    t = vec3(dot(vec3(1.1402, -0.1174, -0.0228), t), dot(vec3(-0.0598, 1.0826, -0.0228), t),\n"
    "             dot(vec3(-0.061, -0.1186, 1.1772), t));\n"
    "    fragColor = vec4(pairs(inputGradientTexture, vec3(luma(t)), t), 1.0);\n"
    "}\n";

// A program whose samplers are the input, then `maps` in slot order.
Kestrel::ShaderSetup Look(const char* name, const char* main, std::initializer_list<const char*> maps) {
  // The input must be declared first to take slot 0; map i then takes slot i + 1, the same rule
  // LoadPhotoLookImages follows.
  ProgramBuilder builder(name, Body(main));
  builder.Sampler("inputTexture");
  for (const char* map : maps) builder.Sampler(map);
  return builder.Build();
}

}  // namespace

// Passes kLookupMain without Body, as it calls none of the helpers. The block must be declared for
// FSParam[0].x to exist.
Kestrel::ShaderSetup LookupProgram() {
  return ProgramBuilder("LookupProgram", kLookupMain)
      .FragmentBlock(kLookupParams)
      .Sampler("inputTexture")
      .Sampler("inputLookupTexture")
      .Build();
}

Kestrel::ShaderSetup ThreeChannelLookupProgram() {
  return Look("ThreeChannelLookupProgram", kThreeChannelMain, {"inputLookupTexture"});
}

Kestrel::ShaderSetup LordKelvinProgram() { return Look("LordKelvinProgram", kLordKelvinMain, {"inputLookupTexture"}); }

Kestrel::ShaderSetup InkwellProgram() { return Look("InkwellProgram", kInkwellMain, {"inputLookupTexture"}); }

Kestrel::ShaderSetup LookupVignetteProgram() {
  return Look("LookupVignetteProgram", kLookupVignetteMain, {"inputLookupTexture", "inputVignetteTexture"});
}

Kestrel::ShaderSetup BOLookupProgram() {
  return Look("BOLookupProgram", kBOLookupMain, {"inputBlowoutTexture", "inputOverlayTexture", "inputLookupTexture"});
}

Kestrel::ShaderSetup OverlayProgram() { return Look("OverlayProgram", kOverlayMain, {"inputOverlayTexture"}); }

// At the centre the distance is 0 and the blowout curve's result is taken whole; from distance 1
// outwards the colour before it is kept. Contrast follows, then an even mix with the luma map,
// then the screen curve.
Kestrel::ShaderSetup BrannanProgram() {
  return Look("BrannanProgram", kBrannanMain,
              {"inputProcessTexture", "inputBlowoutTexture", "inputContrastTexture", "inputLumaTexture",
               "inputScreenTexture"});
}

// The weight w is 0 at the centre, which takes the blowout result. At distance 1 it is
// smoothstep(0, 1.25, 0.606), about 0.48, and in the corners it reaches 1, leaving the vignetted
// colour.
Kestrel::ShaderSetup EarlyBirdProgram() {
  return Look("EarlyBirdProgram", kEarlyBirdMain,
              {"inputCurvesTexture", "inputOverlayTexture", "inputVigTexture", "inputBlowoutTexture",
               "inputLookupTexture"});
}

// The gradient map is declared and loaded, but not read.
Kestrel::ShaderSetup HefeProgram() {
  return Look("HefeProgram", kHefeMain,
              {"inputLookupTexture", "inputMetalTexture", "inputSoftLightTexture", "inputGradientTexture"});
}

Kestrel::ShaderSetup SutroProgram() {
  return Look("SutroProgram", kSutroMain,
              {"inputVignetteTexture", "inputMetalTexture", "inputSoftLightTexture", "inputLookupTexture"});
}

// Slots run metal, soft light, curves, overlay, colour shift, in the order the shader uses them.
Kestrel::ShaderSetup ToasterProgram() {
  return Look("ToasterProgram", kToasterMain,
              {"inputMetalTexture", "inputSoftLightTexture", "inputCurvesTexture", "inputOverlayTexture",
               "inputColorShiftTexture"});
}

Kestrel::ShaderSetup ValenciaProgram() {
  return Look("ValenciaProgram", kValenciaMain, {"inputLookupTexture", "inputGradientTexture"});
}

}  // namespace photo_style_program
}  // namespace olmrender
