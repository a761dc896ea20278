// Which seamless blender suits the frames of one stitch: the stitch type,
// the blender back-end and whether the blender reads the staged copies.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TemplateBlender/BlenderBase/blender_type.h"

namespace cvn {
class MediaSample;
}

namespace olmrender {

enum DynamicStitchType : int { DYNAMIC_STITCH_OFF = 0, IMAGE = 1, VIDEO = 2, TEMPLATE = 3 };

// The seamless blender's back-end numbers: the stitching library's blender types.
using cvn::stitcher::BlenderType;
using cvn::stitcher::BGR_CPU;
using cvn::stitcher::BGR_CUDA;
using cvn::stitcher::BGR_OPENCL;
using cvn::stitcher::BGR_OPENCL2;
using cvn::stitcher::NV12_CPU;
using cvn::stitcher::NV12_CUDA;
using cvn::stitcher::NV12_CUDA_ARRAY;
using cvn::stitcher::NV12_OPENCL;
using cvn::stitcher::NV12_OPENCL2;
using cvn::stitcher::YUV420P_CPU;
using cvn::stitcher::YUV420P_CUDA;
using cvn::stitcher::YUV420P_OPENCL;
using cvn::stitcher::YUV420P_OPENCL2;
using cvn::stitcher::RAW_CPU;
using cvn::stitcher::RAW_CUDA;
using cvn::stitcher::RAW_OPENCL;
using cvn::stitcher::RAW_OPENCL2;
using cvn::stitcher::OPENCL2_SVM;
using cvn::stitcher::VULKAN;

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
