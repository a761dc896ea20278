// The three correction stages of the base on blue-green-red images: channel
// compensation, brightening and haze removal, with the guards that keep the
// carried state finite (a grey mean of 0 or 1, a light component of 0, no
// light found).
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "isp/curve/histogram.h"
#include "isp/guided_filter/fast_guided_filter.h"
#include "underwater/underwater_correction_base.h"

namespace ulv {

namespace {

// Ties go to the even value in the default rounding mode, so 2.5 gives 2 and 3.5 gives 4. The
// clamp comes before the cast because converting an out-of-range float to uint8_t is undefined.
uint8_t RoundByte(float v) {
  const float r = std::nearbyint(v);
  return static_cast<uint8_t>(r <= 0.0f ? 0.0f : (r >= 255.0f ? 255.0f : r));
}

// Passes a flat pixel index, so callers must use images without gaps between rows. Bodies run
// concurrently in no fixed order and may write only to their own pixel.
template <typename Body>
void ForPixels(int64_t count, const Body& body) {
  tbb::parallel_for(tbb::blocked_range<int64_t>(0, count, 1), [&](const tbb::blocked_range<int64_t>& r) {
    for (int64_t p = r.begin(); p < r.end(); ++p) body(p);
  });
}

}  // namespace

// Lifts the weaker of blue and green with the help of the stronger one, and red with the help of
// both. The stronger channel is copied unchanged.
void UnderwaterCorrectionBase::ChannelCompensate(const cv::Mat& src, cv::Mat& out) {
  const std::array<float, 3> m = underwater::SampledChannelMeans(src);
  const float mean_b = m[0], mean_g = m[1], mean_r = m[2];
  // mean_g, mean_b and 255 - mean_r are divisors below. Such an image is passed on as it is, and
  // the flag tells the later steps to leave it alone.
  if (mean_g < 0.1f || mean_b < 0.1f || mean_r > 254.0f) {
    src.copyTo(out);
    skip_correction_ = true;
    return;
  }
  skip_correction_ = false;
  const ColorParams& c = params_.color;
  const float kg = c.green_to_red / (255.0f - mean_r) / mean_g * underwater::SoftDifference(mean_g - mean_r);
  const float kb = c.blue_to_red / (255.0f - mean_r) / mean_b * underwater::SoftDifference(mean_b - mean_r);
  int source = 1, target = 0;
  float k = c.green_to_blue / (255.0f - mean_b) / mean_g * (mean_g - mean_b);
  // Both branches give a k that is not negative for positive parameters. With green 120 and blue
  // 100 the factor is green_to_blue / 155 / 120 * 20; with the means swapped, -155 and -20 cancel
  // their signs.
  if (mean_g < mean_b) {
    source = 0;
    target = 1;
    k = c.blue_to_green / (mean_g - 255.0f) / mean_b * (mean_g - mean_b);
  }
  out.create(src.rows, src.cols, CV_8UC3);
  // The flat index below needs rows without padding, so a view into a larger image is copied
  // first.
  const cv::Mat in = src.isContinuous() ? src : src.clone();
  const uint8_t* s = in.ptr<uint8_t>();
  uint8_t* o = out.ptr<uint8_t>();
  ForPixels(static_cast<int64_t>(src.rows) * src.cols, [&](int64_t p) {
    const uint8_t* px = s + 3 * p;
    uint8_t* q = o + 3 * p;
    const float b = px[0], g = px[1], r = px[2];
    const float t = px[target], sv = px[source];
    q[source] = px[source];
    // The gain shrinks as the target nears 255: with t = 55 and k * sv = 0.1 the result is 200 *
    // 0.1 + 55 = 75, while t = 255 stays 255.
    q[target] = RoundByte((255.0f - t) * k * sv + t);
    // Uses the green and blue read from the source pixel, not the value just compensated.
    q[2] = RoundByte((g * kg + b * kb) * (255.0f - r) + r);
  });
}

void UnderwaterCorrectionBase::UpdateExponent(double mean) {
  const double target = std::min(params_.color.bright_target, mean * params_.color.bright_gain);
  const double e = std::log(target) / std::log(mean);
  // A mean of 1 (all white) or 0 (all black) has no exponent: keep the state.
  if (!std::isfinite(e)) return;
  if (gamma_ == 0.0f) {
    gamma_ = static_cast<float>(e);
  } else {
    const float keep = 1.0f - smooth_factor_;
    const float previous = smooth_factor_ * gamma_;
    gamma_ = static_cast<float>(e * keep + previous);
  }
}

// Blends the exponent with 1 by strength and subtracts 1, because Brighten multiplies by x to this
// power to get the increase. Exponent 0.6 at strength 0.5 gives -0.2; strength 0 gives 0, no
// change.
float UnderwaterCorrectionBase::BrightenPower() const {
  return (strength_ * gamma_ + (1.0f - strength_)) - 1.0f;
}

void UnderwaterCorrectionBase::Brighten(cv::Mat& image) {
  cv::Mat grey;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  UpdateExponent(cv::mean(grey)[0] / 255.0);
  const float p = BrightenPower();
  // Only a negative power brightens. The negated test also returns when p is not a number.
  if (!(p < 0.0f)) return;
  float table[256];
  for (int i = 0; i < 256; ++i) {
    const float x = static_cast<float>(i / 255.0);
    // The entry is the amount to add, at most twice the grey value. For grey 51 and p = -0.5, x is
    // 0.2 and the increase about 1.236 * 51 = 63; grey 1 reaches the cap and gains 2.
    table[i] = static_cast<float>(i) * std::min(powf(x, p) - 1.0f, 2.0f);
  }
  table[0] = 0.0f;
  uint8_t* px = image.ptr<uint8_t>();
  const uint8_t* g = grey.ptr<uint8_t>();
  ForPixels(static_cast<int64_t>(image.rows) * image.cols, [&](int64_t i) {
    const float inc = table[g[i]];
    uint8_t* q = px + 3 * i;
    // The three channels get the same increase, so their differences are kept until one reaches
    // 255.
    for (int c = 0; c < 3; ++c) q[c] = RoundByte(q[c] + inc);
  });
}

// Takes the minimum of the first three channels, then the minimum over a k by k neighbourhood; a
// fourth channel is ignored.
void UnderwaterCorrectionBase::DarkChannel(const cv::Mat& image, cv::Mat& dark) {
  dark.create(image.rows, image.cols, CV_8UC1);
  const int cn = image.channels();
  const uint8_t* s = image.ptr<uint8_t>();
  uint8_t* d = dark.ptr<uint8_t>();
  ForPixels(static_cast<int64_t>(image.rows) * image.cols, [&](int64_t p) {
    const uint8_t* px = s + cn * p;
    d[p] = std::min(std::min(px[0], px[1]), px[2]);
  });
  const int k = underwater::MorphologySide(image);
  // With the default border value, positions outside the image do not lower the minimum at the
  // edges.
  cv::erode(dark, dark, cv::Mat::ones(k, k, CV_8UC1), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
            cv::morphologyDefaultBorderValue());
}

// Chooses the pixel with the brightest grey among those whose dark channel reaches the threshold.
// The threshold comes from a sampled histogram, but the search visits every pixel.
bool UnderwaterCorrectionBase::EstimateAtmosphericLight(const cv::Mat& small, const cv::Mat& grey,
                                                        const cv::Mat& dark,
                                                        std::array<float, 3>* light) const {
  // Every fourth row and column of the dark channel.
  isp::Histogram histogram;
  if (!isp::MakeHistogram(dark, 256, histogram, 4).ok()) return false;
  const int threshold = histogram.FindTopPercentile(params_.haze.light_fraction);
  const int64_t count = static_cast<int64_t>(small.rows) * small.cols;
  const int cn = small.channels();
  const uint8_t* d = dark.ptr<uint8_t>();
  const uint8_t* g = grey.ptr<uint8_t>();
  int best = 0;
  int64_t taken = -1;
  for (int64_t p = 0; p < count; ++p) {
    // best starts at 0 and the comparison is strict, so a black pixel is never taken and the first
    // of equals wins.
    if (d[p] >= threshold && g[p] > best) {
      best = g[p];
      taken = p;
    }
  }
  if (taken < 0) return false;
  const uint8_t* px = small.ptr<uint8_t>() + cn * taken;
  *light = {static_cast<float>(px[0]), static_cast<float>(px[1]), static_cast<float>(px[2])};
  return true;
}

// Three zeros mean that there is no light yet. Otherwise it is smoothed: factor 0.9, old value 200
// and estimate 100 give 190.
void UnderwaterCorrectionBase::UpdateLight(const std::array<float, 3>& estimate) {
  if (atmospheric_light_[0] == 0.0f && atmospheric_light_[1] == 0.0f && atmospheric_light_[2] == 0.0f) {
    atmospheric_light_ = estimate;
    return;
  }
  for (int c = 0; c < 3; ++c) {
    atmospheric_light_[c] = (1.0f - smooth_factor_) * estimate[c] + smooth_factor_ * atmospheric_light_[c];
  }
}

// Transmission is 1 - w * the smallest ratio of channel to light. Pixel (50, 100, 150) with light
// 200 in each channel and w = 0.8 gives 1 - 0.8 * 0.25 = 0.8.
cv::Mat UnderwaterCorrectionBase::TransmissionMap(const cv::Mat& small, const std::array<float, 3>& light) const {
  cv::Mat t(small.rows, small.cols, CV_32FC1);
  const int cn = small.channels();
  const float w = params_.haze.haze_weight;
  const uint8_t* s = small.ptr<uint8_t>();
  float* out = t.ptr<float>();
  ForPixels(static_cast<int64_t>(small.rows) * small.cols, [&](int64_t p) {
    const uint8_t* px = s + cn * p;
    // A light component of 0 gives no ratio: the minimum comes from the
    // others, and without any the pixel keeps full transmission.
    float ratio = INFINITY;
    for (int c = 0; c < 3; ++c) {
      if (light[c] > 0.0f) ratio = std::min(ratio, px[c] / light[c]);
    }
    out[p] = std::isfinite(ratio) ? 1.0f - w * ratio : 1.0f;
  });
  const int k = underwater::MorphologySide(small);
  // Transmission falls as the ratio rises, so the local maximum here corresponds to the local
  // minimum of the ratio.
  cv::dilate(t, t, cv::Mat::ones(k, k, CV_8UC1), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
             cv::morphologyDefaultBorderValue());
  return t;
}

void UnderwaterCorrectionBase::RecoverScene(cv::Mat& image, const cv::Mat& transmission) const {
  const std::array<float, 3> light = atmospheric_light_;
  const float floor_t = params_.haze.min_transmission;
  uint8_t* px = image.ptr<uint8_t>();
  const float* t = transmission.ptr<float>();
  ForPixels(static_cast<int64_t>(image.rows) * image.cols, [&](int64_t p) {
    // The floor limits how strongly the difference from the light is amplified, and it catches the
    // negative values that arise where a pixel is brighter than the light.
    const float tp = std::max(t[p], floor_t);
    uint8_t* q = px + 3 * p;
    // For value 150, light 200 and transmission 0.5 the result is -50 / 0.5 + 200 = 100.
    for (int c = 0; c < 3; ++c) q[c] = RoundByte((q[c] - light[c]) / tp + light[c]);
  });
}

// Light and map are computed on the reduced image; only the recovery runs at full size.
void UnderwaterCorrectionBase::RemoveHaze(cv::Mat& image) {
  cv::Mat small, grey;
  cv::resize(image, small, cv::Size(small_width_, small_height_), 0, 0, cv::INTER_LINEAR);
  cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
  cv::Mat dark;
  DarkChannel(small, dark);
  std::array<float, 3> estimate{};
  // Without a new estimate the light carried from earlier frames stays in use.
  if (EstimateAtmosphericLight(small, grey, dark, &estimate)) UpdateLight(estimate);
  // No light was ever found (every candidate black): nothing to remove.
  if (atmospheric_light_[0] == 0.0f && atmospheric_light_[1] == 0.0f && atmospheric_light_[2] == 0.0f) return;
  cv::Mat t = TransmissionMap(small, atmospheric_light_);
  cv::Mat guide;
  grey.convertTo(guide, CV_32F);
  // Aligns the map, coarse after the dilation, with the edges of the grey image.
  isp::GuidedFilter(guide, t, t, 30, static_cast<double>(params_.haze.guide_eps), 2, 65535);
  // RecoverScene reads the map with the same flat index as the image, so the sizes must be equal.
  cv::resize(t, t, image.size(), 0, 0, cv::INTER_LINEAR);
  RecoverScene(image, t);
}

}  // namespace ulv
