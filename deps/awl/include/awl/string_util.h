// Byte-wise prefix and suffix tests and ASCII case changes.
#pragma once

#include <string>

namespace awl {

// Only the ASCII letters change; other bytes stay as they are.
std::string ToLower(const std::string& text);
std::string ToUpper(const std::string& text);
bool StartsWith(const std::string& text, const std::string& prefix);
bool EndsWith(const std::string& text, const std::string& suffix);
bool StartsWithIgnoreCase(const std::string& text, const std::string& prefix);
bool EndsWithIgnoreCase(const std::string& text, const std::string& suffix);

}  // namespace awl
