// Writes a cover picture so that a reader never sees a broken or stale
// file: the old file goes first, the picture is written to "<name>.tmp" and
// renamed only once the encoder succeeded.
#pragma once

#include <cstdint>
#include <string>

namespace repair {

// JPEG (quality 100) of an RGBA picture, rows `stride` bytes apart (at least
// a row's 4 × width). False, writing nothing, for a picture without pixels,
// rows that overlap, or a JPEG side past 65535.
bool WriteCoverJpeg(const std::string& path, const uint8_t* rgba, int width, int height, int stride);
// By the path's extension: "jpg", "jpeg" (JPEG, quality 100), "png", "bmp"
// (24 bits), each all lower or all upper case; false, writing nothing, for
// any other extension.
bool WriteCoverByExtension(const std::string& path, const uint8_t* rgba, int width, int height, int stride);

}  // namespace repair
