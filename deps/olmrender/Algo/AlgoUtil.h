// The render library's algorithm settings: their enumerations with the texts
// the log records print, and the numbers the ulv blender expects for them.
// Values outside the lists are programming errors and fail a fatal check.
#pragma once

#include <cstdint>
#include <ostream>
#include <utility>

#include "Gfx/Gfx.h"
#include "Resource/Id.h"

namespace olmrender {

enum class ImageTransferType { AUTO = 0, AHARDWAREBUFFER = 1, CVPIXELBUFFER = 2, CPUMEM = 10 };
enum class AlgoAccelType { AUTO = 0, VULKAN = 1, METAL = 2, OPENCL = 3, CPU = 10 };
enum class CopyMode { NONE = 0, DIRECTLY_COPY = 1, DOUBLEBUFFER_COPY = 2 };
enum class ColorPlusMode { NONE = 0, HDR_DENOISE = 1, HDR = 2, DENOISE = 3 };
enum class ColorPlusVersion { V1 = 1, V2 = 2 };
enum class OpticalFlowType { DYNAMICSTITCH = 0, DISFLOW = 1 };

std::ostream& operator<<(std::ostream& os, ImageTransferType value);
std::ostream& operator<<(std::ostream& os, AlgoAccelType value);
std::ostream& operator<<(std::ostream& os, CopyMode value);
std::ostream& operator<<(std::ostream& os, ColorPlusMode value);
std::ostream& operator<<(std::ostream& os, ColorPlusVersion value);
std::ostream& operator<<(std::ostream& os, OpticalFlowType value);

class AlgoUtil {
 public:
  // What a filter handle takes in place of AUTO.
  static AlgoAccelType GetDefaultAlgoAccelType() { return AlgoAccelType::VULKAN; }
  static ImageTransferType GetDefaultImageTransferType() { return ImageTransferType::CPUMEM; }
  // The ulv modules' compute type: 7 vulkan, 3 metal, 4 opencl, 1 (cpu) for
  // every other value.
  static int32_t ConvertAlgoAccelType(AlgoAccelType type);
  // CPU takes neither platform buffer, VULKAN no CVPIXELBUFFER, METAL no
  // AHARDWAREBUFFER, OPENCL only CPUMEM; every other pair goes.
  static bool IsTransferTypeCompatible(AlgoAccelType accel, ImageTransferType transfer);
  // The acceleration buffer kind: 2 AHARDWAREBUFFER, 1 CVPIXELBUFFER, 3
  // OPENGL for every other value.
  static int32_t ConvertImageTransferType(ImageTransferType type);
  static int ConvertStitchModeOfDIS(int mode);
  // The blender's optical-flow algorithm numbers: 4 dynamic stitch, 5 DIS.
  static int ConvertOptFlowType(int type);
  static int ConvertSpeed(int level);
  // Width and height of the setup the texture was created with.
  static std::pair<int, int> QueryWidthHeightFromTexture(const Kestrel::Id& tex, Kestrel::Gfx& gfx);
};

}  // namespace olmrender
