// A writer input that writes packets already encoded; its stream's codec
// parameters come from the settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "editor2/MediaSample.h"
#include "editor2/SettingKeys.h"
#include "editor2/writer/AbstractMediaAssetWriterInput.h"

namespace cvn {

class MediaAssetWriterInput : public AbstractMediaAssetWriterInput {
 public:
  // kTimebase, the time base of the appended packets, is required.
  explicit MediaAssetWriterInput(const InputSettings& settings);
  ~MediaAssetWriterInput() override;

  ErrorPtr Init(std::shared_ptr<Muxer> muxer) override;
  ErrorPtr Finish() override;
  // Writes a new reference to the sample's packet: the sample keeps its
  // times and data (the level fix works on a private copy of shared data).
  virtual ErrorPtr AppendSample(const std::shared_ptr<MediaSample>& sample);

 private:
  void ParseSetting(InputSettingKey key, const any& value);
  bool IsH264Video() const;

  bool forceLevelIdc50_ = false;
};

}  // namespace cvn
