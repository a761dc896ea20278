// The colour converters of the last converted frame, kept so that the next
// frame takes them back instead of compiling new programs. One thread.
#pragma once

#include <list>
#include <memory>

namespace Kestrel {
class AppContext;
}

namespace olmrender {

class ColorConverter;
class MediaTexture;

class ColorConverterPool {
 public:
  explicit ColorConverterPool(Kestrel::AppContext* appContext) : appContext_(appContext) {}

  // The first pooled converter that fits the texture, taken out of the
  // pool; else a new one from the texture's factory, initialised; empty when
  // the texture needs no conversion (or the factory made none).
  std::shared_ptr<ColorConverter> Acquire(const MediaTexture& texture);
  void Add(std::shared_ptr<ColorConverter> converter);
  void Clear() { converters_.clear(); }
  size_t Size() const { return converters_.size(); }

 private:
  std::list<std::shared_ptr<ColorConverter>> converters_;
  Kestrel::AppContext* appContext_;
};

}  // namespace olmrender
