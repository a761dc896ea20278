// Launches of the RGB-to-YUV kernels over a CUDA texture object of an RGBA8
// image whose top row comes first, writing straight into the planes of a
// CUDA frame. They wait for the device and return the last CUDA error (0 =
// success). Built only with the CUDA kernels option.
#pragma once

#include <cstdint>

namespace olmrender {

int convertRGBA2NV12(uint64_t texture, int width, int height, uint8_t* y, int yPitch, uint8_t* uv, int uvPitch,
                   bool fullRange, bool bt709);
int convertRGBA2YUV420P(uint64_t texture, int width, int height, uint8_t* y, int yPitch, uint8_t* u, int uPitch,
                      uint8_t* v, int vPitch, bool fullRange, bool bt709);

}  // namespace olmrender
