#include "RenderObject/Fisheye/StitchPlaneCpuDraw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core/utility.hpp>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace olmrender {
namespace {

constexpr float kPi = 3.14159265358979f;

inline float Clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// The columns (or rows) and weight of one linear fetch along one axis.
struct Tap {
  int i0 = 0;
  int i1 = 0;
  float f = 0.0f;
};

// A map texture's horizontal wrap is repeat.
Tap RepeatTap(float c, int size) {
  const float u = c * static_cast<float>(size) - 0.5f;
  const float fl = std::floor(u);
  const int i = static_cast<int>(fl);
  const auto wrap = [size](int k) { return ((k % size) + size) % size; };
  return {wrap(i), wrap(i + 1), u - fl};
}

// floor for the coordinates a fetch meets (above -4096), without a libm call.
inline int Floor(float u) { return static_cast<int>(u + 4096.0f) - 4096; }

inline Tap ClampTap(float c, int size) {
  const float u = c * static_cast<float>(size) - 0.5f;
  const int i = Floor(u);
  return {std::min(std::max(i, 0), size - 1), std::min(std::max(i + 1, 0), size - 1), u - static_cast<float>(i)};
}

inline float Lerp(float a, float b, float f) { return a + f * (b - a); }

// One channel of a linear fetch of a map at p (x repeats, y clamps).
float SampleMap(const StitchPlaneCpuDraw::Map& m, float x, float y, int channel) {
  if (!m.data) return m.neutral;
  const Tap tx = RepeatTap(x, m.width), ty = ClampTap(y, m.height);
  const float* r0 = m.data + static_cast<size_t>(ty.i0) * m.width * m.channels;
  const float* r1 = m.data + static_cast<size_t>(ty.i1) * m.width * m.channels;
  const float a = Lerp(r0[tx.i0 * m.channels + channel], r0[tx.i1 * m.channels + channel], tx.f);
  const float b = Lerp(r1[tx.i0 * m.channels + channel], r1[tx.i1 * m.channels + channel], tx.f);
  return Lerp(a, b, ty.f);
}

// A map's rows at one vertical position, interpolated once for a whole
// output row whose points share it.
struct MapColumns {
  std::vector<Tap> columns;  // per output column
  int channels = 1;
  bool neutral = true;
  float neutralValue = 1.0f;

  void Set(const StitchPlaneCpuDraw::Map& m, const std::vector<float>& xs) {
    channels = m.channels;
    neutral = m.data == nullptr;
    neutralValue = m.neutral;
    if (neutral) return;
    columns.resize(xs.size());
    for (size_t c = 0; c < xs.size(); ++c) columns[c] = RepeatTap(xs[c], m.width);
  }
};

struct MapRow {
  explicit MapRow(const MapColumns& c)
      : columns(c.columns.data()), channels(c.channels), neutral(c.neutral), neutralValue(c.neutralValue) {}

  std::vector<float> values;
  const Tap* columns;
  int channels;
  bool neutral;
  float neutralValue;

  void Row(const StitchPlaneCpuDraw::Map& m, float y) {
    if (neutral) return;
    const Tap ty = ClampTap(y, m.height);
    const size_t n = static_cast<size_t>(m.width) * m.channels;
    values.resize(n);
    const float* r0 = m.data + ty.i0 * n;
    const float* r1 = m.data + ty.i1 * n;
    for (size_t k = 0; k < n; ++k) values[k] = Lerp(r0[k], r1[k], ty.f);
  }
  float At(int column, int channel) const {
    if (neutral) return neutralValue;
    const Tap& t = columns[column];
    return Lerp(values[t.i0 * channels + channel], values[t.i1 * channels + channel], t.f);
  }
};

// The texels and weight (in 256ths) of one fetch of an 8-bit plane along
// one axis, clamped at its edges.
struct PlaneTap {
  int i0 = 0;
  int i1 = 0;
  int w = 0;
};

inline PlaneTap ClampPlaneTap(float c, int size) {
  const float u = c * static_cast<float>(size) - 0.5f;
  const int i = Floor(u);
  const int w = static_cast<int>((u - static_cast<float>(i)) * 256.0f + 0.5f);
  return {std::min(std::max(i, 0), size - 1), std::min(std::max(i + 1, 0), size - 1), w};
}

// A linear fetch of an 8-bit plane, in 1 / (255 * 65536).
inline int SamplePlane(const uint8_t* plane, int stride, const PlaneTap& tx, const PlaneTap& ty) {
  const uint8_t* r0 = plane + static_cast<ptrdiff_t>(ty.i0) * stride;
  const uint8_t* r1 = plane + static_cast<ptrdiff_t>(ty.i1) * stride;
  const int a = r0[tx.i0] * 256 + (r0[tx.i1] - r0[tx.i0]) * tx.w;
  const int b = r1[tx.i0] * 256 + (r1[tx.i1] - r1[tx.i0]) * tx.w;
  return a * 256 + (b - a) * ty.w;
}

constexpr float kPlaneScale = 1.0f / (255.0f * 65536.0f);

struct Rgb {
  float r = 0.0f, g = 0.0f, b = 0.0f;
};

// Where one lens point is fetched from: luma and chroma taps.
struct LensTaps {
  PlaneTap lx, ly, cx, cy;
};

Rgb SampleLens(const StitchPlaneCpuDraw::Inputs& in, const LensTaps& t) {
  const AVFrame& f = *in.image;
  const float y = static_cast<float>(SamplePlane(f.data[0], f.linesize[0], t.lx, t.ly)) * kPlaneScale;
  const float u = static_cast<float>(SamplePlane(f.data[1], f.linesize[1], t.cx, t.cy)) * kPlaneScale - in.chromaOffset;
  const float v = static_cast<float>(SamplePlane(f.data[2], f.linesize[2], t.cx, t.cy)) * kPlaneScale - in.chromaOffset;
  const glm::mat4& k = in.colour;
  return {k[0][0] * y + k[1][0] * u + k[2][0] * v + k[3][0], k[0][1] * y + k[1][1] * u + k[2][1] * v + k[3][1],
          k[0][2] * y + k[1][2] * u + k[2][2] * v + k[3][2]};
}

// A lens colour adjusted by k and fused with the gains g.
inline Rgb Fused(const Rgb& c, float k, const Rgb& g) {
  const auto recover = [](float v, float gain) { return Clamp01((v + 1.0f) * gain - 1.0f); };
  return {recover(c.r * k, g.r), recover(c.g * k, g.g), recover(c.b * k, g.b)};
}

inline void Store(const Rgb& c, uint8_t* dst) {
  const auto unorm = [](float v) { return static_cast<uint8_t>(Clamp01(v) * 255.0f + 0.5f); };
  dst[0] = unorm(c.r);
  dst[1] = unorm(c.g);
  dst[2] = unorm(c.b);
  dst[3] = 255;
}

// One lens fetch in kept form: the first texel of each pair and its
// neighbour's weight (a clamped edge becomes a pair with all the weight on
// its inner texel), and the lens's colour adjustment.
struct KeptTaps {
  uint16_t lx, ly, cx, cy;
  uint16_t lw, lh, cw, ch;
  float k;
};

// A pair's first texel, so that it and the next one lie inside the plane.
inline void Keep(const PlaneTap& t, uint16_t& i, uint16_t& w) {
  if (t.i0 == t.i1) {
    i = static_cast<uint16_t>(t.i0 == 0 ? 0 : t.i0 - 1);
    w = static_cast<uint16_t>(t.i0 == 0 ? 0 : 256);
    return;
  }
  i = static_cast<uint16_t>(t.i0);
  w = static_cast<uint16_t>(t.w);
}

inline KeptTaps KeepTaps(const LensTaps& t, float k) {
  KeptTaps kept{};
  Keep(t.lx, kept.lx, kept.lw);
  Keep(t.ly, kept.ly, kept.lh);
  Keep(t.cx, kept.cx, kept.cw);
  Keep(t.cy, kept.cy, kept.ch);
  kept.k = k;
  return kept;
}

inline int SampleKept(const uint8_t* plane, int stride, uint16_t x, uint16_t y, uint16_t wx, uint16_t wy) {
  const uint8_t* r0 = plane + static_cast<ptrdiff_t>(y) * stride + x;
  const uint8_t* r1 = r0 + stride;
  const int a = r0[0] * 256 + (r0[1] - r0[0]) * wx;
  const int b = r1[0] * 256 + (r1[1] - r1[0]) * wx;
  return a * 256 + (b - a) * wy;
}

Rgb SampleKeptLens(const StitchPlaneCpuDraw::Inputs& in, const KeptTaps& t) {
  const AVFrame& f = *in.image;
  const float y = static_cast<float>(SampleKept(f.data[0], f.linesize[0], t.lx, t.ly, t.lw, t.lh)) * kPlaneScale;
  const float u =
      static_cast<float>(SampleKept(f.data[1], f.linesize[1], t.cx, t.cy, t.cw, t.ch)) * kPlaneScale - in.chromaOffset;
  const float v =
      static_cast<float>(SampleKept(f.data[2], f.linesize[2], t.cx, t.cy, t.cw, t.ch)) * kPlaneScale - in.chromaOffset;
  const glm::mat4& k = in.colour;
  return {k[0][0] * y + k[1][0] * u + k[2][0] * v + k[3][0], k[0][1] * y + k[1][1] * u + k[2][1] * v + k[3][1],
          k[0][2] * y + k[1][2] * u + k[2][2] * v + k[3][2]};
}

// n lens colours from their plane samples (in 1 / (255 * 65536)), adjusted
// by k and fused with the gains, as Fused(SampleKeptLens(...)) gives them:
// into r, g and b. Four at a time where SSE2 is there.
void Colours(int n, const float* y, const float* u, const float* v, const float* k, const float* gr,
             const float* gg, const float* gb, const glm::mat4& m, float chromaOffset, float* r, float* g,
             float* b) {
  int c = 0;
#ifdef __SSE2__
  const auto splat = [](float x) { return _mm_set1_ps(x); };
  const __m128 scale = splat(kPlaneScale), offset = splat(chromaOffset), one = splat(1.0f), zero = _mm_setzero_ps();
  const __m128 m00 = splat(m[0][0]), m10 = splat(m[1][0]), m20 = splat(m[2][0]), m30 = splat(m[3][0]);
  const __m128 m01 = splat(m[0][1]), m11 = splat(m[1][1]), m21 = splat(m[2][1]), m31 = splat(m[3][1]);
  const __m128 m02 = splat(m[0][2]), m12 = splat(m[1][2]), m22 = splat(m[2][2]), m32 = splat(m[3][2]);
  const auto row = [&](__m128 a, __m128 b2, __m128 c2, __m128 d, __m128 Y, __m128 U, __m128 V) {
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a, Y), _mm_mul_ps(b2, U)), _mm_mul_ps(c2, V)), d);
  };
  const auto fuse = [&](__m128 x, __m128 kk, __m128 gain) {
    const __m128 f = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(x, kk), one), gain), one);
    return _mm_min_ps(_mm_max_ps(f, zero), one);
  };
  for (; c + 4 <= n; c += 4) {
    const __m128 Y = _mm_mul_ps(_mm_loadu_ps(y + c), scale);
    const __m128 U = _mm_sub_ps(_mm_mul_ps(_mm_loadu_ps(u + c), scale), offset);
    const __m128 V = _mm_sub_ps(_mm_mul_ps(_mm_loadu_ps(v + c), scale), offset);
    const __m128 kk = _mm_loadu_ps(k + c);
    _mm_storeu_ps(r + c, fuse(row(m00, m10, m20, m30, Y, U, V), kk, _mm_loadu_ps(gr + c)));
    _mm_storeu_ps(g + c, fuse(row(m01, m11, m21, m31, Y, U, V), kk, _mm_loadu_ps(gg + c)));
    _mm_storeu_ps(b + c, fuse(row(m02, m12, m22, m32, Y, U, V), kk, _mm_loadu_ps(gb + c)));
  }
#endif
  for (; c < n; ++c) {
    const float Y = y[c] * kPlaneScale, U = u[c] * kPlaneScale - chromaOffset, V = v[c] * kPlaneScale - chromaOffset;
    const Rgb x = Fused({m[0][0] * Y + m[1][0] * U + m[2][0] * V + m[3][0],
                         m[0][1] * Y + m[1][1] * U + m[2][1] * V + m[3][1],
                         m[0][2] * Y + m[1][2] * U + m[2][2] * V + m[3][2]},
                        k[c], {gr[c], gg[c], gb[c]});
    r[c] = x.r;
    g[c] = x.g;
    b[c] = x.b;
  }
}

// The largest frame whose fetches are kept (about 21 bytes a pixel: some
// 350 MB at 5.7K).
constexpr long long kMaxPlanPixels = 5760LL * 2880LL;

enum : uint8_t { kRightOnly = 0, kLeftOnly = 1, kBoth = 2 };

struct Blend {
  KeptTaps right;
  float a;
};

struct MapCopy {
  std::vector<float> values;
  int width = 0, height = 0, channels = 0;

  void Take(const StitchPlaneCpuDraw::Map& m) {
    width = m.width;
    height = m.height;
    channels = m.channels;
    values.assign(m.data, m.data + (m.data ? static_cast<size_t>(m.width) * m.height * m.channels : 0));
  }
  bool Same(const StitchPlaneCpuDraw::Map& m) const {
    if (!m.data) return values.empty();
    return m.width == width && m.height == height && m.channels == channels &&
           std::equal(values.begin(), values.end(), m.data);
  }
};

// What the kept fetches were made from, and the fetches: per pixel its kind
// and one lens (the left one of a blend), per blended pixel the right lens
// and the left lens's share, in pixel order with each row's first blend.
struct PlanData {
  int outW = 0, outH = 0, imageW = 0, imageH = 0;
  glm::mat4 rotation{1.0f}, coords{1.0f};
  bool colorAdjust = false;
  MapCopy uv, alpha, fisheyeAlpha, colorAdjustMap;
  std::vector<uint8_t> kinds;
  std::vector<KeptTaps> lens;
  std::vector<Blend> blends;
  std::vector<int> rowBlends;

  bool Fits(const StitchPlaneCpuDraw::Inputs& in, const AVFrame& out) const {
    return out.width == outW && out.height == outH && in.image->width == imageW && in.image->height == imageH &&
           in.rotation == rotation && in.coords == coords && in.colorAdjustEnabled == colorAdjust &&
           uv.Same(in.uv) && alpha.Same(in.alpha) && fisheyeAlpha.Same(in.fisheyeAlpha) &&
           colorAdjustMap.Same(in.colorAdjust);
  }
  void Key(const StitchPlaneCpuDraw::Inputs& in, const AVFrame& out) {
    outW = out.width;
    outH = out.height;
    imageW = in.image->width;
    imageH = in.image->height;
    rotation = in.rotation;
    coords = in.coords;
    colorAdjust = in.colorAdjustEnabled;
    uv.Take(in.uv);
    alpha.Take(in.alpha);
    fisheyeAlpha.Take(in.fisheyeAlpha);
    colorAdjustMap.Take(in.colorAdjust);
  }
};

class Drawer {
 public:
  Drawer(const StitchPlaneCpuDraw::Inputs& in, AVFrame& out) : in_(in), out_(out) {
    const AVFrame& f = *in.image;
    w_ = f.width;
    h_ = f.height;
    halfTexelX_ = 0.5f / static_cast<float>(w_);
    halfTexelY_ = 0.5f / static_cast<float>(h_);
    const glm::mat4& r = in.rotation;
    // A turn about the vertical axis alone keeps each output row at one
    // height in the maps and each column at one longitude.
    yawOnly_ = r[0][1] == 0.0f && r[1][0] == 0.0f && r[1][1] == 1.0f && r[1][2] == 0.0f && r[2][1] == 0.0f &&
               r[3][0] == 0.0f && r[3][1] == 0.0f && r[3][2] == 0.0f;
  }

  void Run() {
    const int W = out_.width, H = out_.height;
    const float sx = static_cast<float>(in_.uv.width), sy = static_cast<float>(in_.uv.height);
    if (yawOnly_) Columns(sx);
    cv::parallel_for_(cv::Range(0, H), [&](const cv::Range& rows) {
      if (!yawOnly_) {
        for (int r = rows.start; r < rows.end; ++r) GeneralRow(r, sx, sy);
        return;
      }
      MapRow fl(fusionL_), fr(fusionR_), uv(uvColumns_), al(alphaColumns_);
      for (int r = rows.start; r < rows.end; ++r) {
        const float qy = LatitudeOfRow(r);
        const float q2y = (qy * (sy - 1.0f) + 0.5f) / sy;
        fl.Row(in_.leftFusion, qy);
        fr.Row(in_.rightFusion, qy);
        uv.Row(in_.uv, q2y);
        al.Row(in_.alpha, q2y);
        uint8_t* dst = out_.data[0] + static_cast<ptrdiff_t>(r) * out_.linesize[0];
        for (int c = 0; c < W; ++c, dst += 4) {
          const float t[4] = {uv.At(c, 0), uv.At(c, 1), uv.At(c, 2), uv.At(c, 3)};
          const auto gains = [&](const MapRow& m) { return Rgb{m.At(c, 0), m.At(c, 1), m.At(c, 2)}; };
          Pixel(t, al.At(c, 0), [&] { return gains(fl); }, [&] { return gains(fr); }, dst);
        }
      }
    }, std::max(1, H / 8));
  }


  // Whether the fetches of this frame can be kept.
  bool Plannable() const {
    return yawOnly_ && w_ >= 4 && h_ >= 4 &&
           static_cast<long long>(out_.width) * out_.height <= kMaxPlanPixels;
  }

  void BuildPlan(PlanData& plan) {
    const int W = out_.width, H = out_.height;
    const float sx = static_cast<float>(in_.uv.width), sy = static_cast<float>(in_.uv.height);
    Columns(sx);
    plan.Key(in_, out_);
    std::vector<std::vector<Blend>> rowBlends(H);
    plan.kinds.assign(static_cast<size_t>(W) * H, kRightOnly);
    plan.lens.resize(static_cast<size_t>(W) * H);
    cv::parallel_for_(cv::Range(0, H), [&](const cv::Range& rows) {
      MapRow uv(uvColumns_), al(alphaColumns_);
      for (int r = rows.start; r < rows.end; ++r) {
        const float qy = LatitudeOfRow(r);
        const float q2y = (qy * (sy - 1.0f) + 0.5f) / sy;
        uv.Row(in_.uv, q2y);
        al.Row(in_.alpha, q2y);
        const size_t row = static_cast<size_t>(r) * W;
        for (int c = 0; c < W; ++c) {
          const float t[4] = {uv.At(c, 0), uv.At(c, 1), uv.At(c, 2), uv.At(c, 3)};
          const float a = Weight(t, al.At(c, 0));
          const KeptTaps left = KeepTaps(TapsOf(t[0], t[1]), Adjust(t[0], t[1]));
          const KeptTaps right = KeepTaps(TapsOf(t[2], t[3]), Adjust(t[2], t[3]));
          if (a >= 1.0f) {
            plan.kinds[row + c] = kLeftOnly;
            plan.lens[row + c] = left;
          } else if (a <= 0.0f) {
            plan.kinds[row + c] = kRightOnly;
            plan.lens[row + c] = right;
          } else {
            plan.kinds[row + c] = kBoth;
            plan.lens[row + c] = left;
            rowBlends[r].push_back({right, a});
          }
        }
      }
    }, std::max(1, H / 8));
    plan.rowBlends.assign(H + 1, 0);
    for (int r = 0; r < H; ++r) plan.rowBlends[r + 1] = plan.rowBlends[r] + static_cast<int>(rowBlends[r].size());
    plan.blends.clear();
    plan.blends.reserve(plan.rowBlends[H]);
    for (const auto& blends : rowBlends) plan.blends.insert(plan.blends.end(), blends.begin(), blends.end());
  }

  void RunPlan(const PlanData& plan) {
    const int W = out_.width, H = out_.height;
    Columns(static_cast<float>(in_.uv.width));
    cv::parallel_for_(cv::Range(0, H), [&](const cv::Range& rows) {
      MapRow fl(fusionL_), fr(fusionR_);
      // The row's main-lens samples and gains, then its colours, in runs
      // the compiler can vectorise.
      std::vector<float> buffer(static_cast<size_t>(W) * 10);
      float* const y = buffer.data();
      float* const u = y + W;
      float* const v = u + W;
      float* const k = v + W;
      float* const gr = k + W;
      float* const gg = gr + W;
      float* const gb = gg + W;
      float* const cr = gb + W;
      float* const cg = cr + W;
      float* const cb = cg + W;
      const AVFrame& f = *in_.image;
      const glm::mat4& m = in_.colour;
      for (int r = rows.start; r < rows.end; ++r) {
        const float qy = LatitudeOfRow(r);
        fl.Row(in_.leftFusion, qy);
        fr.Row(in_.rightFusion, qy);
        const size_t row = static_cast<size_t>(r) * W;
        const KeptTaps* lens = plan.lens.data() + row;
        const uint8_t* kinds = plan.kinds.data() + row;
        for (int c = 0; c < W; ++c) {
          const KeptTaps& t = lens[c];
          y[c] = static_cast<float>(SampleKept(f.data[0], f.linesize[0], t.lx, t.ly, t.lw, t.lh));
          u[c] = static_cast<float>(SampleKept(f.data[1], f.linesize[1], t.cx, t.cy, t.cw, t.ch));
          v[c] = static_cast<float>(SampleKept(f.data[2], f.linesize[2], t.cx, t.cy, t.cw, t.ch));
          k[c] = t.k;
          const MapRow& g = kinds[c] == kRightOnly ? fr : fl;
          gr[c] = g.At(c, 0);
          gg[c] = g.At(c, 1);
          gb[c] = g.At(c, 2);
        }
        Colours(W, y, u, v, k, gr, gg, gb, m, in_.chromaOffset, cr, cg, cb);
        const Blend* blend = plan.blends.data() + plan.rowBlends[r];
        uint8_t* dst = out_.data[0] + static_cast<ptrdiff_t>(r) * out_.linesize[0];
        for (int c = 0; c < W; ++c, dst += 4) {
          const Rgb l{cr[c], cg[c], cb[c]};
          if (kinds[c] != kBoth) {
            Store(l, dst);
            continue;
          }
          const Rgb o = Fused(SampleKeptLens(in_, blend->right), blend->right.k,
                              Rgb{fr.At(c, 0), fr.At(c, 1), fr.At(c, 2)});
          const float a = blend->a;
          ++blend;
          Store({o.r * (1.0f - a) + l.r * a, o.g * (1.0f - a) + l.g * a, o.b * (1.0f - a) + l.b * a}, dst);
        }
      }
    }, std::max(1, H / 8));
  }

 private:
  // The map columns of every output column (for a turn about y alone).
  void Columns(float sx) {
    const int W = out_.width;
    std::vector<float> qx(W), q2x(W);
    for (int c = 0; c < W; ++c) {
      qx[c] = LongitudeOfColumn(c);
      q2x[c] = qx[c] + 0.5f / sx;
    }
    fusionL_.Set(in_.leftFusion, qx);
    fusionR_.Set(in_.rightFusion, qx);
    uvColumns_.Set(in_.uv, q2x);
    alphaColumns_.Set(in_.alpha, q2x);
  }

  float U(int c) const { return (static_cast<float>(c) + 0.5f) / static_cast<float>(out_.width); }
  float V(int r) const {
    return (static_cast<float>(out_.height - r) - 0.5f) / static_cast<float>(out_.height);
  }

  // The map coordinates of an output point, as the program computes them.
  void MapPlaneUv(float x, float y, float& qx, float& qy) const {
    const float phi = kPi * (1.0f - y), theta = 2.0f * kPi * x;
    const glm::vec4 d4 = in_.rotation * glm::vec4(-std::sin(phi) * std::sin(theta), std::cos(phi),
                                                  std::sin(phi) * std::cos(theta), 1.0f);
    const float n = std::sqrt(d4.x * d4.x + d4.y * d4.y + d4.z * d4.z);
    const float dx = d4.x / n, dy = d4.y / n, dz = d4.z / n;
    const float phi2 = std::acos(std::min(std::max(dy, -1.0f), 1.0f));
    float theta2 = std::atan2(-dx, dz);
    if (theta2 <= 0.0f) theta2 += 2.0f * kPi;
    qx = Clamp01(theta2 / (2.0f * kPi));
    qy = Clamp01(phi2 / kPi);
  }
  float LongitudeOfColumn(int c) const {
    float qx, qy;
    MapPlaneUv(U(c), 0.5f, qx, qy);
    return qx;
  }
  float LatitudeOfRow(int r) const {
    const float phi = kPi * (1.0f - V(r));
    return Clamp01(std::acos(std::min(std::max(std::cos(phi), -1.0f), 1.0f)) / kPi);
  }

  void GeneralRow(int r, float sx, float sy) const {
    uint8_t* dst = out_.data[0] + static_cast<ptrdiff_t>(r) * out_.linesize[0];
    for (int c = 0; c < out_.width; ++c, dst += 4) {
      float qx, qy;
      MapPlaneUv(U(c), V(r), qx, qy);
      const float x2 = qx + 0.5f / sx, y2 = (qy * (sy - 1.0f) + 0.5f) / sy;
      const float t[4] = {SampleMap(in_.uv, x2, y2, 0), SampleMap(in_.uv, x2, y2, 1), SampleMap(in_.uv, x2, y2, 2),
                          SampleMap(in_.uv, x2, y2, 3)};
      const auto gains = [&](const StitchPlaneCpuDraw::Map& m) {
        return Rgb{SampleMap(m, qx, qy, 0), SampleMap(m, qx, qy, 1), SampleMap(m, qx, qy, 2)};
      };
      Pixel(t, SampleMap(in_.alpha, x2, y2, 0), [&] { return gains(in_.leftFusion); },
            [&] { return gains(in_.rightFusion); }, dst);
    }
  }

  LensTaps TapsOf(float x0, float y0) const {
    const float cx = x0 + halfTexelX_, cy = y0 + halfTexelY_;
    const glm::mat4& m = in_.coords;
    const float px = m[0][0] * cx + m[1][0] * cy + m[3][0];
    const float py = m[0][1] * cx + m[1][1] * cy + m[3][1];
    return {ClampPlaneTap(px, w_), ClampPlaneTap(py, h_), ClampPlaneTap(px, w_ / 2), ClampPlaneTap(py, h_ / 2)};
  }

  Rgb Sample(const LensTaps& t) const { return SampleLens(in_, t); }

  // One lens's colour at its map point, adjusted and fused.
  float Adjust(float x, float y) const {
    return in_.colorAdjustEnabled ? SampleMap(in_.colorAdjust, x, y, 0) : 1.0f;
  }

  template <typename Gains>
  Rgb LensColour(float x, float y, const Gains& gains) const {
    return Fused(Sample(TapsOf(x, y)), Adjust(x, y), gains());
  }

  // The left lens's share of the pixel.
  float Weight(const float t[4], float a) const {
    const float fL = SampleMap(in_.fisheyeAlpha, t[0], t[1], 0);
    const float fR = SampleMap(in_.fisheyeAlpha, t[2], t[3], 0);
    const float wL = a * fL, wR = (1.0f - a) * fR;
    if (wL > 0.0f || wR > 0.0f) a = wL / (wL + wR);
    return a;
  }

  template <typename GainsL, typename GainsR>
  void Pixel(const float t[4], float a, const GainsL& gainsL, const GainsR& gainsR, uint8_t* dst) const {
    a = Weight(t, a);
    Rgb out;
    if (a >= 1.0f) {
      out = LensColour(t[0], t[1], gainsL);
    } else if (a <= 0.0f) {
      out = LensColour(t[2], t[3], gainsR);
    } else {
      const Rgb l = LensColour(t[0], t[1], gainsL), r = LensColour(t[2], t[3], gainsR);
      out = {r.r * (1.0f - a) + l.r * a, r.g * (1.0f - a) + l.g * a, r.b * (1.0f - a) + l.b * a};
    }
    Store(out, dst);
  }

  const StitchPlaneCpuDraw::Inputs& in_;
  AVFrame& out_;
  int w_ = 0, h_ = 0;
  float halfTexelX_ = 0.0f, halfTexelY_ = 0.0f;
  bool yawOnly_ = false;
  MapColumns fusionL_, fusionR_, uvColumns_, alphaColumns_;
};

bool ValidMap(const StitchPlaneCpuDraw::Map& m, int channels) {
  return !m.data || (m.width > 0 && m.height > 0 && m.channels == channels);
}

}  // namespace

bool StitchPlaneCpuDraw::CanDraw(const Inputs& in, const AVFrame& rgba) {
  const AVFrame* f = in.image;
  if (!f || (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P)) return false;
  if (f->width < 2 || f->height < 2 || f->width % 2 != 0 || f->height % 2 != 0) return false;
  if (!f->data[0] || !f->data[1] || !f->data[2]) return false;
  if (rgba.format != AV_PIX_FMT_RGBA || rgba.width <= 0 || rgba.height <= 0 || !rgba.data[0]) return false;
  if (!in.uv.data || in.uv.width <= 0 || in.uv.height <= 1 || in.uv.channels != 4) return false;
  return ValidMap(in.alpha, 1) && ValidMap(in.leftFusion, 4) && ValidMap(in.rightFusion, 4) &&
         ValidMap(in.fisheyeAlpha, 1) && ValidMap(in.colorAdjust, 1);
}

struct StitchPlaneCpuDraw::Plan {
  PlanData data;
  bool built = false;
};

StitchPlaneCpuDraw::StitchPlaneCpuDraw() = default;
StitchPlaneCpuDraw::~StitchPlaneCpuDraw() = default;

bool StitchPlaneCpuDraw::Draw(const Inputs& in, AVFrame& rgba) {
  if (!CanDraw(in, rgba)) return false;
  Drawer drawer(in, rgba);
  if (!drawer.Plannable()) {
    plan_.reset();
    drawer.Run();
    return true;
  }
  // Fetches are kept once a second frame comes with the same inputs: a turn
  // that changes every frame (a stabilised view) is drawn directly.
  if (!plan_ || !plan_->data.Fits(in, rgba)) {
    if (!plan_) plan_ = std::make_unique<Plan>();
    plan_->data.Key(in, rgba);
    plan_->built = false;
    drawer.Run();
    return true;
  }
  if (!plan_->built) {
    drawer.BuildPlan(plan_->data);
    plan_->built = true;
  }
  drawer.RunPlan(plan_->data);
  return true;
}

}  // namespace olmrender
