// The decoded audio of one file between two source times (ms of the file's
// own timeline), one decoded frame per sample, each with its time in the
// sample's meta. The source of the music and effect clips of an export.
#pragma once

#include <memory>
#include <string>

#include "Media/RenderExport/ferror.h"
#include "editor2/MediaAsset.h"
#include "editor2/MediaSample.h"
#include "editor2/reader/MediaAssetReader.h"
#include "editor2/reader/MediaAssetReaderFrameOutput.h"

namespace wek {

class AudioReader {
 public:
  // A source end not above 0 reads to the file's end.
  AudioReader(std::string url, double srcStartMs, double srcEndMs);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  // Opens the file and lands on the first frame at or after the source start.
  FErrorPtr Init();
  // Accurate: decodes on to the first frame at or after the time and keeps it.
  FErrorPtr Seek(double srcMs, bool accurate);
  // An empty sample with no error ends the clip.
  FErrorPtr NextSample(cvn::MediaSamplePtr& out);
  std::shared_ptr<cvn::MediaAssetTrack> GetAudioTrack() const { return audioTrack_; }
  AVRational GetTimeBase() const;

 private:
  std::string url_;
  double srcStartMs_;
  double srcEndMs_;
  std::shared_ptr<cvn::MediaAsset> asset_;
  std::shared_ptr<cvn::MediaAssetReader> reader_;
  std::shared_ptr<cvn::MediaAssetTrack> audioTrack_;
  std::shared_ptr<cvn::MediaAssetReaderFrameOutput> output_;
  cvn::MediaSamplePtr pendingSample_;
};

}  // namespace wek
