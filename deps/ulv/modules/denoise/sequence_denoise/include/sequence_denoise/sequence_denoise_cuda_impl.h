// The device side of the CUDA sequence denoiser: for one luma size, flow size
// and window length it owns the device buffers (a ring of luma layers, the
// flow texture, the weight table, the output), uploads lumas and flows and
// runs the averaging kernel.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "cuda_layer/cud_buffer_1d.h"
#include "cuda_layer/cud_buffer_2d.h"
#include "cuda_layer/cud_buffer_3d.h"
#include "cuda_layer/cud_kernel_helper.h"
#include "cuda_layer/cud_stream.h"
#include "cuda_layer/cud_texture.h"
#include "hpc/ulv_common.h"

namespace ulv {

class SequenceDenoiseCudaImpl {
 public:
  SequenceDenoiseCudaImpl() = default;
  ~SequenceDenoiseCudaImpl();
  SequenceDenoiseCudaImpl(const SequenceDenoiseCudaImpl&) = delete;
  SequenceDenoiseCudaImpl& operator=(const SequenceDenoiseCudaImpl&) = delete;

  // 0, -1 (layer count outside 3..16, a table other than 512 weights, an
  // allocation) or 19 (no device).
  int Init(int32_t width, int32_t height, int32_t flow_width, int32_t flow_height, const std::vector<float>& table,
           int32_t layer_count);
  int AllocResources(const std::vector<float>& table);
  void ReleaseResources();
  // The luma (first rows of an I420 image) into the next layer of the ring.
  int UploadNoiseTexture(const cv::Mat& image);
  // The flows of every window position but the reference into their layers.
  int UploadScaleFlowTextures(int32_t ref_index, const std::vector<cv::Mat>& flows);
  int WeightAverage(uint32_t ref_index);
  // The kernel's arguments in its order; the frame buffer's own pitch comes
  // last (equal to the output's: both hold rows of width_ bytes).
  aError Denoise(uint64_t texture, const uint8_t* frames, uint8_t* output, const float* weights, int32_t ref_layer,
                 int32_t pitch, int32_t width, int32_t height, int32_t last_layer, size_t frame_pitch);
  int DownloadDenoiseTexture(cv::Mat& destination);
  int WaitCompleted();
  int MakeCurrentDevice();

  int32_t flowWidth_ = 0;
  int32_t flowHeight_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t layerCount_ = 0;
  int32_t nextSlot_ = 0;
  int32_t inited_ = 0;
  int32_t device_ = -1;
  std::vector<int32_t> slots_;
  std::shared_ptr<cud::CudTexture> flowTexture_;
  std::shared_ptr<cud::CudBuffer3D> noiseBuffer_;
  std::shared_ptr<cud::CudBuffer2D> denoiseBuffer_;
  std::shared_ptr<cud::CudBuffer1D> weightBuffer_;
  cud::CudKernelHelper kernelHelper_;
  cud::CudStream stream_;
};

// The averaging kernel's launch, in the CUDA source.
const void* KernelDenoiseFunction();
cudaError_t LaunchKernelDenoise(dim3 grid, dim3 block, cudaStream_t stream, uint64_t texture, const uint8_t* frames,
                                uint8_t* output, const float* weights, int32_t ref_layer, int32_t pitch,
                                int32_t width, int32_t height, int32_t last_layer, size_t frame_pitch);

}  // namespace ulv
