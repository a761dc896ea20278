// Bitstream-filter contexts held by shared pointers.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

namespace cvn {

// A filter context whose input codec id is `codec`, or empty for an unknown
// filter name.
std::shared_ptr<AVBSFContext> NewAVBSFContext(const std::string& name, AVCodecID codec);
// A filter context with the stream's parameters and time base as input.
std::shared_ptr<AVBSFContext> NewAVBSFContext(const std::string& name, const AVStream* stream);

}  // namespace cvn
