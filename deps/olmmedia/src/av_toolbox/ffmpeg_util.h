// FFmpeg set-up, logging and stream-index utilities.
#pragma once

#include <string>

namespace cvn {

// FFmpeg's message text for an error number, as av_strerror writes it into a
// 64-byte buffer (at most 63 characters).
std::string AVErrorToString(int error);

}  // namespace cvn
