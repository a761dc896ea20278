// Decoded pictures as the texture loaders take them: a pixel format without
// a texture colour format (4:1:1, gray, packed YUV...) is converted to
// yuv420p, its colour properties kept.
#pragma once

#include <memory>

struct AVFrame;

namespace repair {

// The frame itself when a loader takes it; null when the conversion failed
// or the frame's format, size or planes are none the scaler can read.
std::shared_ptr<AVFrame> LoadablePicture(const std::shared_ptr<AVFrame>& frame);

}  // namespace repair
