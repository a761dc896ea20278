#version 450
// The weighted average of the sequence denoiser for the frame in texture slot
// center_slot. Built once per variant with MAX_SLOTS (5, 8 or 9) defined:
// frame textures hold four lumas each (one per channel), flow textures two
// flows each (x, y in channels 0-1 and 2-3).
layout(local_size_x_id = 1, local_size_y_id = 2, local_size_z_id = 3) in;

#define FRAME_TEXTURES ((MAX_SLOTS + 3) / 4)
#define FLOW_TEXTURES ((MAX_SLOTS + 1) / 2)
#define PARAMS_BINDING (FRAME_TEXTURES + FLOW_TEXTURES)

layout(set = 0, binding = 0) uniform texture2D frame0;
layout(set = 0, binding = 1) uniform texture2D frame1;
#if FRAME_TEXTURES > 2
layout(set = 0, binding = 2) uniform texture2D frame2;
#endif
layout(set = 0, binding = FRAME_TEXTURES + 0) uniform texture2D flow0;
layout(set = 0, binding = FRAME_TEXTURES + 1) uniform texture2D flow1;
layout(set = 0, binding = FRAME_TEXTURES + 2) uniform texture2D flow2;
#if FLOW_TEXTURES > 3
layout(set = 0, binding = FRAME_TEXTURES + 3) uniform texture2D flow3;
#endif
#if FLOW_TEXTURES > 4
layout(set = 0, binding = FRAME_TEXTURES + 4) uniform texture2D flow4;
#endif
layout(set = 0, binding = PARAMS_BINDING) uniform Params {
  int center_slot;
  int ref_count;
  int oldest_slot;  // written by the host, not read here
  float level;
} params;
layout(set = 0, binding = PARAMS_BINDING + 1) uniform sampler flowSampler;
layout(set = 0, binding = PARAMS_BINDING + 2) uniform sampler frameSampler;
layout(set = 0, binding = PARAMS_BINDING + 3, r8) uniform writeonly image2D outputImage;
// Per column, then per row: the first flow sample and the second's weight of
// the pixel-centred bilinear enlargement, as the host computed them.
struct FlowTap {
  int first;
  float weight;
};
layout(std430, set = 0, binding = PARAMS_BINDING + 4) readonly buffer FlowTaps {
  FlowTap taps[];
} flowTaps;

vec4 frameTexel(int index, vec2 p) {
#if FRAME_TEXTURES > 2
  if (index == 2) return textureLod(sampler2D(frame2, frameSampler), p, 0.0);
#endif
  if (index == 1) return textureLod(sampler2D(frame1, frameSampler), p, 0.0);
  return textureLod(sampler2D(frame0, frameSampler), p, 0.0);
}

vec4 flowTexel(int index, ivec2 p) {
#if FLOW_TEXTURES > 4
  if (index == 4) return texelFetch(sampler2D(flow4, flowSampler), p, 0);
#endif
#if FLOW_TEXTURES > 3
  if (index == 3) return texelFetch(sampler2D(flow3, flowSampler), p, 0);
#endif
  if (index == 2) return texelFetch(sampler2D(flow2, flowSampler), p, 0);
  if (index == 1) return texelFetch(sampler2D(flow1, flowSampler), p, 0);
  return texelFetch(sampler2D(flow0, flowSampler), p, 0);
}

vec2 flowSample(int slot, ivec2 p) {
  const vec4 t = flowTexel(slot / 2, p);
  return (slot % 2 == 0) ? t.xy : t.zw;
}

// The flow of a slot at a pixel, mixed in the CPU back-end's order and
// without fused multiply-adds, so that both warp by the same flow.
vec2 flowAt(int slot, FlowTap column, FlowTap row, ivec2 flowSize) {
  const int c1 = min(column.first + 1, flowSize.x - 1);
  const int r1 = min(row.first + 1, flowSize.y - 1);
  const vec2 v00 = flowSample(slot, ivec2(column.first, row.first));
  const vec2 v01 = flowSample(slot, ivec2(c1, row.first));
  const vec2 v10 = flowSample(slot, ivec2(column.first, r1));
  const vec2 v11 = flowSample(slot, ivec2(c1, r1));
  precise float a0 = 1.0 - column.weight;
  precise float b0 = 1.0 - row.weight;
  precise vec2 top = v00 * a0 + v01 * column.weight;
  precise vec2 bottom = v10 * a0 + v11 * column.weight;
  precise vec2 f = top * b0 + bottom * row.weight;
  return f;
}

// The luma of a slot at a pixel, read at the texel's centre (0..1).
float lumaAt(int slot, ivec2 pixel, vec2 size) {
  return frameTexel(slot / 4, (vec2(pixel) + 0.5) / size)[slot % 4];
}

void main() {
  const ivec2 xy = ivec2(gl_GlobalInvocationID.xy);
  const ivec2 size = imageSize(outputImage);
  if (xy.x >= size.x || xy.y >= size.y) return;
  const vec2 extent = vec2(size);
  const float t = params.level * (1.0 / 255.0);
  const float k = params.level * (1.5 / 255.0);
  const FlowTap column = flowTaps.taps[xy.x];
  const FlowTap row = flowTaps.taps[size.x + xy.y];
  const ivec2 flowSize = textureSize(sampler2D(flow0, flowSampler), 0);
  const float c = lumaAt(params.center_slot, xy, extent);
  float sum = c;
  float weight = 1.0;
  const int slots = min(params.ref_count, MAX_SLOTS);
  for (int s = 0; s < slots; ++s) {
    if (s == params.center_slot) continue;
    const vec2 f = flowAt(s, column, row, flowSize);
    // The nearest pixel of the warped position, the edge pixel outside the frame.
    precise vec2 moved = vec2(xy) + f;
    const vec2 warped = clamp(moved, vec2(-1.0), extent);
    const ivec2 source = clamp(ivec2(roundEven(warped)), ivec2(0), size - 1);
    const float v = lumaAt(s, source, extent);
    const float d = abs(c - v);
    // A level of 0 or below leaves the reference alone.
    const float w = d < t ? 1.0 : ((d > 0.0 && k > 0.0) ? max(0.0, k / d - 0.5) : 0.0);
    sum += w * v;
    weight += w;
  }
  imageStore(outputImage, xy, vec4(sum / weight, 0.0, 0.0, 0.0));
}
