// What the YUV texture loaders read of a sample's decoded frame: its format
// in memory, its colour format and space, and a system-memory copy of a CUDA
// frame.
#pragma once

#include <memory>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace cvn {
class MediaSample;
}

namespace olmrender {

class TextureFrame;

// The format a frame's pixels have in memory.
struct SwFormat {
  AVPixelFormat format = AV_PIX_FMT_NONE;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
};

// The sample's decoded frame, or null.
const AVFrame* SampleFrame(const std::shared_ptr<cvn::MediaSample>& sample);
// False without a frame and for hardware frames other than CUDA ones.
bool SampleSwFormat(const std::shared_ptr<cvn::MediaSample>& sample, SwFormat* out);
// The frame's colour space as texture frames carry it: 1 BT.709, else 2.
int FrameColorSpace(const AVFrame* frame);
// The sample's frame has the texture frame's size, and the colour space and
// colour format it would give a new one; false without a software format.
bool FitsTextureFrame(const std::shared_ptr<TextureFrame>& texture,
                      const std::shared_ptr<cvn::MediaSample>& sample);
// A system-memory copy of a CUDA frame, 32-byte aligned, with its properties;
// empty (after an error log) when a plane cannot be copied.
std::shared_ptr<AVFrame> DownloadCudaFrame(const AVFrame* frame, AVPixelFormat swFormat);

}  // namespace olmrender
