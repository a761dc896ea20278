#version 450
// Copies the source into the destination at normalised coordinates of the
// destination's size; the work-group size comes from specialisation
// constants.
layout(local_size_x_id = 1, local_size_y_id = 2, local_size_z_id = 3) in;
layout(set = 0, binding = 0) uniform texture2D inputImage;
layout(set = 0, binding = 1) uniform sampler samp;
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D outputImage;
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(outputImage);
  if (p.x >= size.x || p.y >= size.y) return;
  vec2 uv = (vec2(p) + vec2(0.5)) / vec2(size);
  imageStore(outputImage, p, textureLod(sampler2D(inputImage, samp), uv, 0.0));
}
