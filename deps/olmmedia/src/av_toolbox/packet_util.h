// Factories for FFmpeg packets and frames held by shared pointers.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

namespace cvn {

// A fresh packet in FFmpeg's default state (no data, size 0, no timestamps,
// position -1); the deleter frees it with its payload reference. Allocation
// failure is fatal.
std::shared_ptr<AVPacket> NewPacket();

}  // namespace cvn

namespace olmmedia {

// A fresh frame, freed by the deleter; empty when FFmpeg cannot allocate one.
std::shared_ptr<AVFrame> MakeAVFrame();

}  // namespace olmmedia
