// Holds the cache mapper of a stage that caches frames.
#pragma once

#include <memory>

#include "Media/RenderExport/Cutscene/cache_mapper2.h"

namespace wek {

class CacheMapperManager {
 public:
  virtual ~CacheMapperManager() = default;
  // Replaces the held mapper.
  virtual void SetCacheMapper(const std::shared_ptr<CacheMapper2>& mapper) { mapper_ = mapper; }

 protected:
  std::shared_ptr<CacheMapper2> mapper_;
};

}  // namespace wek
