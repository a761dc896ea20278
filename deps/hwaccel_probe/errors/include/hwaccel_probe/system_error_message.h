// The system's message for an error code.
#pragma once

#include <string>

namespace cvn {

// Empty for 0 and for codes the system has no message for.
std::string GetSystemErrorMessage(int errorCode);

}  // namespace cvn
