// Whether a damaged file can hold camera media at all: a recording, even one
// that lost its index, begins with an ISO base-media box header.
#pragma once

#include <string>

namespace repair {

// True when the file's first 8 bytes are the header of a top-level box that
// a recording begins with ("ftyp", "mdat", "moov", "free", "skip", "wide",
// "uuid"). An empty file, a text or random bytes give false.
bool BeginsWithMediaBox(const std::string& utf8_path);

}  // namespace repair
