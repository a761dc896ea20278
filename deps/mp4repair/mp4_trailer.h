// Copying the camera metadata trailer of the reference onto the repaired file,
// and finding the one a damaged file may still end with.
#pragma once

#include <string>

#include "mp4.h"

namespace cvn::mp4repair {

// 0 when copied or when the reference has none, 2 when the reference's block
// cannot be read, 3 when it cannot be appended to `output`.
RepairStatus CopyTrailer(const std::string& reference, const std::string& output);

// Where the camera metadata trailer of the file at `path` begins; -1 where
// it ends with none (or it cannot be read).
int64_t TrailerOffset(const std::string& path);

}  // namespace cvn::mp4repair
