// Makes the colour converter that fits one kind of texture frame. Factories
// are immutable once built and may be shared between threads.
#pragma once

#include <memory>

namespace olmrender {

class ColorConverter;

class ColorConverterFactory {
 public:
  // A converter not yet initialised (ColorConverter::Init is the caller's).
  virtual std::shared_ptr<ColorConverter> Create() = 0;
  virtual ~ColorConverterFactory() = default;
};

}  // namespace olmrender
