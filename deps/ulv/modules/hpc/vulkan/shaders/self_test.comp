#version 450
// Samples `inputImage` through `samp` at unnormalised texel centres and
// stores the colour at the same place of `outputImage`.
layout(local_size_x = 16, local_size_y = 16) in;
layout(set = 0, binding = 0) uniform texture2D inputImage;
layout(set = 0, binding = 1) uniform sampler samp;
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D outputImage;
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(outputImage);
  if (p.x >= size.x || p.y >= size.y) return;
  vec4 c = textureLod(sampler2D(inputImage, samp), vec2(p) + vec2(0.5), 0.0);
  imageStore(outputImage, p, c);
}
