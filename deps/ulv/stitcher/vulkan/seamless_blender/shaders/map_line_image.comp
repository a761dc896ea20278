#version 450
// Resamples, for both lenses, the belt image from the camera frame through
// the lens's belt map (normalised fisheye coordinates); a map entry that is
// not positive leaves the belt pixel 0.
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform texture2D source0;
layout(set = 0, binding = 1) uniform texture2D source1;
layout(set = 0, binding = 2) uniform texture2D fish2Line0;
layout(set = 0, binding = 3) uniform texture2D fish2Line1;
layout(set = 0, binding = 4) uniform sampler nearestSampler;
layout(set = 0, binding = 5, r8) uniform writeonly image2D belt0;
layout(set = 0, binding = 6, r8) uniform writeonly image2D belt1;

layout(push_constant) uniform Params {
  mat4 transform;
  int imageWidth;
  int imageHeight;
} params;

vec4 texelAt(texture2D t, float x, float y) {
  return textureLod(sampler2D(t, nearestSampler), vec2(x, y), 0.0);
}

// The smallest float above 1: keeps the left tap below the last column, so
// that its right neighbour exists.
const float kEdge = 1.00000011920928955;

float sampleBelt(texture2D source, vec2 p) {
  if (!(p.x > 0.0 && p.y > 0.0)) return 0.0;
  float wf = float(params.imageWidth);
  float hf = float(params.imageHeight);
  float px = clamp(p.x * wf, 0.0, wf - kEdge);
  float py = clamp(p.y * hf, 0.0, hf - kEdge);
  float x0 = floor(px);
  float y0 = floor(py);
  float wx = (1.0 - px) + x0;
  float wy = (1.0 - py) + y0;
  float w00 = wx * wy;
  float w10 = wy - w00;
  float w01 = wx - w00;
  float w11 = ((1.0 - wx) - wy) + w00;
  float s00 = texelAt(source, x0 + 0.5, y0 + 0.5).x;
  float s10 = texelAt(source, x0 + 1.5, y0 + 0.5).x;
  float s01 = texelAt(source, x0 + 0.5, y0 + 1.5).x;
  float s11 = texelAt(source, x0 + 1.5, y0 + 1.5).x;
  return ((w00 * s00 + w10 * s10) + w01 * s01) + w11 * s11;
}

void main() {
  ivec2 size = imageSize(belt0);
  int x = int(gl_GlobalInvocationID.x);
  int y = int(gl_GlobalInvocationID.y);
  if (x >= size.x || y >= size.y) return;
  vec2 centre = vec2(float(x) + 0.5, float(y) + 0.5);
  float s0 = sampleBelt(source0, texelAt(fish2Line0, centre.x, centre.y).xy);
  imageStore(belt0, ivec2(x, y), vec4(s0));
  float s1 = sampleBelt(source1, texelAt(fish2Line1, centre.x, centre.y).xy);
  imageStore(belt1, ivec2(x, y), vec4(s1));
}
