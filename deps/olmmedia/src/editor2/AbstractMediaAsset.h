// The read side every media source offers: tracks, packets, seeking.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/iosource/CommonDef.h"
#include "av_toolbox/media_error.h"
#include "editor2/MediaAssetTrack.h"
#include "editor2/MediaSample.h"

namespace cvn {

// One video index entry: its segment, its time there and on the asset's timeline.
struct PtsRecord {
  int32_t index = 0;
  double timeMs = 0.0;
  double timelineMs = 0.0;
};

using PtsList = std::vector<PtsRecord>;

class AbstractMediaAsset {
 public:
  virtual ~AbstractMediaAsset() = default;
  virtual ErrorPtr Load() = 0;
  virtual void SetIOSourceParam(const IOSourceParam& param) = 0;
  virtual void set_enable_fast_parse(bool enable) = 0;
  virtual void set_enable_mjpeg_demuxer(bool enable) = 0;
  virtual const std::vector<MediaAssetTrackPtr>& GetTracks() = 0;
  virtual ErrorPtr ReadPacket(std::shared_ptr<MediaSample>& out) = 0;
  virtual ErrorPtr Seek(int streamIndex, int64_t timestamp, int flags) = 0;
  virtual std::string GetUrl() = 0;
  virtual void CloseInput() = 0;
  virtual void Interrupt() = 0;
  virtual void DisposeSource() = 0;
  virtual std::shared_ptr<PtsList> GetFullVideoPtsList() = 0;
  virtual double GetDuration() = 0;

  virtual std::vector<MediaAssetTrackPtr> GetTracksByMediaType(int mediaType);
  virtual MediaAssetTrackPtr GetFirstTrackByMediaType(int mediaType);
};

}  // namespace cvn
