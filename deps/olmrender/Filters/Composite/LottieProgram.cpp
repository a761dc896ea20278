/*
 * Puts together the GLSL of a two-picture transition from a fixed head and tail, with the
 * expression for the radial sample count between them. The shader's main tests the has-mask switch
 * first and returns after a plain mix by the frame's alpha. Otherwise it moves both coordinates,
 * reads or blurs both pictures, and then chooses by coverage: a mix where both cover the fragment,
 * one picture over grey where only one does, and plain grey elsewhere. With effects on, the
 * directional blur's result is the radial blur's base colour, while the radial samples come from
 * the unblurred picture.
 */
#include "Filters/Composite/LottieProgram.h"

namespace olmrender {
namespace lottie_program {

namespace {

// gauss: (2 r + 1) taps 3 pixels apart along one axis, r = 20 x amount /
// 100; a tap on or beyond the clip rectangle (min x, max x, min y, max y)
// takes the centre colour; the alpha is the last tap's.
// radial: the base colour and count samples (the program's own count of
// the amount) turning about the centre (type 1) or stepping away from it; a
// sample coordinate outside the content rectangle takes the fragment's own.
const char* const kTransitionHead =
    "vec4 gauss(sampler2D image, vec2 c, float amount, vec4 clip, float direction)\n"
    "{\n"
    "    vec2 dir = direction == 2.0 ? vec2(1.0, 0.0) : vec2(0.0, 1.0);\n"
    "    int radius = int(20.0 * amount / 100.0);\n"
    "    int n = 2 * radius + 1;\n"
    "    vec2 stepUv = vec2(3.0 / FSParams[0].x, 3.0 / FSParams[0].y) * dir;\n"
    "    float sigma = ((float(n) - 1.0) / 2.0 + 1.0) / 2.0;\n"
    "    vec4 o = texture(image, c);\n"
    "    vec3 sum = vec3(0.0);\n"
    "    float total = 0.0;\n"
    "    float alpha = o.a;\n"
    "    for (int i = 0; i < n; ++i) {\n"
    "        vec2 p = c + float(i - radius) * stepUv;\n"
    "        vec4 s = (p.x <= clip.x || p.x >= clip.y || p.y <= clip.z || p.y >= clip.w) ? o : texture(image, p);\n"
    "        float x = float(i) - (float(n) - 1.0) / 2.0;\n"
    "        float w = (1.0 / sigma) * exp(-x * x / (2.0 * sigma * sigma));\n"
    "        sum += s.rgb * w;\n"
    "        total += w;\n"
    "        alpha = s.a;\n"
    "    }\n"
    "    return vec4(sum / total, alpha);\n"
    "}\n"
    "vec4 radial(vec4 base, sampler2D image, vec2 c, vec2 centre, float amount, vec4 content, float type)\n"
    "{\n"
    "    vec2 dir = c - centre;\n"
    "    float dist = length(dir);\n"
    "    dir = dist > 0.0 ? dir / dist : vec2(0.0);\n"
    "    float angle = atan(dir.y, dir.x);\n"
    "    int count = ";
// The rest after the radial sample count.
const char* const kTransitionTail =
    ";\n"
    "    vec4 sum = base;\n"
    "    for (int j = 0; j < count; ++j) {\n"
    "        vec2 p;\n"
    "        if (type == 1.0) {\n"
    "            angle += 0.01;\n"
    "            p = centre + dist * vec2(cos(angle), sin(angle));\n"
    "        } else {\n"
    "            p = c + dir * (float(j) * 0.01 * 0.5);\n"
    "        }\n"
    "        if (p.x < content.x || p.x > content.y) p.x = c.x;\n"
    "        if (p.y < content.z || p.y > content.w) p.y = c.y;\n"
    "        sum += texture(image, p);\n"
    "    }\n"
    "    return sum / float(count + 1);\n"
    "}\n"
    "vec2 moved(mat4 m, vec2 t)\n"
    "{\n"
    "    float ratio = FSParams[0].y / FSParams[0].x;\n"
    "    vec4 p = m * vec4(t.x - 0.5, (t.y - 0.5) * ratio, 0.0, 1.0);\n"
    "    return vec2(p.x, p.y / ratio) + 0.5;\n"
    "}\n"
    "bool covers(vec2 p, float mirror)\n"
    "{\n"
    "    return (p.x >= 0.0 && p.x <= 1.0 && p.y >= 0.0 && p.y <= 1.0) || mirror == 1.0;\n"
    "}\n"
    "float e(float s) { return s * s * s * s; }\n"
    "void main()\n"
    "{\n"
    "    vec2 t = texcoord;\n"
    "    if (FSParams[16].y == 1.0) {\n"
    "        float m = texture(lottieMask, vec2(t.x, 1.0 - t.y)).a;\n"
    "        fragColor = mix(texture(imageIn, t), texture(imageOut, t), m);\n"
    "        return;\n"
    "    }\n"
    "    const vec4 g = vec4(0.776470601558685302734375, 0.776470601558685302734375, 0.776470601558685302734375, 1.0);\n"
    "    vec2 inCoord = t;\n"
    "    vec2 outCoord = t;\n"
    "    if (FSParams[15].w == 1.0) {\n"
    "        inCoord = moved(mat4(FSParams[3], FSParams[4], FSParams[5], FSParams[6]), t);\n"
    "        outCoord = moved(mat4(FSParams[8], FSParams[9], FSParams[10], FSParams[11]), t);\n"
    "    }\n"
    "    float inMirror = FSParams[7].y;\n"
    "    float outMirror = FSParams[12].y;\n"
    "    bool inArea = covers(inCoord, inMirror);\n"
    "    bool outArea = covers(outCoord, outMirror);\n"
    "    vec4 cIn;\n"
    "    vec4 cOut;\n"
    "    if (FSParams[16].x == 1.0) {\n"
    "        vec4 inContent = vec4(FSParams[0].zw, FSParams[1].xy);\n"
    "        vec4 outContent = vec4(FSParams[1].zw, FSParams[2].xy);\n"
    "        const vec4 wide = vec4(-100.0, 100.0, -100.0, 100.0);\n"
    "        cIn = gauss(imageIn, inCoord, FSParams[12].z, inMirror == 1.0 ? wide : inContent, FSParams[12].w);\n"
    "        cIn = radial(cIn, imageIn, inCoord, FSParams[13].zw, FSParams[13].x, inContent, FSParams[14].x);\n"
    "        cOut = gauss(imageOut, outCoord, FSParams[14].y, outMirror == 1.0 ? wide : outContent, FSParams[14].z);\n"
    "        cOut = radial(cOut, imageOut, outCoord, FSParams[15].xy, FSParams[14].w, outContent, FSParams[15].z);\n"
    "    } else {\n"
    "        cIn = texture(imageIn, inCoord);\n"
    "        cOut = texture(imageOut, outCoord);\n"
    "    }\n"
    "    if (inArea && outArea) {\n"
    "        vec4 c = mix(cOut, cIn, FSParams[7].x);\n"
    "        if (inMirror != 1.0) {\n"
    "            float mxMax = 0.9 + e(t.x) * 0.1;\n"
    "            float myMax = 0.9 + e(t.y) * 0.1;\n"
    "            float mxMin = 0.1 - e(1.0 - t.x) * 0.1;\n"
    "            float myMin = 0.1 - e(1.0 - t.y) * 0.1;\n"
    "            float u = inCoord.x;\n"
    "            float v = inCoord.y;\n"
    "            if (u >= mxMax)\n"
    "                c = mix(cIn, cOut, u == mxMax ? 1.0 : (u - mxMax) / (1.0 - mxMax));\n"
    "            else if (v >= myMax)\n"
    "                c = mix(cIn, cOut, v == myMax ? 1.0 : (v - myMax) / (1.0 - myMax));\n"
    "            else if (u <= mxMin)\n"
    "                c = mix(cIn, cOut, u == mxMin ? 1.0 : abs(u - mxMin) / mxMin);\n"
    "            else if (v <= myMin)\n"
    "                c = mix(cIn, cOut, v == myMin ? 1.0 : abs(v - myMin) / abs(myMin));\n"
    "        }\n"
    "        fragColor = c;\n"
    "    } else if (inArea) {\n"
    "        fragColor = mix(g, cIn, FSParams[7].x);\n"
    "    } else if (outArea) {\n"
    "        fragColor = mix(g, cOut, FSParams[12].x);\n"
    "    } else {\n"
    "        fragColor = g;\n"
    "    }\n"
    "}\n";

}  // namespace

// The text lands between "int count = " and a semicolon, so it must be a complete GLSL int
// expression without its own semicolon, and it may use the parameters of radial, such as amount.
// Both pictures go through the same expression. The sum starts with the base colour and is divided
// by count + 1, so a count of 0 returns the base unchanged, and a count of -1 would divide by
// zero. The count also sets the texture reads per fragment for each picture.
std::string TransitionFragment(const std::string& radialCount) {
  return kTransitionHead + radialCount + kTransitionTail;
}

const std::string& TransitionFragment() {
  // An amount of 50 gives 10 samples: type 1 turns them in steps of 0.01 up to 0.1 radians, and
  // the other type steps outward by 0.005 each, from the fragment itself to 0.045. An amount below
  // 5 truncates to 0 samples and leaves the base colour. The string is built on the first call and
  // lives until the program ends, so the returned reference stays valid.
  static const std::string fragment = TransitionFragment("int(amount / 100.0 * 20.0)");
  return fragment;
}

// A mirror flag of 1.0 makes a picture count as covering every fragment and widens its directional
// blur's clip to 100 either way, so coordinates beyond the borders are really sampled and the
// texture's wrap mode decides what they show. Without the flag on the in picture, bands along its
// borders fade to the out picture, tested right, high v, left, low v, with the first match
// winning. At output u 0.5 the right band starts at 0.9 + 0.0625 x 0.1 = 0.90625, so an in
// coordinate of 0.953125 is half out picture.
Kestrel::ShaderSetup LottieProgram() {
  // The block and samplers have to agree with LottieFilter, which fills the vectors and slots by
  // number.
  return filter_program::ProgramBuilder("LottieProgram", TransitionFragment())
      .FragmentBlock(kParams)
      .Sampler("imageIn")
      .Sampler("imageOut")
      .Sampler("lottieMask")
      .Build();
}

}  // namespace lottie_program
}  // namespace olmrender
