// printf-style formatting into a 1000-character buffer; longer text is cut.
#pragma once

#include <cstdio>
#include <memory>

namespace ezo {
namespace util {

constexpr size_t kStringFormatSize = 1000;

template <typename... Args>
std::shared_ptr<char> StringFormat(const char* format, Args... args) {
  std::shared_ptr<char> text(new char[kStringFormatSize], std::default_delete<char[]>());
  if (sizeof...(Args) == 0) {
    std::snprintf(text.get(), kStringFormatSize, "%s", format);
  } else {
    std::snprintf(text.get(), kStringFormatSize, format, args...);
  }
  return text;
}

}  // namespace util
}  // namespace ezo
