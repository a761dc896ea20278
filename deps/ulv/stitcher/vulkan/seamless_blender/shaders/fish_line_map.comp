#version 450
// Composes, for both lenses, the lens's block of the fisheye-to-sphere map
// with its sphere-to-belt map: belt pixel -> normalised fisheye coordinate.
// Coordinates wrap around the map's edges; the output interleaves x and y.
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform texture2D fish2Sphere0;
layout(set = 0, binding = 1) uniform texture2D fish2Sphere1;
layout(set = 0, binding = 2) uniform texture2D sphere2Line0;
layout(set = 0, binding = 3) uniform texture2D sphere2Line1;
layout(set = 0, binding = 4) uniform sampler nearestSampler;
layout(set = 0, binding = 5, r32f) uniform writeonly image2D fish2Line0;
layout(set = 0, binding = 6, r32f) uniform writeonly image2D fish2Line1;

layout(push_constant) uniform Params {
  int mapWidth;
  int mapHeight;
} params;

vec4 texel(texture2D t, int x, int y) {
  return textureLod(sampler2D(t, nearestSampler), vec2(float(x) + 0.5, float(y) + 0.5), 0.0);
}

float wrapInto(float v, int size) {
  float s = float(size);
  if (v < 0.0 || v >= s) v = v - s * floor(v / s);
  // In float arithmetic a value just below 0 can come out as size itself,
  // and one just below a negative multiple of size as a value just below 0:
  // both lie on the first column (row), as the CPU composition reads them.
  if (v >= s || !(v >= 0.0)) v = 0.0;
  return v;
}

vec4 sampleWrapped(texture2D map, vec2 p) {
  float u = wrapInto(p.x, params.mapWidth);
  float v = wrapInto(p.y, params.mapHeight);
  int x0 = int(u);
  int y0 = int(v);
  int x1 = x0 + 1 == params.mapWidth ? 0 : x0 + 1;
  int y1 = y0 + 1 == params.mapHeight ? 0 : y0 + 1;
  float wx = (1.0 - u) + float(x0);
  float wy = (1.0 - v) + float(y0);
  float w00 = wx * wy;
  float w10 = wy - w00;
  float w01 = wx - w00;
  float w11 = ((1.0 - wx) - wy) + w00;
  return ((w00 * texel(map, x0, y0) + w10 * texel(map, x1, y0)) + w01 * texel(map, x0, y1)) +
         w11 * texel(map, x1, y1);
}

void main() {
  ivec2 size = imageSize(fish2Line0);
  int x = int(gl_GlobalInvocationID.x);
  int y = int(gl_GlobalInvocationID.y);
  if (x >= size.x / 2 || y >= size.y) return;
  vec4 m0 = sampleWrapped(fish2Sphere0, texel(sphere2Line0, x, y).xy);
  imageStore(fish2Line0, ivec2(2 * x, y), vec4(m0.x, 0.0, 0.0, 0.0));
  imageStore(fish2Line0, ivec2(2 * x + 1, y), vec4(m0.y, 0.0, 0.0, 0.0));
  vec4 m1 = sampleWrapped(fish2Sphere1, texel(sphere2Line1, x, y).xy);
  imageStore(fish2Line1, ivec2(2 * x, y), vec4(m1.x, 0.0, 0.0, 0.0));
  imageStore(fish2Line1, ivec2(2 * x + 1, y), vec4(m1.y, 0.0, 0.0, 0.0));
}
