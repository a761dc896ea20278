// The camera's metadata record as a map from key texts to byte values, with the
// serializer of the form it came in.
#pragma once

#include <memory>
#include <string>

#include "extra_info/serializer/metadata_serializer.h"

namespace extra_info {

class MetadataContainer {
 public:
  explicit MetadataContainer(std::shared_ptr<MetadataSerializer> serializer);
  MetadataContainer(const MetadataMap& values, std::shared_ptr<MetadataSerializer> serializer);
  virtual ~MetadataContainer() = default;

  bool Has(const std::string& key) const;
  // Throws std::out_of_range for a missing key; ask Has first.
  const MetadataValue& Get(const std::string& key) const;
  void Set(const std::string& key, const MetadataValue& value);
  void Remove(const std::string& key);
  const MetadataMap& Values() const { return values_; }

  // False without serializer.
  bool Deserialize(const std::string& buffer);
  bool Serialize(std::string* out) const;

 private:
  MetadataMap values_;
  std::shared_ptr<MetadataSerializer> serializer_;
};

}  // namespace extra_info
