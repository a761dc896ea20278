// The single-image HDR: brightens and tone-maps single video frames or
// still images. The facade builds one back-end by compute type and
// algorithm version, initialises it with the size of the first frame,
// refuses later frames of another size or the other media kind, and turns
// exceptions into status results.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "hdr_single_image/gpu_mem.h"
#include "hdr_single_image/singleImageHdrBase.h"
#include "hpc/ulv_common.h"

namespace ulv {

class singleImageHdr {
 public:
  enum AlgVer : int32_t { V1 = 1, V2 = 2 };

  // 1 always; 5 when the CUDA back-end is built and a device answers; 7 when
  // Vulkan can be used here.
  static bool IsSupported(int32_t compute_type);

  // 1 CPU (either version), 5 CUDA (V1 only, where built), 7 Vulkan; any
  // other type, or no back-end built, is -3 and changes nothing.
  aError open(int32_t compute_type, int32_t version);
  aError setPixelFormat(int32_t format);
  void setEffectLevel(int32_t level);
  void setDetailWeight(float weight);
  aError SetEnableSkin(bool enable);

  // The result comes back in the pixel format set. Video frames may come one
  // call late: -20 asks for the same frame again, an empty frame hands out
  // the last pending result, and -21 ends the stream.
  aError hdrImage(const cv::Mat& src, cv::Mat& dst);
  aError hdrVideoFrame(const cv::Mat& src, cv::Mat& dst);

  // Frames as GPU textures (CUDA and Vulkan only): one or two sources used
  // in turn and one destination; then one UpdateSharedResource per frame.
  aError SetSharedResource(const std::vector<GpuMem>& srcs, const GpuMem& dst);
  aError UpdateSharedResource(bool flush);

  // The back-end `open` built; empty before.
  const std::shared_ptr<singleImageHdrBase>& Backend() const { return impl_; }

 private:
  template <typename Call>
  aError FrameCall(const cv::Mat& src, int32_t media_type, const char* media_message, Call call);
  cv::Size FrameSize(const cv::Mat& src) const;

  std::shared_ptr<singleImageHdrBase> impl_;
  bool initialized_ = false;
  int32_t media_type_ = 0;
  int32_t compute_type_ = CPU;
  int32_t alg_version_ = V1;
};

}  // namespace ulv
