/*
 * Measures a histogram for automatic exposure settings and turns such settings into lookup tables.
 * AutoCurveParams yields ev, highlight, contrast and white point, and AutoLocalToneMappingParams
 * spreads one such measurement over three exposures. MakeCurve fills the gain table before the
 * tone table, because its contrast step looks up gains to find the mean of the picture. Contrast
 * acts on BT.709-encoded values, which are decoded again before they are stored.
 */
#include "isp/curve/tone_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "isp/common/isp_log.h"

namespace ulv::isp {

namespace {

template <typename T>
T Clamp(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Highlight strength of an exposure: how far the white point rises above 1.
float HighlightOf(float ev, float white_point) {
  // With ev 1 and white point 0.75 the white rises to 1.5, so the result is 0.5 * 2.3 / 2 = 0.575;
  // a white that stays at or below 1 gives 0.
  return Clamp((std::pow(2.f, ev) * white_point - 1.f) * 2.3f / (std::max(ev, 0.f) + 1.f), 0.f, 1.f);
}

}  // namespace

double Rec709Encode(double x) { return x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099; }

double Rec709Decode(double v) {
  // The split at 0.081 is the encoder's 4.5 * 0.018, so both functions change branch at the same
  // point.
  return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 2.2222222222222223);
}

// Interpolates linearly between the table entries and holds the end factors outside -16 to 5. For
// ev 1 the neighbours are 0 and 3, so the factor is 1.5 + 0.5 / 3 = 1.667, and base 0.25 gives
// 0.417.
float TargetFromEv(float ev, float base) {
  static const float kEv[9] = {-16.f, -12.f, -10.f, -8.f, -4.f, -2.f, 0.f, 3.f, 5.f};
  static const float kFactor[9] = {0.001f, 0.05f, 0.15f, 0.5f, 1.0f, 1.3f, 1.5f, 2.0f, 2.0f};
  int upper = 8;
  for (int i = 0; i < 9; ++i) {
    if (kEv[i] > ev) {
      upper = i;
      break;
    }
  }
  int lower = 0;
  for (int i = 0; i < 9; ++i) {
    if (kEv[i] <= ev) lower = i;
  }
  if (upper == 0) return base * kFactor[0];
  if (kEv[upper] <= ev || upper == lower) return base * kFactor[lower];
  const float w = (ev - kEv[lower]) / (kEv[upper] - kEv[lower]);
  return base * (kFactor[lower] + w * (kFactor[upper] - kFactor[lower]));
}

cv::Point2f BezierPoint(cv::Point2f p0, cv::Point2f p1, cv::Point2f p2, cv::Point2f p3, float t) {
  const cv::Point2f c = 3.f * (p1 - p0);
  const cv::Point2f b = 3.f * (p2 - p1) - c;
  const cv::Point2f a = p3 - p0 - c - b;
  return a * (t * t * t) + b * (t * t) + c * t + p0;
}

aError AutoCurveParams(const Histogram& hist, float exposure, float max_value, float clip_percent,
                       float ev_bias, float& ev, float& highlight, float& contrast, float& white_point) {
  // AutoLocalToneMappingParams carries on after a refusal and computes with these neutral values,
  // so they must be set before the first check.
  ev = 0.f;
  highlight = 0.f;
  contrast = 0.f;
  white_point = 1.f;
  // Levels in sample units need a full scale; the clip count and the scene
  // EV need numbers to convert.
  if (!std::isfinite(max_value) || max_value <= 0.f || !std::isfinite(clip_percent) || clip_percent < 0.f ||
      clip_percent > 100.f || !std::isfinite(exposure) || exposure < 0.f || !std::isfinite(ev_bias))
    ISP_REFUSE(kLogW, -10, "ulv: auto curve failed for invalid parameters");
  const int n = hist.bins == nullptr ? 0 : hist.bin_count;
  const float scale = max_value / static_cast<float>(hist.max_index);
  float total = 0.f, weighted = 0.f;
  for (int i = 0; i < n; ++i) {
    total += static_cast<float>(hist.bins[i]);
    weighted += static_cast<float>(i) * static_cast<float>(hist.bins[i]);
  }
  if (total == 0.f) ISP_REFUSE(kLogW, -10, "ulv: auto curve failed for probably a black or white image");
  const float mean = weighted / total;
  if (mean < 0.1f) ISP_REFUSE(kLogW, -10, "ulv: auto curve failed for probably a black image");

  float mark[8] = {};
  int l = 0;
  const float eighth = total * 0.125f;
  // Truncation puts the mean's own bin in the upper part, so a histogram with a single filled bin
  // has nothing below and is refused.
  const int split = std::min(n, static_cast<int>(mean));
  uint64_t below = 0, above = 0;
  for (int j = 0; j < n; ++j) {
    if (l < 8) {
      mark[l] += static_cast<float>(hist.bins[j]);
      // Each mark becomes the log2 position where another eighth of the samples has been passed,
      // and the surplus starts the next mark. With 800 samples, a bin of 250 closes one mark and
      // hands on 150; a bin closes one mark at most. The last mark closes at a sixteenth, because
      // the strict comparison could keep it from ever passing a full eighth.
      if (mark[l] > eighth || (l == 7 && mark[7] > total * 0.0625f)) {
        const float excess = mark[l] - eighth;
        mark[l] = static_cast<float>(std::log2(static_cast<double>(j + 1)));
        if (l + 1 < 8) mark[l + 1] = excess;
        ++l;
      }
    }
    if (j < split) below += hist.bins[j];
    else above += hist.bins[j];
  }
  if (below == 0 || above == 0)
    ISP_REFUSE(kLogW, -10, "ulv: auto curve failed for probably a black or white image");

  const float top_mark = std::log(1.f + static_cast<float>(n));
  // 1.5a - 0.5b continues by half the previous step: marks 7 and 8 give 8.5. Mark 6 is settled
  // first because mark 7 builds on it.
  if (mark[6] > top_mark) mark[6] = 1.5f * mark[5] - 0.5f * mark[4];
  if (mark[7] > top_mark) mark[7] = 1.5f * mark[6] - 0.5f * mark[5];
  for (int k = 1; k < 8; ++k) {
    if (mark[k] == 0.f) mark[k] = mark[k - 1];
  }
  // Coinciding marks would divide by zero, so a gap counts as at least 0.5. Marks spaced 1 apart
  // give (1/2 + 1 + 1 + 1/2 + 1/3) / 5 = 0.667, and hence a contrast of 0.267 below.
  const auto d = [](float x) { return x > 0.5f ? x : 0.5f; };
  const float flatness = ((mark[2] - mark[1]) / d(mark[3] - mark[1]) + (mark[3] - mark[2]) / d(mark[3] - mark[2]) +
                          (mark[4] - mark[3]) / d(mark[4] - mark[3]) + (mark[5] - mark[4]) / d(mark[5] - mark[3]) +
                          (mark[6] - mark[5]) / d(mark[6] - mark[3])) /
                         5.f;
  if (flatness <= 0.f) ISP_REFUSE(kLogW, -10, "ulv: auto curve failed for probably a gray image");

  const uint64_t clip = static_cast<uint64_t>(total * clip_percent / 100.f);
  const int tenth = n / 10;
  int k = n - 1;
  while (k > 0 && hist.bins[k] == 0) --k;
  // Walks down until more than `clip` samples are passed, but not below a tenth of the bins. The
  // loop has already stepped past the last bin it counted, hence the + 1; on the dark side m - 1
  // undoes the same step.
  uint64_t s = 0;
  while (k > tenth && s <= clip) s += hist.bins[k--];
  k += 1;
  int m = 0;
  s = 0;
  while (m < tenth && s <= clip) s += hist.bins[m++];

  const int high = static_cast<int>(static_cast<float>(k) * scale);
  const int low = static_cast<int>(static_cast<float>(m - 1) * scale);
  const float mean_value = mean * scale;
  const float scene_ev =
      exposure > 0.f ? std::log2((mean_value - static_cast<float>(low)) / max_value / exposure) : 0.f;
  const float target = TargetFromEv(scene_ev, 0.25f);
  // Lifts the mean to the target share of the range above `low`. With max_value 1000, low 0, mean
  // 125 and target 0.375 the ratio is 3, so ev is 1.585 before the bias.
  ev = std::log2((max_value - static_cast<float>(low)) * target / (mean_value - static_cast<float>(low))) + ev_bias;
  const float gain = std::pow(2.f, ev);
  white_point = static_cast<float>(high) / max_value;
  highlight = static_cast<float>(
      Clamp(static_cast<double>(white_point * gain - 1.f) * 2.3 / (std::max(ev, 0.f) + 1.0), 0.0, 1.0));
  contrast = Clamp((1.f - flatness) * 0.8f, 0.f, 1.f);
  return Success();
}

aError AutoLocalToneMappingParams(const DngImageParams& params, const Histogram& hist, uint16_t max_value,
                                  float* ev_list, float* highlight, float* contrast, int* mode) {
  if (ev_list == nullptr || highlight == nullptr || contrast == nullptr || mode == nullptr)
    ISP_REFUSE(kLogV, -10, "ulv: no output for the local tone mapping.");
  // The offset is added to every exposure of the list.
  if (!std::isfinite(params.ev_offset)) ISP_REFUSE(kLogV, -10, "ulv: invalid ev offset.");
  const float exposure = (params.iso != 0 && params.exposure_time != 0.f && params.f_number != 0.f)
                             ? static_cast<float>(params.iso) * params.exposure_time /
                                   (params.f_number * params.f_number)
                             : 0.f;
  float white_point = 1.f;
  const aError measured = AutoCurveParams(hist, exposure, static_cast<float>(max_value), 0.02f, params.ev_bias,
                                          ev_list[1], highlight[1], contrast[1], white_point);
  if (measured.code == -10) {
    ISP_LOG(kLogW) << "ulv: skip local tone mapping. ";
    *mode = 3;
  }
  // The layouts and their clamps work relative to the offset; the last loop adds it back, so an
  // unclamped middle exposure ends at the measured ev.
  ev_list[1] -= params.ev_offset;
  const float x = ev_list[1];
  const float h = highlight[1];
  switch (*mode) {
    // For x = 2 and h = 0.5 the list is 0, 2, 3: highlight lowers the dark exposure, and a
    // positive m counts only half towards the bright one.
    case 0: {
      const float m = Clamp(x, -2.f, 4.f);
      ev_list[0] = m - (2.f * h + 1.f);
      ev_list[1] = m;
      ev_list[2] = (m > 0.f ? 0.5f * m : m) + 2.f;
      break;
    }
    case 1: {
      const float m = Clamp(x, -1.f, 1.f);
      ev_list[0] = m - 4.f;
      ev_list[1] = m;
      ev_list[2] = m + 4.f;
      break;
    }
    case 3:
      ev_list[0] = 0.f;
      ev_list[2] = 0.f;
      break;
    case 4:
      ev_list[0] = x - (2.f * h + 1.f);
      ev_list[1] = 0.f;
      ev_list[2] = Clamp(x, -1.f, 1.f);
      break;
    case 5:
      ev_list[0] = 0.f;
      ev_list[1] = 0.f;
      ev_list[2] = x;
      break;
    // Other modes keep entries 0 and 2 as the caller filled them, so those are inputs here.
    default:
      break;
  }
  for (int i = 0; i < 3; ++i) {
    ev_list[i] += params.ev_offset;
    highlight[i] = HighlightOf(ev_list[i], white_point);
    contrast[i] = contrast[1];
  }
  return Success();
}

namespace {

// The gain table at level v, linear between neighbouring entries.
float GainAt(const Lut<float>& gain, float v) {
  const int count = gain.max_index;
  const int i = static_cast<int>(v);
  if (i <= 0) return gain.data[0];
  // Also keeps i + 1 below inside the table.
  if (i >= count) return gain.data[count];
  const float w = v - static_cast<float>(i);
  return gain.data[i] * (1.f - w) + gain.data[i + 1] * w;
}

// Replaces each inner entry u of `work` by the S-curve's y at x = u.
void ApplyContrast(const Histogram& hist, float size, const Lut<float>& gain, float contrast,
                   std::vector<float>& work) {
  const int n = static_cast<int>(work.size());
  double sum = 0.0, weighted = 0.0;
  const int bins = hist.bins == nullptr ? 0 : hist.bin_count;
  for (int i = 0; i < bins; ++i) {
    // Stretches the bins over 0 to size, whatever their number: of 256 bins with size 1023, bin
    // 255 stands for level 1023.
    const float v = bins > 1 ? static_cast<float>(i) / static_cast<float>(bins - 1) * size : 0.f;
    const int index = Clamp(static_cast<int>(GainAt(gain, v) * v), 0, n - 1);
    sum += hist.bins[i];
    weighted += static_cast<double>(hist.bins[i]) * work[index];
  }
  // Without counts the curve turns about mid-gray.
  const float mean = sum > 0.0 ? static_cast<float>(weighted / sum) : 0.5f;
  const float a = contrast;
  const cv::Point2f p0(0.f, 0.f), p3(1.f, 1.f);
  // At contrast 0 both inner points lie on the diagonal and the curve is the identity. With mean
  // 0.5 and contrast 0.4 they are (0.35, 0.15) and (0.65, 0.85), which darkens below the mean and
  // brightens above it.
  const cv::Point2f p1(mean * (0.5f + a / 2.f), mean * (0.5f - a / 2.f));
  const cv::Point2f p2(mean + (1.f - mean) * (0.5f - a / 2.f), mean + (1.f - mean) * (0.5f + a / 2.f));
  std::vector<cv::Point2f> curve(1000);
  for (int j = 0; j < 1000; ++j) curve[j] = BezierPoint(p0, p1, p2, p3, static_cast<float>(j) / 999.f);
  int h = 1;
  // The end entries stay fixed. `work` must not decrease, because h resumes one step behind its
  // last position instead of searching from the start.
  for (int j = 1; j < n - 1; ++j) {
    const float u = work[j];
    while (h < 999 && curve[h].x <= u) ++h;
    h = std::max(h, 1);
    const float span = curve[h].x - curve[h - 1].x;
    const float w = span != 0.f ? (curve[h].x - u) / span : 0.f;
    work[j] = (1.f - w) * curve[h].y + w * curve[h - 1].y;
    h = std::max(h - 1, 0);
  }
}

}  // namespace

aError MakeCurve(const Histogram& hist, float size, Lut<float>& gain, Lut<float>& tone, float ev,
                 float highlight, float contrast) {
  // One entry per input level of at most 16 bits, and numbers to build them from.
  if (!std::isfinite(size) || size > static_cast<float>(kMaxCurveSize) || !std::isfinite(ev) ||
      !std::isfinite(highlight) || !std::isfinite(contrast))
    ISP_REFUSE(kLogV, -10, "ulv: invalid curve parameters.");
  // A table needs two entries at least.
  const int count = std::max(static_cast<int>(size), 1);
  size = std::max(size, 1.f);
  const int n = count + 1;
  gain.Reset(n);
  tone.Reset(n);
  const float c = std::pow(2.f, ev);
  const float d = (std::max(ev, 0.f) + 1.f) * highlight;
  if (d <= 0.f) {
    std::fill(gain.data, gain.data + n, c);
  } else {
    // log(1 + f * c) / f tends to c as f goes to 0, so entry 0 is set directly. With ev 1 and
    // highlight 0.5, c is 2 and d is 1: the gain falls from 2 at black to about ln 3 = 1.1 at the
    // top.
    gain.data[0] = c;
    const float step = d / (size - 0.1f);
    float f = step;
    for (int i = 1; i < n; ++i) {
      gain.data[i] = static_cast<float>(std::log(1.0 + static_cast<double>(f) * c) / f);
      f += step;
    }
  }
  if (ev > 0.f && gain.data[n - 1] < 1.f) {
    // With ev 1 and highlight 1 the last gain is about ln 5 / 2 = 0.805, which would leave white
    // below full level. The ramp grows from 1 at black to r = 1.243 at the top, so the last gain
    // becomes 1.
    const float r = 1.f / gain.data[n - 1];
    for (int i = 0; i < n; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(n - 1);
      gain.data[i] *= t * r + (1.f - t);
    }
  }
  std::vector<float> work(n);
  for (int i = 0; i < n; ++i) work[i] = static_cast<float>(Rec709Encode(static_cast<float>(i) / size));
  if (contrast > 0.001f || contrast < -0.001f) ApplyContrast(hist, size, gain, contrast, work);
  // Without contrast the decode undoes the encode, and tone is about i / size.
  for (int i = 0; i < n; ++i) tone.data[i] = static_cast<float>(Clamp(Rec709Decode(work[i]), 0.0, 1.0));
  return Success();
}

}  // namespace ulv::isp
