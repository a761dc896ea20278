#version 450
// The edges walked forward along the vector field (sampled bilinearly at the
// frame position), the length from the first int of the uniform block.
layout(local_size_x_id = 1, local_size_y_id = 2, local_size_z_id = 3) in;
layout(set = 0, binding = 0) uniform texture2D edges;
layout(set = 0, binding = 1) uniform texture2D field;
layout(set = 0, binding = 2) uniform sampler smp;
layout(set = 0, binding = 3) uniform Params { int steps; int tail_steps; } params;
layout(set = 0, binding = 4, r8) uniform writeonly image2D smoothed;
const float kWeights[10] = float[10](1.0, 0.9692332, 0.8824969, 0.7548396, 0.6065307,
                                     0.4578334, 0.3246525, 0.2162652, 0.1353353, 0.0795595);
void main() {
  ivec2 size = imageSize(smoothed);
  int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y);
  if (x >= size.x || y >= size.y) return;
  vec2 wh = vec2(size);
  vec2 p = vec2(float(x), float(y));
  float s = 0.0, cs = 0.0;
  int n = min(params.steps, 10);
  for (int k = 0; k < n; ++k) {
    vec2 uv = (p + 0.5) / wh;
    s += textureLod(sampler2D(edges, smp), uv, 0.0).r * kWeights[k];
    cs += kWeights[k];
    p += textureLod(sampler2D(field, smp), uv, 0.0).xy;
  }
  imageStore(smoothed, ivec2(x, y), vec4(s / cs, 0.0, 0.0, 0.0));
}
