#include "hwaccel_probe/system_error_message.h"

#include "posix_system/error_text.h"

namespace cvn {

std::string GetSystemErrorMessage(int errorCode) { return posix::ErrorText(errorCode); }

}  // namespace cvn
