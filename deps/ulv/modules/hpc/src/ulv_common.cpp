/*
 * Turns the status codes and enums of the ulv layer into text, and two of the enums back from
 * text. The fixed tables are searched or indexed by value, and values outside them get a fallback
 * text or -1, never an error. The stream operators for aError, ePixelFormat and eComputeType go
 * through the ToString functions, so both forms print alike.
 */
#include "hpc/ulv_common.h"

#include <array>
#include <utility>

namespace ulv {

const char* ErrorCodeName(int32_t code) {
  // The array size is written out, so a new code needs the count raised too. Codes without an
  // entry, such as -1 and -70, print as "unknown".
  static const std::array<std::pair<int32_t, const char*>, 14> kNames = {{
      {0, "ok"},
      {-2, "not implement"},
      {-3, "unspport"},
      {-4, "exception"},
      {-5, "canceled"},
      {-10, "invalid param"},
      {-11, "uninited"},
      {-20, "eagain"},
      {-21, "eof"},
      {-30, "metal error"},
      {-40, "opencl2 error"},
      {-50, "opengl error"},
      {-60, "vulkan error"},
      {-80, "opencv error"},
  }};
  for (const auto& [value, name] : kNames) {
    if (value == code) return name;
  }
  return "unknown";
}

std::string aError::ToString() const {
  std::string text = std::to_string(code);
  text += ":";
  text += ErrorCodeName(code);
  // The blank is added even before an empty message, so success prints as "0:ok ".
  text += " ";
  text += message;
  return text;
}

std::ostream& operator<<(std::ostream& os, aError error) { return os << error.ToString(); }

namespace {

// The order must follow ePixelFormat, whose values start at 1: NV12 is 8 and sits at index 7.
constexpr std::array<const char*, 10> kPixelFormatNames = {
    "RGB24", "BGR24", "BGRA32", "RGBA32", "YUV444", "YUV420", "YV12", "NV12", "NV21", "GRAY"};

struct ComputeTypeName {
  eComputeType type;
  const char* text;
};
constexpr std::array<ComputeTypeName, 7> kComputeTypeNames = {{
    {CPU, "cpu"},
    {SIMD, "simd"},
    {METAL, "metal"},
    {OPENCL, "opencl"},
    {CUDA, "cuda"},
    {OPENGL, "opengl"},
    {VULKAN, "vulkan"},
}};

}  // namespace

std::string ToString(ePixelFormat format) {
  const int32_t value = static_cast<int32_t>(format);
  // A cast can put any number into the enum, so the range is checked before indexing; 0 would read
  // index -1.
  if (value < 1 || value > static_cast<int32_t>(kPixelFormatNames.size())) return "UNKNOWN";
  return kPixelFormatNames[value - 1];
}

int32_t PixelFormatFromString(std::string text) {
  for (size_t i = 0; i < kPixelFormatNames.size(); ++i) {
    if (text == kPixelFormatNames[i]) return static_cast<int32_t>(i + 1);
  }
  return -1;
}

std::ostream& operator<<(std::ostream& os, ePixelFormat format) { return os << ToString(format); }

std::string ToString(eComputeType type) {
  for (const auto& entry : kComputeTypeNames) {
    if (entry.type == type) return entry.text;
  }
  return "unknown";
}

int32_t ComputeTypeFromString(std::string text) {
  // "simd" is not a text a caller may name a back-end by.
  for (const auto& entry : kComputeTypeNames) {
    if (entry.type != SIMD && text == entry.text) return entry.type;
  }
  return -1;
}

std::ostream& operator<<(std::ostream& os, eComputeType type) { return os << ToString(type); }

std::ostream& operator<<(std::ostream& os, ProcessMode mode) {
  switch (static_cast<int32_t>(mode)) {
    case 0: return os << "normal";
    case 1: return os << "soft";
    default: return os << "unknown";
  }
}

std::ostream& operator<<(std::ostream& os, MediaKind kind) {
  switch (static_cast<int32_t>(kind)) {
    case 1: return os << "video";
    case 2: return os << "image";
    default: return os << "unknown";
  }
}

// These numbers are not those of eComputeType: 1 is METAL here but CPU there, so the two must not
// be mixed.
std::string ComputeTypeToString(int type) {
  switch (type) {
    case 0: return "CPU";
    case 1: return "METAL";
    case 2: return "VULKAN";
    default: return "UNKONW COMPUTE TYPE:" + std::to_string(type);
  }
}

}  // namespace ulv
