// The meta database of one cached URL: JSON (version 7, indent 1, sorted
// keys) followed by the 32 hex digits of its MD5.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "av_toolbox/iosource/BasicMetaInfo.h"
#include "av_toolbox/iosource/SimpleSliceCache.h"

namespace cvn {

class MetaPersistentUtil {
 public:
  static constexpr int kVersion = 7;

  static bool Serialize(const std::string& path, const std::shared_ptr<SimpleSliceCache>& cache);
  // The document without its trailer; empty when missing or invalid.
  static std::string ReadJsonContent(const std::string& path);
  static std::shared_ptr<SimpleSliceCache> Deserialize(const std::string& path);
  static std::shared_ptr<BasicMetaInfo> DeserializeBasic(const std::string& path);
  // Null when the version, a value or the key is not accepted.
  static std::shared_ptr<BasicMetaInfo> ParseBasicMediaInfo(const nlohmann::json& document);
  // The cache of a database text already read (its MD5 checked).
  static std::shared_ptr<SimpleSliceCache> DeserializeContent(const std::string& content,
                                                              const std::string& path);
};

}  // namespace cvn
