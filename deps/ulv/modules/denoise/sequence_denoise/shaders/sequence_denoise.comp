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
  int ref_count;    // read by the seven-and-eight variant only
  int oldest_slot;  // written by the host, not read here
  float level;
} params;
layout(set = 0, binding = PARAMS_BINDING + 1) uniform sampler flowSampler;
layout(set = 0, binding = PARAMS_BINDING + 2) uniform sampler frameSampler;
layout(set = 0, binding = PARAMS_BINDING + 3, r8) uniform writeonly image2D outputImage;

vec4 frameTexel(int index, vec2 p) {
#if FRAME_TEXTURES > 2
  if (index == 2) return textureLod(sampler2D(frame2, frameSampler), p, 0.0);
#endif
  if (index == 1) return textureLod(sampler2D(frame1, frameSampler), p, 0.0);
  return textureLod(sampler2D(frame0, frameSampler), p, 0.0);
}

vec4 flowTexel(int index, vec2 q) {
#if FLOW_TEXTURES > 4
  if (index == 4) return textureLod(sampler2D(flow4, flowSampler), q, 0.0);
#endif
#if FLOW_TEXTURES > 3
  if (index == 3) return textureLod(sampler2D(flow3, flowSampler), q, 0.0);
#endif
  if (index == 2) return textureLod(sampler2D(flow2, flowSampler), q, 0.0);
  if (index == 1) return textureLod(sampler2D(flow1, flowSampler), q, 0.0);
  return textureLod(sampler2D(flow0, flowSampler), q, 0.0);
}

// The flow of a slot, enlarged by the linear sampler: x and y in luma pixels.
vec2 flowAt(int slot, vec2 q) {
  const vec4 t = flowTexel(slot / 2, q);
  return (slot % 2 == 0) ? t.xy : t.zw;
}

float lumaAt(int slot, vec2 p) { return frameTexel(slot / 4, p)[slot % 4]; }

void main() {
  const ivec2 xy = ivec2(gl_GlobalInvocationID.xy);
  const ivec2 size = imageSize(outputImage);
  if (xy.x >= size.x || xy.y >= size.y) return;
  const vec2 extent = vec2(size);
#if MAX_SLOTS == 5
  const vec2 warpExtent = extent;
#else
  const vec2 warpExtent = extent + 1.0;
#endif
  const float t = params.level * (1.0 / 255.0);
  const float k = params.level * (1.5 / 255.0);
  // A luma of one column or row samples its first texel.
  const vec2 q = vec2(xy) / max(extent - 1.0, vec2(1.0));
  const float c = lumaAt(params.center_slot, q);
  float sum = c;
  float weight = 1.0;
  // Only the seven-and-eight variant reads the window length: slot 7 takes
  // part for eight frames and never for seven.
#if MAX_SLOTS == 8
  const int slots = params.ref_count == 8 ? 8 : 7;
#else
  const int slots = MAX_SLOTS;
#endif
  for (int s = 0; s < slots; ++s) {
    if (s == params.center_slot) continue;
    // The pixel's corner warped, over W and H in the five-frame variant and
    // over W + 1 and H + 1 in the others: the neighbour is the texel that
    // contains it, and a neighbour warped outside the open unit square takes
    // no part (so with zero flows row 0 and column 0 keep the reference).
    const vec2 p = (vec2(xy) + flowAt(s, q)) / warpExtent;
    if (!(p.x > 0.0 && p.x < 1.0 && p.y > 0.0 && p.y < 1.0)) continue;
    const float v = lumaAt(s, p);
    const float d = abs(c - v);
    // A level of 0 or below leaves the reference alone.
    const float w = d < t ? 1.0 : ((d > 0.0 && k > 0.0) ? max(0.0, k / d - 0.5) : 0.0);
    sum += w * v;
    weight += w;
  }
  imageStore(outputImage, xy, vec4(sum / weight, 0.0, 0.0, 0.0));
}
