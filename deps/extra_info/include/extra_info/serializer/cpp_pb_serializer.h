// The protobuf form of the metadata record (corvana.messages.ExtraMetadata) and of the
// wrapped gyro frame (PBExtraData).
#pragma once

#include "extra_info/serializer/gyro_data_serializer.h"
#include "extra_info/serializer/metadata_serializer.h"

namespace extra_info {

// Stateless; every key it knows is in one process-wide table built by the first
// construction. Text values that are not valid UTF-8 are not written into the
// record's string fields.
class CppPbSerializer : public MetadataSerializer, public GyroDataSerializer {
 public:
  CppPbSerializer();

  bool Deserialize(const std::string& buffer, MetadataMap* values) override;
  bool Serialize(std::string* out, const MetadataMap& values) override;
  // Appends the record as JSON.
  bool DebugStringOfBuffer(const std::string& buffer, std::string* text) override;

  bool DeserializeGyro(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* records,
                       int64_t* timeOffset, int32_t* type) override;
  bool SerializeGyro(const std::vector<GyroRecord>& records, int64_t timeOffset, int32_t type,
                     std::string* out) override;
};

}  // namespace extra_info
