// printf-style formatting into std::string.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace llog {

// The attribute numbers are the positions of the format and of the first checked argument, so the
// compiler can compare them. They shift by one where dst comes first.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string* SStringPrintf(std::string* dst, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void StringAppendF(std::string* dst, const char* format, ...) __attribute__((format(printf, 2, 3)));
void StringAppendV(std::string* dst, const char* format, va_list args);
std::string StringPrintfVector(const char* format, const std::vector<std::string>& args);

}  // namespace llog
