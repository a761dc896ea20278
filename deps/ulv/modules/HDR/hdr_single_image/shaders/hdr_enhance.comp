#version 450
// The full-size colour step of the single-image HDR, one invocation per
// output pixel; built with VERSION 1 (reflectance) or 2 (gain). The reduced
// grey and luminance are enlarged by the linear sampler, with their
// fractional values.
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
#else
layout(set = 0, binding = 4) uniform sampler textureSampler;
#endif

vec4 At(texture2D t, vec2 p) { return textureLod(sampler2D(t, textureSampler), p, 0.0); }

#if VERSION == 1
// The reduced maps at (x / (W - 1), y / (H - 1)), the colour at the pixel's centre.
vec4 Enhanced(ivec2 xy, vec2 size) {
  const vec2 u = vec2(xy) / max(size - 1.0, vec2(1.0));
  const vec4 c = At(colourTexture, (vec2(xy) + 0.5) / size);
  const float g = At(greyTexture, u).r * 255.0 + 1.0;
  const float L = At(luminanceTexture, u).r + 1.0;
  const float s = params.strength;
  const vec3 restored = clamp(L * c.xyz / g, 0.0, 1.0) * s + c.xyz * (1.0 - s);
  return vec4(restored, c.w);
}
#else
// Everything at the pixel's centre.
vec4 Enhanced(ivec2 xy, vec2 size) {
  const vec2 p = (vec2(xy) + 0.5) / size;
  const vec4 texel = At(colourTexture, p);
  const vec3 c = texel.xyz * 255.0;
  const int t = int((c.x + c.y + c.z) * 0.33333334);
  const float g = At(greyTexture, p).r * 255.0 + 1.0;
  const float L = At(luminanceTexture, p).r;
  const float r = (L + 1.0) / g;
  float gain = r;
  if (r > 1.0) {
    gain = 3.0e38;
    for (int k = 0; k < 3; ++k) {
      const float w = 1.0 - min(1.0, abs(float(t) - c[k]) * (1.0 / 127.0));
      gain = min(gain, w * (r - 1.0) + 1.0);
    }
  } else if (L > 230.0) {
    const float q = (255.0 - L) * 0.04 * ((255.0 - L) * 0.04);
    gain = r * q + 1.0 - q;
  }
  vec3 d = c * gain;
  const float m = max(max(d.x, d.y), d.z);
  d = m > 255.0 ? d * 255.0 / m + 0.5 : d + 0.5;
  d = min(floor(d), vec3(255.0));
  return vec4(d / 255.0, texel.w);
}
#endif

void main() {
  const ivec2 size = imageSize(outputImage);
  const ivec2 xy = ivec2(gl_GlobalInvocationID.xy);
  if (xy.x >= size.x || xy.y >= size.y) return;
  imageStore(outputImage, xy, Enhanced(xy, vec2(size)));
}
