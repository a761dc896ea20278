#include "data_report/event_properties.h"

#include <exception>

#include "llog/llog.h"

namespace repair {

EventProperties::EventProperties() : document_(std::make_shared<nlohmann::json>()) {}

void EventProperties::Set(const std::string& key, nlohmann::json value) {
  try {
    (*document_)[key] = std::move(value);
  } catch (const std::exception&) {
    LLOG(ERROR) << "failed to add property: " << key;
  }
}

void EventProperties::addProperty(const std::string& key, int value) { Set(key, value); }

void EventProperties::addProperty(const std::string& key, const std::string& value) {
  Set(key, value);
}

void EventProperties::addProperty(const char* key, const std::string& value) { Set(key, value); }

void EventProperties::addProperty(const char* key, const char* value) {
  Set(key, std::string(value ? value : ""));
}

void EventProperties::addProperty(const char* key, bool value) { Set(key, value); }

void EventProperties::addProperty(const char* key, const nlohmann::json& value) {
  Set(key, value);
}

void mergeJsonObjects(nlohmann::json& target, const nlohmann::json& source) {
  if (source.is_object()) {
    for (auto it = source.begin(); it != source.end(); ++it) target[it.key()] = it.value();
  } else if (source.is_array()) {
    for (size_t i = 0; i < source.size(); ++i) target[std::to_string(i)] = source[i];
  } else if (!source.is_null()) {
    target[""] = source;
  }
}

}  // namespace repair
