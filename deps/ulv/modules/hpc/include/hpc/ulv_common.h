// The shared vocabulary of the ulv compute layer: the status every ulv call
// returns, the compute-type and pixel-format numbers and their texts.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace ulv {

struct aError {
  int32_t code = -1;
  std::string message;
  std::string module = "ulv";

  aError() = default;
  aError(int32_t c, std::string msg) : code(c), message(std::move(msg)) {}
  static aError Ok() { return aError(0, std::string()); }

  bool ok() const { return code == 0; }
  // The code, ":", the code's name, a blank and the message.
  std::string ToString() const;
};

std::ostream& operator<<(std::ostream& os, aError error);

// The name of a status code as ToString prints it ("unknown" for codes outside the table).
const char* ErrorCodeName(int32_t code);

enum eComputeType : int32_t {
  UNKNOWN = -1,
  CPU = 1,
  SIMD = 2,
  METAL = 3,
  OPENCL = 4,
  CUDA = 5,
  OPENGL = 6,
  VULKAN = 7,
};

enum ePixelFormat : int32_t {
  RGB24 = 1,
  BGR24 = 2,
  BGRA32 = 3,
  RGBA32 = 4,
  YUV444 = 5,
  YUV420 = 6,
  YV12 = 7,
  NV12 = 8,
  NV21 = 9,
  GRAY = 10,
};

enum class ProcessMode : int32_t { NORMAL = 0, SOFT = 1 };
enum class MediaKind : int32_t { VIDEO = 1, IMAGE = 2 };

std::string ToString(ePixelFormat format);
int32_t PixelFormatFromString(std::string text);
std::ostream& operator<<(std::ostream& os, ePixelFormat format);

std::string ToString(eComputeType type);
int32_t ComputeTypeFromString(std::string text);
std::ostream& operator<<(std::ostream& os, eComputeType type);

std::ostream& operator<<(std::ostream& os, ProcessMode mode);
std::ostream& operator<<(std::ostream& os, MediaKind kind);

// Text of the warp-map renderer's own numbering: 0 CPU, 1 METAL, 2 VULKAN.
std::string ComputeTypeToString(int type);

}  // namespace ulv
