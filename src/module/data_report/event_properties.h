// A bag of usage-event properties over one shared JSON document.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace repair {

class EventProperties {
 public:
  EventProperties();

  // Each sets the member `key` of the document, replacing an earlier value;
  // a null document becomes an object. Failures are logged, never thrown.
  void addProperty(const std::string& key, int value);
  void addProperty(const std::string& key, const std::string& value);
  void addProperty(const char* key, const std::string& value);
  void addProperty(const char* key, const char* value);  // a text, not a flag
  void addProperty(const char* key, bool value);
  void addProperty(const char* key, const nlohmann::json& value);

  // The bag's own document: writing into it writes into the bag.
  std::shared_ptr<nlohmann::json> getJson() const { return document_; }

 private:
  void Set(const std::string& key, nlohmann::json value);

  std::shared_ptr<nlohmann::json> document_;
};

// Copies every item of `source` into `target`: the members of an object, the
// elements of an array under "0", "1", ..., a scalar under the empty key.
// Throws nlohmann::json::type_error when `target` is neither null nor an
// object.
void mergeJsonObjects(nlohmann::json& target, const nlohmann::json& source);

}  // namespace repair
