#version 450
// Samples `inputImage` through `samp` at the unnormalised coordinates
// (x, y) of each invocation and stores the colour at the same place of
// `outputImage`; with the nearest filter that is texel (x, y) itself.
layout(local_size_x = 16, local_size_y = 16) in;
layout(set = 0, binding = 0) uniform texture2D inputImage;
layout(set = 0, binding = 1) uniform sampler samp;
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D outputImage;
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(outputImage);
  if (p.x >= size.x || p.y >= size.y) return;
  vec4 c = textureLod(sampler2D(inputImage, samp), vec2(p), 0.0);
  imageStore(outputImage, p, c);
}
