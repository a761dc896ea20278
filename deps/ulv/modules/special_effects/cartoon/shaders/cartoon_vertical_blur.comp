#version 450
// The vertical pass of both Gaussians, on the horizontal pass's result; the
// blurs stored at (x, y) are centred on (x + 1, y + 1) of the luminance.
layout(local_size_x_id = 1, local_size_y_id = 2, local_size_z_id = 3) in;
layout(set = 0, binding = 0) uniform texture2D half_blurs;
layout(set = 0, binding = 1) uniform sampler smp;
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D blurs;
void main() {
  ivec2 size = imageSize(blurs);
  int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y);
  if (x >= size.x || y >= size.y) return;
  vec2 wh = vec2(size);
  float n = 0.0, wn = 0.0, m = 0.0, wm = 0.0;
  for (int i = 1; i <= 10; ++i) {
    vec4 a = textureLod(sampler2D(half_blurs, smp), vec2(float(x + 1), float(y + i + 1)) / wh, 0.0);
    vec4 b = textureLod(sampler2D(half_blurs, smp), vec2(float(x + 1), float(y - i + 1)) / wh, 0.0);
    float ii = float(i * i);
    if (i <= 2) {
      float k = exp(-0.78125 * ii);
      n += k * (a.x + b.x);
      wn += 2.0 * k;
    }
    float k2 = exp(-0.038580246 * ii);
    m += k2 * (a.y + b.y);
    wm += 2.0 * k2;
  }
  vec4 c = textureLod(sampler2D(half_blurs, smp), vec2(float(x + 1), float(y + 1)) / wh, 0.0);
  imageStore(blurs, ivec2(x, y), vec4((n + c.x) / (wn + 1.0), (m + c.y) / (wm + 1.0), 0.0, 0.0));
}
