#include "equirect_turn.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <glm/matrix.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace slam_stabilizer {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kTwoPi = static_cast<float>(2 * kPi);

// Where an output direction reads the frame: the texel pair along each axis
// and the second texel's weight in 256ths.
struct Taps {
  int x0, x1, y0, y1;
  int wx, wy;
};

// atan2 within 1e-7 radians (a thousandth of a texel at 5.7K): the arctangent
// of the smaller over the larger magnitude by a polynomial of degree 17
// (Abramowitz and Stegun 4.4.49), then the octant; no library call, so the
// rows run several times faster.
inline float Atan2(float y, float x) {
  const float ax = std::fabs(x), ay = std::fabs(y);
  const float big = std::max(ax, ay), small = std::min(ax, ay);
  const float a = big > 0.0f ? small / big : 0.0f;
  const float s = a * a;
  float r = 0.0028662257f;
  r = r * s - 0.0161657367f;
  r = r * s + 0.0429096138f;
  r = r * s - 0.0752896400f;
  r = r * s + 0.1065626393f;
  r = r * s - 0.1420889944f;
  r = r * s + 0.1999355085f;
  r = r * s - 0.3333314528f;
  r = (r * s + 1.0f) * a;
  if (ay > ax) r = static_cast<float>(kPi / 2) - r;
  if (x < 0.0f) r = static_cast<float>(kPi) - r;
  return y < 0.0f ? -r : r;
}

// The direction of a pixel centre at colatitude phi and longitude theta.
struct RowBasis {
  glm::vec3 a, b, c;  // p = a sin(theta) + b cos(theta) + c
};

RowBasis BasisOf(const glm::mat3& m, double colat) {
  const float s = static_cast<float>(std::sin(colat)), c = static_cast<float>(std::cos(colat));
  return {-s * m[0], s * m[2], c * m[1]};
}

// Source positions (in texels of a plane of w x h) of the n directions
// a sin(lon) + b cos(lon) + c, four at a time where SSE2 is there.
void Positions(const RowBasis& basis, const float* sinLon, const float* cosLon, int n, int w, int h, float* xs,
               float* ys) {
  const float kx = static_cast<float>(w) / kTwoPi, ky = static_cast<float>(h) / static_cast<float>(kPi);
  int k = 0;
#ifdef __SSE2__
  const auto atan2x4 = [](__m128 y, __m128 x) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 ax = _mm_andnot_ps(sign, x), ay = _mm_andnot_ps(sign, y);
    const __m128 big = _mm_max_ps(ax, ay), small = _mm_min_ps(ax, ay);
    const __m128 a = _mm_and_ps(_mm_div_ps(small, big), _mm_cmpgt_ps(big, _mm_setzero_ps()));
    const __m128 s = _mm_mul_ps(a, a);
    __m128 r = _mm_set1_ps(0.0028662257f);
    for (const float coefficient : {-0.0161657367f, 0.0429096138f, -0.0752896400f, 0.1065626393f, -0.1420889944f,
                                    0.1999355085f, -0.3333314528f, 1.0f}) {
      r = _mm_add_ps(_mm_mul_ps(r, s), _mm_set1_ps(coefficient));
    }
    r = _mm_mul_ps(r, a);
    const auto pick = [](__m128 mask, __m128 yes, __m128 no) {
      return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
    };
    r = pick(_mm_cmpgt_ps(ay, ax), _mm_sub_ps(_mm_set1_ps(static_cast<float>(kPi / 2)), r), r);
    r = pick(_mm_cmplt_ps(x, _mm_setzero_ps()), _mm_sub_ps(_mm_set1_ps(static_cast<float>(kPi)), r), r);
    return _mm_or_ps(r, _mm_and_ps(sign, y));
  };
  const __m128 ax = _mm_set1_ps(basis.a.x), ay = _mm_set1_ps(basis.a.y), az = _mm_set1_ps(basis.a.z);
  const __m128 bx = _mm_set1_ps(basis.b.x), by = _mm_set1_ps(basis.b.y), bz = _mm_set1_ps(basis.b.z);
  const __m128 cx = _mm_set1_ps(basis.c.x), cy = _mm_set1_ps(basis.c.y), cz = _mm_set1_ps(basis.c.z);
  const __m128 half = _mm_set1_ps(0.5f), twoPi = _mm_set1_ps(kTwoPi);
  for (; k + 4 <= n; k += 4) {
    const __m128 sl = _mm_loadu_ps(sinLon + k), cl = _mm_loadu_ps(cosLon + k);
    const __m128 px = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, sl), _mm_mul_ps(bx, cl)), cx);
    const __m128 py = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ay, sl), _mm_mul_ps(by, cl)), cy);
    const __m128 pz = _mm_add_ps(_mm_add_ps(_mm_mul_ps(az, sl), _mm_mul_ps(bz, cl)), cz);
    const __m128 colat = atan2x4(_mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(px, px), _mm_mul_ps(pz, pz))), py);
    __m128 lon = atan2x4(_mm_sub_ps(_mm_setzero_ps(), px), pz);
    lon = _mm_add_ps(lon, _mm_and_ps(_mm_cmple_ps(lon, _mm_setzero_ps()), twoPi));
    _mm_storeu_ps(xs + k, _mm_sub_ps(_mm_mul_ps(lon, _mm_set1_ps(kx)), half));
    _mm_storeu_ps(ys + k, _mm_sub_ps(_mm_mul_ps(colat, _mm_set1_ps(ky)), half));
  }
#endif
  for (; k < n; ++k) {
    const glm::vec3 p = basis.a * sinLon[k] + basis.b * cosLon[k] + basis.c;
    const float colat = Atan2(std::sqrt(p.x * p.x + p.z * p.z), p.y);
    float lon = Atan2(-p.x, p.z);
    if (lon <= 0.0f) lon += kTwoPi;
    xs[k] = lon * kx - 0.5f;
    ys[k] = colat * ky - 0.5f;
  }
}

// The texel below u and the next one's weight in 256ths, for u >= -1 (a
// truncation, which is the floor there, without a library call).
inline void Split(float u, int& i, int& weight) {
  i = static_cast<int>(u + 1.0f) - 1;
  weight = static_cast<int>((u - static_cast<float>(i)) * 256.0f + 0.5f);
  if (weight == 256) {
    weight = 0;
    ++i;
  }
}

// The texels a source position reads.
inline Taps TapsAt(float sx, float sy, int w, int h) {
  Taps t;
  int x, y;
  Split(sx, x, t.wx);
  Split(sy, y, t.wy);
  // Longitude wraps across the seam; the poles clamp.
  if (x < 0) x += w;
  if (x >= w) x -= w;
  t.x0 = x;
  t.x1 = x + 1 == w ? 0 : x + 1;
  if (y < 0) {
    y = 0;
    t.wy = 0;
  }
  if (y >= h - 1) {
    y = h - 1;
    t.wy = 0;
  }
  t.y0 = y;
  t.y1 = std::min(y + 1, h - 1);
  return t;
}

// A bilinear fetch of 8-bit samples `step` bytes apart along the rows.
inline uint8_t Fetch(const uint8_t* plane, int stride, int step, const Taps& t) {
  const uint8_t* r0 = plane + static_cast<ptrdiff_t>(t.y0) * stride;
  const uint8_t* r1 = plane + static_cast<ptrdiff_t>(t.y1) * stride;
  const int a = r0[t.x0 * step] * (256 - t.wx) + r0[t.x1 * step] * t.wx;
  const int b = r1[t.x0 * step] * (256 - t.wx) + r1[t.x1 * step] * t.wx;
  return static_cast<uint8_t>((a * (256 - t.wy) + b * t.wy + 32768) >> 16);
}

}  // namespace

bool EquirectTurn::CanTurn(const AVFrame& frame, const AVFrame& nv12) {
  const bool planar = frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P;
  if (!planar && frame.format != AV_PIX_FMT_NV12) return false;
  if (frame.width < 2 || frame.height < 2 || frame.width % 2 || frame.height % 2) return false;
  if (!frame.data[0] || !frame.data[1] || (planar && !frame.data[2])) return false;
  return nv12.format == AV_PIX_FMT_NV12 && nv12.width >= 2 && nv12.height >= 2 && nv12.width % 2 == 0 &&
         nv12.height % 2 == 0 && nv12.data[0] && nv12.data[1];
}

void EquirectTurn::Columns(int width) {
  if (width == width_) return;
  width_ = width;
  const auto fill = [](int n, std::vector<float>& s, std::vector<float>& c) {
    s.resize(n);
    c.resize(n);
    for (int k = 0; k < n; ++k) {
      const double lon = 2 * kPi * (k + 0.5) / n;
      s[k] = static_cast<float>(std::sin(lon));
      c[k] = static_cast<float>(std::cos(lon));
    }
  };
  fill(width, sinLon_, cosLon_);
  fill(width / 2, sinLonChroma_, cosLonChroma_);
}

bool EquirectTurn::Apply(const AVFrame& frame, const glm::mat4& turn, AVFrame& nv12) {
  if (!CanTurn(frame, nv12)) return false;
  const int W = nv12.width, H = nv12.height, w = frame.width, h = frame.height;
  Columns(W);
  const glm::mat3 m(turn);
  const bool planar = frame.format != AV_PIX_FMT_NV12;
  // Rows of chroma, each with the two luma rows it covers.
  tbb::parallel_for(tbb::blocked_range<int>(0, H / 2), [&](const tbb::blocked_range<int>& rows) {
    std::vector<float> xs(W), ys(W);
    for (int cr = rows.begin(); cr < rows.end(); ++cr) {
      for (int r = 2 * cr; r < 2 * cr + 2; ++r) {
        Positions(BasisOf(m, kPi * (r + 0.5) / H), sinLon_.data(), cosLon_.data(), W, w, h, xs.data(), ys.data());
        uint8_t* out = nv12.data[0] + static_cast<ptrdiff_t>(r) * nv12.linesize[0];
        for (int c = 0; c < W; ++c) out[c] = Fetch(frame.data[0], frame.linesize[0], 1, TapsAt(xs[c], ys[c], w, h));
      }
      Positions(BasisOf(m, kPi * (cr + 0.5) / (H / 2)), sinLonChroma_.data(), cosLonChroma_.data(), W / 2, w / 2,
                h / 2, xs.data(), ys.data());
      uint8_t* out = nv12.data[1] + static_cast<ptrdiff_t>(cr) * nv12.linesize[1];
      for (int c = 0; c < W / 2; ++c) {
        const Taps t = TapsAt(xs[c], ys[c], w / 2, h / 2);
        if (planar) {
          out[2 * c] = Fetch(frame.data[1], frame.linesize[1], 1, t);
          out[2 * c + 1] = Fetch(frame.data[2], frame.linesize[2], 1, t);
        } else {
          out[2 * c] = Fetch(frame.data[1], frame.linesize[1], 2, t);
          out[2 * c + 1] = Fetch(frame.data[1] + 1, frame.linesize[1], 2, t);
        }
      }
    }
  });
  return true;
}

glm::mat4 EquirectTurnOf(const glm::mat4& sphereRotation, const glm::mat4& facing) {
  return glm::inverse(sphereRotation * facing);
}

}  // namespace slam_stabilizer
