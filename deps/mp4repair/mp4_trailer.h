// Copying the camera metadata trailer of the reference onto the repaired file.
#pragma once

#include <string>

#include "mp4.h"

namespace cvn::mp4repair {

// 0 when copied or when the reference has none, 2 when the reference's block
// cannot be read, 3 when it cannot be appended to `output`.
RepairStatus CopyTrailer(const std::string& reference, const std::string& output);

}  // namespace cvn::mp4repair
