#version 450
// The compute pass of the Vulkan underwater back-end: the haze removed with
// the transmission map and the light, then the merged colour table; built
// with RGBA_FRAME 1 for frames in RGBA32 byte order, 0 for BGRA32.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x_id = 1, local_size_y_id = 2, local_size_z_id = 3) in;
layout(set = 0, binding = 0) uniform texture2D frame;
layout(set = 0, binding = 1) uniform texture2D transmission;
layout(set = 0, binding = 2) uniform utexture2D lut;
layout(set = 0, binding = 3, rgba8) uniform writeonly image2D result;
layout(set = 0, binding = 4) uniform sampler smp;
layout(set = 0, binding = 5) uniform Light { float a0; float a1; float a2; } light;
layout(push_constant) uniform Constants { mat4 m; int range; int step; int size; int unused; } pc;

ivec3 Entry(int i, int j, int k) {
  return ivec3(texelFetch(lut, ivec2(k, i * pc.size + j), 0).rgb);
}

void main() {
  ivec2 wh = textureSize(frame, 0);
  int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y);
  if (x >= wh.x || y >= wh.y) return;
  vec4 q = vec4((float(x) + 0.5) / float(wh.x), (float(y) + 0.5) / float(wh.y), 0.0, 1.0);
  vec4 p = q * pc.m;
  vec4 c = textureLod(sampler2D(frame, smp), p.xy, 0.0) * 255.0;
  float t = textureLod(sampler2D(transmission, smp), p.xy, 0.0).r;
  float k = 1.0 / max(t, 0.3);
  vec3 a = vec3(light.a0, light.a1, light.a2);
  vec3 d = round(clamp((c.rgb - a) * k + a, 0.0, 255.0));
#if RGBA_FRAME
  ivec3 bgr = ivec3(d.b, d.g, d.r);
#else
  ivec3 bgr = ivec3(d.r, d.g, d.b);
#endif
  vec4 outv;
  int n = pc.step;
  if (n > 1) {
    ivec3 v = min(bgr, ivec3(pc.range - 1));
    ivec3 i = v / n;
    ivec3 f = v - i * n;
    int last = pc.size - 1;
    ivec3 hi = min(i + 1, ivec3(last));
    ivec3 l000 = Entry(i.x, i.y, i.z);
    ivec3 l111 = Entry(hi.x, hi.y, hi.z);
    ivec3 v1, v2, dB, dG, dR;
    if (f.x > f.y) {
      if (f.y > f.z) {
        v1 = Entry(hi.x, i.y, i.z); v2 = Entry(hi.x, hi.y, i.z);
        dB = v1 - l000; dG = v2 - v1; dR = l111 - v2;
      } else if (f.x > f.z) {
        v1 = Entry(hi.x, i.y, i.z); v2 = Entry(hi.x, i.y, hi.z);
        dB = v1 - l000; dG = l111 - v2; dR = v2 - v1;
      } else {
        v1 = Entry(i.x, i.y, hi.z); v2 = Entry(hi.x, i.y, hi.z);
        dB = v2 - v1; dG = l111 - v2; dR = v1 - l000;
      }
    } else {
      if (f.x > f.z) {
        v1 = Entry(i.x, hi.y, i.z); v2 = Entry(hi.x, hi.y, i.z);
        dB = v2 - v1; dG = v1 - l000; dR = l111 - v2;
      } else if (f.y > f.z) {
        v1 = Entry(i.x, hi.y, i.z); v2 = Entry(i.x, hi.y, hi.z);
        dB = l111 - v2; dG = v1 - l000; dR = v2 - v1;
      } else {
        v1 = Entry(i.x, i.y, hi.z); v2 = Entry(i.x, hi.y, hi.z);
        dB = l111 - v2; dG = v2 - v1; dR = v1 - l000;
      }
    }
    ivec3 r = l000 + (dB * f.x + dG * f.y + dR * f.z) / n;
    outv = vec4(vec3(r), 255.0);
  } else if (n == 1) {
    ivec3 at = min(bgr, ivec3(pc.size - 1));
    ivec4 e = ivec4(texelFetch(lut, ivec2(at.z, at.x * pc.size + at.y), 0));
    outv = vec4(e);
  } else {
    outv = vec4(vec3(bgr), c.a);
  }
#if RGBA_FRAME
  imageStore(result, ivec2(x, y), vec4(outv.b, outv.g, outv.r, 255.0) / 255.0);
#else
  imageStore(result, ivec2(x, y), outv / 255.0);
#endif
}
