// English text of an errno value.
#pragma once

#include <string>

namespace posix {

// The C library's message for the code; empty for 0 and for codes the
// system has no name for.
std::string ErrorText(int code);

}  // namespace posix
