#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The chroma block merge of one frame with REFS (1..6) references: U and V
// of each pixel in whole 8 x 8 blocks, displaced by half the luma offsets
// (rounded down) and weighted with the block's chroma weight.
layout(local_size_x_id = 1, local_size_y_id = 2, local_size_z_id = 3) in;

layout(push_constant) uniform Push {
  float threshold;
} push;

layout(set = 0, binding = 0) uniform utexture2D currentU;
layout(set = 0, binding = REFS + 1) uniform utexture2D currentV;
#define REFERENCE(k) \
  layout(set = 0, binding = k) uniform utexture2D referenceU##k; \
  layout(set = 0, binding = REFS + 1 + k) uniform utexture2D referenceV##k; \
  layout(set = 0, binding = 2 * REFS + 1 + k) uniform itexture2D flow##k;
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
layout(set = 0, binding = 3 * REFS + 2, r8ui) uniform writeonly uimage2D outputU;
layout(set = 0, binding = 3 * REFS + 3, r8ui) uniform writeonly uimage2D outputV;
layout(set = 0, binding = 3 * REFS + 4) uniform sampler nearest;  // bound, unused: integer texels are fetched

#include "block_merge_weight.glsl"

void main() {
  const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  const ivec2 blocks = textureSize(flow1, 0);
  if (p.x >= 8 * blocks.x || p.y >= 8 * blocks.y) return;
  const ivec2 block = p >> 3;
  const int cu = int(texelFetch(currentU, p, 0).r);
  const int cv = int(texelFetch(currentV, p, 0).r);
  int sumU = 255 * cu + 128, sumV = 255 * cv + 128;
  int totalU = 255, totalV = 255;
#define ACCUMULATE(k)                                                                      \
  {                                                                                        \
    const ivec2 record = texelFetch(flow##k, block, 0).rg;            \
    const ivec2 d = ivec2(bitfieldExtract(record.x, 0, 16), bitfieldExtract(record.x, 16, 16)) >> 1; \
    const int w = bitfieldExtract(record.y, 16, 16);                                       \
    const int u = int(texelFetch(referenceU##k, p + d, 0).r);         \
    const int v = int(texelFetch(referenceV##k, p + d, 0).r);         \
    const int eu = PixelWeight(cu, u, push.threshold, w);                                  \
    const int ev = PixelWeight(cv, v, push.threshold, w);                                  \
    sumU += eu * u;                                                                        \
    totalU += eu;                                                                          \
    sumV += ev * v;                                                                        \
    totalV += ev;                                                                          \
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
  imageStore(outputU, p, uvec4(uint(sumU / totalU)));
  imageStore(outputV, p, uvec4(uint(sumV / totalV)));
}
