// The base of the single-image HDR back-ends: the settings the facade
// forwards, the working images at the processing size (longer side 480,
// both sides even) and the grey pipeline on the CPU. From the frame's grey
// it derives a tone-curved grey and a detail-enhanced grey, weights the
// three by well-exposedness (optionally sparing skin), fuses them in a
// Laplacian pyramid and leaves the result, the grey level each pixel is to
// take, in `enhance_map_`; a back-end then applies it to the full-size frame.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "hdr_single_image/gpu_mem.h"
#include "hpc/ulv_common.h"

namespace ulv {

// The processing size of a w x h frame: scaled so that the longer side is
// 480 (small frames are enlarged), each side truncated, then made even and
// at least 2.
cv::Size HdrProcessingSize(int32_t width, int32_t height);

// The tone curve from a grey image's mean level m (0..255): slope
// b = (1 - m) / m + 10 and at most c = 4 levels per step (soft: b halved
// towards 1, c = 2.5). A black image (m = 0) gives the pure slope-limited ramp.
std::array<uint8_t, 256> HdrToneCurve(float mean, int32_t effect_level);

class singleImageHdrBase {
 public:
  singleImageHdrBase() = default;
  singleImageHdrBase(const singleImageHdrBase&) = delete;
  singleImageHdrBase& operator=(const singleImageHdrBase&) = delete;

  // The back-ends' init receives the frame size and calls this one with the
  // processing size: working images and weight tables; never fails.
  virtual aError init(int32_t width, int32_t height);
  virtual aError hdrImage(const cv::Mat& src, cv::Mat& dst) = 0;
  virtual aError hdrVideoFrame(const cv::Mat& src, cv::Mat& dst) = 0;
  virtual aError SetSharedResource(const std::vector<GpuMem>& srcs, const GpuMem& dst);
  virtual aError UpdateSharedResouce(bool flush);
  // Last in the table of operations, after the shared-resource pair.
  virtual ~singleImageHdrBase() = default;

  // 2 BGR24, 3 BGRA32 and 6 YUV420 (I420 planes stacked in one matrix).
  aError setPixelFormat(int32_t format);
  // Refused once init has allocated the working images.
  aError SetEnableSkin(bool enable);

  // The whole version-1 grey pipeline; an empty source works on the grey
  // (and skin map) already in place. `bgra` receives the full-size BGRA copy.
  void CalHdrGray(const cv::Mat& src, cv::Mat& bgra);
  // Full-size BGRA copy, processing-size grey and, with skin enabled, the skin map.
  void PrepareInput(const cv::Mat& src, cv::Mat& gray, cv::Mat& bgra);
  // A BGRA result to the pixel format, in place.
  void ConvertOutput(cv::Mat& image) const;
  void ApplyToneCurve(const cv::Mat& src, cv::Mat& dst) const;
  // Tone curve of entry 0 into entry 1, detail of entry 0 into entry 2.
  void CalToneAndDetail(std::vector<cv::Mat>& grays);
  // Self-guided base layer and clipped detail amplification.
  void EnhanceDetail(const cv::Mat& src, cv::Mat& dst);
  // Well-exposedness weights of the three greys, normalised per pixel.
  void CalWeights(const std::vector<cv::Mat>& grays, std::vector<cv::Mat>& weights) const;
  // Weights 1 and 2 damped on skin (down to 0.3 of their share), renormalised.
  static void ApplySkinWeights(std::vector<cv::Mat>& weights, const cv::Mat& skin);
  // Skin likelihood 0..1 per pixel of a BGR(A) image.
  static void DetectSkin(const cv::Mat& bgra, cv::Mat& skin);
  // Contrast stretch of the fused grey; bright pixels stay near the source grey.
  static void NormalizeFused(const cv::Mat& gray0, cv::Mat& fused);
  void BlendDetail(const cv::Mat& gray2, cv::Mat& fused) const;
  // The version-2 tables: channel closeness and the lifting tone table.
  void InitV2Tables();
  // The version-2 grey pipeline on grey 0 (the CPU and Vulkan version-2
  // back-ends): lifting table, detail, weights, fusion, dark-pixel limit.
  void CalHdrGrayV2();
  // Dark pixels (grey below 64) are lifted at most to (1 + (c / 64)^2) c.
  static void limitDarkLuminance(const cv::Mat& gray0, cv::Mat& fused);

  cv::Mat enhance_map_;
  std::vector<cv::Mat> gray_images_;
  cv::Mat bgra_image_;
  std::vector<cv::Mat> weight_maps_;
  std::vector<std::array<float, 256>> weight_luts_;
  float detail_weight_ = 0.3f;
  float enhance_strength_ = 1.0f;
  int32_t pixel_format_ = BGR24;
  int32_t effect_level_ = 0;
  std::array<uint8_t, 256> lift_lut_{};
  cv::Mat range_kernel_;
  std::mutex fuse_mutex_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t proc_width_ = 0;
  int32_t proc_height_ = 0;
  cv::Mat gf_input_, gf_mean_i_, gf_mean_ii_, gf_var_i_, gf_a_, gf_b_, gf_mean_a_, gf_mean_b_;
  cv::Mat base_layer_, detail_layer_;
  cv::Mat skin_map_;
  bool enable_skin_ = false;

 protected:
  // The weights of `grays` into `weights` (rows in parallel).
  void WeightRows(const std::vector<cv::Mat>& grays, std::vector<cv::Mat>& weights) const;
  // Grey 1 from grey 0 with the V1 tone curve of its mean.
  void ToneCurveInto(const cv::Mat& src, cv::Mat& dst) const;
};

}  // namespace ulv
