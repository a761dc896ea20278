/*
 * Applies the small brightness map to the full-size frame on the CPU, scaling each pixel's colour
 * by the ratio of new to old brightness. The base class prepares the BGRA working image, the small
 * grey and the map; the passes here enlarge the last two and write BGRA output, which
 * ConvertOutput turns into the caller's format. Version 1 blends by a strength, while other
 * versions use a gain limited per pixel. init must come first, and frames must have the size given
 * to it.
 */
#include "hdr_single_image/singleImageHdrCpu.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "llog/llog.h"

namespace ulv {

namespace {

bool IsEmptyImage(const cv::Mat& m) { return m.data == nullptr || m.total() == 0 || m.dims == 0; }

int32_t ClampByte(int32_t v) { return std::min(std::max(v, 0), 255); }

}  // namespace

singleImageHdrCpu::singleImageHdrCpu(int32_t version) : version_(version) {}

// The map is computed at the processing size while reflect_map_ and the output loops use the full
// size. For YUV420, height is that of the picture, not the row count of the I420 matrix.
aError singleImageHdrCpu::init(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return aError(-10, "");
  width_ = width;
  height_ = height;
  const cv::Size processing = HdrProcessingSize(width, height);
  singleImageHdrBase::init(processing.width, processing.height);
  reflect_map_.create(height, width, CV_32FC3);
  if (version_ != 1) InitV2Tables();
  return aError::Ok();
}

aError singleImageHdrCpu::hdrImage(const cv::Mat& src, cv::Mat& dst) {
  return version_ == 1 ? hdrImageV1(src, dst) : hdrImageV2(src, dst);
}

// Each frame is finished within its own call, with no delay between input and output.
aError singleImageHdrCpu::hdrVideoFrame(const cv::Mat& src, cv::Mat& dst) { return hdrImage(src, dst); }

// src has been read completely before dst is created, so both may be the same matrix. calReflect
// relies on the grey and BGRA image that CalHdrGray has just filled.
aError singleImageHdrCpu::hdrImageV1(const cv::Mat& src, cv::Mat& dst) {
  if (IsEmptyImage(src)) return aError(-21, "");
  CalHdrGray(src, bgra_image_);
  calReflect();
  dst.create(bgra_image_.size(), bgra_image_.type());
  calEnhanceV1(dst);
  ConvertOutput(dst);
  return aError::Ok();
}

aError singleImageHdrCpu::hdrImageV2(const cv::Mat& src, cv::Mat& dst) {
  if (IsEmptyImage(src)) {
    llog::LogMessage(LLOG_FILE, "ulv::singleImageHdrCpu::hdrImageV2", __LINE__, llog::kSeverityINFO).stream()
        << "input empty";
    return aError(-21, "");
  }
  PrepareInput(src, gray_images_[0], bgra_image_);
  CalHdrGrayV2();
  dst.create(bgra_image_.size(), bgra_image_.type());
  calEnhanceV2(dst);
  ConvertOutput(dst);
  return aError::Ok();
}

// The full-size passes walk the rows of the working image, the enlarged
// maps and the output (the output may be a caller's matrix with gaps between
// its rows).
void singleImageHdrCpu::calReflect() {
  cv::resize(gray_images_[0], full_gray_, bgra_image_.size(), 0, 0, cv::INTER_LINEAR);
  for (int y = 0; y < height_; ++y) {
    const uint8_t* in = bgra_image_.ptr<uint8_t>(y);
    const uint8_t* grey = full_gray_.ptr<uint8_t>(y);
    float* reflect = reflect_map_.ptr<float>(y);
    for (int x = 0; x < width_; ++x, in += 4, reflect += 3) {
      // The added 1 avoids dividing by a black grey; calEnhanceV1 adds the same 1 to the new
      // brightness, so an unchanged brightness gives back the input colour.
      const float g = static_cast<float>(grey[x]) + 1.0f;
      for (int c = 0; c < 3; ++c) reflect[c] = static_cast<float>(in[c]) / g;
    }
  }
}

void singleImageHdrCpu::calEnhanceV1(cv::Mat& out) {
  cv::resize(enhance_map_, full_map_, bgra_image_.size(), 0, 0, cv::INTER_LINEAR);
  const float s = enhance_strength_;
  for (int y = 0; y < height_; ++y) {
    const uint8_t* in = bgra_image_.ptr<uint8_t>(y);
    const float* reflect = reflect_map_.ptr<float>(y);
    const float* lum = full_map_.ptr<float>(y);
    uint8_t* o = out.ptr<uint8_t>(y);
    for (int x = 0; x < width_; ++x, in += 4, reflect += 3, o += 4) {
      for (int c = 0; c < 3; ++c) {
        // With input 120, grey 99 and new brightness 149, the ratio is 1.2 and g is 150 x 1.2 =
        // 180; strength 0.5 then yields 150. Each channel is clipped by itself.
        const int32_t g = ClampByte(static_cast<int32_t>((lum[x] + 1.0f) * reflect[c]));
        o[c] = static_cast<uint8_t>(static_cast<float>(in[c]) * (1.0f - s) + static_cast<float>(g) * s);
      }
      o[3] = in[3];
    }
  }
}

void singleImageHdrCpu::calEnhanceV2(cv::Mat& out) {
  cv::resize(gray_images_[0], full_gray_, bgra_image_.size(), 0, 0, cv::INTER_LINEAR);
  cv::resize(enhance_map_, full_map_, bgra_image_.size(), 0, 0, cv::INTER_LINEAR);
  // The table was allocated as one continuous block, so the index in[c] * 256 + t below reaches
  // row in[c], column t.
  const float* closeness = range_kernel_.ptr<float>(0);
  for (int y = 0; y < height_; ++y) {
    const uint8_t* in = bgra_image_.ptr<uint8_t>(y);
    const uint8_t* grey = full_gray_.ptr<uint8_t>(y);
    const float* lum = full_map_.ptr<float>(y);
    uint8_t* o = out.ptr<uint8_t>(y);
    for (int x = 0; x < width_; ++x, in += 4, o += 4) {
      const int32_t h = static_cast<int32_t>(lum[x]);
      float gain = static_cast<float>(h + 1) / static_cast<float>(grey[x] + 1);
      if (gain > 1.0f) {
        // Channels far from the pixel's mean brightness pull the gain towards 1.
        const int32_t t = (in[0] + in[1] + in[2]) / 3;
        float limited = gain;
        // The smallest limit of the three channels wins. For channels 40, 100 and 160 the mean is
        // 100; with gain 2 the outer two have w = 0.528, which lowers the gain to 1.528 and
        // restrains saturated colours.
        for (int c = 0; c < 3; ++c) {
          const float w = closeness[in[c] * 256 + t];
          limited = std::min(limited, w * gain + 1.0f - w);
        }
        gain = limited;
      } else if (h > 230) {
        // Darkening fades out towards white: at h = 240 q is 0.6 and a gain of 0.9 becomes 0.964,
        // and at h = 255 the gain is 1.
        const float q = static_cast<float>(255 - h) / 25.0f;
        gain = q * q * gain + 1.0f - q * q;
      }
      float v[3];
      for (int c = 0; c < 3; ++c) v[c] = static_cast<float>(in[c]) * gain;
      const float largest = std::max({v[0], v[1], v[2]});
      // All three channels shrink by one factor, which keeps the hue: 300, 225 and 150 become 255,
      // 191.25 and 127.5.
      if (largest > 255.0f)
        for (float& value : v) value *= 255.0f / largest;
      for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(ClampByte(static_cast<int32_t>(v[c] + 0.5f)));
      o[3] = in[3];
    }
  }
}

}  // namespace ulv
