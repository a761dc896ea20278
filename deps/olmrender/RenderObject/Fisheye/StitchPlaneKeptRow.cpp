/*
 * Draws one output row from fetch positions that were worked out beforehand, so a frame costs only
 * the texel fetches, the gains and the blend. ChromaShares turns the chroma taps of both lenses
 * into per-block colour shares, and Draw then adds each pixel's luma to the share of its block, so
 * the shares a row uses must be filled before it is drawn. Draw hands whole groups of eight
 * columns to the AVX2 path when the processor has it and the rest to DrawFrom. Both paths walk the
 * same list of blend entries, one for each pixel that mixes the two lenses, in column order.
 */
#include "RenderObject/Fisheye/StitchPlaneKeptRow.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Says only that the compiler can build the AVX2 functions; whether they may run is asked of the
// processor in EightAvailable.
#define KEPT_ROW_AVX2 1
#endif

extern "C" {
#include <libavutil/frame.h>
}

namespace olmrender {
namespace kept_row {
namespace {

inline int SampleKept(const uint8_t* plane, int stride, const Taps& t) {
  // The fetch reads texels x and x + 1 of rows y and y + 1, so a kept tap must leave room for both
  // neighbours inside the plane.
  const uint8_t* r0 = plane + static_cast<ptrdiff_t>(t.y) * stride + t.x;
  const uint8_t* r1 = r0 + stride;
  const int a = r0[0] * 256 + (r0[1] - r0[0]) * t.wx;
  const int b = r1[0] * 256 + (r1[1] - r1[0]) * t.wx;
  // The weights count in 256ths, so the sum is the texel value times 65536. Texels 100 and 200
  // with wx 64 give a = 25600 + 6400 = 32000, and with equal rows the result is 8192000, which is
  // 125 * 65536. The largest sum, 255 * 65536, is below 2^24, so it converts to float without
  // loss.
  return a * 256 + (b - a) * t.wy;
}

// One channel of the gains at output column c.
inline float Gain(const Gains& g, int c, int channel) {
  const float a = g.top[channel][c], b = g.bottom[channel][c];
  return a + g.weight * (b - a);
}

// A kept lens fetch's colour, adjusted and fused with the gains, and the
// blend and store of such colours; the four channels at once where SSE2 is
// there.
#ifdef __SSE2__
class PixelMaths {
 public:
  using Colour = __m128;

  // glm stores matrices by column, so each load takes what one of y, u, v or the constant adds to
  // all channels. The offset is scaled up to the units of the raw fetch sums, which lets Chroma
  // subtract it before the common scaling.
  PixelMaths(const glm::mat4& m, float chromaOffset)
      : c0_(_mm_loadu_ps(&m[0][0])),
        c1_(_mm_loadu_ps(&m[1][0])),
        c2_(_mm_loadu_ps(&m[2][0])),
        c3_(_mm_loadu_ps(&m[3][0])),
        scale_(_mm_set1_ps(kFetchScale)),
        offset_(_mm_set1_ps(chromaOffset * 255.0f * 65536.0f)) {}

  // The gains at output column c.
  static Colour GainsAt(const Gains& g, int c) {
    // With neutral gains the two gain rows are not read at all.
    if (g.neutral) return _mm_set1_ps(g.neutralValue);
    return _mm_setr_ps(Gain(g, c, 0), Gain(g, c, 1), Gain(g, c, 2), 0.0f);
  }

  // The chroma's share of the colour, with the constant term.
  Colour Chroma(const AVFrame& f, const Taps& t) const {
    const float u = static_cast<float>(SampleKept(f.data[1], f.linesize[1], t));
    const float v = static_cast<float>(SampleKept(f.data[2], f.linesize[2], t));
    const __m128 U = _mm_sub_ps(_mm_set1_ps(u), offset_), V = _mm_sub_ps(_mm_set1_ps(v), offset_);
    // The colour matrix is linear, so its u, v and constant terms can be summed here once per
    // block and the y term added later for each pixel in Lens.
    return _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c1_, U), _mm_mul_ps(c2_, V)), scale_), c3_);
  }

  static Colour Load(const Shares& s, int block) {
    return _mm_setr_ps(s.channel[0][block], s.channel[1][block], s.channel[2][block], 0.0f);
  }
  static void Keep(Colour c, const Shares& s, int block) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, c);
    // The fourth lane has no place in the shares and is dropped; Load puts a zero there instead.
    for (int ch = 0; ch < 3; ++ch) s.channel[ch][block] = lanes[ch];
  }

  // A lens fetch with the lens's colour adjustment k.
  Colour Lens(const AVFrame& f, const Taps& t, float k, Colour chroma, Colour gains) const {
    const float y = static_cast<float>(SampleKept(f.data[0], f.linesize[0], t));
    const __m128 rgb = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(c0_, _mm_set1_ps(y)), scale_), chroma);
    const __m128 one = _mm_set1_ps(1.0f);
    // The gain acts on the adjusted colour plus one, not on the colour itself: 0.5 with k = 1 and
    // a gain of 1.2 gives 1.5 * 1.2 - 1 = 0.8. A gain of 1 leaves the adjusted colour as it is,
    // and black is lifted by gains above 1.
    const __m128 fused = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(rgb, _mm_set1_ps(k)), one), gains), one);
    return _mm_min_ps(_mm_max_ps(fused, _mm_setzero_ps()), one);
  }

  // right * (1 - a) + left * a
  static Colour Mix(Colour right, Colour left, float a) {
    return _mm_add_ps(right, _mm_mul_ps(_mm_sub_ps(left, right), _mm_set1_ps(a)));
  }

  static void Store(Colour c, uint8_t* dst) {
    // The conversion below truncates, so the added half makes it round to nearest: 0.5 becomes
    // 127.5 + 0.5 = 128.
    const __m128 scaled = _mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
    const __m128i i = _mm_cvttps_epi32(scaled);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
    // Whatever the fourth lane held, its byte ends as 255: the OR sets all its bits. Red is in the
    // lowest byte, which comes first in memory on this little-endian platform.
    const uint32_t rgba = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes)) | 0xff000000u;
    std::memcpy(dst, &rgba, 4);
  }

 private:
  __m128 c0_, c1_, c2_, c3_, scale_, offset_;
};
#else
// Plain C++ counterpart with the same interface, so DrawFrom and ChromaShares need no branches of
// their own. Here the chroma offset stays in colour units, because it is subtracted after the
// fetch has been scaled.
class PixelMaths {
 public:
  struct Colour {
    float r = 0.0f, g = 0.0f, b = 0.0f;
  };

  PixelMaths(const glm::mat4& m, float chromaOffset) : m_(m), offset_(chromaOffset) {}

  static Colour GainsAt(const Gains& g, int c) {
    if (g.neutral) return {g.neutralValue, g.neutralValue, g.neutralValue};
    return {Gain(g, c, 0), Gain(g, c, 1), Gain(g, c, 2)};
  }

  Colour Chroma(const AVFrame& f, const Taps& t) const {
    const float U = static_cast<float>(SampleKept(f.data[1], f.linesize[1], t)) * kFetchScale - offset_;
    const float V = static_cast<float>(SampleKept(f.data[2], f.linesize[2], t)) * kFetchScale - offset_;
    const glm::mat4& m = m_;
    return {m[1][0] * U + m[2][0] * V + m[3][0], m[1][1] * U + m[2][1] * V + m[3][1],
            m[1][2] * U + m[2][2] * V + m[3][2]};
  }

  static Colour Load(const Shares& s, int block) {
    return {s.channel[0][block], s.channel[1][block], s.channel[2][block]};
  }
  static void Keep(Colour c, const Shares& s, int block) {
    s.channel[0][block] = c.r;
    s.channel[1][block] = c.g;
    s.channel[2][block] = c.b;
  }

  Colour Lens(const AVFrame& f, const Taps& t, float k, Colour chroma, Colour gains) const {
    const float Y = static_cast<float>(SampleKept(f.data[0], f.linesize[0], t)) * kFetchScale;
    const glm::mat4& m = m_;
    const auto recover = [k](float v, float gain) { return Clamp01((v * k + 1.0f) * gain - 1.0f); };
    return {recover(m[0][0] * Y + chroma.r, gains.r), recover(m[0][1] * Y + chroma.g, gains.g),
            recover(m[0][2] * Y + chroma.b, gains.b)};
  }

  static Colour Mix(Colour r, Colour l, float a) {
    return {r.r * (1.0f - a) + l.r * a, r.g * (1.0f - a) + l.g * a, r.b * (1.0f - a) + l.b * a};
  }

  static void Store(Colour c, uint8_t* dst) {
    const auto unorm = [](float v) { return static_cast<uint8_t>(Clamp01(v) * 255.0f + 0.5f); };
    dst[0] = unorm(c.r);
    dst[1] = unorm(c.g);
    dst[2] = unorm(c.b);
    dst[3] = 255;
  }

 private:
  static float Clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

  glm::mat4 m_;
  float offset_;
};
#endif

#ifdef KEPT_ROW_AVX2

#define AVX2 __attribute__((target("avx2")))

// The fetches of eight kept taps from a plane at least four texels wide, as
// fixed-point sums converted to float. Each pair is read as the four bytes
// of its row that hold it and lie inside the plane.
AVX2 __m256 Fetch(const uint8_t* plane, int stride, int width, const Taps* taps) {
  // Eight taps are read as two blocks of 32 bytes, which fixes the layout of Taps: 16-bit x, y,
  // wx, wy in that order, eight bytes in all. Changing the struct breaks this unpacking.
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps + 4));
  const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  const __m256i odds = _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7);
  // The even 32-bit words hold x and y, the odd ones the two weights. The permutes gather them
  // into both halves and the blend takes the upper four from the second block, keeping the taps in
  // order.
  const __m256i xy = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(lo, evens),
                                        _mm256_permutevar8x32_epi32(hi, evens), 0xF0);
  const __m256i w = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(lo, odds),
                                       _mm256_permutevar8x32_epi32(hi, odds), 0xF0);
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  const __m256i x = _mm256_and_si256(xy, low16);
  const __m256i y = _mm256_srli_epi32(xy, 16);
  const __m256i wx = _mm256_and_si256(w, low16);
  const __m256i wy = _mm256_srli_epi32(w, 16);
  // A gather reads four bytes, so the start is pulled back near the right edge and the shift drops
  // the surplus. In a plane 100 wide, x = 98 starts at 96 and shifts by 16 bits, leaving texels 98
  // and 99 in the low two bytes. A width below four would make the start negative, hence the width
  // checks in the callers.
  const __m256i start = _mm256_min_epi32(x, _mm256_set1_epi32(width - 4));
  const __m256i shift = _mm256_slli_epi32(_mm256_sub_epi32(x, start), 3);
  const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32(stride)), start);
  const __m256i top =
      _mm256_srlv_epi32(_mm256_i32gather_epi32(reinterpret_cast<const int*>(plane), offset, 1), shift);
  const __m256i bottom =
      _mm256_srlv_epi32(_mm256_i32gather_epi32(reinterpret_cast<const int*>(plane + stride), offset, 1), shift);
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i t0 = _mm256_and_si256(top, byte), t1 = _mm256_and_si256(_mm256_srli_epi32(top, 8), byte);
  const __m256i b0 = _mm256_and_si256(bottom, byte), b1 = _mm256_and_si256(_mm256_srli_epi32(bottom, 8), byte);
  // The same integer steps as SampleKept, so a pixel's fetch does not depend on which path draws
  // it.
  const __m256i a = _mm256_add_epi32(_mm256_slli_epi32(t0, 8), _mm256_mullo_epi32(_mm256_sub_epi32(t1, t0), wx));
  const __m256i b = _mm256_add_epi32(_mm256_slli_epi32(b0, 8), _mm256_mullo_epi32(_mm256_sub_epi32(b1, b0), wx));
  return _mm256_cvtepi32_ps(
      _mm256_add_epi32(_mm256_slli_epi32(a, 8), _mm256_mullo_epi32(_mm256_sub_epi32(b, a), wy)));
}

AVX2 __m256 Luma(const AVFrame& f, const Taps* taps) { return Fetch(f.data[0], f.linesize[0], f.width, taps); }

// One channel of eight columns' gains.
AVX2 __m256 Gain8(const Gains& g, int c, int channel) {
  if (g.neutral) return _mm256_set1_ps(g.neutralValue);
  const __m256 a = _mm256_loadu_ps(g.top[channel] + c), b = _mm256_loadu_ps(g.bottom[channel] + c);
  return _mm256_add_ps(a, _mm256_mul_ps(_mm256_set1_ps(g.weight), _mm256_sub_ps(b, a)));
}

// One channel of the chroma shares of the four blocks under eight pixels
// from block `block` on.
AVX2 __m256 Chroma(const Shares& s, int block, int channel) {
  // The cast leaves the upper half undefined, which is harmless as the permute picks only from
  // lanes 0 to 3. Each share is doubled because a block spans two columns.
  const __m256 four = _mm256_castps128_ps256(_mm_loadu_ps(s.channel[channel] + block));
  return _mm256_permutevar8x32_ps(four, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
}

// The chroma shares of eight blocks from block b on, of each lens that one
// of them uses (`used`: their lens flags together).
AVX2 void ChromaEight(const AVFrame& f, const glm::mat4& m, float chromaOffset, const Taps* chroma, int b,
                      uint8_t used, const Shares& left, const Shares& right) {
  const __m256 offset = _mm256_set1_ps(chromaOffset * 255.0f * 65536.0f);
  const __m256 scale = _mm256_set1_ps(kFetchScale);
  for (int lens = 0; lens < 2; ++lens) {
    // A lens used by none of the eight blocks is skipped. If one block uses it, all eight are
    // fetched and stored, so the taps of the unused ones must also lie inside the plane.
    if (!(used & (lens == 0 ? kLeftUsed : kRightUsed))) continue;
    alignas(32) Taps taps[8];
    // The chroma taps alternate left, right for each block.
    for (int i = 0; i < 8; ++i) taps[i] = chroma[2 * (b + i) + lens];
    const int width = f.width / 2;
    const __m256 U = _mm256_sub_ps(Fetch(f.data[1], f.linesize[1], width, taps), offset);
    const __m256 V = _mm256_sub_ps(Fetch(f.data[2], f.linesize[2], width, taps), offset);
    const Shares& out = lens == 0 ? left : right;
    for (int ch = 0; ch < 3; ++ch) {
      const __m256 share = _mm256_add_ps(
          _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(m[1][ch]), U),
                                      _mm256_mul_ps(_mm256_set1_ps(m[2][ch]), V)),
                        scale),
          _mm256_set1_ps(m[3][ch]));
      _mm256_storeu_ps(out.channel[ch] + b, share);
    }
  }
}

// A lens colour channel adjusted by k and fused with its gains, clamped.
AVX2 __m256 Fused(__m256 luma, __m256 lumaColumn, __m256 chroma, __m256 k, __m256 gains) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 rgb =
      _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(lumaColumn, luma), _mm256_set1_ps(kFetchScale)), chroma);
  const __m256 fused = _mm256_sub_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(rgb, k), one), gains), one);
  return _mm256_min_ps(_mm256_max_ps(fused, _mm256_setzero_ps()), one);
}

AVX2 __m256i Unorm(__m256 v) {
  // The input is already clamped to 0..1, so each result fits in one byte and can be shifted and
  // ORed into a pixel without spilling into its neighbours.
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

// How many columns ahead of the group being drawn the lens rows of a
// pixel's fetch are asked into the cache. A row's fetches follow a curve
// through a lens plane larger than the core's first cache, and the rows
// before it have let most of its lines go: without this the gathers wait
// on them one group at a time.
constexpr int kFetchAhead = 32;

AVX2 int DrawEightAvx2(const Row& row, const Blend*& blend) {
  const AVFrame& f = *row.image;
  // Fetch needs four texels per row; returning 0 leaves the whole row to DrawFrom.
  if (f.width < 4) return 0;
  const glm::mat4& m = *row.colour;
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 column[3] = {_mm256_set1_ps(m[0][0]), _mm256_set1_ps(m[0][1]), _mm256_set1_ps(m[0][2])};
  // Rounded down to whole groups: a row of 1925 columns is drawn up to 1920 here.
  const int end = row.width / 8 * 8;
  for (int c = 0; c < end; c += 8) {
    const __m256i kinds = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.kinds + c)));
    const __m256 rightOnly = _mm256_castsi256_ps(_mm256_cmpeq_epi32(kinds, _mm256_set1_epi32(kRightOnly)));
    const __m256 both = _mm256_castsi256_ps(_mm256_cmpeq_epi32(kinds, _mm256_set1_epi32(kBoth)));
    const int rightLanes = _mm256_movemask_ps(rightOnly);
    const int bothLanes = _mm256_movemask_ps(both);
    const int block = c / 2;
    // The check keeps the look-ahead inside the row's taps. Only the first pixel of the later
    // group is asked for, with both rows its fetch spans.
    if (c + kFetchAhead < row.width) {
      const Taps& t = row.lens[c + kFetchAhead];
      const uint8_t* texel = f.data[0] + static_cast<ptrdiff_t>(t.y) * f.linesize[0] + t.x;
      _mm_prefetch(reinterpret_cast<const char*>(texel), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(texel + f.linesize[0]), _MM_HINT_T0);
    }

    // Each pixel's own lens: the right one alone, else the left one.
    const __m256 luma = Luma(f, row.lens + c);
    const __m256 k = row.adjust ? _mm256_loadu_ps(row.adjust + c) : one;
    __m256 out[3];
    __m256 rightGains[3] = {one, one, one};
    for (int ch = 0; ch < 3; ++ch) {
      // Blended pixels need the right gains again below, so they are loaded for those groups too.
      if (rightLanes != 0 || bothLanes != 0) rightGains[ch] = Gain8(row.right, c, ch);
      __m256 gains, chroma;
      // Groups that use one lens throughout take its gains and chroma directly. Pixels of kind
      // kBoth count as left here, and their right lens follows later.
      if (rightLanes == 0xFF) {
        gains = rightGains[ch];
        chroma = Chroma(row.chromaRight, block, ch);
      } else if (rightLanes == 0) {
        gains = Gain8(row.left, c, ch);
        chroma = Chroma(row.chromaLeft, block, ch);
      } else {
        gains = _mm256_blendv_ps(Gain8(row.left, c, ch), rightGains[ch], rightOnly);
        chroma = _mm256_blendv_ps(Chroma(row.chromaLeft, block, ch), Chroma(row.chromaRight, block, ch), rightOnly);
      }
      out[ch] = Fused(luma, column[ch], chroma, k, gains);
    }

    // The right lens of the blended pixels, mixed in by the left one's share.
    if (bothLanes != 0) {
      alignas(32) Taps taps[8];
      alignas(32) float share[8], adjust[8];
      for (int lane = 0; lane < 8; ++lane) {
        // Each blended lane takes the next entry, so the list must hold exactly one per kBoth
        // pixel, in column order. The other lanes still go through the gather and so need a valid
        // tap; their results are thrown away by the last blendv.
        if (bothLanes & (1 << lane)) {
          taps[lane] = blend->right;
          share[lane] = blend->a;
          adjust[lane] = blend->k;
          ++blend;
        } else {
          taps[lane] = row.lens[c + lane];
          share[lane] = 0.0f;
          adjust[lane] = 1.0f;
        }
      }
      const __m256 rightLuma = Luma(f, taps);
      const __m256 a = _mm256_load_ps(share), kr = _mm256_load_ps(adjust);
      for (int ch = 0; ch < 3; ++ch) {
        const __m256 r = Fused(rightLuma, column[ch], Chroma(row.chromaRight, block, ch), kr, rightGains[ch]);
        // The share belongs to the left lens: right 0.4, left 0.8 and a = 0.25 give 0.5.
        const __m256 mixed = _mm256_add_ps(r, _mm256_mul_ps(_mm256_sub_ps(out[ch], r), a));
        out[ch] = _mm256_blendv_ps(out[ch], mixed, both);
      }
    }

    const __m256i rgba = _mm256_or_si256(
        _mm256_or_si256(Unorm(out[0]), _mm256_slli_epi32(Unorm(out[1]), 8)),
        _mm256_or_si256(_mm256_slli_epi32(Unorm(out[2]), 16), _mm256_set1_epi32(static_cast<int>(0xFF000000u))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.dst + 4 * static_cast<ptrdiff_t>(c)), rgba);
  }
  // The caller goes on from this column, with `blend` already moved past the entries used here.
  return end;
}

#undef AVX2

#endif

}  // namespace

void ChromaShares(const AVFrame& image, const glm::mat4& colour, float chromaOffset, const Taps* chroma,
                  const uint8_t* used, int blocks, const Shares& left, const Shares& right) {
  int b = 0;
#ifdef KEPT_ROW_AVX2
  // The chroma planes are half as wide as the image, so the four-texel minimum of Fetch is checked
  // against half the width.
  if (EightAvailable() && image.width / 2 >= 4) {
    for (; b + 8 <= blocks; b += 8) {
      uint64_t flags;
      std::memcpy(&flags, used + b, sizeof flags);
      // Folds the eight flag bytes into the lowest one, which then has a bit set if one or more
      // blocks set it; the cast drops the rest.
      flags |= flags >> 32;
      flags |= flags >> 16;
      flags |= flags >> 8;
      ChromaEight(image, colour, chromaOffset, chroma, b, static_cast<uint8_t>(flags), left, right);
    }
  }
#endif
  const PixelMaths maths(colour, chromaOffset);
  // Takes the blocks left over from the groups of eight, or all of them without AVX2. Here only
  // the shares flagged as used are written.
  for (; b < blocks; ++b) {
    if (used[b] & kLeftUsed) PixelMaths::Keep(maths.Chroma(image, chroma[2 * b]), left, b);
    if (used[b] & kRightUsed) PixelMaths::Keep(maths.Chroma(image, chroma[2 * b + 1]), right, b);
  }
}

bool EightAvailable() {
#ifdef KEPT_ROW_AVX2
  // The processor is asked once and the answer kept, as this is called for each row.
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
#else
  return false;
#endif
}

int DrawEight(const Row& row, const Blend*& blend) {
#ifdef KEPT_ROW_AVX2
  if (EightAvailable()) return DrawEightAvx2(row, blend);
#endif
  (void)row;
  (void)blend;
  // No column drawn and `blend` unmoved, so DrawFrom takes the whole row.
  return 0;
}

void DrawFrom(const Row& row, int from, const Blend* blend) {
  const AVFrame& f = *row.image;
  // The chroma offset is already in the shares, and Chroma is not called on this object, so zero
  // will do.
  const PixelMaths maths(*row.colour, 0.0f);
  uint8_t* dst = row.dst + 4 * static_cast<ptrdiff_t>(from);
  for (int c = from; c < row.width; ++c, dst += 4) {
    const float k = row.adjust ? row.adjust[c] : 1.0f;
    const int block = c / 2;
    // `blend` must point at the entry of the first kBoth pixel at or after `from`. A kind that is
    // neither kRightOnly nor kLeftOnly consumes an entry, whereas the AVX2 path tests for kBoth
    // itself, so other values would put the two out of step.
    if (row.kinds[c] == kRightOnly) {
      PixelMaths::Store(
          maths.Lens(f, row.lens[c], k, PixelMaths::Load(row.chromaRight, block), PixelMaths::GainsAt(row.right, c)),
          dst);
      continue;
    }
    const PixelMaths::Colour l =
        maths.Lens(f, row.lens[c], k, PixelMaths::Load(row.chromaLeft, block), PixelMaths::GainsAt(row.left, c));
    if (row.kinds[c] == kLeftOnly) {
      PixelMaths::Store(l, dst);
      continue;
    }
    const PixelMaths::Colour o = maths.Lens(f, blend->right, blend->k, PixelMaths::Load(row.chromaRight, block),
                                            PixelMaths::GainsAt(row.right, c));
    PixelMaths::Store(PixelMaths::Mix(o, l, blend->a), dst);
    ++blend;
  }
}

void Draw(const Row& row, const Blend* blend) {
  // Must be finished before DrawFrom is called, since it moves `blend` forward. As an argument of
  // that call it could run after `blend` had been copied, and the remaining columns would start at
  // the wrong entry.
  const int drawn = DrawEight(row, blend);
  DrawFrom(row, drawn, blend);
}

}  // namespace kept_row
}  // namespace olmrender
