// Reads the camera metadata record from a file's metadata trailer.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace repair {

// Camera metadata keys and their value bytes; integers are little-endian.
using CameraMetadata = std::map<std::string, std::string>;

// Nullopt when the file has no trailer or no readable metadata record.
std::optional<CameraMetadata> ReadCameraMetadata(const std::string& utf8_path);

}  // namespace repair
