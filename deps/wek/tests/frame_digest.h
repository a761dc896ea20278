// Frame digests as ffmpeg's framemd5 output prints them, for comparing our
// readers' frames with the ffmpeg tool's decode.
#pragma once

#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace wek::test {

// MD5 of the frame's planes packed without padding, in lower-case hex.
std::string FrameMd5(const AVFrame& frame);

// The md5 column of `ffmpeg -i path -map 0:v:0 -f framemd5`, frame by frame.
std::vector<std::string> FfmpegFrameMd5(const std::string& path, const std::string& inputOptions = "");

}  // namespace wek::test
