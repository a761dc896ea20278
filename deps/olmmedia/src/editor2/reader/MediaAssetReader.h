// Reads one loaded asset on demand and routes its packets to one output per
// track; packets of other tracks wait in per-track buffers.
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "editor2/MediaAsset.h"

namespace cvn {

class MediaAssetReaderOutput;

class IMediaAssetReader {
 public:
  virtual ErrorPtr AppendOutputSample(int trackId, std::vector<std::shared_ptr<MediaSample>>* out) = 0;
  virtual bool IsTrackEnd(int trackId) = 0;
  virtual ~IMediaAssetReader() = default;
};

// Code -57012104: the asset was repositioned between two packets.
extern const ErrorPtr kDiscontinuityError;

class MediaAssetReader : public IMediaAssetReader,
                         public std::enable_shared_from_this<MediaAssetReader> {
 public:
  explicit MediaAssetReader(std::shared_ptr<MediaAsset> asset);

  void AddOutput(const std::shared_ptr<MediaAssetReaderOutput>& output);
  void RemoveOutput(const std::shared_ptr<MediaAssetReaderOutput>& output);
  ErrorPtr StartReading();
  ErrorPtr Seek(int trackId, int64_t timestamp, int flags);
  ErrorPtr AppendOutputSample(int trackId, std::vector<std::shared_ptr<MediaSample>>* out) override;
  bool IsTrackEnd(int trackId) override;
  void Interrupt() { asset_->Interrupt(); }
  void SetVideoKeyFramesOnly(bool enable) { videoKeyFramesOnly_ = enable; }
  void IgnoreTrack(int trackId);

 private:
  struct Sink {
    bool hasOutput = false;
    bool readStarted = false;
    ErrorPtr outputError;
    std::list<std::shared_ptr<MediaSample>> samples;
    std::mutex mutex;
  };

  std::shared_ptr<Sink> FindSink(int trackId);
  // Hands parked packets over; false when the sink holds none.
  static bool TakeParked(Sink& sink, std::vector<std::shared_ptr<MediaSample>>* out);
  void Park(int trackId, const std::shared_ptr<MediaSample>& sample);

  std::shared_ptr<MediaAsset> asset_;
  std::set<int> ignoredTracks_;
  bool endOfAsset_ = false;
  std::map<int, std::shared_ptr<Sink>> sinks_;
  std::mutex sinksMutex_;
  std::mutex readMutex_;
  int videoTrackId_ = -1;
  std::atomic<bool> videoKeyFramesOnly_{false};
};

}  // namespace cvn
