#include "RenderObject/Fisheye/StitchPlaneCpuDraw.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "Media/GraphicsPrograms.h"
#include "RenderObject/Fisheye/StitchPlaneKeptRow.h"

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

// One channel of a bilinear fetch of a map at p (x repeats, y clamps), as
// the program's fetch of the nearest-texel map texture gives it.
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

// A fusion map's rows fetched at every output column, per RGB channel, so
// that a row's gains are a blend of two of them.
struct WideMap {
  int rows = 0, width = 0;
  bool neutral = true;
  float neutralValue = 1.0f;
  std::vector<float> channel[3];

  void Set(const StitchPlaneCpuDraw::Map& m, const MapColumns& columns) {
    neutral = m.data == nullptr;
    neutralValue = m.neutral;
    if (neutral) return;
    rows = m.height;
    width = static_cast<int>(columns.columns.size());
    for (auto& c : channel) c.resize(static_cast<size_t>(rows) * width);
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
      for (int y = range.start; y < range.end; ++y) {
        const float* row = m.data + static_cast<size_t>(y) * m.width * m.channels;
        for (int ch = 0; ch < 3; ++ch) {
          float* out = channel[ch].data() + static_cast<size_t>(y) * width;
          for (int c = 0; c < width; ++c) {
            const Tap& t = columns.columns[c];
            out[c] = Lerp(row[t.i0 * m.channels + ch], row[t.i1 * m.channels + ch], t.f);
          }
        }
      }
    });
  }

  // The gains of the output row at map height y.
  kept_row::Gains At(float y) const {
    kept_row::Gains g;
    g.neutral = neutral;
    g.neutralValue = neutralValue;
    if (neutral) return g;
    const Tap ty = ClampTap(y, rows);
    for (int ch = 0; ch < 3; ++ch) {
      g.top[ch] = channel[ch].data() + static_cast<size_t>(ty.i0) * width;
      g.bottom[ch] = channel[ch].data() + static_cast<size_t>(ty.i1) * width;
    }
    g.weight = ty.f;
    return g;
  }
};

// Both lenses' widened fusion maps.
struct WideGains {
  WideMap left, right;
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

constexpr float kPlaneScale = kept_row::kFetchScale;

// The most spans a box fetch takes along an axis (a box of 14 texels), and
// the texels one vector read covers (boxes of up to 5 texels).
constexpr int kMaxBoxSpans = 8;
constexpr int kBoxWindow = 8;
// A box fetch's weights are kept in 16384ths: the texels times a row's
// weights add up in 16-bit pairs, at most 255 x 16384 a row.
constexpr int kBoxWeightOne = 16384;

// The output tile a direct draw works through at a time.
constexpr int kTileRows = 8;
constexpr int kTileColumns = 64;

struct Rgb {
  float r = 0.0f, g = 0.0f, b = 0.0f;
};

// Where one lens point is fetched from: luma and chroma taps.
struct LensTaps {
  PlaneTap lx, ly, cx, cy;
};

// The colour of a lens sample (y, u, v in 0 .. 1).
Rgb ColourOf(const StitchPlaneCpuDraw::Inputs& in, float y, float u, float v) {
  u -= in.chromaOffset;
  v -= in.chromaOffset;
  const glm::mat4& k = in.colour;
  return {k[0][0] * y + k[1][0] * u + k[2][0] * v + k[3][0], k[0][1] * y + k[1][1] * u + k[2][1] * v + k[3][1],
          k[0][2] * y + k[1][2] * u + k[2][2] * v + k[3][2]};
}

Rgb SampleLens(const StitchPlaneCpuDraw::Inputs& in, const LensTaps& t) {
  const AVFrame& f = *in.image;
  const float y = static_cast<float>(SamplePlane(f.data[0], f.linesize[0], t.lx, t.ly)) * kPlaneScale;
  const float u = static_cast<float>(SamplePlane(f.data[1], f.linesize[1], t.cx, t.cy)) * kPlaneScale;
  const float v = static_cast<float>(SamplePlane(f.data[2], f.linesize[2], t.cx, t.cy)) * kPlaneScale;
  return ColourOf(in, y, u, v);
}

// A lens colour adjusted by k and fused with the gains g.
inline Rgb Fused(const Rgb& c, float k, const Rgb& g) {
  const auto recover = [](float v, float gain) { return Clamp01((v + 1.0f) * gain - 1.0f); };
  return {recover(c.r * k, g.r), recover(c.g * k, g.g), recover(c.b * k, g.b)};
}

// r * (1 - a) + l * a
inline Rgb Mix(const Rgb& r, const Rgb& l, float a) {
  return {r.r * (1.0f - a) + l.r * a, r.g * (1.0f - a) + l.g * a, r.b * (1.0f - a) + l.b * a};
}

inline void Store(const Rgb& c, uint8_t* dst) {
  const auto unorm = [](float v) { return static_cast<uint8_t>(Clamp01(v) * 255.0f + 0.5f); };
  dst[0] = unorm(c.r);
  dst[1] = unorm(c.g);
  dst[2] = unorm(c.b);
  dst[3] = 255;
}

using KeptTaps = kept_row::Taps;

// A 2 x 2 output block's chroma fetch of one lens, from the middle of the
// block's four lens points.
using KeptChroma = kept_row::Taps;

// One lens point's box fetch in kept form: for luma and for chroma the
// window's first texel, its rows and the weights (in kBoxWeightOne-ths) of
// its kBoxWindow columns and of its rows; and the lens's colour adjustment.
struct KeptBox {
  uint16_t lx, ly, cx, cy;
  uint8_t lrows, crows;
  float k;
  int16_t lwx[kBoxWindow], lwy[kBoxWindow], cwx[kBoxWindow], cwy[kBoxWindow];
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

inline KeptTaps KeepLuma(const PlaneTap& tx, const PlaneTap& ty) {
  KeptTaps kept{};
  Keep(tx, kept.x, kept.wx);
  Keep(ty, kept.y, kept.wy);
  return kept;
}

inline KeptChroma KeepChroma(const PlaneTap& tx, const PlaneTap& ty) {
  KeptChroma kept{};
  Keep(tx, kept.x, kept.wx);
  Keep(ty, kept.y, kept.wy);
  return kept;
}

// The largest frame whose fetches are kept (about 17 bytes a pixel, 4 more
// with colour adjustment: some 280 MB at 5.7K), and the largest reduced one
// (about 85 bytes a pixel: some 40 MB at 960 x 480).
constexpr long long kMaxPlanPixels = 5760LL * 2880LL;
constexpr long long kMaxBoxPlanPixels = 1024LL * 512LL;

using kept_row::kRightOnly;
using kept_row::kLeftOnly;
using kept_row::kBoth;
using kept_row::kLeftUsed;
using kept_row::kRightUsed;

using Blend = kept_row::Blend;

struct BoxBlend {
  KeptBox right;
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
// and one lens's luma (the left one of a blend), per blended pixel the right
// lens and the left lens's share, in pixel order with each row's first
// blend; per 2 x 2 block (rows of blocks top first) the lenses its pixels
// use and both lenses' chroma. A reduced draw keeps box fetches instead:
// per pixel one lens's (the left one of a blend), per blended pixel the
// right lens's and the left lens's share; or, when a box is too wide to
// keep, nothing, and its frames are drawn directly.
struct PlanData {
  int outW = 0, outH = 0, imageW = 0, imageH = 0;
  glm::mat4 rotation{1.0f}, coords{1.0f};
  float boxX = 0.0f, boxY = 0.0f;
  bool colorAdjust = false;
  MapCopy uv, alpha, fisheyeAlpha, colorAdjustMap;
  std::vector<uint8_t> kinds;
  std::vector<KeptTaps> lens;
  std::vector<float> adjust;  // per pixel its lens's colour adjustment, when adjusted
  std::vector<uint8_t> blockLenses;  // kLeftUsed | kRightUsed
  std::vector<KeptChroma> chroma;    // left then right, per block
  std::vector<Blend> blends;
  std::vector<int> rowBlends;
  std::vector<KeptBox> boxes;
  std::vector<BoxBlend> boxBlends;

  bool Fits(const StitchPlaneCpuDraw::Inputs& in, const AVFrame& out) const {
    return out.width == outW && out.height == outH && in.image->width == imageW && in.image->height == imageH &&
           in.rotation == rotation && in.coords == coords && in.boxX == boxX && in.boxY == boxY &&
           in.colorAdjustEnabled == colorAdjust &&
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
    boxX = in.boxX;
    boxY = in.boxY;
    colorAdjust = in.colorAdjustEnabled;
    uv.Take(in.uv);
    alpha.Take(in.alpha);
    fisheyeAlpha.Take(in.fisheyeAlpha);
    colorAdjustMap.Take(in.colorAdjust);
  }
};

// Each row's blends in one list in pixel order, and where each row's begin.
template <typename B>
void Concatenate(const std::vector<std::vector<B>>& rows, std::vector<int>& starts, std::vector<B>& all) {
  starts.assign(rows.size() + 1, 0);
  for (size_t r = 0; r < rows.size(); ++r) starts[r + 1] = starts[r] + static_cast<int>(rows[r].size());
  all.clear();
  all.reserve(static_cast<size_t>(starts.back()));
  for (const auto& row : rows) all.insert(all.end(), row.begin(), row.end());
}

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
    boxed_ = in.boxX > graphics_program::kSingleSampleBox || in.boxY > graphics_program::kSingleSampleBox;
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
      // Tiles of a few rows by a run of columns: the lens texels the tile's
      // pixels fetch lie close together and stay in the cache.
      struct Maps {
        MapRow fl, fr, uv, al;
      };
      std::vector<Maps> band;
      for (int r0 = rows.start; r0 < rows.end; r0 += kTileRows) {
        const int r1 = std::min(r0 + kTileRows, rows.end);
        band.clear();
        for (int r = r0; r < r1; ++r) {
          const float qy = LatitudeOfRow(r);
          const float q2y = (qy * (sy - 1.0f) + 0.5f) / sy;
          band.push_back({MapRow(fusionL_), MapRow(fusionR_), MapRow(uvColumns_), MapRow(alphaColumns_)});
          Maps& m = band.back();
          m.fl.Row(in_.leftFusion, qy);
          m.fr.Row(in_.rightFusion, qy);
          m.uv.Row(in_.uv, q2y);
          m.al.Row(in_.alpha, q2y);
        }
        for (int c0 = 0; c0 < W; c0 += kTileColumns) {
          const int c1 = std::min(c0 + kTileColumns, W);
          for (int r = r0; r < r1; ++r) {
            const Maps& m = band[static_cast<size_t>(r - r0)];
            uint8_t* dst = out_.data[0] + static_cast<ptrdiff_t>(r) * out_.linesize[0] + static_cast<ptrdiff_t>(c0) * 4;
            for (int c = c0; c < c1; ++c, dst += 4) {
              const float t[4] = {m.uv.At(c, 0), m.uv.At(c, 1), m.uv.At(c, 2), m.uv.At(c, 3)};
              const auto gains = [&](const MapRow& g) { return Rgb{g.At(c, 0), g.At(c, 1), g.At(c, 2)}; };
              Pixel(t, m.al.At(c, 0), [&] { return gains(m.fl); }, [&] { return gains(m.fr); }, dst);
            }
          }
        }
      }
    }, std::max(1, H / kTileRows));
  }


  // Whether the fetches of this frame can be kept.
  bool Plannable() const {
    return yawOnly_ && w_ >= 4 && h_ >= 4 &&
           static_cast<long long>(out_.width) * out_.height <= (boxed_ ? kMaxBoxPlanPixels : kMaxPlanPixels);
  }

  void BuildPlan(PlanData& plan) {
    if (boxed_) {
      BuildBoxPlan(plan);
      return;
    }
    const int W = out_.width, H = out_.height, BW = (W + 1) / 2, BH = (H + 1) / 2;
    const float sx = static_cast<float>(in_.uv.width), sy = static_cast<float>(in_.uv.height);
    Columns(sx);
    plan.Key(in_, out_);
    std::vector<std::vector<Blend>> rowBlends(H);
    plan.kinds.assign(static_cast<size_t>(W) * H, kRightOnly);
    plan.lens.resize(static_cast<size_t>(W) * H);
    plan.adjust.assign(in_.colorAdjustEnabled ? static_cast<size_t>(W) * H : 0, 1.0f);
    plan.blockLenses.assign(static_cast<size_t>(BW) * BH, 0);
    plan.chroma.resize(static_cast<size_t>(BW) * BH * 2);
    cv::parallel_for_(cv::Range(0, BH), [&](const cv::Range& pairs) {
      MapRow uv(uvColumns_), al(alphaColumns_);
      // Per block of the row pair and lens: the sum of the lens points of
      // the pixels that use the lens, and their count.
      std::vector<float> sums(static_cast<size_t>(BW) * 6);
      for (int p = pairs.start; p < pairs.end; ++p) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        uint8_t* used = plan.blockLenses.data() + static_cast<size_t>(p) * BW;
        for (int r = 2 * p; r < std::min(2 * p + 2, H); ++r) {
          const float qy = LatitudeOfRow(r);
          const float q2y = (qy * (sy - 1.0f) + 0.5f) / sy;
          uv.Row(in_.uv, q2y);
          al.Row(in_.alpha, q2y);
          const size_t row = static_cast<size_t>(r) * W;
          for (int c = 0; c < W; ++c) {
            const float t[4] = {uv.At(c, 0), uv.At(c, 1), uv.At(c, 2), uv.At(c, 3)};
            const float a = Weight(t, al.At(c, 0));
            float* sum = sums.data() + static_cast<size_t>(c / 2) * 6;
            const auto add = [sum](int lens, float x, float y) {
              sum[lens * 3] += x;
              sum[lens * 3 + 1] += y;
              sum[lens * 3 + 2] += 1.0f;
            };
            if (a > 0.0f) add(0, t[0], t[1]);
            if (a < 1.0f) add(1, t[2], t[3]);
            const KeptTaps left = Luma(t[0], t[1]);
            const KeptTaps right = Luma(t[2], t[3]);
            if (!plan.adjust.empty()) plan.adjust[row + c] = a <= 0.0f ? Adjust(t[2], t[3]) : Adjust(t[0], t[1]);
            if (a >= 1.0f) {
              plan.kinds[row + c] = kLeftOnly;
              plan.lens[row + c] = left;
              used[c / 2] |= kLeftUsed;
            } else if (a <= 0.0f) {
              plan.kinds[row + c] = kRightOnly;
              plan.lens[row + c] = right;
              used[c / 2] |= kRightUsed;
            } else {
              plan.kinds[row + c] = kBoth;
              plan.lens[row + c] = left;
              used[c / 2] |= kLeftUsed | kRightUsed;
              rowBlends[r].push_back({right, a, Adjust(t[2], t[3])});
            }
          }
        }
        KeptChroma* chroma = plan.chroma.data() + static_cast<size_t>(p) * BW * 2;
        for (int b = 0; b < BW; ++b) {
          const float* sum = sums.data() + static_cast<size_t>(b) * 6;
          for (int lens = 0; lens < 2; ++lens, sum += 3)
            if (sum[2] > 0.0f) chroma[2 * b + lens] = Chroma(sum[0] / sum[2], sum[1] / sum[2]);
        }
      }
    }, std::max(1, BH / 4));
    Concatenate(rowBlends, plan.rowBlends, plan.blends);
  }

  // `gains` holds the fusion maps widened for this frame (its buffers are
  // kept from frame to frame).
  void RunPlan(const PlanData& plan, WideGains& gains) {
    if (boxed_) {
      if (plan.boxes.empty()) {
        Run();
      } else {
        RunBoxPlan(plan);
      }
      return;
    }
    const int W = out_.width, H = out_.height, BW = (W + 1) / 2, BH = (H + 1) / 2;
    Columns(static_cast<float>(in_.uv.width));
    WideMap& left = gains.left;
    WideMap& right = gains.right;
    left.Set(in_.leftFusion, fusionL_);
    right.Set(in_.rightFusion, fusionR_);
    cv::parallel_for_(cv::Range(0, BH), [&](const cv::Range& pairs) {
      const AVFrame& f = *in_.image;
      // The chroma's share of each block's colour, per lens and channel.
      std::vector<float> shares(static_cast<size_t>(BW) * 6);
      kept_row::Row kept;
      kept.image = &f;
      kept.colour = &in_.colour;
      kept.width = W;
      for (int ch = 0; ch < 3; ++ch) {
        kept.chromaLeft.channel[ch] = shares.data() + static_cast<size_t>(BW) * ch;
        kept.chromaRight.channel[ch] = shares.data() + static_cast<size_t>(BW) * (3 + ch);
      }
      for (int p = pairs.start; p < pairs.end; ++p) {
        kept_row::ChromaShares(f, in_.colour, in_.chromaOffset, plan.chroma.data() + static_cast<size_t>(p) * BW * 2,
                               plan.blockLenses.data() + static_cast<size_t>(p) * BW, BW, kept.chromaLeft,
                               kept.chromaRight);
        for (int r = 2 * p; r < std::min(2 * p + 2, H); ++r) {
          const float qy = LatitudeOfRow(r);
          const size_t row = static_cast<size_t>(r) * W;
          kept.kinds = plan.kinds.data() + row;
          kept.lens = plan.lens.data() + row;
          kept.adjust = plan.adjust.empty() ? nullptr : plan.adjust.data() + row;
          kept.left = left.At(qy);
          kept.right = right.At(qy);
          kept.dst = out_.data[0] + static_cast<ptrdiff_t>(r) * out_.linesize[0];
          kept_row::Draw(kept, plan.blends.data() + plan.rowBlends[r]);
        }
      }
    }, std::max(1, BH / 4));
  }

  // The box fetches of a reduced draw, kept as the direct draw makes them.
  void BuildBoxPlan(PlanData& plan) {
    const int W = out_.width, H = out_.height;
    const float sx = static_cast<float>(in_.uv.width), sy = static_cast<float>(in_.uv.height);
    Columns(sx);
    plan.Key(in_, out_);
    std::vector<std::vector<BoxBlend>> rowBlends(H);
    plan.kinds.assign(static_cast<size_t>(W) * H, kRightOnly);
    plan.boxes.resize(static_cast<size_t>(W) * H);
    std::atomic<bool> kept{true};
    cv::parallel_for_(cv::Range(0, H), [&](const cv::Range& rows) {
      MapRow uv(uvColumns_), al(alphaColumns_);
      for (int r = rows.start; r < rows.end && kept.load(std::memory_order_relaxed); ++r) {
        const float q2y = (LatitudeOfRow(r) * (sy - 1.0f) + 0.5f) / sy;
        uv.Row(in_.uv, q2y);
        al.Row(in_.alpha, q2y);
        const size_t row = static_cast<size_t>(r) * W;
        bool fits = true;
        for (int c = 0; c < W && fits; ++c) {
          const float t[4] = {uv.At(c, 0), uv.At(c, 1), uv.At(c, 2), uv.At(c, 3)};
          const float a = Weight(t, al.At(c, 0));
          KeptBox& box = plan.boxes[row + c];
          if (a >= 1.0f) {
            plan.kinds[row + c] = kLeftOnly;
            fits = KeepBox(t[0], t[1], box);
          } else if (a <= 0.0f) {
            plan.kinds[row + c] = kRightOnly;
            fits = KeepBox(t[2], t[3], box);
          } else {
            plan.kinds[row + c] = kBoth;
            BoxBlend blend{};
            blend.a = a;
            fits = KeepBox(t[0], t[1], box) && KeepBox(t[2], t[3], blend.right);
            rowBlends[r].push_back(blend);
          }
        }
        if (!fits) kept = false;
      }
    }, std::max(1, H / kTileRows));
    if (!kept.load()) {
      plan.kinds.clear();
      plan.boxes = {};
      return;
    }
    Concatenate(rowBlends, plan.rowBlends, plan.boxBlends);
  }

  void RunBoxPlan(const PlanData& plan) {
    const int W = out_.width, H = out_.height;
    Columns(static_cast<float>(in_.uv.width));
    cv::parallel_for_(cv::Range(0, H), [&](const cv::Range& rows) {
      // Tiles of a few rows by a run of columns, as the direct draw works
      // through them: the lens texels of a tile's windows stay in the cache.
      struct Row {
        MapRow fl, fr;
        const BoxBlend* blend;
      };
      std::vector<Row> band;
      const auto gains = [](const MapRow& g, int c) { return Rgb{g.At(c, 0), g.At(c, 1), g.At(c, 2)}; };
      for (int r0 = rows.start; r0 < rows.end; r0 += kTileRows) {
        const int r1 = std::min(r0 + kTileRows, rows.end);
        band.clear();
        for (int r = r0; r < r1; ++r) {
          band.push_back({MapRow(fusionL_), MapRow(fusionR_), plan.boxBlends.data() + plan.rowBlends[r]});
          const float qy = LatitudeOfRow(r);
          band.back().fl.Row(in_.leftFusion, qy);
          band.back().fr.Row(in_.rightFusion, qy);
        }
        for (int c0 = 0; c0 < W; c0 += kTileColumns) {
          const int c1 = std::min(c0 + kTileColumns, W);
          for (int r = r0; r < r1; ++r) {
            Row& band_row = band[static_cast<size_t>(r - r0)];
            const size_t row = static_cast<size_t>(r) * W;
            uint8_t* dst = out_.data[0] + static_cast<ptrdiff_t>(r) * out_.linesize[0] + static_cast<ptrdiff_t>(c0) * 4;
            for (int c = c0; c < c1; ++c, dst += 4) {
              const KeptBox& box = plan.boxes[row + c];
              const uint8_t kind = plan.kinds[row + c];
              if (kind == kRightOnly) {
                Store(Fused(KeptBoxColour(box), box.k, gains(band_row.fr, c)), dst);
                continue;
              }
              const Rgb l = Fused(KeptBoxColour(box), box.k, gains(band_row.fl, c));
              if (kind == kLeftOnly) {
                Store(l, dst);
                continue;
              }
              const BoxBlend& blend = *band_row.blend++;
              const Rgb o = Fused(KeptBoxColour(blend.right), blend.right.k, gains(band_row.fr, c));
              Store(Mix(o, l, blend.a), dst);
            }
          }
        }
      }
    }, std::max(1, H / kTileRows));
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

  KeptTaps Luma(float x, float y) const {
    const LensTaps t = TapsOf(x, y);
    return KeepLuma(t.lx, t.ly);
  }
  KeptChroma Chroma(float x, float y) const {
    const LensTaps t = TapsOf(x, y);
    return KeepChroma(t.cx, t.cy);
  }

  // One lens's colour at its map point, adjusted and fused.
  float Adjust(float x, float y) const {
    return in_.colorAdjustEnabled ? SampleMap(in_.colorAdjust, x, y, 0) : 1.0f;
  }

  // The spans of one axis of a box around c (in texels of a plane `size`
  // long): 2-texel spans, each fetched at its centre and weighted by its
  // length, as the box-sampling program steps through them.
  struct BoxSpans {
    float centre[kMaxBoxSpans];
    float length[kMaxBoxSpans];
    int count = 0;
    float total = 0.0f;
  };

  static BoxSpans Spans(float c, float size, float box) {
    BoxSpans spans;
    const float start = c * size - box * 0.5f, end = c * size + box * 0.5f;
    const float stop = static_cast<float>(-Floor(-end));  // ceil
    for (float t = static_cast<float>(Floor(start)); t < stop && spans.count < kMaxBoxSpans; t += 2.0f) {
      const float t0 = std::max(t, start), t1 = std::min(t + 2.0f, end);
      spans.centre[spans.count] = (t0 + t1) * 0.5f / size;
      spans.length[spans.count] = t1 - t0;
      spans.total += t1 - t0;
      ++spans.count;
      if (t1 >= end) break;
    }
    return spans;
  }

  // What a box fetch gives each texel first .. first + count - 1 of one
  // axis: its spans' linear weights times their lengths, over the box's
  // length (a fetch clamped at the plane's edge gives its one texel both).
  struct AxisWeights {
    int first = 0;
    int count = 0;
    float w[2 * kMaxBoxSpans] = {};
  };

  static AxisWeights Weights(const BoxSpans& spans, float scale, float offset, int size) {
    PlaneTap taps[kMaxBoxSpans];
    int first = size, last = -1;
    for (int i = 0; i < spans.count; ++i) {
      taps[i] = ClampPlaneTap(scale * spans.centre[i] + offset, size);
      first = std::min(first, taps[i].i0);
      last = std::max(last, taps[i].i1);
    }
    AxisWeights out;
    out.first = first;
    out.count = last - first + 1;
    const float norm = 1.0f / (256.0f * spans.total);
    for (int i = 0; i < spans.count; ++i) {
      out.w[taps[i].i0 - first] += spans.length[i] * static_cast<float>(256 - taps[i].w) * norm;
      out.w[taps[i].i1 - first] += spans.length[i] * static_cast<float>(taps[i].w) * norm;
    }
    return out;
  }

  // A bilinear fetch as the weights of its one or two texels.
  static AxisWeights Bilinear(const PlaneTap& t) {
    AxisWeights out;
    out.first = t.i0;
    out.count = t.i1 == t.i0 ? 1 : 2;
    out.w[0] = static_cast<float>(256 - t.w) / 256.0f;
    out.w[out.count - 1] += static_cast<float>(t.w) / 256.0f;
    return out;
  }

  // The weights of the box fetch around the texture point (cx, cy) in a
  // plane of this size (a single linear fetch where the box is empty); the
  // fetch points go through the texture coordinates, which keep the axes
  // apart (CanDraw).
  void BoxAxes(int width, int height, float cx, float cy, AxisWeights& wx, AxisWeights& wy) const {
    const glm::mat4& m = in_.coords;
    const BoxSpans xs = Spans(cx, static_cast<float>(width), in_.boxX);
    const BoxSpans ys = Spans(cy, static_cast<float>(height), in_.boxY);
    if (xs.total * ys.total <= 0.001f) {
      wx = Bilinear(ClampPlaneTap(m[0][0] * cx + m[3][0], width));
      wy = Bilinear(ClampPlaneTap(m[1][1] * cy + m[3][1], height));
      return;
    }
    wx = Weights(xs, m[0][0], m[3][0], width);
    wy = Weights(ys, m[1][1], m[3][1], height);
  }

  static int16_t Fixed(float w) { return static_cast<int16_t>(std::lround(w * kBoxWeightOne)); }

  // A row's weights over the kBoxWindow texels from `origin`, the origin
  // moved left where the window would pass the row's end; false when they
  // do not fit.
  static bool Widen(const AxisWeights& w, int width, int& origin, int16_t out[kBoxWindow]) {
    if (w.count > kBoxWindow || width < kBoxWindow) return false;
    origin = std::min(w.first, width - kBoxWindow);
    std::fill(out, out + kBoxWindow, int16_t{0});
    for (int i = 0; i < w.count; ++i) out[w.first - origin + i] = Fixed(w.w[i]);
    return true;
  }

  // The weighted sum of `rows` rows of kBoxWindow texels from `row`, in
  // 1 / 255: each row in integers, the rows in floats.
  static float Sum(const uint8_t* row, int stride, const int16_t* wx, const int16_t* wy, int rows) {
    constexpr float kScale = 1.0f / (255.0f * kBoxWeightOne * kBoxWeightOne);
#ifdef __SSE2__
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wx));
    const __m128i zero = _mm_setzero_si128();
    __m128 acc = _mm_setzero_ps();
    for (int r = 0; r < rows; ++r, row += stride) {
      const __m128i texels = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)), zero);
      const __m128 pairs = _mm_cvtepi32_ps(_mm_madd_epi16(texels, w));
      acc = _mm_add_ps(acc, _mm_mul_ps(pairs, _mm_set1_ps(static_cast<float>(wy[r]))));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, acc);
    return (lanes[0] + lanes[1] + lanes[2] + lanes[3]) * kScale;
#else
    float acc = 0.0f;
    for (int r = 0; r < rows; ++r, row += stride) {
      int sum = 0;
      for (int c = 0; c < kBoxWindow; ++c) sum += row[c] * wx[c];
      acc += static_cast<float>(sum) * static_cast<float>(wy[r]);
    }
    return acc * kScale;
#endif
  }

  // The weighted sum of a window of a plane `width` texels wide, in 1 / 255.
  static float Window(const uint8_t* plane, int stride, int width, const AxisWeights& wx, const AxisWeights& wy) {
    int origin = 0;
    int16_t wide[kBoxWindow];
    if (Widen(wx, width, origin, wide)) {
      int16_t rows[2 * kMaxBoxSpans];
      for (int r = 0; r < wy.count; ++r) rows[r] = Fixed(wy.w[r]);
      return Sum(plane + static_cast<ptrdiff_t>(wy.first) * stride + origin, stride, wide, rows, wy.count);
    }
    const uint8_t* row = plane + static_cast<ptrdiff_t>(wy.first) * stride + wx.first;
    float acc = 0.0f;
    for (int r = 0; r < wy.count; ++r, row += stride) {
      float sum = 0.0f;
      for (int c = 0; c < wx.count; ++c) sum += static_cast<float>(row[c]) * wx.w[c];
      acc += sum * wy.w[r];
    }
    return acc * (1.0f / 255.0f);
  }

  // A lens point's colour with every plane box-filtered at the point itself.
  Rgb BoxSample(float x0, float y0) const {
    const AVFrame& f = *in_.image;
    const float cx = x0 + halfTexelX_, cy = y0 + halfTexelY_;
    AxisWeights wx, wy;
    BoxAxes(w_, h_, cx, cy, wx, wy);
    const float y = Window(f.data[0], f.linesize[0], w_, wx, wy);
    BoxAxes(w_ / 2, h_ / 2, cx, cy, wx, wy);
    const float u = Window(f.data[1], f.linesize[1], w_ / 2, wx, wy);
    const float v = Window(f.data[2], f.linesize[2], w_ / 2, wx, wy);
    return ColourOf(in_, y, u, v);
  }

  // A lens point's box fetch in kept form; false when a window is wider or
  // taller than kBoxWindow.
  bool KeepBox(float x0, float y0, KeptBox& kept) const {
    const float cx = x0 + halfTexelX_, cy = y0 + halfTexelY_;
    const auto keep = [&](int width, int height, uint16_t& x, uint16_t& y, uint8_t& rows, int16_t* wx, int16_t* wy) {
      AxisWeights ax, ay;
      BoxAxes(width, height, cx, cy, ax, ay);
      int origin = 0;
      if (ay.count > kBoxWindow || !Widen(ax, width, origin, wx)) return false;
      x = static_cast<uint16_t>(origin);
      y = static_cast<uint16_t>(ay.first);
      rows = static_cast<uint8_t>(ay.count);
      for (int r = 0; r < kBoxWindow; ++r) wy[r] = Fixed(ay.w[r]);
      return true;
    };
    kept.k = Adjust(x0, y0);
    return keep(w_, h_, kept.lx, kept.ly, kept.lrows, kept.lwx, kept.lwy) &&
           keep(w_ / 2, h_ / 2, kept.cx, kept.cy, kept.crows, kept.cwx, kept.cwy);
  }

  Rgb KeptBoxColour(const KeptBox& b) const {
    const AVFrame& f = *in_.image;
    const auto at = [](const AVFrame& frame, int p, int x, int y) {
      return frame.data[p] + static_cast<ptrdiff_t>(y) * frame.linesize[p] + x;
    };
    const float y = Sum(at(f, 0, b.lx, b.ly), f.linesize[0], b.lwx, b.lwy, b.lrows);
    const float u = Sum(at(f, 1, b.cx, b.cy), f.linesize[1], b.cwx, b.cwy, b.crows);
    const float v = Sum(at(f, 2, b.cx, b.cy), f.linesize[2], b.cwx, b.cwy, b.crows);
    return ColourOf(in_, y, u, v);
  }

  template <typename Gains>
  Rgb LensColour(float x, float y, const Gains& gains) const {
    return Fused(boxed_ ? BoxSample(x, y) : Sample(TapsOf(x, y)), Adjust(x, y), gains());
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
      out = Mix(r, l, a);
    }
    Store(out, dst);
  }

  const StitchPlaneCpuDraw::Inputs& in_;
  AVFrame& out_;
  int w_ = 0, h_ = 0;
  float halfTexelX_ = 0.0f, halfTexelY_ = 0.0f;
  bool yawOnly_ = false;
  bool boxed_ = false;
  MapColumns fusionL_, fusionR_, uvColumns_, alphaColumns_;
};

bool ValidMap(const StitchPlaneCpuDraw::Map& m, int channels) {
  return !m.data || (m.width > 0 && m.height > 0 && m.channels == channels);
}

// The program reads the alpha, fusion and colour-adjust maps at the uv
// map's size: only maps of that size (or none) are read as it reads them.
bool UvSized(const StitchPlaneCpuDraw::Map& m, const StitchPlaneCpuDraw::Map& uv) {
  return !m.data || (m.width == uv.width && m.height == uv.height);
}

}  // namespace

bool StitchPlaneCpuDraw::CanDraw(const Inputs& in, const AVFrame& rgba) {
  const AVFrame* f = in.image;
  if (!f || (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P)) return false;
  if (f->width < 2 || f->height < 2 || f->width % 2 != 0 || f->height % 2 != 0) return false;
  if (!f->data[0] || !f->data[1] || !f->data[2]) return false;
  if (rgba.format != AV_PIX_FMT_RGBA || rgba.width <= 0 || rgba.height <= 0 || !rgba.data[0]) return false;
  if (!in.uv.data || in.uv.width <= 0 || in.uv.height <= 1 || in.uv.channels != 4) return false;
  // A box fetch steps along the texture's own axes, a few spans at most.
  if (in.boxX > graphics_program::kSingleSampleBox || in.boxY > graphics_program::kSingleSampleBox) {
    const glm::mat4& m = in.coords;
    if (m[1][0] != 0.0f || m[0][1] != 0.0f || in.boxX > 2.0f * (kMaxBoxSpans - 1) ||
        in.boxY > 2.0f * (kMaxBoxSpans - 1)) {
      return false;
    }
  }
  if (!UvSized(in.alpha, in.uv) || !UvSized(in.leftFusion, in.uv) || !UvSized(in.rightFusion, in.uv) ||
      (in.colorAdjustEnabled && !UvSized(in.colorAdjust, in.uv))) {
    return false;
  }
  return ValidMap(in.alpha, 1) && ValidMap(in.leftFusion, 4) && ValidMap(in.rightFusion, 4) &&
         ValidMap(in.fisheyeAlpha, 1) && ValidMap(in.colorAdjust, 1);
}

struct StitchPlaneCpuDraw::Plan {
  PlanData data;
  WideGains gains;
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
    // Fetches kept for other inputs are released.
    plan_->data = PlanData{};
    plan_->data.Key(in, rgba);
    plan_->built = false;
    drawer.Run();
    return true;
  }
  if (!plan_->built) {
    drawer.BuildPlan(plan_->data);
    plan_->built = true;
  }
  drawer.RunPlan(plan_->data, plan_->gains);
  return true;
}

}  // namespace olmrender
