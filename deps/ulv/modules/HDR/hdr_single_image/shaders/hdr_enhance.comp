#version 450
// The full-size colour step of the single-image HDR, one invocation per
// output pixel; built with VERSION 1 (reflectance) or 2 (gain). The grey and
// the enhancement map are enlarged with the host's taps, and every operation
// follows the CPU back-end's (hdr_colour_step.h) so that both give the same
// bytes: `precise` keeps the float operations unfused.
layout(local_size_x_id = 1, local_size_y_id = 2, local_size_z_id = 3) in;

layout(set = 0, binding = 0) uniform texture2D colourTexture;
layout(set = 0, binding = 1) uniform texture2D greyTexture;
layout(set = 0, binding = 2) uniform texture2D luminanceTexture;
layout(set = 0, binding = 3, rgba8) uniform writeonly image2D outputImage;
#if VERSION == 1
layout(set = 0, binding = 4) uniform Strength {
  float strength;
} params;
layout(set = 0, binding = 5) uniform sampler textureSampler;
#define TAPS_BINDING 6
#else
layout(set = 0, binding = 4) uniform sampler textureSampler;
#define TAPS_BINDING 5
#endif
struct Tap {
  int first;
  int second;
  int weight;
  int unused;
};
// The output's columns, then its rows.
layout(std430, set = 0, binding = TAPS_BINDING) readonly buffer Taps {
  Tap taps[];
} enlarge;

int ByteAt(texture2D t, ivec2 p) { return int(round(texelFetch(sampler2D(t, textureSampler), p, 0).r * 255.0)); }

float FloatAt(texture2D t, ivec2 p) { return texelFetch(sampler2D(t, textureSampler), p, 0).r; }

int EnlargedGrey(Tap column, Tap row) {
  const int wx = column.weight;
  const int wy = row.weight;
  const int a = ByteAt(greyTexture, ivec2(column.first, row.first));
  const int b = ByteAt(greyTexture, ivec2(column.second, row.first));
  const int c = ByteAt(greyTexture, ivec2(column.first, row.second));
  const int d = ByteAt(greyTexture, ivec2(column.second, row.second));
  const int upper = a * (256 - wx) + b * wx;
  const int lower = c * (256 - wx) + d * wx;
  return (upper * (256 - wy) + lower * wy + 32768) >> 16;
}

float EnlargedMap(Tap column, Tap row) {
  precise float fx1 = float(column.weight) * (1.0 / 256.0);
  precise float fx0 = float(256 - column.weight) * (1.0 / 256.0);
  precise float fy1 = float(row.weight) * (1.0 / 256.0);
  precise float fy0 = float(256 - row.weight) * (1.0 / 256.0);
  const float a = FloatAt(luminanceTexture, ivec2(column.first, row.first));
  const float b = FloatAt(luminanceTexture, ivec2(column.second, row.first));
  const float c = FloatAt(luminanceTexture, ivec2(column.first, row.second));
  const float d = FloatAt(luminanceTexture, ivec2(column.second, row.second));
  precise float upper = a * fx0 + b * fx1;
  precise float lower = c * fx0 + d * fx1;
  precise float value = upper * fy0 + lower * fy1;
  return value;
}

#if VERSION == 1
int EnhanceChannelV1(int source, int grey, float enhanced, float strength) {
  precise float reflectance = float(source) / float(grey + 1);
  precise float product = (enhanced + 1.0) * reflectance;
  const int g = clamp(int(product), 0, 255);
  precise float mixed = float(source) * (1.0 - strength) + float(g) * strength;
  return int(mixed);
}
#else
ivec3 EnhancePixelV2(ivec3 bgr, int grey, float enhanced) {
  const int h = int(enhanced);
  precise float gain = float(h + 1) / float(grey + 1);
  if (gain > 1.0) {
    const int mean = (bgr.x + bgr.y + bgr.z) / 3;
    precise float limited = gain;
    for (int k = 0; k < 3; ++k) {
      precise float w = 1.0 - min(float(abs(bgr[k] - mean)) / 127.0, 1.0);
      precise float pulled = w * gain + 1.0 - w;
      limited = min(limited, pulled);
    }
    gain = limited;
  } else if (h > 230) {
    precise float q = float(255 - h) / 25.0;
    precise float faded = q * q * gain + 1.0 - q * q;
    gain = faded;
  }
  precise vec3 p = vec3(bgr) * gain;
  const float largest = max(max(max(p.x, p.y), p.z), 0.0);
  precise float scale = largest > 255.0 ? 255.0 / largest : 1.0;
  precise vec3 rounded = p * scale + 0.5;
  return clamp(ivec3(rounded), 0, 255);
}
#endif

void main() {
  const ivec2 size = imageSize(outputImage);
  const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (p.x >= size.x || p.y >= size.y) return;
  const Tap column = enlarge.taps[p.x];
  const Tap row = enlarge.taps[size.x + p.y];
  const int grey = EnlargedGrey(column, row);
  const float enhanced = EnlargedMap(column, row);
  const vec4 texel = texelFetch(sampler2D(colourTexture, textureSampler), p, 0);
  const ivec4 c = ivec4(round(texel * 255.0));
#if VERSION == 1
  const ivec3 result = ivec3(EnhanceChannelV1(c.x, grey, enhanced, params.strength),
                             EnhanceChannelV1(c.y, grey, enhanced, params.strength),
                             EnhanceChannelV1(c.z, grey, enhanced, params.strength));
#else
  const ivec3 result = EnhancePixelV2(c.xyz, grey, enhanced);
#endif
  imageStore(outputImage, p, vec4(vec3(result), float(c.w)) / 255.0);
}
