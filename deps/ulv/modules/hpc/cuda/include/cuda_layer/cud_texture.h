// A CUDA array with a texture object and a surface object over it.
#pragma once

#include <cuda_runtime_api.h>

#include <opencv2/core.hpp>

#include "hpc/ulv_common.h"

namespace ulv {
namespace cud {

class CudTexture {
 public:
  CudTexture() = default;
  ~CudTexture();
  CudTexture(const CudTexture&) = delete;
  CudTexture& operator=(const CudTexture&) = delete;

  void SetTextureDesc(int address_mode, int filter_mode, int read_mode, int normalized);
  aError Create(int w, int h, int fmt, int usage, int layers = 1);
  aError CreateFromArray(cudaArray_t view, int usage);
  aError Upload(const cv::Mat& src, bool sync, cudaStream_t stream);
  aError Download(cv::Mat& dst, bool sync, cudaStream_t stream);
  aError Upload(const cv::Mat& src, int layer, bool sync, cudaStream_t stream);
  aError Download(cv::Mat& dst, int layer, bool sync, cudaStream_t stream);
  static aError FormatToChannelDesc(int fmt, cudaChannelFormatDesc* desc);

  cudaArray_t array = nullptr;
  cudaTextureDesc texture_desc{};
  cudaTextureObject_t texture_object = 0;
  cudaSurfaceObject_t surface_object = 0;
  int depth = 1;
  int width = 0;
  int height = 0;
  int format = 0;
  int flags = 0;

 private:
  // The matrix has the texture's size and element size (checked before any copy).
  bool Matches(const cv::Mat& m) const;
  cudaArray_t view_ = nullptr;
};

}  // namespace cud
}  // namespace ulv
