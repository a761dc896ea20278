/*
 * Holds the settings and the frame-to-frame state that the underwater back-ends work from,
 * together with small image measurements they share. The setters fill the correction parameters,
 * the colour table and the byte order; Init must succeed before frames are processed, and
 * CheckParam compares each frame with the constructed size. A change of strength, balance or table
 * marks the merged table stale, and AdjustLut rebuilds it on its next call. Correction state and
 * stream state are cleared separately, by ResetCorrectionState and Reset.
 */
#include "underwater/underwater_correction_base.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "hpc/ulv_log.h"
#include "isp/curve/histogram.h"

namespace ulv {

namespace {

const char* const kCheckParam = "ulv::UnderwaterCorrectionBase::CheckParam";

}  // namespace

namespace underwater {

bool EmptyImage(const cv::Mat& m) { return m.data == nullptr || m.dims == 0 || m.total() == 0; }

aError NotInitialised(const char* file, int line, const char* function) {
  ConditionError(file, line, llog::kSeverityERROR, function, -11, "!initialized_");
  return aError(-11, std::string());
}

// The side is odd, so the element has a centre pixel. A 480 x 270 image gives 270 / 54 = 5 and a
// side of 11; below 54 pixels the side is 1 and the filter changes nothing.
int MorphologySide(const cv::Mat& small) { return (std::min(small.cols, small.rows) / 54) * 2 + 1; }

std::array<float, 3> SampledChannelMeans(const cv::Mat& image) {
  // One histogram of 256 bins per byte of the pixel.
  std::array<isp::Histogram, 3> histograms;
  for (isp::Histogram& h : histograms) h.Allocate(256, true);
  const int cn = image.channels();
  for (int y = 0; y < image.rows; y += 4) {
    const uint8_t* row = image.ptr<uint8_t>(y);
    for (int x = 0; x < image.cols; x += 4) {
      // Means come out in byte order, so entry 0 is blue for BGRA and red for RGBA; a fourth byte
      // is stepped over by cn and never counted.
      for (int c = 0; c < 3; ++c) {
        isp::Histogram& h = histograms[static_cast<size_t>(c)];
        ++h.bins[std::min<int32_t>(row[x * cn + c], h.max_index)];
      }
    }
  }
  std::array<float, 3> means{};
  for (int c = 0; c < 3; ++c) {
    const isp::Histogram& h = histograms[static_cast<size_t>(c)];
    // The image must hold at least one pixel, or the quotient below becomes 0 / 0.
    float weighted = 0.0f, count = 0.0f;
    for (int32_t i = 0; i < h.bin_count; ++i) {
      weighted += static_cast<float>(static_cast<uint32_t>(i) * h.bins[i]);
      count += static_cast<float>(h.bins[i]);
    }
    means[static_cast<size_t>(c)] = weighted / count;
  }
  return means;
}

// Both branches meet at 60, since (60 - 20) * 1.5 = 60, so the result has no jump there. A
// difference of 40 gives 30, and 20 or less gives 0.
float SoftDifference(float d) { return d > 60.0f ? d : std::max((d - 20.0f) * 1.5f, 0.0f); }

}  // namespace underwater

// The reduced size is a quarter of each side, truncated: 1920 x 1080 becomes 480 x 270, and the
// smallest size Init accepts becomes 16 x 16.
UnderwaterCorrectionBase::UnderwaterCorrectionBase(int width, int height)
    : width_(width),
      height_(height),
      small_width_(static_cast<int>(static_cast<float>(width) * 0.25f)),
      small_height_(static_cast<int>(static_cast<float>(height) * 0.25f)) {}

UnderwaterCorrectionBase::~UnderwaterCorrectionBase() = default;

aError UnderwaterCorrectionBase::Init() {
  ULV_FAIL_IF(height_ < 64 || width_ < 64, -10, "ulv::UnderwaterCorrectionBase::Init");
  initialized_ = true;
  return aError::Ok();
}

// Format and blue index change together; an unsupported format leaves both as they were.
void UnderwaterCorrectionBase::SetPixelFormat(int format) {
  switch (format) {
    case RGB24:
    case RGBA32:
      blue_index_ = 2;
      pixel_format_ = format;
      return;
    case BGR24:
    case BGRA32:
      blue_index_ = 0;
      pixel_format_ = format;
      return;
    default:
      LLOG(ERROR) << "unsupport pixel format:" << static_cast<ePixelFormat>(format)
                  << ", current pixel format:" << static_cast<ePixelFormat>(pixel_format_);
  }
}

aError UnderwaterCorrectionBase::LoadLut(const std::string& path) {
  lut_ = std::make_shared<LUT3d>();
  aError status = lut_->LoadFromFile(path);
  if (!status.ok()) {
    // A failed load leaves no table at all, not even one that was set earlier.
    lut_.reset();
    return status;
  }
  lut_merged_ = false;
  // The identity shares the range and step of the loaded table, so that AdjustLut merges two
  // tables of the same geometry.
  identity_lut_ = std::make_shared<LUT3d>(lut_->Range(), lut_->Step());
  identity_lut_->SetIdentity();
  return aError::Ok();
}

// The table is shared with the caller, not copied. A null or empty one is ignored and the current
// table stays.
void UnderwaterCorrectionBase::SetLut(const std::shared_ptr<LUT3d>& lut) {
  if (!lut || lut->Empty()) return;
  lut_ = lut;
  lut_merged_ = false;
}

namespace {

bool AllFinite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

// The setters below keep what they had when handed a value that is not
// finite: it would reach every pixel of every later frame.
void UnderwaterCorrectionBase::SetStrengthParams(float strength, float balance) {
  if (!AllFinite({strength, balance})) {
    LLOG(WARNING) << "ulv: invalid param: strength " << strength << ", balance " << balance;
    return;
  }
  // Repeating the current values must not clear the carried exponent and light, so a caller may
  // set them before each frame.
  if (strength == strength_ && balance == balance_) return;
  ResetCorrectionState();
  // Scaling starts from the defaults, not from the last result, so successive calls do not
  // compound.
  params_ = default_params_;
  strength_ = strength;
  balance_ = balance;
  lut_merged_ = false;
  // Balance 0..1 maps to t in -1..1, and t moves weight between green and blue without changing
  // their sum. With the built-in defaults, strength 1 and balance 0.75, t is 0.5, green_to_red 1.5
  // and blue_to_red -0.5.
  const float t = (balance - 0.5f) * 2.0f;
  ColorParams& c = params_.color;
  const ColorParams& d = default_params_.color;
  c.green_to_red = (d.green_to_red - t) * strength;
  c.blue_to_red = (t + d.blue_to_red) * strength;
  c.blue_to_green = d.blue_to_green * strength;
  c.green_to_blue = d.green_to_blue * strength;
  params_.haze.haze_weight = strength * default_params_.haze.haze_weight;
}

void UnderwaterCorrectionBase::SetParams(const ColorParams& color, const HazeParams& haze) {
  if (!AllFinite({color.green_to_red, color.blue_to_red, color.blue_to_green, color.green_to_blue,
                  color.bright_target, color.bright_gain, haze.guide_eps, haze.light_fraction,
                  haze.min_transmission, haze.haze_weight})) {
    LLOG(WARNING) << "ulv: invalid param: a colour or haze parameter is not finite";
    return;
  }
  params_.color = color;
  params_.haze = haze;
  // The new values become the baseline that SetStrengthParams scales later; here they are taken as
  // given, without applying the current strength.
  default_params_ = params_;
}

void UnderwaterCorrectionBase::ResetCorrectionState() {
  atmospheric_light_ = {0.0f, 0.0f, 0.0f};
  gamma_ = 0.0f;
}

void UnderwaterCorrectionBase::GetCorrectionState(float* exponent, std::array<float, 3>* light) const {
  if (exponent != nullptr) *exponent = gamma_;
  if (light != nullptr) *light = atmospheric_light_;
}

void UnderwaterCorrectionBase::SetSmoothFactor(float factor) {
  if (!std::isfinite(factor)) {
    LLOG(WARNING) << "ulv: invalid param: smooth factor " << factor;
    return;
  }
  smooth_factor_ = factor;
}

// Exponent and light are accepted or refused as a pair. Set them after SetStrengthParams, because
// a changed strength or balance clears them.
void UnderwaterCorrectionBase::SetCorrectionState(float exponent, const std::array<float, 3>& light) {
  if (!AllFinite({exponent, light[0], light[1], light[2]})) {
    LLOG(WARNING) << "ulv: invalid param: a correction state value is not finite";
    return;
  }
  gamma_ = exponent;
  atmospheric_light_ = light;
}

// The carried exponent and light survive, so a new stream can continue from the previous one's
// correction.
void UnderwaterCorrectionBase::Reset() {
  eof_ = false;
  frame_count_ = 0;
}

aError UnderwaterCorrectionBase::AdjustLut() {
  // Cheap to call for each frame: the merge runs again only after a setter or a load has cleared
  // the flag.
  if (lut_merged_) return aError::Ok();
  if (lut_ && !identity_lut_) {
    // A table set without loading has no identity yet: one of its geometry.
    identity_lut_ = std::make_shared<LUT3d>(lut_->Range(), lut_->Step());
    identity_lut_->SetIdentity();
  }
  merged_lut_ = (lut_ && identity_lut_) ? identity_lut_->MergeParallel(*lut_, strength_) : LUT3d();
  lut_merged_ = true;
  return aError::Ok();
}

// With strict false an empty output passes, which lets a back-end allocate it later; a non-empty
// one must already have the constructed size.
aError UnderwaterCorrectionBase::CheckParam(const cv::Mat& input, const cv::Mat& output, bool strict) const {
  if (!underwater::EmptyImage(input)) {
    if (input.cols != width_ || input.rows != height_) {
      llog::LogMessage(LLOG_FILE, kCheckParam, __LINE__, llog::kSeverityERROR).stream()
          << "ulv: input image change to size:" << "[" << input.cols << " x " << input.rows << "]";
      return aError(-10, "input image size change");
    }
  } else if (strict) {
    LLOG(ERROR) << "ulv: input image empty:";
    return aError(-10, "input image empty");
  }
  if (!underwater::EmptyImage(output)) {
    if (output.cols != width_ || output.rows != height_) {
      llog::LogMessage(LLOG_FILE, kCheckParam, __LINE__, llog::kSeverityERROR).stream()
          << "ulv: out image change to size:" << "[" << output.cols << " x " << output.rows << "]"
          << " origin:" << width_ << "x" << height_;
      return aError(-10, "output image size change");
    }
  } else if (strict) {
    LLOG(ERROR) << "ulv: output image empty:";
    return aError(-10, "output image empty");
  }
  return aError::Ok();
}

}  // namespace ulv
