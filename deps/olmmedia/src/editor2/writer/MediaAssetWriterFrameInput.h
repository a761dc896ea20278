// A writer input that encodes decoded frames into its stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor2/MediaSample.h"
#include "editor2/SettingKeys.h"
#include "editor2/codec/FFmpegEncoder.h"
#include "editor2/writer/AbstractMediaAssetWriterInput.h"

namespace cvn {

class MediaAssetWriterFrameInput : public AbstractMediaAssetWriterInput {
 public:
  // `settings` configure the encoder too; kTimebase is required.
  explicit MediaAssetWriterFrameInput(const InputSettings& settings);
  ~MediaAssetWriterFrameInput() override;

  ErrorPtr Init(std::shared_ptr<Muxer> muxer) override;
  // The encoder's end-of-stream answer of the ProRes engine (AVERROR_EOF when
  // it is told the end) is the normal end; any other flush failure is
  // returned after the packets it left have been written.
  ErrorPtr Finish() override;
  ErrorPtr AppendSample(const std::shared_ptr<MediaSample>& sample);

 private:
  void ParseSetting(InputSettingKey key, const any& value);
  ErrorPtr WritePackets(const std::vector<std::shared_ptr<AVPacket>>& packets);

  std::shared_ptr<FFmpegEncoder> encoder_;
};

}  // namespace cvn
