// Strict UTF-8 check (no overlong forms, no surrogates, nothing above U+10FFFF).
#pragma once

#include <string>

namespace extra_info {

bool IsValidUtf8(const std::string& text);

}  // namespace extra_info
