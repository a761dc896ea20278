// Decoded frames for the GL video texture's tests: raw pictures that the
// ffmpeg tool renders from a test source, in padded frames as a decoder
// hands them out, wrapped in samples and sample groups with their meta.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor2/MediaSample.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace olmrender_test {

// `count` pictures of the lavfi source (for example "testsrc2") at the size,
// in the pixel format, lines padded to 32 bytes, tagged BT.709 video range.
std::vector<std::shared_ptr<AVFrame>> RenderedFrames(const std::string& source, int width, int height,
                                                     AVPixelFormat format, int count);

// An allocated frame whose pixels are never read (formats no loader takes).
std::shared_ptr<AVFrame> BlankFrame(int width, int height, int format);

struct SampleKey {
  int serial = 1;
  int clip = 0;
  double ptsMs = 0;
};

std::shared_ptr<cvn::MediaSample> MakeSample(const std::shared_ptr<AVFrame>& frame, const SampleKey& key);

std::shared_ptr<cvn::VideoSampleGroup> MakeGroup(std::vector<std::shared_ptr<cvn::MediaSample>> samples,
                                                 std::vector<std::shared_ptr<cvn::MediaSample>> cutscene = {});

}  // namespace olmrender_test
