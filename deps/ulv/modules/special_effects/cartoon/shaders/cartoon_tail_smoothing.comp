#version 450
// The edges walked from the pixel both ways along the vector field, each step
// turned to keep the way of the one before; a direction stops at the border
// or at a zero vector. The length is the second int of the uniform block.
layout(local_size_x_id = 1, local_size_y_id = 2, local_size_z_id = 3) in;
layout(set = 0, binding = 0) uniform texture2D edges;
layout(set = 0, binding = 1) uniform texture2D field;
layout(set = 0, binding = 2) uniform sampler smp;
layout(set = 0, binding = 3) uniform Params { int steps; int tail_steps; } params;
layout(set = 0, binding = 4, r32f) uniform writeonly image2D smoothed;
const float kWeights[10] = float[10](1.0, 0.9692332, 0.8824969, 0.7548396, 0.6065307,
                                     0.4578334, 0.3246525, 0.2162652, 0.1353353, 0.0795595);
vec2 vectorAt(vec2 p, vec2 wh) { return textureLod(sampler2D(field, smp), (p + 0.5) / wh, 0.0).xy; }
float edgeAt(vec2 p, vec2 wh) { return textureLod(sampler2D(edges, smp), (p + 0.5) / wh, 0.0).r; }
void main() {
  ivec2 size = imageSize(smoothed);
  int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y);
  if (x >= size.x || y >= size.y) return;
  vec2 wh = vec2(size);
  vec2 start = vec2(float(x), float(y));
  float s = edgeAt(start, wh) * kWeights[0];
  float cs = kWeights[0];
  int n = clamp(params.tail_steps, 1, 10);
  for (int dir = -1; dir <= 1; dir += 2) {
    vec2 p = start;
    vec2 step = float(dir) * vectorAt(start, wh);
    for (int k = 1; k < n; ++k) {
      if (dot(step, step) == 0.0) break;
      p += step;
      if (p.x < 0.0 || p.y < 0.0 || p.x > wh.x - 1.0 || p.y > wh.y - 1.0) break;
      s += edgeAt(p, wh) * kWeights[k];
      cs += kWeights[k];
      vec2 v = vectorAt(p, wh);
      step = dot(v, step) < 0.0 ? -v : v;
    }
  }
  imageStore(smoothed, ivec2(x, y), vec4(s / cs, 0.0, 0.0, 0.0));
}
