/*
 * Builds ffmpeg arguments for generated pictures with a sine tone and hands them to Media; the
 * reference then gets its trailer through Derived.
 */
#include "recordings.h"

#include <stdexcept>
#include <vector>

#include "extra_info/file_source.h"
#include "extra_info/frame_type.h"
#include "extra_info/io_tool.h"
#include "test_media.h"

namespace cvn::mp4repair::testing {

namespace {

// Both sources run without end, so -t sets the length: at 25 pictures a second, 2 seconds give 50
// pictures and 5 give 125. The trailing space lets callers append codec arguments directly.
std::string Sources(const char* pattern, int frequency, int seconds) {
  return std::string("-f lavfi -i ") + pattern + "=size=160x120:rate=25 -f lavfi -i sine=f=" +
         std::to_string(frequency) + ":sample_rate=48000 -t " + std::to_string(seconds) +
         " -ac 2 ";
}

}  // namespace

void AppendTrailer(const std::string& path) {
  extra_info::FileSource source(path);
  extra_info::IOTool tool(&source);
  std::vector<uint8_t> metadata(300);
  for (size_t i = 0; i < metadata.size(); ++i) metadata[i] = uint8_t(i * 7 + 1);
  std::vector<uint8_t> gyro(1000, 0x5a);
  // The trailer is created before frames are appended to it; the chain stops at the first step
  // that returns nonzero.
  if (tool.CreateExtraInfo(3) != 0 ||
      tool.AppendFrame(extra_info::FrameTypeMetadata, metadata.data(), int32_t(metadata.size())) !=
          0 ||
      tool.AppendFrame(extra_info::FrameTypeGyro, gyro.data(), int32_t(gyro.size())) != 0) {
    throw std::runtime_error("cannot write a trailer onto " + path);
  }
}

std::string Reference(const Recording& recording) {
  const std::string plain =
      Media(Sources("testsrc", 440, 2) + recording.codecs + " " + recording.reference_flags,
            recording.extension);
  return Derived(plain, "trailer", AppendTrailer);
}

std::string Original(const Recording& recording) {
  return Media(Sources("testsrc2", 1000, 5) + recording.codecs, recording.extension);
}

}  // namespace cvn::mp4repair::testing
