// The overlays of the render frame insert filter: a dash-board (a
// premultiplied RGBA board of the whole frame) composited over the frame,
// and a fixed RGBA watermark blended into a rectangle, on RGBA and I420
// matrices alike. The watermark is resized, converted and split once.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace wek {

struct WaterMarkInfo {
  struct Rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
  };
  Rect rect;                     // in output pixels; made even for I420
  std::shared_ptr<cv::Mat> mat;  // 8-bit RGBA
};

class WatermarkFusion {
 public:
  struct YUVChannels {
    std::shared_ptr<cv::Mat> y, u, v, alpha, alphaHalf;
  };

  // Prepares the watermark for the colour type (0 RGBA, else I420); may
  // make the caller's rectangle even.
  void SetWaterMarkInfo(const std::shared_ptr<WaterMarkInfo>& info, int colorType);
  bool HasWaterMark() const { return waterMarkInfo_ != nullptr; }

  void FusionWatermarkRGBA(cv::Mat& rgba) const;
  void FusionWatermarkYUV(cv::Mat& i420) const;
  static void FusionDashBoardRGBA(cv::Mat& rgba, const std::vector<uint8_t>& board);
  static void FusionDashBoardYUV(cv::Mat& i420, const std::vector<uint8_t>& board);

  // Pixel by pixel: colour := (1 - a / 255) * colour + board colour, truncated.
  static void MixRGBAData(cv::Mat& rgba, const std::vector<uint8_t>& board);
  // Inside rect: p := N(p * (255 - a) / 255) + N(w * a / 255), saturated.
  static void BlendPlane(cv::Mat& plane, const cv::Mat& watermark, const cv::Mat& alpha, const cv::Rect& rect);

  const std::vector<cv::Mat>& RgbaChannels() const { return rgbaWaterMarkChannels_; }
  const std::shared_ptr<YUVChannels>& YuvChannels() const { return yuvWaterMarkChannels_; }

 private:
  // The rectangle inside a frame of cols x rows; logs when it is not.
  bool FitsFrame(int cols, int rows) const;

  std::shared_ptr<WaterMarkInfo> waterMarkInfo_;
  std::vector<cv::Mat> rgbaWaterMarkChannels_;
  std::shared_ptr<YUVChannels> yuvWaterMarkChannels_;
};

}  // namespace wek
