// Writes one output container from a list of writer inputs, one stream per
// input, through the toolbox muxer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/media_error.h"
#include "av_toolbox/muxer.h"
#include "editor2/SettingKeys.h"
#include "editor2/writer/AbstractMediaAssetWriterInput.h"

namespace cvn {

class MediaAssetWriter {
 public:
  // `outputFileType` is an FFmpeg muxer short name ("mp4", "mov"); a url
  // ending in "mov" or "MOV" is always written as "mov".
  MediaAssetWriter(const std::string& url, const std::string& outputFileType, const InputSettings& settings);
  // A writer released while writing logs the broken contract and closes its
  // muxer; the file is finalised as far as it was written.
  ~MediaAssetWriter();
  MediaAssetWriter(const MediaAssetWriter&) = delete;
  MediaAssetWriter& operator=(const MediaAssetWriter&) = delete;

  // In stream order, before StartWriting.
  void AddInput(std::shared_ptr<AbstractMediaAssetWriterInput> input);
  ErrorPtr StartWriting();
  // Finishes every input and closes the muxer even when an input fails.
  ErrorPtr FinishWriting();
  void SetRTMPTcpTimout(int timeout);
  void SetNetworkId(int64_t id);

 private:
  void ParseSetting(InputSettingKey key, const any& value);

  InputSettings settings_;
  std::vector<std::shared_ptr<AbstractMediaAssetWriterInput>> inputs_;
  bool writingFinished_ = true;
  std::shared_ptr<Muxer> muxer_;
  // The muxer's context, for the container options set at construction.
  std::weak_ptr<AVFormatContext> formatContext_;
};

}  // namespace cvn
