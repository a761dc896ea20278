// Factories and plane copies for FFmpeg frames held by shared pointers.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

namespace cvn {

// Bit of AVFrame::flags: the frame came out of a hardware surface.
constexpr int kFrameFlagFromHwSurface = 0x10000;

// An empty frame; allocation failure is fatal.
std::shared_ptr<AVFrame> NewAVFrame();
// A frame with buffers of that geometry; empty (logged) when FFmpeg cannot
// allocate them, as for a size or format without pixels.
std::shared_ptr<AVFrame> NewVideoAVFrame(int width, int height, int format, int align);
// A frame of silence.
std::shared_ptr<AVFrame> NewAudioAVFrame(uint64_t channelLayout, int sampleRate, int samples,
                                         int sampleFormat);
// A new reference to the same data, or empty.
std::shared_ptr<AVFrame> CloneAVFrame(const std::shared_ptr<AVFrame>& frame);
// A frame whose buffer comes from the hardware frames context.
std::shared_ptr<AVFrame> NewHwAVFrame(AVBufferRef* framesContext);

// The pixel format in memory and the colour range: the frame's own for
// software frames, the frames context's software format for CUDA frames;
// false for any other hardware frame.
bool GetFrameSwFormat(const AVFrame* frame, AVPixelFormat* format, AVColorRange* range);

// Copies plane 0, 1 or 2 into `dst` with the pitch (tightly packed when the
// pitch is 0 or less). CUDA frames go through the driver's 2-D copy.
bool CopyVideoPlane(const AVFrame* frame, uint8_t* dst, int plane, int pitch);
// Downloads a hardware frame into system memory, with the source's properties.
std::shared_ptr<AVFrame> CopyCUDAFrameToHost(const AVFrame* frame);
// Loads the CUDA driver entry points once; false when they are absent.
bool LoadCuda();

// The frame when its planes are tightly packed, else a packed copy; empty
// when no copy can be made.
std::shared_ptr<AVFrame> PackFramePlanes(const std::shared_ptr<AVFrame>& frame);
bool IsValidVideoFrame(const AVFrame* frame);
bool IsValidAudioFrame(const AVFrame* frame);
int GetPlaneLinesize(AVPixelFormat format, int plane, int width);
bool IsSupportedHwFrame(const AVFrame* frame);

}  // namespace cvn
