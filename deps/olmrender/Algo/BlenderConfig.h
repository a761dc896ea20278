// Which seamless blender suits the frames of one stitch: the stitch type,
// the blender back-end and whether the blender reads the staged copies.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace cvn {
class MediaSample;
}

namespace olmrender {

enum DynamicStitchType : int { DYNAMIC_STITCH_OFF = 0, IMAGE = 1, VIDEO = 2, TEMPLATE = 3 };

// The seamless blender's back-end numbers.
enum BlenderType : int {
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

std::string BlenderTypeToString(int type);

struct BlenderConfig {
  int stitchType = TEMPLATE;
  int blenderType = NV12_CPU;
  bool useStageFrame = false;

  bool operator==(const BlenderConfig& o) const {
    return stitchType == o.stitchType && blenderType == o.blenderType &&
           useStageFrame == o.useStageFrame;
  }
};

// What the stitcher may use besides the CPU.
struct BlenderAccel {
  bool cuda = false;
  bool vulkan = false;
  bool vulkanGlShare = false;
  bool openCL = false;
};

// The configuration for the frames of `samples` (one per texture); frames
// a dynamic blender cannot take fall back to the template blend on the CPU.
BlenderConfig ChooseBlenderConfig(const std::vector<std::shared_ptr<cvn::MediaSample>>& samples,
                                  int requestedStitchType, const BlenderAccel& accel);

}  // namespace olmrender
