/*
 * Formats printf-style text into std::string, with StringAppendV doing the work for the variadic
 * wrappers. It tries a stack buffer first and formats a second time into an exactly sized heap
 * buffer when the text does not fit. StringPrintfVector reaches the same path by spreading its
 * strings over a fixed list of arguments.
 */
#include "llog/string_printf.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace llog {

void StringAppendV(std::string* dst, const char* format, va_list args) {
  char stack[1024];
  va_list copy;
  // vsnprintf leaves the list it walks indeterminate, so each pass takes a fresh copy and `args`
  // stays usable for the next.
  va_copy(copy, args);
  int n = std::vsnprintf(stack, sizeof(stack), format, copy);
  va_end(copy);
  // n leaves out the terminator: 1023 characters still fit the 1024 bytes, 1024 go to the heap.
  if (n >= 0 && n < static_cast<int>(sizeof(stack))) {
    dst->append(stack, static_cast<size_t>(n));
    return;
  }
  if (n < 0) {
    va_copy(copy, args);
    n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A format that cannot be measured either leaves *dst as it was.
    if (n < 0) return;
  }
  std::unique_ptr<char[]> heap(new char[static_cast<size_t>(n) + 1]);
  va_copy(copy, args);
  const int written = std::vsnprintf(heap.get(), static_cast<size_t>(n) + 1, format, copy);
  va_end(copy);
  if (written >= 0 && written <= n) dst->append(heap.get(), static_cast<size_t>(written));
}

std::string StringPrintf(const char* format, ...) {
  std::string result;
  va_list args;
  va_start(args, format);
  StringAppendV(&result, format, args);
  va_end(args);
  return result;
}

std::string* SStringPrintf(std::string* dst, const char* format, ...) {
  // The old text goes before formatting, so no argument may point into *dst.
  dst->clear();
  va_list args;
  va_start(args, format);
  StringAppendV(dst, format, args);
  va_end(args);
  return dst;
}

void StringAppendF(std::string* dst, const char* format, ...) {
  va_list args;
  va_start(args, format);
  StringAppendV(dst, format, args);
  va_end(args);
}

std::string StringPrintfVector(const char* format, const std::vector<std::string>& args) {
  constexpr size_t kMaxArgs = 32;
  if (args.size() > kMaxArgs) {
    std::fprintf(stderr,
                 "StringPrintfVector currently only supports up to %d arguments. Feel free to add "
                 "support for more if you need it.\n",
                 static_cast<int>(kMaxArgs));
    std::abort();
  }
  const char* p[kMaxArgs];
  // Unused slots hold "", so a %s beyond the given strings prints nothing instead of reading a
  // missing argument.
  for (size_t i = 0; i < kMaxArgs; ++i) p[i] = i < args.size() ? args[i].c_str() : "";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  return StringPrintf(format, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10],
                      p[11], p[12], p[13], p[14], p[15], p[16], p[17], p[18], p[19], p[20], p[21],
                      p[22], p[23], p[24], p[25], p[26], p[27], p[28], p[29], p[30], p[31]);
#pragma GCC diagnostic pop
}

}  // namespace llog
