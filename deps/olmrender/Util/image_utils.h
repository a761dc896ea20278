// Decoding an encoded picture into a CPU frame or a byte buffer, for callers
// that keep the picture on the CPU. Rows stay top row first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "awl/buffer_ref.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace olmrender {
namespace ImageUtils {

// The first of rgb24 and rgba in `acceptFormats` (FFmpeg pixel formats) is
// produced. False, the outputs untouched, when the list has neither or the
// bytes do not decode; an empty list is a fatal check.
bool DecodeToFrame(const uint8_t* data, int size, const std::vector<int>& acceptFormats,
                   std::shared_ptr<AVFrame>& frame);
bool DecodeToBuffer(const uint8_t* data, int size, const std::vector<int>& acceptFormats, int* width,
                    int* height, awl::WritableBufferRef* buffer);

}  // namespace ImageUtils
}  // namespace olmrender
