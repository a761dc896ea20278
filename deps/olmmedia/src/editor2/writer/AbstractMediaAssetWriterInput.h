// One stream of an asset writer's output: it adds its stream to the writer's
// muxer when the writer starts and turns appended samples into its packets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "av_toolbox/media_error.h"
#include "av_toolbox/muxer.h"
#include "editor2/SettingKeys.h"

namespace cvn {

class AbstractMediaAssetWriterInput {
 public:
  virtual ErrorPtr Init(std::shared_ptr<Muxer> muxer) = 0;
  virtual ErrorPtr Finish() = 0;
  virtual ~AbstractMediaAssetWriterInput() = default;

 protected:
  // `settings` must hold kTimebase, the time base of what is appended.
  AbstractMediaAssetWriterInput(const InputSettings& settings, const char* inputName);

  // The settings both inputs apply to their stream in the same way; false
  // for any other key.
  bool ParseStreamSetting(InputSettingKey key, const any& value);
  // Spherical and stereo metadata on a video stream, when both are given.
  void ApplyPanoramaMetadata();
  // Video frames per fragment of a fragmented output: the configured count,
  // 90 when none is; 0 (no fragments) for other streams and outputs.
  void DecideFragmentSize();
  // Counts the sample and starts a new fragment before every N-th + 1.
  ErrorPtr CutFragmentIfDue();

  InputSettings inputSettings_;
  AVRational timeBase_{0, 1};
  std::shared_ptr<Muxer> muxer_;
  std::shared_ptr<AVStream> stream_;
  int64_t writtenSamples_ = 0;
  int framesPerFragment_ = 0;
  std::string sphericalProjection_;
  std::string stereoType_;
};

}  // namespace cvn
