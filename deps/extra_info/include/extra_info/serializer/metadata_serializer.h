// Turns a metadata frame payload into the key map and back.
#pragma once

#include <map>
#include <string>

#include "extra_info/serializer/metadata_value.h"

namespace extra_info {

// Keys compare byte by byte.
using MetadataMap = std::map<std::string, MetadataValue>;

class MetadataSerializer {
 public:
  virtual ~MetadataSerializer() = default;
  // Stores the values found in the buffer, leaving other keys as they were.
  virtual bool Deserialize(const std::string& buffer, MetadataMap* values) = 0;
  // Replaces *out.
  virtual bool Serialize(std::string* out, const MetadataMap& values) = 0;
  // A readable text of a payload.
  virtual bool DebugStringOfBuffer(const std::string& buffer, std::string* text) = 0;
};

}  // namespace extra_info
