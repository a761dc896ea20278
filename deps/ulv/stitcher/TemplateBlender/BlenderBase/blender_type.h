// The stitching library's blender types: one numbering of pixel format and
// back-end that the template blender, the seamless blender and the stitching
// driver share.
#pragma once

#include <cstdint>

namespace cvn::stitcher {

enum BlenderType : int32_t {
  BGR_CPU = 0,
  BGR_CUDA = 1,
  BGR_OPENCL = 2,
  BGR_OPENCL2 = 3,
  NV12_CPU = 4,
  NV12_CUDA = 5,
  NV12_CUDA_ARRAY = 6,
  NV12_OPENCL = 7,
  NV12_OPENCL2 = 8,
  YUV420P_CPU = 9,
  YUV420P_CUDA = 10,
  YUV420P_OPENCL = 11,
  YUV420P_OPENCL2 = 12,
  RAW_CPU = 13,
  RAW_CUDA = 14,
  RAW_OPENCL = 15,
  RAW_OPENCL2 = 16,
  OPENCL2_SVM = 17,
  VULKAN = 18,
};

}  // namespace cvn::stitcher
