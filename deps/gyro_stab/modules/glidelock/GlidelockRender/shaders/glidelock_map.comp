#version 450
// One lens's glidelock warp map: for each cell of the equirectangular output
// grid, the normalised lens-image position that saw its direction, corrected
// for the rolling-shutter readout; (−1, −1) where the lens cannot see it.
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 0, binding = 0, r32f) uniform writeonly image2D mapImage;

layout(std140, set = 0, binding = 1) uniform GlidelockMapParams {
  vec2 principal_point;
  vec2 focal;
  vec2 image_size;
  vec2 time_scale;
  vec4 quat_left;
  vec4 quat_right;
  vec4 quat_init;
  vec2 map_offset;
  float xi;
  int lens_type;
  int time_from_x;
  float focal_x_sign;
  float max_theta;
  float c0;
  float c1;
  float c2;
  float c3;
  float c4;
} params;

layout(std140, set = 0, binding = 2) uniform QuaternionTable {
  vec4 quats[51];
} table;

const float kPi = 3.14159265358979323846;
// Stop refining once a pass moves the normalised position by less than this:
// one pass, then the final step.
const float kRefineTolerance = 4.0;
const int kMaxRefinePasses = 4;

// The device's own sin, cos and atan are a few ulp off, about 1e-3 px on a
// lens image: these keep the map within a few 1e-4 px of the CPU's.
// sin and cos after a three-part reduction by π/2, on [−π/4, π/4].
vec2 SinCos(float a) {
  float j = round(a * 0.63661977236758134);
  precise float r = ((a - j * 1.5703125) - j * 4.837512969970703125e-4) - j * 7.54978995489188216e-8;
  float z = r * r;
  float s = r + r * z * ((-1.9515295891e-4 * z + 8.3321608736e-3) * z - 1.6666654611e-1);
  float c = 1.0 - 0.5 * z + z * z * ((2.443315711809948e-5 * z - 1.388731625493765e-3) * z + 4.166664568298827e-2);
  int quadrant = int(j) & 3;
  if (quadrant == 0) return vec2(s, c);
  if (quadrant == 1) return vec2(c, -s);
  if (quadrant == 2) return vec2(-s, -c);
  return vec2(-c, s);
}

// atan on [0, ∞) by reduction to [0, tan(π/8)].
float AtanPositive(float x) {
  float base = 0.0;
  float t = x;
  if (x > 2.414213562373095) {
    base = kPi / 2.0;
    t = -1.0 / x;
  } else if (x > 0.4142135623730950) {
    base = kPi / 4.0;
    t = (x - 1.0) / (x + 1.0);
  }
  float z = t * t;
  return base + ((((8.05374449538e-2 * z - 1.38776856032e-1) * z + 1.99777106478e-1) * z - 3.33329491539e-1) * z * t + t);
}

// atan2 for y ≥ 0, the only case the projections need.
float AtanOfNonNegative(float y, float x) {
  if (x > 0.0) return AtanPositive(y / x);
  if (x < 0.0) return kPi - AtanPositive(y / -x);
  return y > 0.0 ? kPi / 2.0 : 0.0;
}

vec3 Rotate(vec4 q, vec3 d) {
  vec3 t = 2.0 * cross(q.xyz, d);
  return d + q.w * t + cross(q.xyz, t);
}

vec4 Multiply(vec4 a, vec4 b) {
  return vec4(a.w * b.xyz + b.w * a.xyz + cross(a.xyz, b.xyz), a.w * b.w - dot(a.xyz, b.xyz));
}

vec4 Lookup(float s) {
  float f = 50.0 * s;
  int k = int(floor(f));
  if (k < 0) return table.quats[0];
  if (k >= 50) return table.quats[50];
  vec4 a = table.quats[k];
  vec4 b = table.quats[k + 1];
  float alpha = f - float(k);
  float c = dot(a, b);
  if (c < 0.0) {
    b = -b;
    c = -c;
  }
  float w0 = 1.0 - alpha;
  float w1 = alpha;
  if (c <= 0.9995) {
    float s2 = sqrt(1.0 - c * c);
    float omega = atan(s2, c);
    w0 = sin((1.0 - alpha) * omega) / s2;
    w1 = sin(alpha * omega) / s2;
  }
  return w0 * a + w1 * b;
}

vec2 RadtanPixel(vec2 m) {
  float r2 = dot(m, m);
  float rho = params.c0 * r2 + params.c1 * r2 * r2 + params.c2 * r2 * r2 * r2;
  float xd = m.x + m.x * rho + 2.0 * params.c3 * m.x * m.y + params.c4 * (r2 + 2.0 * m.x * m.x);
  float yd = m.y + m.y * rho + 2.0 * params.c4 * m.x * m.y + params.c3 * (r2 + 2.0 * m.y * m.y);
  return params.principal_point + vec2(xd * params.focal.x * params.focal_x_sign, yd * params.focal.y);
}

// The lens-image pixel of direction p; false outside the lens's field of view.
bool Project(vec3 p, out vec2 uv) {
  uv = vec2(-1.0);
  if (params.lens_type == 2) {
    uv = RadtanPixel(p.xy / p.z);
    return true;
  }
  if (params.lens_type == 3) {
    if (dot(p.xy, p.xy) == 0.0) {
      uv = params.principal_point;
      return true;
    }
    float n = length(p);
    if (p.z / n < cos(params.max_theta) - 0.01) return false;
    uv = RadtanPixel(p.xy / (p.z + params.xi * n));
    return true;
  }
  float r = length(p.xy);
  float theta = AtanOfNonNegative(r, p.z);
  if (theta >= params.max_theta) return false;
  float rho = theta * (params.c0 + theta * (params.c1 + theta * (params.c2 + theta * params.c3)));
  // cos and sin of the azimuth as x / r and y / r; the axis itself is the centre.
  vec2 dir = r > 0.0 ? p.xy / r : vec2(0.0);
  uv = params.principal_point + rho * vec2(dir.x * params.focal.x * params.focal_x_sign, dir.y * params.focal.y);
  return true;
}

// Over the image size, as the CPU map and the blenders that read it back
// as u * W hold positions.
vec2 Normalised(vec2 uv) { return uv / params.image_size; }

vec4 RotationAt(vec2 n) {
  float s = params.time_from_x != 0 ? n.x * params.time_scale.x : n.y * params.time_scale.y;
  return Multiply(Multiply(params.quat_left, Lookup(s)), params.quat_right);
}

void main() {
  ivec2 size = imageSize(mapImage);
  int width = size.x / 2;
  int height = size.y;
  ivec2 g = ivec2(gl_GlobalInvocationID.xy);
  if (g.x >= width || g.y >= height) return;

  // φ = 2π − 2π·x / W and θ = π/2 − π·y / (H − 1), reduced before scaling by
  // 2π so that sin and cos see small, exact arguments.
  float turns = float(width - g.x) / float(width);
  vec2 lon = SinCos(2.0 * kPi * turns);
  vec2 lat = SinCos(kPi / 2.0 - float(g.y) * kPi / float(height - 1));
  vec3 d = vec3(lat.y * lon.y, lat.y * lon.x, lat.x);

  vec2 out_value = vec2(-1.0);
  vec2 uv;
  if (Project(Rotate(params.quat_init, d), uv)) {
    vec2 n = Normalised(uv);
    // A pass that leaves the field of view ends the refinement at the last
    // position seen.
    for (int pass = 0; pass < kMaxRefinePasses; ++pass) {
      if (!Project(Rotate(RotationAt(n), d), uv)) break;
      vec2 next = Normalised(uv);
      float moved = length(next - n);
      n = next;
      if (moved < kRefineTolerance) break;
    }
    if (Project(Rotate(RotationAt(n), d), uv)) out_value = Normalised(uv) + params.map_offset;
  }
  imageStore(mapImage, ivec2(2 * g.x, g.y), vec4(out_value.x));
  imageStore(mapImage, ivec2(2 * g.x + 1, g.y), vec4(out_value.y));
}
