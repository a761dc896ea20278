/*
 * Hands converters out by first match and falls back to the texture's factory. Acquire removes
 * what it returns, so one pooled converter cannot serve two textures at once; it is reusable only
 * after being passed to Add again.
 */
#include "ColorConvert/ColorConverterPool.h"

#include "Base/MediaTexture.h"
#include "ColorConvert/ColorConverter.h"
#include "ColorConvert/ColorConverterFactory.h"

namespace olmrender {

std::shared_ptr<ColorConverter> ColorConverterPool::Acquire(const MediaTexture& texture) {
  for (auto it = converters_.begin(); it != converters_.end(); ++it) {
    if (texture.IsConverterCompatible(it->get())) {
      // The pointer is copied out first, because erase destroys the list's element and invalidates
      // the iterator.
      std::shared_ptr<ColorConverter> converter = *it;
      converters_.erase(it);
      return converter;
    }
  }
  const std::shared_ptr<ColorConverterFactory> factory = texture.GetConverterFactory();
  if (!factory) return nullptr;
  std::shared_ptr<ColorConverter> converter = factory->Create();
  if (converter) converter->Init(appContext_);
  return converter;
}

void ColorConverterPool::Add(std::shared_ptr<ColorConverter> converter) {
  converters_.push_back(std::move(converter));
}

}  // namespace olmrender
