// The decode → write chain of an export without its render stage: the
// export reader's samples, the audio stage, the media write filter, holes
// filled as the exporter fills them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Media/RenderExport/Filter/media_write_filter.h"
#include "Media/RenderExport/Reader/media_frame_reader.h"
#include "Media/RenderExport/Writer/encode_option.h"

namespace wek::testing {

void SoftwareDecoding(cvn::OutputSettings& settings);

// The export driver's H.264 option (x264 veryfast, zerolatency, baseline,
// 20 Mbit/s, level 4.1 asked) and its AAC option (48 kHz stereo, 128 kbit/s).
std::shared_ptr<VideoEncodeOption> DriverVideoOption(int width, int height, double fps);
std::shared_ptr<AudioEncodeOption> DriverAudioOption();

struct ChainResult {
  FErrorPtr unitError;  // the first error a unit's hand-over returned
  FErrorPtr endError;   // what End returned
  int videoFrames = 0;  // video units handed over without error
  bool cancelled = false;
};

// Hooks into a running chain, called on its thread: once the filter and the
// reader exist, and after each video unit with the count handed over.
struct ChainControl {
  std::function<void(MediaWriteFilter& filter, MediaFrameReader& reader)> onStart;
  std::function<void(int videoFrames)> onVideoFrame;
  // A scaled copy written beside the output, with the output's sound.
  std::string copyUrl;
  std::shared_ptr<VideoEncodeOption> copyVideo;
};

// Writes `input` to `output` and ends the chain as the exporter does, also
// after an error or a cancel.
ChainResult RunChain(const std::string& input, const std::string& output,
                     std::shared_ptr<VideoEncodeOption> video, bool withAudio,
                     const ChainControl& control = {});

}  // namespace wek::testing
