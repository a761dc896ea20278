#version 450
// The reduction of a shared source frame to the processing-size grey: the
// mean of the source pixels under each grey pixel, then the BGR grey
// weights; built with SKIN 1 to write the skin likelihood as well. The
// source is sampled at pixel centres moved by the transform (row vector
// times matrix).
layout(local_size_x_id = 1, local_size_y_id = 2, local_size_z_id = 3) in;

layout(set = 0, binding = 0) uniform texture2D colourTexture;
layout(set = 0, binding = 1, r8) uniform writeonly image2D greyImage;
layout(set = 0, binding = 2) uniform sampler linearSampler;
#if SKIN
layout(set = 0, binding = 3, r32f) uniform writeonly image2D skinImage;
#endif
layout(push_constant) uniform Transform {
  mat4 transform;
} push;

vec4 SampleAt(vec2 point) {
  const vec4 moved = vec4(point, 0.0, 1.0) * push.transform;
  return textureLod(sampler2D(colourTexture, linearSampler), moved.xy, 0.0);
}

void main() {
  const ivec2 size = imageSize(greyImage);
  const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (p.x >= size.x || p.y >= size.y) return;
  const vec2 source = vec2(textureSize(sampler2D(colourTexture, linearSampler), 0));
  const vec2 scale = source / vec2(size);
  const ivec2 first = ivec2(ceil(vec2(p) * scale));
  const ivec2 last = ivec2(ceil(vec2(p + 1) * scale));
  vec4 sum = vec4(0.0);
  int count = 0;
  for (int j = first.y; j < last.y; ++j) {
    for (int i = first.x; i < last.x; ++i) {
      sum += SampleAt((vec2(i, j) + 0.5) / source);
      ++count;
    }
  }
  // An enlarging reduction leaves some pixels without a source pixel under
  // them: they take the source at their own centre.
  const vec4 a = count > 0 ? sum / float(count) : SampleAt((vec2(p) + 0.5) / vec2(size));
  const float grey = 0.114 * a.x + 0.587 * a.y + 0.299 * a.z;
  imageStore(greyImage, p, vec4(grey, 0.0, 0.0, 0.0));
#if SKIN
  const float n = 255.0 * sqrt(a.x * a.x + a.y * a.y + a.z * a.z) + 0.001;
  const float d = 255.0 * (0.7171181 * a.z + 0.5070204 * a.y + 0.4781965 * a.x) / n;
  const float skin = clamp((n - 39.999) * 0.05, 0.0, 1.0) * clamp((d - 0.99) * 333.33334, 0.0, 1.0);
  imageStore(skinImage, p, vec4(skin, 0.0, 0.0, 0.0));
#endif
}
