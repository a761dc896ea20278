// Decoded frames for the loader tests: pictures the ffmpeg tool draws and
// converts, laid into FFmpeg frames with tight or padded lines as decoders
// hand them out; hardware frames with a frames context but no device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixfmt.h>
}

namespace cvn {
class MediaSample;
}

namespace olmrender::loader_test {

// How far apart the rows of a plane lie.
enum class Lines {
  kTight,      // the row's bytes only
  kAligned64,  // FFmpeg's own buffers, rows padded to 64 bytes
  kOdd,        // one byte past the row: no whole number of texels
  kBottomUp,   // padded rows stored last row first: negative line sizes
};

// One picture of the test source at that size and pixel format, or empty
// when the ffmpeg tool failed.
std::shared_ptr<AVFrame> MakePicture(AVPixelFormat format, int width, int height, Lines lines,
                                     unsigned seed = 0);
std::shared_ptr<cvn::MediaSample> MakeSample(std::shared_ptr<AVFrame> frame, double rotate = 0.0);

// A hardware frame of that kind whose frames context names `swFormat`; the
// device behind it was never opened.
std::shared_ptr<AVFrame> MakeHardwareFrame(AVHWDeviceType type, AVPixelFormat hwFormat,
                                           AVPixelFormat swFormat, int width, int height);

// The rows of a plane of the frame, `rowBytes` each, packed one after the other.
std::vector<uint8_t> PlaneRows(const AVFrame& frame, int plane, int rowBytes, int rows);

// Level 0 of a GL texture read back tightly packed.
std::vector<uint8_t> ReadTexture(uint32_t texture, uint32_t format, uint32_t type, int rowBytes,
                                 int rows);
// Size and internal format of level 0 of a GL texture.
struct TextureLevel {
  int width = 0, height = 0, internalFormat = 0;
};
TextureLevel QueryTexture(uint32_t texture);

}  // namespace olmrender::loader_test
