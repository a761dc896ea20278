/*
 * Opens the file, locates its metadata frame, reads the whole frame into memory and deserializes
 * it into a map of byte strings. A step that fails ends the read with nullopt, so a caller does
 * not get a partly filled map.
 */
#include "model/camera_metadata_reader.h"

#include <memory>
#include <vector>

#include "extra_info/file_source.h"
#include "extra_info/frame_type.h"
#include "extra_info/io_tool.h"
#include "extra_info/serializer/cpp_pb_serializer.h"
#include "extra_info/serializer/metadata_container.h"

namespace repair {

namespace {
// A metadata record is a few kilobytes; anything near this is not one.
constexpr int32_t kMaxRecordBytes = 16 << 20;
}  // namespace

std::optional<CameraMetadata> ReadCameraMetadata(const std::string& utf8_path) {
  extra_info::FileSource source(utf8_path);
  extra_info::IOTool tool(&source);
  if (tool.Open() != 0) return std::nullopt;
  extra_info::FrameInfo frame;
  if (tool.GetFrameInfo(extra_info::FrameTypeMetadata, frame) != 0) return std::nullopt;
  // Tested before the buffer is allocated, because the size comes from the file; the limit is 16
  // << 20 = 16777216 bytes.
  if (frame.size <= 0 || frame.size > kMaxRecordBytes) return std::nullopt;
  std::string payload(static_cast<size_t>(frame.size), '\0');
  if (tool.ReadFrame(frame, payload.data(), frame.size, 0) != 0) return std::nullopt;
  extra_info::MetadataContainer container(std::make_shared<extra_info::CppPbSerializer>());
  if (!container.Deserialize(payload)) return std::nullopt;
  CameraMetadata values;
  for (const auto& [key, value] : container.Values()) {
    // The explicit length keeps zero bytes inside a value; null data becomes an empty string,
    // since std::string must not be built from a null pointer.
    values[key] = value.Data() ? std::string(reinterpret_cast<const char*>(value.Data()), value.Length())
                               : std::string();
  }
  return values;
}

}  // namespace repair
