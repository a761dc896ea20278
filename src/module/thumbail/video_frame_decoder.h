// The first picture of a video file, decoded in software: the cover of a
// footage item. Pictures in a pixel format the texture loaders do not take
// are converted to yuv420p at the decoder's output.
#pragma once

#include <memory>
#include <string>

struct AVFrame;

namespace repair {

struct DecodedPicture {
  std::shared_ptr<AVFrame> frame;
  double rotation = 0.0;  // degrees, clockwise, from the display matrix
};

// Null frame when the file cannot be opened or yields no picture (logged).
DecodedPicture DecodeFirstVideoFrame(const std::string& utf8Path);

}  // namespace repair
