// One stream of an asset writer's output: it adds its stream to the writer's
// muxer when the writer starts and turns appended samples into its packets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "av_toolbox/media_error.h"
#include "av_toolbox/muxer.h"

namespace cvn {

class AbstractMediaAssetWriterInput {
 public:
  virtual ErrorPtr Init(std::shared_ptr<Muxer> muxer) = 0;
  virtual ErrorPtr Finish() = 0;
  virtual ~AbstractMediaAssetWriterInput() = default;

 protected:
  // Spherical and stereo metadata on a video stream, when both are given.
  static void ApplyPanoramaMetadata(Muxer& muxer, const std::shared_ptr<AVStream>& stream,
                                    const std::string& projection, const std::string& stereo);
  // Video frames per fragment of a fragmented output: the configured count,
  // 90 when none is; 0 (no fragments) for other streams and outputs.
  static int FragmentSize(const Muxer& muxer, const AVStream& stream, int configured);
  // Counts the sample and starts a new fragment before every N-th + 1.
  static ErrorPtr CutFragmentIfDue(Muxer& muxer, int framesPerFragment, int64_t& writtenSamples);
};

}  // namespace cvn
