/*
 * Keeps a map of metadata values and hands it to a pluggable serializer for conversion to and from
 * a byte string. Without a serializer both conversions return false, while the map itself can
 * still be used.
 */
#include "extra_info/serializer/metadata_container.h"

#include <utility>

namespace extra_info {

MetadataContainer::MetadataContainer(std::shared_ptr<MetadataSerializer> serializer)
    : serializer_(std::move(serializer)) {}

MetadataContainer::MetadataContainer(const MetadataMap& values,
                                     std::shared_ptr<MetadataSerializer> serializer)
    : values_(values), serializer_(std::move(serializer)) {}

bool MetadataContainer::Has(const std::string& key) const { return values_.count(key) != 0; }

// Throws std::out_of_range for a missing key, so callers that are not sure should ask Has first.
const MetadataValue& MetadataContainer::Get(const std::string& key) const { return values_.at(key); }

void MetadataContainer::Set(const std::string& key, const MetadataValue& value) {
  values_.insert_or_assign(key, value);
}

void MetadataContainer::Remove(const std::string& key) { values_.erase(key); }

bool MetadataContainer::Deserialize(const std::string& buffer) {
  if (!serializer_) return false;
  // The serializer works on the live map, so it decides what becomes of the entries already there.
  return serializer_->Deserialize(buffer, &values_);
}

bool MetadataContainer::Serialize(std::string* out) const {
  if (!serializer_) {
    out->clear();
    return false;
  }
  return serializer_->Serialize(out, values_);
}

}  // namespace extra_info
