// The first compact camera's fixed-layout photo metadata record (read only).
#pragma once

#include "extra_info/serializer/metadata_serializer.h"

namespace extra_info {

class PebbleV1PhotoSerializer : public MetadataSerializer {
 public:
  // Stores "offset", "gyro" and "serial_number"; false for a record too short for them.
  bool Deserialize(const std::string& buffer, MetadataMap* values) override;
  // Not supported: false.
  bool Serialize(std::string* out, const MetadataMap& values) override;
  bool DebugStringOfBuffer(const std::string& buffer, std::string* text) override;
};

}  // namespace extra_info
