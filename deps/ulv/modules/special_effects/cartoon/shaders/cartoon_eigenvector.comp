#version 450
// The smoothed structure tensor to the vector along edges (2 cos t, 2 sin t,
// G, q), read texel by texel through a nearest, unnormalised sampler.
layout(local_size_x_id = 1, local_size_y_id = 2, local_size_z_id = 3) in;
layout(set = 0, binding = 0) uniform texture2D tensor;
layout(set = 0, binding = 1) uniform sampler smp;
layout(set = 0, binding = 2, rgba16f) uniform writeonly image2D field;
// atan2 as the C library has it: GLSL leaves atan(0, 0) undefined (lavapipe
// answers -3 pi / 4), where a zero tensor needs +-0 for x = +0 and +-pi for
// x = -0, so that flat areas get the vector along the rows.
float atan2(float y, float x) {
  if (y == 0.0 && x == 0.0) {
    if ((floatBitsToUint(x) >> 31) == 0u) return y;
    return (floatBitsToUint(y) >> 31) == 0u ? 3.14159265 : -3.14159265;
  }
  return atan(y, x);
}
void main() {
  ivec2 size = imageSize(field);
  int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y);
  if (x >= size.x || y >= size.y) return;
  vec4 t = textureLod(sampler2D(tensor, smp), vec2(float(x) + 0.5, float(y) + 0.5), 0.0);
  float e = t.x, f = t.y, g = t.z;
  float d = sqrt((e - g) * (e - g) + 4.0 * f * f);
  float l1 = (e + g + d) * 0.5;
  float l2 = (e + g - d) * 0.5;
  float lambda = abs(l1) > abs(l2) ? l1 : l2;
  // (lambda - e, -f) loses its direction when lambda is close to e and
  // vanishes for f = 0: there the same vector as (f, g - lambda), sign of f.
  float theta;
  if (e >= g && lambda - g > 0.0) {
    float s = f > 0.0 ? 1.0 : -1.0;
    theta = atan2(s * (g - lambda), s * f);
  } else {
    theta = atan2(-f, lambda - e);
  }
  imageStore(field, ivec2(x, y), vec4(2.0 * cos(theta), 2.0 * sin(theta), g, t.w));
}
