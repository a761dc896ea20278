#include "hdr_single_image/singleImageHdrCpu.h"

#include "llog/llog.h"

namespace ulv {

namespace {

bool IsEmptyImage(const cv::Mat& m) { return m.data == nullptr || m.total() == 0 || m.dims == 0; }

}  // namespace

singleImageHdrCpu::singleImageHdrCpu(int32_t version) : version_(version) {}

aError singleImageHdrCpu::init(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return aError(-10, "");
  width_ = width;
  height_ = height;
  const cv::Size processing = HdrProcessingSize(width, height);
  singleImageHdrBase::init(processing.width, processing.height);
  column_taps_ = hdr::EnlargeTaps(processing.width, width);
  row_taps_ = hdr::EnlargeTaps(processing.height, height);
  if (version_ != 1) InitV2Tables();
  return aError::Ok();
}

aError singleImageHdrCpu::hdrImage(const cv::Mat& src, cv::Mat& dst) {
  return version_ == 1 ? hdrImageV1(src, dst) : hdrImageV2(src, dst);
}

aError singleImageHdrCpu::hdrVideoFrame(const cv::Mat& src, cv::Mat& dst) { return hdrImage(src, dst); }

aError singleImageHdrCpu::hdrImageV1(const cv::Mat& src, cv::Mat& dst) {
  if (IsEmptyImage(src)) return aError(-21, "");
  CalHdrGray(src, bgra_image_);
  dst.create(bgra_image_.size(), bgra_image_.type());
  calEnhanceV1(dst);
  ConvertOutput(dst);
  return aError::Ok();
}

aError singleImageHdrCpu::hdrImageV2(const cv::Mat& src, cv::Mat& dst) {
  if (IsEmptyImage(src)) {
    LLOG(INFO) << "input empty";
    return aError(-21, "");
  }
  PrepareInput(src, gray_images_[0], bgra_image_);
  CalHdrGrayV2();
  dst.create(bgra_image_.size(), bgra_image_.type());
  calEnhanceV2(dst);
  ConvertOutput(dst);
  return aError::Ok();
}

void singleImageHdrCpu::calEnhanceV1(cv::Mat& out) {
  const float strength = enhance_strength_;
  hdr::ForEachEnlargedRow(gray_images_[0], enhance_map_, column_taps_, row_taps_,
                          [&](int y, const int32_t* grey, const float* enhanced) {
                            const uint8_t* in = bgra_image_.ptr<uint8_t>(y);
                            uint8_t* o = out.ptr<uint8_t>(y);
                            for (int x = 0; x < width_; ++x, in += 4, o += 4) {
                              for (int c = 0; c < 3; ++c) {
                                o[c] = static_cast<uint8_t>(
                                    hdr::EnhanceChannelV1(in[c], grey[x], enhanced[x], strength));
                              }
                              o[3] = in[3];
                            }
                          });
}

void singleImageHdrCpu::calEnhanceV2(cv::Mat& out) {
  const float* closeness = range_kernel_.ptr<float>(0);
  hdr::ForEachEnlargedRow(gray_images_[0], enhance_map_, column_taps_, row_taps_,
                          [&](int y, const int32_t* grey, const float* enhanced) {
                            const uint8_t* in = bgra_image_.ptr<uint8_t>(y);
                            uint8_t* o = out.ptr<uint8_t>(y);
                            for (int x = 0; x < width_; ++x, in += 4, o += 4) {
                              int32_t bgr[3] = {in[0], in[1], in[2]};
                              hdr::EnhancePixelV2(bgr, grey[x], enhanced[x], closeness);
                              o[0] = static_cast<uint8_t>(bgr[0]);
                              o[1] = static_cast<uint8_t>(bgr[1]);
                              o[2] = static_cast<uint8_t>(bgr[2]);
                              o[3] = in[3];
                            }
                          });
}

}  // namespace ulv
