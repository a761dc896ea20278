#include "cartoon/cartoon_kernels.h"

namespace ulv {
namespace cartoon_kernels {

#define CARTOON_KERNEL_HEAD                                                        \
  "#version 450\n"                                                                 \
  "layout(local_size_x_id = 1, local_size_y_id = 2, local_size_z_id = 3) in;\n"

const char* const kHorizontalBlur = CARTOON_KERNEL_HEAD R"(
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
)";

const char* const kVerticalBlur = CARTOON_KERNEL_HEAD R"(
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
)";

const char* const kEigenvector = CARTOON_KERNEL_HEAD R"(
layout(set = 0, binding = 0) uniform texture2D tensor;
layout(set = 0, binding = 1) uniform sampler smp;
layout(set = 0, binding = 2, rgba16f) uniform writeonly image2D field;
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
    theta = atan(s * (g - lambda), s * f);
  } else {
    theta = atan(-f, lambda - e);
  }
  imageStore(field, ivec2(x, y), vec4(2.0 * cos(theta), 2.0 * sin(theta), g, t.w));
}
)";

const char* const kFlowSmoothing = CARTOON_KERNEL_HEAD R"(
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
)";

const char* const kTailSmoothing = CARTOON_KERNEL_HEAD R"(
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
)";

#undef CARTOON_KERNEL_HEAD

}  // namespace cartoon_kernels
}  // namespace ulv
