// The export reader's demux stage: opens one url, picks its first video and
// audio tracks and hands out their packets one at a time in file order.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Media/RenderExport/ferror.h"
#include "editor2/MediaAsset.h"

namespace wek {

constexpr int kNoVideoTrack = -20001;

class MediaPacketReader {
 public:
  // The packet queue of one track.
  struct Sink {
    std::mutex mutex;
    std::list<cvn::MediaSamplePtr> packets;
  };

  ~MediaPacketReader();

  FErrorPtr Init(const std::string& url, uint64_t userData);
  std::shared_ptr<cvn::MediaAssetTrack> GetVideoTrack() const { return videoTrack_; }
  std::shared_ptr<cvn::MediaAssetTrack> GetAudioTrack() const { return audioTrack_; }
  bool IsEOF() const { return eof_; }
  int GetVideoTrackId() const { return videoTrack_->streamIndex; }
  int GetAudioTrackId() const { return audioTrack_ ? audioTrack_->streamIndex : -1; }
  // Reading restarts at the video key frame at or before the time.
  FErrorPtr Seek(double ms);
  // trackId 0 or less: every packet; success without a packet at the end.
  FErrorPtr NextPacket(cvn::MediaSamplePtr& outPacket, int trackId);
  void Interrupt();
  // Registers an empty sink for the track; a track registered twice is a
  // fatal check. Every packet still leaves through NextPacket.
  void AddTrack(int trackId, bool isVideo);
  int GetVideoSinkId() const { return videoSinkId_; }
  size_t SinkCount() const { return sinks_.size(); }

 private:
  std::shared_ptr<cvn::MediaAsset> asset_;
  std::shared_ptr<cvn::MediaAssetTrack> videoTrack_;
  std::shared_ptr<cvn::MediaAssetTrack> audioTrack_;
  bool eof_ = false;
  std::map<int, std::shared_ptr<Sink>> sinks_;
  int videoSinkId_ = -1;
  bool checkFirstVideoKey_ = true;
};

}  // namespace wek
