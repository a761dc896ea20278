#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The luma block merge of one frame with REFS (1..6) motion-compensated
// references: each pixel of the whole-block area becomes
// (sum w_k r_k + 255 c + 128) / (255 + sum w_k).
layout(local_size_x_id = 1, local_size_y_id = 2, local_size_z_id = 3) in;

layout(push_constant) uniform Push {
  float threshold;  // per pixel: th_sad / 64
} push;

layout(set = 0, binding = 0) uniform utexture2D current;
#define REFERENCE(k) \
  layout(set = 0, binding = k) uniform utexture2D reference##k; \
  layout(set = 0, binding = REFS + k) uniform itexture2D flow##k;
REFERENCE(1)
#if REFS > 1
REFERENCE(2)
#endif
#if REFS > 2
REFERENCE(3)
#endif
#if REFS > 3
REFERENCE(4)
#endif
#if REFS > 4
REFERENCE(5)
#endif
#if REFS > 5
REFERENCE(6)
#endif
layout(set = 0, binding = 2 * REFS + 1, r8ui) uniform writeonly uimage2D outputY;
layout(set = 0, binding = 2 * REFS + 2) uniform sampler nearest;  // bound, unused: integer texels are fetched

#include "block_merge_weight.glsl"

void main() {
  const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  const ivec2 blocks = textureSize(flow1, 0);
  if (p.x >= 16 * blocks.x || p.y >= 16 * blocks.y) return;
  const ivec2 block = p >> 4;
  const int c = int(texelFetch(current, p, 0).r);
  int sum = 255 * c + 128;
  int total = 255;
#define ACCUMULATE(k)                                                              \
  {                                                                                \
    const ivec2 record = texelFetch(flow##k, block, 0).rg;    \
    const ivec2 d = ivec2(bitfieldExtract(record.x, 0, 16), bitfieldExtract(record.x, 16, 16)); \
    const int w = bitfieldExtract(record.y, 0, 16);                                \
    const int r = int(texelFetch(reference##k, p + d, 0).r);  \
    const int e = PixelWeight(c, r, push.threshold, w);                            \
    sum += e * r;                                                                  \
    total += e;                                                                    \
  }
  ACCUMULATE(1)
#if REFS > 1
  ACCUMULATE(2)
#endif
#if REFS > 2
  ACCUMULATE(3)
#endif
#if REFS > 3
  ACCUMULATE(4)
#endif
#if REFS > 4
  ACCUMULATE(5)
#endif
#if REFS > 5
  ACCUMULATE(6)
#endif
  imageStore(outputY, p, uvec4(uint(sum / total)));
}
