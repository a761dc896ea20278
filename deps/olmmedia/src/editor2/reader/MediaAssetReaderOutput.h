// The packets of one track, pulled from its asset reader.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "editor2/MediaAssetTrack.h"
#include "editor2/MediaSample.h"
#include "editor2/reader/MediaAssetReader.h"

namespace cvn {

class MediaAssetReaderOutput {
 public:
  explicit MediaAssetReaderOutput(std::shared_ptr<MediaAssetTrack> track);
  virtual ~MediaAssetReaderOutput() = default;

  // The next packet; `sample` is reset at the end of the track and left as
  // it was when kDiscontinuityError is returned.
  virtual ErrorPtr NextSample(std::shared_ptr<MediaSample>& sample);
  virtual bool IsEnd();
  virtual int GetFormat() { return track_->format; }
  virtual void Flush();
  virtual ErrorPtr Open() { return nullptr; }

  const std::shared_ptr<MediaAssetTrack>& GetTrack() const { return track_; }
  bool IsReaderEnd();
  // Asks the reader for more packets; the caller holds mutex_.
  ErrorPtr FeedPacket(std::vector<std::shared_ptr<MediaSample>>* packets);

  // Reads on until the packet list can start at a key packet that leads to
  // `targetPts` and drops what lies before it. With `allowKeyAfterTarget` the
  // key packet right after the target may be that start when packets before
  // the target were seen. On success `reached` tells whether there is a start
  // and `dropped` whether packets were removed; on an error both stay.
  ErrorPtr FeedAndDropPacketsForSample(int64_t targetPts, bool allowKeyAfterTarget, bool* reached,
                                       bool* dropped);
  // pts of the first listed packet; AV_NOPTS_VALUE when none is listed.
  int64_t GetFirstPacketPts();

 protected:
  std::shared_ptr<MediaAssetTrack> track_;

 public:
  // Set by MediaAssetReader::AddOutput, reset by RemoveOutput.
  std::weak_ptr<IMediaAssetReader> reader;

 protected:
  std::list<std::shared_ptr<MediaSample>> packets_;
  std::mutex mutex_;
  bool fedOnce_ = false;
};

}  // namespace cvn
