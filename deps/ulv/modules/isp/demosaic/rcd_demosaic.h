// Ratio-corrected demosaicing: green at red/blue sites from ratio-corrected
// cardinal neighbours blended by a vertical/horizontal direction map, the
// opposite colour from diagonal colour differences blended by a diagonal
// map, red and blue at green sites from cardinal colour differences. Host
// tiles of 64 x 64 with a frame of six pixels; a CUDA path over the whole
// image with a frame of five.
#pragma once

#include "isp/demosaic/demosaic.h"
#include "isp/demosaic/demosaic_kernels.h"

namespace ulv::isp {

class RCDDemosaic : public DemosaicImpl {
 public:
  RCDDemosaic() = default;
  ~RCDDemosaic() override;

  bool preprocess(cv::InputArray in, cv::OutputArray out) override;
  void postprocess() override;
  void runCPU() override;
  void runCUDA() override;

 private:
  void ReleaseDeviceBuffers();

  // Non-owning headers of the normalised raw image and the working image.
  cv::cuda::GpuMat cfa_dev_;
  cv::cuda::GpuMat bgr_dev_;
  int tile_width_ = 64;
  int tile_height_ = 64;
  float eps_ = 1e-5f;
  float eps_sq_ = 1e-10f;
  // Dense device buffers of the last device size, kept while it stays.
  internal::RcdDeviceBuffers device_;
  // Non-owning headers of the direction maps and the low-pass map.
  cv::cuda::GpuMat vh_dir_dev_;
  cv::cuda::GpuMat pq_dir_dev_;
  cv::cuda::GpuMat lpf_dev_;
  // Set by a device preprocess that could not prepare the buffers.
  bool device_ready_ = false;
};

}  // namespace ulv::isp
