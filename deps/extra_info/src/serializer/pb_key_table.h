// The table from metadata keys to the fields of corvana.messages.ExtraMetadata.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "extra_info.pb.h"
#include "extra_info/serializer/metadata_serializer.h"

namespace extra_info {

struct PbKeyEntry {
  // Stores the key's value (and for some groups the values of its sibling keys) when
  // the record carries the field; never removes a key.
  std::function<void(const corvana::messages::ExtraMetadata&, MetadataMap*)> getter;
  // Writes the value into the field or fields of the record.
  std::function<void(const MetadataValue&, corvana::messages::ExtraMetadata*)> setter;
};

using PbKeyTable = std::map<std::string, PbKeyEntry>;

// Built once, on first use; read without locks afterwards.
const PbKeyTable& GetPbKeyTable();

}  // namespace extra_info
