#version 450
// The horizontal pass of both Gaussians of the difference of Gaussians:
// channel 0 sigma 0.8 over 5 taps, channel 1 sigma 3.6 over 21 taps. The taps
// lie on texel corners of the bilinear sampler, so each averages 2 x 2 texels.
layout(local_size_x_id = 1, local_size_y_id = 2, local_size_z_id = 3) in;
layout(set = 0, binding = 0) uniform texture2D luma;
layout(set = 0, binding = 1) uniform sampler smp;
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D blurs;
void main() {
  ivec2 size = imageSize(blurs);
  int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y);
  if (x >= size.x || y >= size.y) return;
  vec2 wh = vec2(size);
  float n = 0.0, wn = 0.0, m = 0.0, wm = 0.0;
  for (int i = 1; i <= 10; ++i) {
    float a = textureLod(sampler2D(luma, smp), vec2(float(x + i + 1), float(y + 1)) / wh, 0.0).r;
    float b = textureLod(sampler2D(luma, smp), vec2(float(x - i + 1), float(y + 1)) / wh, 0.0).r;
    float ii = float(i * i);
    if (i <= 2) {
      float k = exp(-0.78125 * ii);
      n += k * (a + b);
      wn += 2.0 * k;
    }
    float k2 = exp(-0.038580246 * ii);
    m += k2 * (a + b);
    wm += 2.0 * k2;
  }
  float c = textureLod(sampler2D(luma, smp), vec2(float(x + 1), float(y + 1)) / wh, 0.0).r;
  imageStore(blurs, ivec2(x, y), vec4((n + c) / (wn + 1.0), (m + c) / (wm + 1.0), 0.0, 0.0));
}
