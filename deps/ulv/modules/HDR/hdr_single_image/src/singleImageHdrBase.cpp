/*
 * Reduces a frame to a small grey image and computes from it a float brightness map that decides
 * how bright each area of the output becomes. Grey 0 is the source, grey 1 a brightened copy and
 * grey 2 a copy with amplified detail; per-pixel weights feed all three to the pyramid fusion,
 * whose result is then corrected against the source grey. The passes hand data on through member
 * matrices, so one object can work on one frame at a time. init must run before a frame is
 * processed, and InitV2Tables before CalHdrGrayV2.
 */
#include "hdr_single_image/singleImageHdrBase.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "image_fusion/multi_band_fusion.h"
#include "llog/llog.h"

namespace ulv {

namespace {

bool IsEmptyImage(const cv::Mat& m) { return m.data == nullptr || m.total() == 0 || m.dims == 0; }

// The guided filter's window: 43 x 43, normalised, reflect-101 border.
void Box43(const cv::Mat& src, cv::Mat& dst) {
  cv::boxFilter(src, dst, CV_32F, cv::Size(43, 43), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
}

// Rows run concurrently and in no fixed order, so a body may write to row y alone and must not
// depend on another row's result. The call returns once all rows are done.
template <typename Body>
void ForRows(int rows, Body body) {
  tbb::parallel_for(tbb::blocked_range<int>(0, rows, 1), [&](const tbb::blocked_range<int>& range) {
    for (int y = range.begin(); y != range.end(); ++y) body(y);
  });
}

}  // namespace

// The longer side becomes 480 and both sides are rounded down to even numbers: 1920 x 1080 gives
// 480 x 270, and 800 x 455 gives 480 x 272 because 273 is odd. Frames smaller than 480 are scaled
// up. Both arguments must be positive.
cv::Size HdrProcessingSize(int32_t width, int32_t height) {
  const float s = 480.0f / static_cast<float>(std::max(width, height));
  const int32_t w = static_cast<int32_t>(static_cast<float>(width) * s + 0.5f) / 2 * 2;
  const int32_t h = static_cast<int32_t>(static_cast<float>(height) * s + 0.5f) / 2 * 2;
  // A thin strip's short side would scale to nothing: keep two pixels.
  return cv::Size(std::max(w, 2), std::max(h, 2));
}

// ToneCurveInto passes the mean in grey levels, so a mean of 100 gives b = -0.99 + 10 = 9.01;
// effect level 1 halves the slope to about 5 and tightens the step limit.
std::array<uint8_t, 256> HdrToneCurve(float mean, int32_t effect_level) {
  // A black image has no mean to divide by: its slope is infinite, which
  // leaves the slope limit alone to shape the curve.
  float b = mean > 0.0f ? (1.0f - mean) / mean + 10.0f : std::numeric_limits<float>::infinity();
  float c = 4.0f;
  if (effect_level == 1) {
    b = (b + 1.0f) * 0.5f;
    c = 2.5f;
  }
  std::array<uint8_t, 256> table{};
  float previous = 0.0f;
  // Entry 0 stays 0 and is left out of the loop, since 0 times an infinite slope would be NaN.
  for (int i = 1; i < 256; ++i) {
    // 162.33803 = 510 / pi: the curve approaches 255 as the arctangent approaches pi / 2.
    float v = std::atan(static_cast<float>(i) / 255.0f * b) * 162.33803f;
    if (!(v < 255.0f)) v = 255.0f;
    // The step is measured from the truncated previous entry, so the table never decreases and a
    // fractional limit loses its fraction: with c = 2.5 the steep start runs 0, 2, 4, while c = 4
    // gives 0, 4, 8.
    const int32_t entry = static_cast<int32_t>(previous + std::min(c, v - previous));
    table[i] = static_cast<uint8_t>(entry);
    previous = static_cast<float>(entry);
  }
  return table;
}

// Takes the processing size, not the frame size. The matrices allocated here fix the size that
// PrepareInput reduces to, and a non-empty enhance_map_ afterwards marks the object as
// initialised.
aError singleImageHdrBase::init(int32_t width, int32_t height) {
  proc_width_ = width;
  proc_height_ = height;
  gray_images_.resize(3);
  weight_maps_.resize(3);
  weight_luts_.resize(3);
  for (int k = 0; k < 3; ++k) {
    gray_images_[k].create(height, width, CV_8UC1);
    weight_maps_[k].create(height, width, CV_32FC1);
  }
  enhance_map_.create(height, width, CV_32FC1);
  skin_map_.create(height, width, CV_32FC1);
  // Grey 0 is weighted by a Gaussian of variance 0.09 around mid-grey, the
  // tone-curved and detail greys by a narrower one of variance 1/16.
  for (int i = 0; i < 256; ++i) {
    const float t = static_cast<float>(i) / 255.0f - 0.5f;
    weight_luts_[0][i] = std::exp(t * t / -0.18f);
    weight_luts_[1][i] = std::exp(t * t * -8.0f);
    weight_luts_[2][i] = weight_luts_[1][i];
  }
  return aError::Ok();
}

// Sharing textures means nothing to the base passes, so this call and the next accept their
// arguments and do nothing.
aError singleImageHdrBase::SetSharedResource(const std::vector<GpuMem>&, const GpuMem&) { return aError::Ok(); }

aError singleImageHdrBase::UpdateSharedResouce(bool) { return aError::Ok(); }

// A refused format leaves the earlier one in force. PrepareInput checks each frame against this
// value and ConvertOutput uses it to choose the output layout.
aError singleImageHdrBase::setPixelFormat(int32_t format) {
  if (format != BGR24 && format != BGRA32 && format != YUV420) {
    LLOG(ERROR) << "ulv: unsupport pixexl format:" << static_cast<ePixelFormat>(format);
    return aError(-10, "unsupport pixel format");
  }
  pixel_format_ = format;
  LLOG(INFO) << "set pixformt:" << static_cast<ePixelFormat>(format);
  return aError::Ok();
}

// The flag decides which textures and shader the Vulkan set-up builds, so it is frozen once init
// has allocated the map, even for a call that repeats the current value.
aError singleImageHdrBase::SetEnableSkin(bool enable) {
  if (!enhance_map_.empty()) {
    LLOG(ERROR) << "ulv: SetEnableSkin(bool) should be called before init";
    return aError(-4, "SetEnableSkin(bool) should be called before init");
  }
  enable_skin_ = enable;
  return aError::Ok();
}

// An empty src means that the grey, and the skin map if enabled, are already in place, as in the
// shared texture mode; bgra is then left untouched. NormalizeFused has to precede BlendDetail,
// because its stretch is taken from the range of the fused map before detail is mixed in.
void singleImageHdrBase::CalHdrGray(const cv::Mat& src, cv::Mat& bgra) {
  if (!IsEmptyImage(src)) PrepareInput(src, gray_images_[0], bgra);
  ToneCurveInto(gray_images_[0], gray_images_[1]);
  EnhanceDetail(gray_images_[0], gray_images_[2]);
  WeightRows(gray_images_, weight_maps_);
  if (enable_skin_) ApplySkinWeights(weight_maps_, skin_map_);
  enhance_map_.setTo(0);
  PyramidFusion(fuse_mutex_, gray_images_, weight_maps_, enhance_map_);
  NormalizeFused(gray_images_[0], enhance_map_);
  BlendDetail(gray_images_[2], enhance_map_);
}

// Expects PrepareInput to have filled grey 0 for this frame. It differs from CalHdrGray in
// brightening through the fixed lift table, leaving out the skin weights, and capping dark pixels
// instead of stretching the range.
void singleImageHdrBase::CalHdrGrayV2() {
  const cv::Mat lift(1, 256, CV_8U, lift_lut_.data());
  cv::LUT(gray_images_[0], lift, gray_images_[1]);
  EnhanceDetail(gray_images_[0], gray_images_[2]);
  WeightRows(gray_images_, weight_maps_);
  enhance_map_.setTo(0);
  PyramidFusion(fuse_mutex_, gray_images_, weight_maps_, enhance_map_);
  limitDarkLuminance(gray_images_[0], enhance_map_);
}

void singleImageHdrBase::PrepareInput(const cv::Mat& src, cv::Mat& gray, cv::Mat& bgra) {
  // The colour passes walk the working image four bytes a pixel: a frame of
  // another shape than its pixel format says is refused here.
  const int channels = pixel_format_ == BGRA32 ? 4 : (pixel_format_ == YUV420 ? 1 : 3);
  if (src.type() != CV_MAKETYPE(CV_8U, channels))
    CV_Error(cv::Error::StsBadArg, "frame channels do not match the pixel format");
  if (pixel_format_ == BGRA32) {
    src.copyTo(bgra);
  } else if (pixel_format_ == YUV420) {
    // I420 arrives as one channel with the chroma planes below the luma, so src has 3/2 as many
    // rows as the picture.
    cv::cvtColor(src, bgra, cv::COLOR_YUV2BGRA_I420);
  } else {
    cv::cvtColor(src, bgra, cv::COLOR_BGR2BGRA);
  }
  // `gray` has the processing size already (it may share its owner's memory).
  if (enable_skin_) {
    // Skin detection needs colour at the processing size, so here the colour image is reduced
    // first. Without it the grey conversion comes first and a single channel is resized.
    cv::Mat small;
    cv::resize(bgra, small, gray.size(), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, gray, cv::COLOR_BGRA2GRAY);
    DetectSkin(small, skin_map_);
  } else {
    cv::Mat full;
    cv::cvtColor(bgra, full, cv::COLOR_BGRA2GRAY);
    cv::resize(full, gray, gray.size(), 0, 0, cv::INTER_AREA);
  }
}

// BGRA32 output is already in its final layout. The other two change the matrix type, so image
// ends up with a newly allocated buffer.
void singleImageHdrBase::ConvertOutput(cv::Mat& image) const {
  if (pixel_format_ == BGR24) {
    cv::cvtColor(image, image, cv::COLOR_BGRA2BGR);
  } else if (pixel_format_ == YUV420) {
    cv::cvtColor(image, image, cv::COLOR_BGRA2YUV_I420);
  }
}

void singleImageHdrBase::ToneCurveInto(const cv::Mat& src, cv::Mat& dst) const {
  const float mean = static_cast<float>(cv::mean(src)[0]);
  std::array<uint8_t, 256> table = HdrToneCurve(mean, effect_level_);
  cv::LUT(src, cv::Mat(1, 256, CV_8U, table.data()), dst);
}

void singleImageHdrBase::ApplyToneCurve(const cv::Mat& src, cv::Mat& dst) const { ToneCurveInto(src, dst); }

void singleImageHdrBase::CalToneAndDetail(std::vector<cv::Mat>& grays) {
  ToneCurveInto(grays[0], grays[1]);
  EnhanceDetail(grays[0], grays[2]);
}

// A guided filter with the image as its own guide splits src into a smooth base and the detail
// around it. Where the window is flat the variance is 0, a is 0 and the base is the local mean;
// across strong edges a nears 1 and the base follows the source, which limits halos. With eps =
// 0.01, a is 0.5 at a standard deviation of 0.1, or 25.5 grey levels.
void singleImageHdrBase::EnhanceDetail(const cv::Mat& src, cv::Mat& dst) {
  src.convertTo(gf_input_, CV_32F, 1.0 / 255.0);
  // The source must be saved before gf_input_ is overwritten with the filter result below.
  gf_input_.convertTo(detail_layer_, CV_32F, 255.0);
  tbb::parallel_invoke([&] { Box43(gf_input_.mul(gf_input_), gf_mean_ii_); }, [&] { Box43(gf_input_, gf_mean_i_); });
  gf_var_i_ = gf_mean_ii_ - gf_mean_i_.mul(gf_mean_i_);
  const double eps = static_cast<double>(0.01f);
  cv::divide(gf_var_i_, gf_var_i_ + eps, gf_a_);
  gf_b_ = gf_mean_i_ - gf_a_.mul(gf_mean_i_);
  tbb::parallel_invoke([&] { Box43(gf_a_, gf_mean_a_); }, [&] { Box43(gf_b_, gf_mean_b_); });
  gf_input_ = gf_mean_a_.mul(gf_input_) + gf_mean_b_;
  gf_input_ *= 255.0;
  base_layer_ = gf_input_.clone();

  // The detail around the contrast-stretched base is amplified g-fold, but a
  // pixel never exceeds g times its source value and never falls below
  // 255 - g x (255 - v).
  const float g = effect_level_ == 1 ? 2.5f : 4.0f;
  ForRows(detail_layer_.rows, [&](int y) {
    float* detail = detail_layer_.ptr<float>(y);
    const float* base = base_layer_.ptr<float>(y);
    for (int x = 0; x < detail_layer_.cols; ++x) {
      const float v = detail[x];
      const float m = (base[x] - 127.5f) * 1.2f + 127.5f;
      // With g = 4, v = 100 and base 90, m is 82.5 and the result (100 - 82.5) x 4 + 82.5 = 152.5.
      // The two bounds keep black at 0 and white at 255 after the saturating conversion.
      detail[x] = std::min(g * v, std::max(g * v - (g - 1.0f) * 255.0f, (v - m) * g + m));
    }
  });
  detail_layer_.convertTo(dst, CV_8U);
}

void singleImageHdrBase::CalWeights(const std::vector<cv::Mat>& grays, std::vector<cv::Mat>& weights) const {
  WeightRows(grays, weights);
}

// Each pixel's three weights add up to 1, and greys near the middle win. Greys 128, 128 and 255
// score about 1, 1 and 0.135, giving 0.47, 0.47 and 0.06. The weight matrices must already be
// allocated as floats of the same size.
void singleImageHdrBase::WeightRows(const std::vector<cv::Mat>& grays, std::vector<cv::Mat>& weights) const {
  ForRows(grays[0].rows, [&](int y) {
    const uint8_t* g0 = grays[0].ptr<uint8_t>(y);
    const uint8_t* g1 = grays[1].ptr<uint8_t>(y);
    const uint8_t* g2 = grays[2].ptr<uint8_t>(y);
    float* w0 = weights[0].ptr<float>(y);
    float* w1 = weights[1].ptr<float>(y);
    float* w2 = weights[2].ptr<float>(y);
    for (int x = 0; x < grays[0].cols; ++x) {
      const float l0 = weight_luts_[0][g0[x]];
      const float l1 = weight_luts_[1][g1[x]];
      const float l2 = weight_luts_[2][g2[x]];
      const float s = std::max(l0 + l1 + l2, 0.005f);
      w0[x] = l0 / s;
      w1[x] = l1 / s;
      w2[x] = l2 / s;
    }
  });
}

// Shifts weight on skin back to the source grey, so faces get less of the tone curve and detail
// boost. With three equal weights and skin 1, k is 0.3 and the weights become 0.625, 0.1875 and
// 0.1875, still adding up to 1.
void singleImageHdrBase::ApplySkinWeights(std::vector<cv::Mat>& weights, const cv::Mat& skin) {
  ForRows(skin.rows, [&](int y) {
    const float* p = skin.ptr<float>(y);
    float* w0 = weights[0].ptr<float>(y);
    float* w1 = weights[1].ptr<float>(y);
    float* w2 = weights[2].ptr<float>(y);
    for (int x = 0; x < skin.cols; ++x) {
      const float k = std::max(1.0f - p[x], 0.3f);
      const float s = std::max(w0[x] + k * w1[x] + k * w2[x], 1e-6f);
      w0[x] = w0[x] / s;
      w1[x] = k * w1[x] / s;
      w2[x] = k * w2[x] / s;
    }
  });
}

// The result runs from 0 to 1 and depends on the angle between a pixel's colour and the reference,
// not on its brightness, apart from a fade between lengths 40 and 60 where dark colours are
// unreliable. Neutral grey has a cosine of about 0.983, below the 0.99 threshold, and scores 0.
void singleImageHdrBase::DetectSkin(const cv::Mat& bgra, cv::Mat& skin) {
  if (skin.empty()) skin = cv::Mat::zeros(bgra.size(), CV_32FC1);
  // The reference skin colour (R, G, B) = (152.286, 107.67, 101.549) as a unit vector.
  const float length = std::sqrt(45096.05f);
  const float ur = 152.286f / length;
  const float ug = 107.67f / length;
  const float ub = 101.549f / length;
  const int channels = bgra.channels();
  ForRows(bgra.rows, [&](int y) {
    const uint8_t* px = bgra.ptr<uint8_t>(y);
    float* out = skin.ptr<float>(y);
    for (int x = 0; x < bgra.cols; ++x, px += channels) {
      const float b = px[0];
      const float g = px[1];
      const float r = px[2];
      // The added 0.001 keeps the division below defined for a black pixel.
      const float n = static_cast<float>(static_cast<double>(std::sqrt(b * b + g * g + r * r)) + 0.001);
      const float brightness = std::clamp((n - 40.0f) / 20.0f, 0.0f, 1.0f);
      const float cosine = (r * ur + g * ug + b * ub) / n;
      const float colour = std::clamp((cosine - 0.99f) / 0.0029999614f, 0.0f, 1.0f);
      out[x] = colour * brightness;
    }
  });
}

// Stretches the map to 0..255, then leans towards the source grey by the square of its brightness,
// so highlights keep their value. For a range of 50 to 150, a map value of 150 over grey 128 gives
// 255 x 0.748 + 0.252 x 128 = 223.
void singleImageHdrBase::NormalizeFused(const cv::Mat& gray0, cv::Mat& fused) {
  double minimum = 0.0, maximum = 0.0;
  cv::minMaxLoc(fused, &minimum, &maximum);
  const float lo = std::min(static_cast<float>(minimum), 255.0f);
  const float hi = std::max(static_cast<float>(maximum), -255.0f);
  // A flat map has no range to stretch: it keeps a range of 1.
  const float range = std::max(hi - lo, 1.0f);
  ForRows(fused.rows, [&](int y) {
    const uint8_t* g = gray0.ptr<uint8_t>(y);
    float* f = fused.ptr<float>(y);
    for (int x = 0; x < fused.cols; ++x) {
      const float q = g[x];
      const float l = q / 255.0f;
      f[x] = (f[x] - lo) * 255.0f / range * (1.0f - l * l) + l * l * q;
    }
  });
}

void singleImageHdrBase::BlendDetail(const cv::Mat& gray2, cv::Mat& fused) const {
  const float w = detail_weight_;
  ForRows(fused.rows, [&](int y) {
    const uint8_t* g = gray2.ptr<uint8_t>(y);
    float* f = fused.ptr<float>(y);
    for (int x = 0; x < fused.cols; ++x) f[x] = static_cast<float>(g[x]) * w + (1.0f - w) * f[x];
  });
}

// range_kernel_ holds 1 for equal levels and falls linearly to 0 at a difference of 127.
void singleImageHdrBase::InitV2Tables() {
  range_kernel_.create(256, 256, CV_32FC1);
  range_kernel_.setTo(1.0f);
  for (int i = 0; i < 256; ++i) {
    float* row = range_kernel_.ptr<float>(i);
    for (int j = 0; j < 256; ++j) row[j] = 1.0f - std::min(static_cast<float>(std::abs(i - j)) / 127.0f, 1.0f);
  }
  for (int i = 0; i < 256; ++i) {
    // Doubling holds the square root back in the deepest shadows: 0 becomes 20, 16 becomes 52, 64
    // becomes 148, and the top saturates at 255.
    const double lifted = std::min(std::sqrt(i / 255.0) * 255.0, 2.0 * i) + 20.0;
    lift_lut_[i] = cv::saturate_cast<uint8_t>(lifted);
  }
}

// Source greys below 64 may rise to at most (1 + e x e) times their value, with e = c / 64, and
// never drop below it. Grey 32 has a limit of 40, so a map value of 90 becomes 40 and one of 20
// becomes 32. This keeps noise in the shadows from being lifted.
void singleImageHdrBase::limitDarkLuminance(const cv::Mat& gray0, cv::Mat& fused) {
  for (int y = 0; y < fused.rows; ++y) {
    const uint8_t* g = gray0.ptr<uint8_t>(y);
    float* f = fused.ptr<float>(y);
    for (int x = 0; x < fused.cols; ++x) {
      const int32_t c = g[x];
      if (c >= 64) continue;
      const float e = static_cast<float>(c) * 0.015625f;
      int32_t limit = static_cast<int32_t>((2.0f * e * e + 1.0f - e * e) * static_cast<float>(c));
      limit = std::min(limit, static_cast<int32_t>(f[x]));
      f[x] = static_cast<float>(std::max(c, limit));
    }
  }
}

}  // namespace ulv
