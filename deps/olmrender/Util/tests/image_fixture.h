// Image files made by the ffmpeg tool from pixels the test chose, so that a
// decoded picture can be compared with what went in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace olmrender::testing {

// A fresh path in a folder of the running test.
std::string ImagePath(const std::string& name);

// Writes `pixels` (top row first, in the ffmpeg raw pixel format "rgb24",
// "rgba", "gray" or "ya8") as one picture; the extension chooses the file
// type (".png" keeps every byte, ".jpg" as a camera stores its photos).
bool WriteImage(const std::string& path, const std::vector<uint8_t>& pixels, int width, int height,
                const std::string& pixelFormat);

std::vector<uint8_t> ReadFile(const std::string& path);

// `pixels` of `channels` per pixel with their rows in the other order.
std::vector<uint8_t> FlipRows(const std::vector<uint8_t>& pixels, int width, int height, int channels);

// RGB pixels as RGBA with an opaque alpha, as an RGB8 texture samples.
std::vector<uint8_t> WithAlpha(const std::vector<uint8_t>& rgb);

}  // namespace olmrender::testing
