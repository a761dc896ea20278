// The JSON form of the metadata record, used by metadata frames whose frame version is
// not 1 (every version-2 block).
#pragma once

#include "extra_info/serializer/metadata_serializer.h"

namespace extra_info {

class CppJsonSerializer : public MetadataSerializer {
 public:
  // False, with the map unchanged, for text that is not a JSON object of the known
  // members with their types.
  bool Deserialize(const std::string& buffer, MetadataMap* values) override;
  // Text values that are not valid UTF-8 are left out.
  bool Serialize(std::string* out, const MetadataMap& values) override;
  // The JSON text is its own readable form: a copy of the buffer.
  bool DebugStringOfBuffer(const std::string& buffer, std::string* text) override;
};

}  // namespace extra_info
