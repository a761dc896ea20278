/*
 * Turns the algorithm settings into log texts and into the numbers other modules take. Each stream
 * operator holds its own table of code and text pairs, which Find searches on behalf of the shared
 * macro. The conversions either switch over an enumeration, with a default for the rest, or check
 * a plain integer and fail fatally outside its range. AUTO has to be replaced before the
 * enumeration conversions, which send it to their default.
 */
#include "Algo/AlgoUtil.h"

#include "Gfx/Setup/TextureSetup.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

// Linear search; the array's length is deduced from the argument, and the nullptr for an unlisted
// code is what makes the calling operator fail.
template <size_t N>
const char* Find(const std::pair<int, const char*> (&names)[N], int code) {
  for (const auto& [c, text] : names)
    if (c == code) return text;
  return nullptr;
}

}  // namespace

// The check sits in each writer so that its record names the writer.
#define OLMRENDER_WRITE_NAME(names, what)                                 \
  const int code = static_cast<int>(value);                               \
  const char* text = Find(names, code);                                   \
  if (!text) CHECK(false) << what " not support " << code;                \
  return os << text

std::ostream& operator<<(std::ostream& os, ImageTransferType value) {
  static const std::pair<int, const char*> names[] = {
      {0, "AUTO"}, {1, "AHARDWAREBUFFER"}, {2, "CVPIXELBUFFER"}, {10, "CPUMEM"}};
  // The macro relies on the parameter names os and value, and its final return has no semicolon,
  // which comes from this line.
  OLMRENDER_WRITE_NAME(names, "ImageTransferType");
}

std::ostream& operator<<(std::ostream& os, AlgoAccelType value) {
  static const std::pair<int, const char*> names[] = {
      {0, "AUTO"}, {1, "VULKAN"}, {2, "METAL"}, {3, "OPENCL"}, {10, "CPU"}};
  OLMRENDER_WRITE_NAME(names, "AlgoAccelType");
}

std::ostream& operator<<(std::ostream& os, CopyMode value) {
  static const std::pair<int, const char*> names[] = {{0, "NONE"}, {1, "DIRECTLY_COPY"}, {2, "DOUBLEBUFFER_COPY"}};
  OLMRENDER_WRITE_NAME(names, "CopyMode");
}

std::ostream& operator<<(std::ostream& os, ColorPlusMode value) {
  static const std::pair<int, const char*> names[] = {{0, "NONE"}, {1, "HDR_DENOISE"}, {2, "HDR"}, {3, "DENOISE"}};
  OLMRENDER_WRITE_NAME(names, "ColorPlusMode");
}

std::ostream& operator<<(std::ostream& os, ColorPlusVersion value) {
  // Numbering starts at 1, so a zeroed value has no text and fails.
  static const std::pair<int, const char*> names[] = {{1, "V1"}, {2, "V2"}};
  OLMRENDER_WRITE_NAME(names, "ColorPlusVersion");
}

std::ostream& operator<<(std::ostream& os, OpticalFlowType value) {
  static const std::pair<int, const char*> names[] = {{0, "DYNAMICSTITCH"}, {1, "DISFLOW"}};
  OLMRENDER_WRITE_NAME(names, "OpticalFlowType");
}

#undef OLMRENDER_WRITE_NAME

int AlgoUtil::ConvertStitchModeOfDIS(int mode) {
  if (mode == 0 || mode == 1) return mode;
  CHECK(false) << "StitchModeOfDIS not support " << mode;
  return 0;
}

int AlgoUtil::ConvertOptFlowType(int type) {
  if (type == static_cast<int>(OpticalFlowType::DYNAMICSTITCH)) return 4;
  if (type == static_cast<int>(OpticalFlowType::DISFLOW)) return 5;
  CHECK(false) << "OpticalFlowType not support " << type;
  return 0;
}

int AlgoUtil::ConvertSpeed(int level) {
  if (level >= 0 && level <= 2) return level;
  CHECK(false) << "OpticalFlowResolutionLevel not support " << level;
  return 0;
}

std::pair<int, int> AlgoUtil::QueryWidthHeightFromTexture(const Kestrel::Id& tex, Kestrel::Gfx& gfx) {
  CHECK(tex.IsValid());
  const Kestrel::TextureSetup setup = gfx.QueryTextureSetup(tex);
  return {setup.Width, setup.Height};
}

// The enumeration's own numbers must not be passed on: VULKAN is 1 there, which as a compute type
// means CPU.
int32_t AlgoUtil::ConvertAlgoAccelType(AlgoAccelType type) {
  switch (type) {
    case AlgoAccelType::VULKAN:
      return 7;
    case AlgoAccelType::METAL:
      return 3;
    case AlgoAccelType::OPENCL:
      return 4;
    default:
      return 1;
  }
}

// Expects AUTO to be resolved: as accel it passes every transfer, and as transfer it passes for
// all but OPENCL, which tests for CPUMEM itself.
bool AlgoUtil::IsTransferTypeCompatible(AlgoAccelType accel, ImageTransferType transfer) {
  const bool hardwareBuffer = transfer == ImageTransferType::AHARDWAREBUFFER;
  const bool pixelBuffer = transfer == ImageTransferType::CVPIXELBUFFER;
  switch (accel) {
    case AlgoAccelType::CPU:
      return !hardwareBuffer && !pixelBuffer;
    case AlgoAccelType::VULKAN:
      return !pixelBuffer;
    case AlgoAccelType::METAL:
      return !hardwareBuffer;
    case AlgoAccelType::OPENCL:
      return transfer == ImageTransferType::CPUMEM;
    default:
      return true;
  }
}

// The two platform buffers swap numbers: AHARDWAREBUFFER is 1 in the enumeration and 2 here,
// CVPIXELBUFFER 2 and 1, so a cast would pick the wrong kind.
int32_t AlgoUtil::ConvertImageTransferType(ImageTransferType type) {
  switch (type) {
    case ImageTransferType::AHARDWAREBUFFER:
      return 2;
    case ImageTransferType::CVPIXELBUFFER:
      return 1;
    default:
      return 3;
  }
}

}  // namespace olmrender
