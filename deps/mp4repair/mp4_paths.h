// Path tests shared by the engine's operations.
#pragma once

#include <string>

namespace cvn::mp4repair {

// Whether two paths name the same existing file (or are the same text).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace cvn::mp4repair
