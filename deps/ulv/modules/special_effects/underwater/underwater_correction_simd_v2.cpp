/*
 * Corrects frames on a BGRA working copy with data-parallel passes. The first pass writes
 * compensated pixels and their luma; the luma mean updates the carried exponent, and a table built
 * from it brightens the pixels. A reduced copy then yields the carried light and a transmission
 * map, which is enlarged and used to remove haze at full size before the colour table is applied.
 * Each pass has a 32-pixel block form and a per-pixel form, chosen by BlocksThenPixels. Their
 * rounding and reciprocals differ, so the same pixel can differ slightly between forms.
 */
#include "underwater/underwater_correction_simd_v2.h"

#include <smmintrin.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "Utils/cvt_color.h"
#include "Utils/image_constants.h"
#include "isp/guided_filter/fast_guided_filter.h"
#include "hpc/cpu_feature.h"
#include "hpc/ulv_log.h"

// Lets single functions use SSE4.1 while the rest of the file keeps the build's baseline. Such a
// function may run only after CpuSupportSSE41 has said yes, which BlockPixels ensures for the
// kernels.
#define ULV_SSE41 __attribute__((target("sse4.1")))

namespace ulv {

namespace {

const char* const kProcessFrame = "ulv::UnderwaterCorrectionSimdV2::ProcessFrame";
const char* const kCompensateBrighten = "ulv::UnderwaterCorrectionSimdV2::ChannelCompensateBrighten";
const char* const kCompensate = "ulv::UnderwaterCorrectionSimdV2::ChannelCompensateBgraSimd";
const char* const kHaze = "ulv::UnderwaterCorrectionSimdV2::HazeTransmissionMapCalc";

// The largest float below 0.5: block kernels round by adding it and truncating.
constexpr float kJustBelowHalf = 0.49999997f;

// One switch for the whole process, not per instance. Relaxed reads suffice because it selects a
// path and publishes no other data.
std::atomic<bool> g_blocks_allowed{true};

// Pixels handled by 32-pixel blocks in this pass.
int64_t BlockPixels(int64_t count) {
  // With blocks enabled, 100 pixels give 96 here and leave 4 for the per-pixel form; otherwise 0
  // sends all of them there.
  const bool blocks = CpuSupportSSE41() && g_blocks_allowed.load(std::memory_order_relaxed);
  return blocks ? count - count % 32 : 0;
}

uint8_t RoundByte(float v) {
  // Under the default rounding mode nearbyint takes ties to the even number, so 2.5 gives 2, while
  // the block kernels' add-and-truncate gives 3.
  const float r = std::nearbyint(v);
  return static_cast<uint8_t>(r <= 0.0f ? 0.0f : (r >= 255.0f ? 255.0f : r));
}

// Runs `block(k)` for the blocks and `pixel(p)` for the tail, data-parallel.
template <typename Block, typename Pixel>
void BlocksThenPixels(int64_t count, const Block& block, const Pixel& pixel) {
  // Asked once per pass, so the split stays consistent even if the switch changes meanwhile.
  const int64_t in_blocks = BlockPixels(count);
  const int64_t blocks = in_blocks / 32;
  // One index range covers both kinds of work. For 100 pixels there are 3 blocks and 4 single
  // pixels, so i runs 0..6: 0 to 2 are blocks and 3 to 6 are pixels 96 to 99. Calls run
  // concurrently and in no fixed order, so the callbacks must write nothing outside their own
  // pixels.
  tbb::parallel_for(tbb::blocked_range<int64_t>(0, blocks + (count - in_blocks), 1),
                    [&](const tbb::blocked_range<int64_t>& r) {
    for (int64_t i = r.begin(); i < r.end(); ++i) {
      if (i < blocks) {
        block(i);
      } else {
        pixel(in_blocks + (i - blocks));
      }
    }
  });
}

// Four BGRA pixels as four int lanes per byte position, and back.
struct Planar {
  __m128i c[4];
};

ULV_SSE41 inline Planar Load4(const uint8_t* p) {
  // Gathers byte 0 of the four pixels, then byte 1, and so on; each group of four is then widened
  // to int lanes. The load needs no alignment.
  const __m128i shuffle = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m128i planar = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), shuffle);
  Planar out;
  out.c[0] = _mm_cvtepu8_epi32(planar);
  out.c[1] = _mm_cvtepu8_epi32(_mm_srli_si128(planar, 4));
  out.c[2] = _mm_cvtepu8_epi32(_mm_srli_si128(planar, 8));
  out.c[3] = _mm_cvtepu8_epi32(_mm_srli_si128(planar, 12));
  return out;
}

ULV_SSE41 inline void Store4(uint8_t* p, const Planar& v) {
  // The shuffle is a 4 x 4 byte transpose and so its own inverse, which is why Load4 uses the same
  // mask. Lanes are expected in 0..255.
  const __m128i shuffle = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m128i lo = _mm_packus_epi32(v.c[0], v.c[1]);
  const __m128i hi = _mm_packus_epi32(v.c[2], v.c[3]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(_mm_packus_epi16(lo, hi), shuffle));
}

// trunc(clamp(v, 0, 255) + 0.49999997) as int lanes.
ULV_SSE41 inline __m128i RoundClamp(__m128 v) {
  // The operand order matters: _mm_max_ps returns its second operand when one is not a number, so
  // such a lane becomes 0. At the top, 255 plus the offset still truncates to 255.
  const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  return _mm_cvttps_epi32(_mm_add_ps(clamped, _mm_set1_ps(kJustBelowHalf)));
}

// kg and kb weigh green and blue in the red lift, and k scales the lift of the weak channel. Weak
// and strong are green and blue ordered by their means, never red; green is byte 1 in both
// supported orders.
struct Compensation {
  float kg, kb, k;
  int weak, strong;  // byte indices
  int b, r;          // blue and red byte indices
};

// 32 pixels of compensation and luma in the block form.
ULV_SSE41 void CompensateBlock(const uint8_t* src, uint8_t* dst, uint8_t* gray, const Compensation& c) {
  const __m128 kg = _mm_set1_ps(c.kg), kb = _mm_set1_ps(c.kb), k = _mm_set1_ps(c.k);
  const __m128i full = _mm_set1_epi32(255);
  for (int g4 = 0; g4 < 8; ++g4) {
    Planar v = Load4(src + 16 * g4);
    const __m128 bf = _mm_cvtepi32_ps(v.c[c.b]), gf = _mm_cvtepi32_ps(v.c[1]), rf = _mm_cvtepi32_ps(v.c[c.r]);
    // Red gains in proportion to its headroom 255 - r, so bright reds move little. Green and blue
    // are the source values, not the compensated ones.
    const __m128 red = _mm_add_ps(rf, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(gf, kg), _mm_mul_ps(bf, kb)),
                                                 _mm_sub_ps(_mm_set1_ps(255.0f), rf)));
    const __m128i r_new = RoundClamp(red);
    const __m128i w = v.c[c.weak], s = v.c[c.strong];
    // At most 255 * 255 = 65025, which a float holds exactly.
    const __m128 product = _mm_cvtepi32_ps(_mm_mullo_epi32(s, _mm_sub_epi32(full, w)));
    // The floor at 0 means this step can raise the weak channel but not lower it.
    const __m128 lift = _mm_max_ps(_mm_add_ps(_mm_mul_ps(product, k), _mm_set1_ps(kJustBelowHalf)), _mm_setzero_ps());
    const __m128i w_new = _mm_min_epi32(_mm_add_epi32(w, _mm_cvttps_epi32(lift)), full);
    v.c[c.r] = r_new;
    v.c[c.weak] = w_new;
    // Luma with 15-bit weights from the compensated bytes.
    const __m128i luma = _mm_srli_epi32(
        _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(v.c[c.r], kLumaR15), _mm_mullo_epi32(v.c[1], kLumaG15)),
                      _mm_add_epi32(_mm_mullo_epi32(v.c[c.b], kLumaB15), kHalf15)),
        15);
    Store4(dst + 16 * g4, v);
    // Packing the lanes twice leaves the four luma bytes in the low 32 bits; memcpy stores them
    // without any alignment demand on gray.
    const __m128i l16 = _mm_packus_epi32(luma, luma);
    const __m128i l8 = _mm_packus_epi16(l16, l16);
    const int32_t four = _mm_cvtsi128_si32(l8);
    std::memcpy(gray + 4 * g4, &four, 4);
  }
}

void CompensatePixel(const uint8_t* src, uint8_t* dst, uint8_t* gray, const Compensation& c) {
  // All inputs are read before the first write, so src and dst may be the same pixel.
  const float b = src[c.b], g = src[1], r = src[c.r];
  const float w = src[c.weak], s = src[c.strong];
  dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = src[3];
  dst[c.r] = RoundByte((b * c.kb + g * c.kg) * (255.0f - r) + r);
  // The 14-bit luma weights below add up to 16384, so a white pixel keeps luma 255; 8192 is the
  // rounding half.
  dst[c.weak] = RoundByte(((255.0f - w) * c.k) * s + w);
  *gray = static_cast<uint8_t>((4899 * dst[c.r] + 9617 * dst[1] + 1868 * dst[c.b] + 8192) >> 14);
}

ULV_SSE41 void BrightenBlock(uint8_t* px, const uint8_t* gray, const float* table) {
  for (int g4 = 0; g4 < 8; ++g4) {
    // SSE4.1 has no gather instruction, so the four table entries are fetched one by one, indexed
    // by luma taken before brightening.
    const __m128 inc = _mm_setr_ps(table[gray[4 * g4]], table[gray[4 * g4 + 1]], table[gray[4 * g4 + 2]],
                                   table[gray[4 * g4 + 3]]);
    // Capped at 255 because the packing below narrows each increment to one byte.
    const __m128i add = _mm_min_epi32(
        _mm_cvttps_epi32(_mm_max_ps(_mm_add_ps(inc, _mm_set1_ps(kJustBelowHalf)), _mm_setzero_ps())),
        _mm_set1_epi32(255));
    // The same increment on the three colour bytes of each pixel, none on alpha.
    const __m128i per_byte = _mm_shuffle_epi8(_mm_packus_epi16(_mm_packus_epi32(add, add), _mm_setzero_si128()),
                                              _mm_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1));
    __m128i* p = reinterpret_cast<__m128i*>(px + 16 * g4);
    // The saturating add stops each colour byte at 255 instead of wrapping around.
    _mm_storeu_si128(p, _mm_adds_epu8(_mm_loadu_si128(p), per_byte));
  }
}

// Computes 1 - weight * min(byte / light) over three channels, with the divisions replaced by
// reciprocals. Channels are taken straight as bytes 0 to 2, so each light component must be above
// 0.
ULV_SSE41 void TransmissionBlock(const uint8_t* px, float* out, const float* inv, float weight) {
  for (int g4 = 0; g4 < 8; ++g4) {
    const Planar v = Load4(px + 16 * g4);
    const __m128 r0 = _mm_mul_ps(_mm_cvtepi32_ps(v.c[0]), _mm_set1_ps(inv[0]));
    const __m128 r1 = _mm_mul_ps(_mm_cvtepi32_ps(v.c[1]), _mm_set1_ps(inv[1]));
    const __m128 r2 = _mm_mul_ps(_mm_cvtepi32_ps(v.c[2]), _mm_set1_ps(inv[2]));
    const __m128 m = _mm_min_ps(_mm_min_ps(r0, r1), r2);
    _mm_storeu_ps(out + 4 * g4, _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(weight), m)));
  }
}

ULV_SSE41 void RemoveHazeBlock(uint8_t* px, const float* map, const float* light, float floor_t) {
  for (int g4 = 0; g4 < 8; ++g4) {
    Planar v = Load4(px + 16 * g4);
    // The floor bounds the amplification: with 0.3 a difference from the light grows at most about
    // 3.3 times.
    const __m128 t = _mm_max_ps(_mm_loadu_ps(map + 4 * g4), _mm_set1_ps(floor_t));
    // This is an approximate reciprocal of about 12 bits, so a byte may differ from the exact
    // division in the per-pixel form.
    const __m128 rcp = _mm_rcp_ps(t);
    for (int c = 0; c < 3; ++c) {
      const __m128 l = _mm_set1_ps(light[c]);
      // Inverts the haze mix as (pixel - light) / t + light. With light 200, pixel 170 and t 0.5
      // the result is 140. Lane 3 is stored back unchanged.
      v.c[c] = RoundClamp(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(v.c[c]), l), rcp), l));
    }
    Store4(px + 16 * g4, v);
  }
}

}  // namespace

void UnderwaterCorrectionSimdV2::SetBlockKernelsAllowed(bool allowed) { g_blocks_allowed.store(allowed); }

aError UnderwaterCorrectionSimdV2::ProcessImage(const cv::Mat& input, cv::Mat& output) {
  // Without this, a still image would be corrected with the exponent and light of whatever was
  // processed before.
  ResetCorrectionState();
  return ProcessFrame(input, output);
}

aError UnderwaterCorrectionSimdV2::ProcessVideoFrame(const cv::Mat& input, cv::Mat& output) {
  return ProcessFrame(input, output);
}

aError UnderwaterCorrectionSimdV2::ProcessFrame(const cv::Mat& input, cv::Mat& output) {
  if (!initialized_) return underwater::NotInitialised(LLOG_FILE, __LINE__, kProcessFrame);
  if (underwater::EmptyImage(input)) {
    // The latch holds until Reset, so real frames after an empty one are refused as well.
    eof_ = true;
    return aError(-21, std::string());
  }
  if (eof_) return aError(-21, std::string());
  ULV_RETURN_IF_ERROR(CheckParam(input, output, false), kProcessFrame);
  cv::Mat work;
  ULV_RETURN_IF_ERROR(ConvertImageFormat(input, pixel_format_, BGRA32, work, false, 0, 0), kProcessFrame);
  cv::Mat compensated;
  // The working copy is BGRA whatever the caller's format, hence blue index 0.
  ChannelCompensateBrighten(work, compensated, 0);
  // A skipped frame updates neither exponent nor light, so it leaves the history for the next
  // frame untouched.
  if (skip_correction_) {
    ULV_RETURN_IF_ERROR(ConvertImageFormat(compensated, BGRA32, pixel_format_, output, false, 0, 0),
                        kProcessFrame);
    return aError::Ok();
  }
  cv::Mat map;
  HazeTransmissionMapCalc(compensated, map, BGRA32);
  // The haze pass reads map and frame with the same pixel index, so the sizes must match first.
  cv::resize(map, map, compensated.size(), 0, 0, cv::INTER_LINEAR);
  // Read the light only here: HazeTransmissionMapCalc has just updated it, and the map was
  // computed from that same value.
  RemoveHazeBgraSimd(compensated, map, atmospheric_light_);
  cv::Mat bgr;
  ULV_RETURN_IF_ERROR(ConvertImageFormat(compensated, BGRA32, BGR24, bgr, false, 0, 0), kProcessFrame);
  if (lut_ && !lut_->Empty()) lut_->Apply(bgr, bgr);
  ULV_RETURN_IF_ERROR(ConvertImageFormat(bgr, BGR24, pixel_format_, output, false, 0, 0), kProcessFrame);
  return aError::Ok();
}

void UnderwaterCorrectionSimdV2::ChannelCompensateBrighten(const cv::Mat& in_img, cv::Mat& out, int blue_index) {
  if (in_img.type() != CV_8UC4) {
    ConditionError(LLOG_FILE, __LINE__, llog::kSeverityERROR, kCompensateBrighten, -10,
                   "CV_8UC4 != in_img.type()");
    return;
  }
  const std::array<float, 3> m = underwater::SampledChannelMeans(in_img);
  // XOR with 2 swaps byte positions 0 and 2, so red is found opposite blue in either order.
  const float mean_blue = m[blue_index], mean_green = m[1], mean_red = m[blue_index ^ 2];
  // The compensation gains divide by the green and blue means and by 255 - mean_red. These limits
  // keep all three divisors away from zero; such a frame is passed through unchanged.
  if (mean_green < 0.1f || mean_blue < 0.1f || mean_red > 254.0f) {
    in_img.copyTo(out);
    skip_correction_ = true;
    return;
  }
  skip_correction_ = false;
  ChannelCompensateBgraSimd(in_img, out, mean_blue, mean_green, mean_red, blue_index);
}

void UnderwaterCorrectionSimdV2::ChannelCompensateBgraSimd(const cv::Mat& src, cv::Mat& dst, float mean_blue,
                                                           float mean_green, float mean_red, int blue_index) {
  if (src.type() != CV_8UC4) {
    ConditionError(LLOG_FILE, __LINE__, llog::kSeverityERROR, kCompensate, -10, "CV_8UC4 != src.type()");
    return;
  }
  const ColorParams& p = params_.color;
  Compensation c{};
  c.b = blue_index;
  c.r = blue_index ^ 2;
  // The divisors normalise the gains so that a pixel equal to the means is lifted by the weighted
  // soft differences. With the built-in defaults and means blue 120, green 100 and red 40, these
  // are 80 and 60, so red rises by 2 * 60 - 1 * 80 = 40 and becomes 80.
  c.kg = p.green_to_red / (255.0f - mean_red) / mean_green * underwater::SoftDifference(mean_green - mean_red);
  c.kb = p.blue_to_red / (255.0f - mean_red) / mean_blue * underwater::SoftDifference(mean_blue - mean_red);
  if (mean_green < mean_blue) {
    c.weak = 1;
    c.strong = blue_index;
    // Both differences are negative here, so the gain is positive. With blue_to_green 0.3 and
    // means green 100 and blue 120, a mean pixel gains 0.3 * 20 = 6 and its green becomes 106.
    c.k = p.blue_to_green / (mean_green - 255.0f) / mean_blue * (mean_green - mean_blue);
  } else {
    c.weak = blue_index;
    c.strong = 1;
    c.k = p.green_to_blue / (255.0f - mean_blue) / mean_green * (mean_green - mean_blue);
  }
  // The passes walk the image as one run of pixels, so rows with gaps are first copied into a
  // gapless buffer.
  const cv::Mat in = src.isContinuous() ? src : src.clone();
  if (dst.dims != 2 || dst.type() != CV_8UC4 || dst.size() != src.size() || dst.data == nullptr ||
      !dst.isContinuous() || dst.data == in.data) {
    dst.create(src.size(), CV_8UC4);
  }
  cv::Mat gray(src.size(), CV_8UC1);
  const int64_t count = static_cast<int64_t>(src.rows) * src.cols;
  const uint8_t* s = in.ptr<uint8_t>();
  uint8_t* d = dst.ptr<uint8_t>();
  uint8_t* g = gray.ptr<uint8_t>();
  // Block k starts at pixel 32 * k, which is byte 128 * k of a four-byte image and byte 32 * k of
  // gray.
  BlocksThenPixels(
      count, [&](int64_t k) { CompensateBlock(s + 128 * k, d + 128 * k, g + 32 * k, c); },
      [&](int64_t q) { CompensatePixel(s + 4 * q, d + 4 * q, g + q, c); });

  // Needs the complete luma image, and must come before BrightenPower, which reads the updated
  // exponent.
  UpdateExponent(cv::mean(gray)[0] / 255.0);
  const float power = BrightenPower();
  // Written as a negation so that a power that is not a number also stops here, leaving the pixels
  // compensated but not brightened.
  if (!(power < 0.0f)) return;
  float table[256];
  for (int i = 0; i < 256; ++i) {
    const float x = static_cast<float>(i / 255.0);
    // The entry is the increment i * (x^power - 1), capped so that the luma at most triples. With
    // power -0.5, luma 64 gets 63.75, rounded to 64, while luma 16 would get almost 48 and is held
    // to 32.
    table[i] = static_cast<float>(i) * std::min(powf(x, power) - 1.0f, 2.0f);
  }
  table[0] = 0.0f;
  BlocksThenPixels(
      count, [&](int64_t k) { BrightenBlock(d + 128 * k, g + 32 * k, table); },
      [&](int64_t q) {
        const int inc = RoundByte(table[g[q]]);
        uint8_t* px = d + 4 * q;
        for (int ch = 0; ch < 3; ++ch) px[ch] = static_cast<uint8_t>(std::min(255, px[ch] + inc));
      });
}

void UnderwaterCorrectionSimdV2::HazeTransmissionMapCalc(const cv::Mat& frame, cv::Mat& map, int gray_format) {
  cv::Mat small, gray;
  // Light and transmission are estimated on a sixteenth of the pixels; the caller enlarges the map
  // afterwards.
  cv::resize(frame, small, cv::Size(small_width_, small_height_), 0, 0, cv::INTER_LINEAR);
  const aError converted = ConvertImageFormat(small, gray_format, GRAY, gray, false, 0, 0);
  // On failure neither map nor the carried light has been touched yet.
  if (!converted.ok()) {
    PropagateError(LLOG_FILE, __LINE__, llog::kSeverityERROR, kHaze, converted);
    return;
  }
  cv::Mat dark;
  DarkChannelCalc(small, dark);
  UpdateLight(AtmosphericLightCalc(small, gray, dark));
  // Uses the carried light after its update, not this frame's raw estimate, so the map follows the
  // smoothed value.
  map = TransmissionCalc(small, atmospheric_light_);
  cv::Mat guide;
  gray.convertTo(guide, CV_32F);
  // Dilation leaves square patches in the map; filtering it with the gray image as guide brings
  // its edges back to those of the picture.
  isp::GuidedFilter(guide, map, map, 30, static_cast<double>(params_.haze.guide_eps), 2, 65535);
}

void UnderwaterCorrectionSimdV2::DarkChannelCalc(const cv::Mat& small, cv::Mat& dark) const {
  DarkChannel(small, dark);
}

std::array<float, 3> UnderwaterCorrectionSimdV2::AtmosphericLightCalc(const cv::Mat& small, const cv::Mat& gray,
                                                                      const cv::Mat& dark) const {
  std::array<float, 3> light{};
  return EstimateAtmosphericLight(small, gray, dark, &light) ? light : atmospheric_light_;
}

cv::Mat UnderwaterCorrectionSimdV2::TransmissionCalc(const cv::Mat& small, const std::array<float, 3>& light) const {
  cv::Mat t(small.rows, small.cols, CV_32FC1);
  const float w = params_.haze.haze_weight;
  // A light component of 0 gives no ratio: its lane repeats a channel that has
  // one; without any the map is 1 (nothing removed).
  int valid = -1;
  for (int c = 0; c < 3; ++c)
    if (light[c] > 0.0f) valid = c;
  if (valid < 0) {
    t.setTo(1.0f);
    return t;
  }
  int channel[3];
  float inv[3];
  // For a light of (0, 180, 200) valid is 2 and channel becomes {2, 1, 2}. The minimum then runs
  // over the two usable channels, and no division by zero takes place.
  for (int c = 0; c < 3; ++c) {
    channel[c] = light[c] > 0.0f ? c : valid;
    inv[c] = 1.0f / light[channel[c]];
  }
  const uint8_t* px = small.ptr<uint8_t>();
  float* out = t.ptr<float>();
  const int64_t count = static_cast<int64_t>(small.rows) * small.cols;
  auto pixel = [&](int64_t p) {
    const uint8_t* q = px + 4 * p;
    // With weight 0.45 a pixel of the light's own colour gives 0.55. A pixel much brighter than
    // the light can go below 0, which the floor in RemoveHazeBgraSimd absorbs.
    out[p] = 1.0f - w * std::min(std::min(q[channel[0]] / light[channel[0]], q[channel[1]] / light[channel[1]]),
                                 q[channel[2]] / light[channel[2]]);
  };
  // The block kernel cannot remap channels, so it runs only when each lane uses its own.
  if (channel[0] != 0 || channel[1] != 1 || channel[2] != 2) {
    // Rare: a light with a zero component; the per-pixel form over the channels that have one.
    tbb::parallel_for(tbb::blocked_range<int64_t>(0, count, 1), [&](const tbb::blocked_range<int64_t>& r) {
      for (int64_t p = r.begin(); p < r.end(); ++p) pixel(p);
    });
  } else {
    BlocksThenPixels(count, [&](int64_t k) { TransmissionBlock(px + 128 * k, out + 32 * k, inv, w); }, pixel);
  }
  const int k = underwater::MorphologySide(small);
  // With a non-negative weight, the maximum of 1 - w * ratio over a patch equals 1 - w * the
  // patch's smallest ratio, so dilating here stands in for eroding the ratios. The default border
  // value keeps positions outside the image from winning.
  cv::dilate(t, t, cv::Mat::ones(k, k, CV_8UC1), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
             cv::morphologyDefaultBorderValue());
  return t;
}

// Works in place. Frame and map must have the same size and no gaps between rows, and light must
// follow the frame's byte order.
void UnderwaterCorrectionSimdV2::RemoveHazeBgraSimd(cv::Mat& frame, const cv::Mat& map,
                                                    const std::array<float, 3>& light) const {
  const float floor_t = params_.haze.min_transmission;
  uint8_t* px = frame.ptr<uint8_t>();
  const float* t = map.ptr<float>();
  BlocksThenPixels(
      static_cast<int64_t>(frame.rows) * frame.cols,
      [&](int64_t k) { RemoveHazeBlock(px + 128 * k, t + 32 * k, light.data(), floor_t); },
      [&](int64_t p) {
        const float tp = floor_t > t[p] ? floor_t : t[p];
        uint8_t* q = px + 4 * p;
        // Stops at channel 2, so the fourth byte keeps its value as it does in the block form.
        for (int c = 0; c < 3; ++c) q[c] = RoundByte((q[c] - light[c]) / tp + light[c]);
      });
}

}  // namespace ulv
