// A media file opened through a demuxer and read as samples with their times
// and next-packet and key-frame annotations; an EmuJson url is handed over to
// a playlist asset.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "av_toolbox/demuxer.h"
#include "editor2/AbstractMediaAsset.h"
#include "editor2/EmPlaylist.h"
#include "editor2/EmuAsset.h"
#include "editor2/UriConfig.h"

namespace cvn {

class MediaAsset : public AbstractMediaAsset {
 public:
  MediaAsset(const std::string& url, uint64_t userData);
  explicit MediaAsset(std::shared_ptr<AUri> uri);

  ErrorPtr Load() override;
  void SetIOSourceParam(const IOSourceParam& param) override;
  void set_enable_fast_parse(bool enable) override;
  void set_enable_mjpeg_demuxer(bool enable) override;
  const std::vector<MediaAssetTrackPtr>& GetTracks() override;
  ErrorPtr ReadPacket(std::shared_ptr<MediaSample>& out) override;
  ErrorPtr Seek(int streamIndex, int64_t timestamp, int flags) override;
  std::string GetUrl() override { return uri_->GetUrl(); }
  void CloseInput() override;
  void Interrupt() override;
  void DisposeSource() override;
  std::shared_ptr<PtsList> GetFullVideoPtsList() override;
  double GetDuration() override;

  std::map<std::string, std::string> GetAllMetadata();
  int64_t GetBitRate();
  std::shared_ptr<PtsList> GetFullVideoKeyframePtsList();
  // A key frame at or before the position, searched in the first indexed
  // video stream; {-1, AV_NOPTS_VALUE} when there is none.
  IdxTimestamp FindSeekableTimeBackward(const IdxTimestamp& position);
  EmPlaylistPtr GetPlaylist() const;
  void SetPreloadNextSegment(bool enable);
  IOSourceParam& EnableBuffering(int bufferSize, int backSize);
  void set_network_id(int64_t id);
  void EnableDispose(bool enable) { ioSourceParam_.enableDispose = enable; }

 private:
  std::shared_ptr<Demuxer> CurrentDemuxer();
  // What a video packet's key-frame extras take: the key frame it belongs
  // to, and up to three key frames within the lookahead.
  struct KeyframeNotes {
    bool hasCurrent = false;
    int64_t current = 0;
    const int64_t* next = nullptr;
    int nextCount = 0;
  };
  void AnnotateKeyframes(const AVPacket& packet, KeyframeNotes* notes);

  std::shared_ptr<AUri> uri_;
  uint64_t userData_ = 0;
  std::vector<MediaAssetTrackPtr> tracks_;
  std::shared_ptr<Demuxer> demuxer_;
  std::mutex mutex_;  // guards demuxer_ and interrupted_
  bool interrupted_ = false;
  IOSourceParam ioSourceParam_;
  bool fastParseSet_ = false;
  bool fastParse_ = false;
  bool mjpegDemuxerSet_ = false;
  bool mjpegDemuxer_ = false;
  std::shared_ptr<PtsList> fullVideoPtsList_;
  std::shared_ptr<PtsList> fullVideoKeyframePtsList_;
  EmPlaylistPtr playlist_;
  std::shared_ptr<EmuAsset> emuAsset_;  // set for an EmuJson url
  int32_t indexHint_ = -1;
  int32_t keyframeHint_ = -1;
  // Key frames closer than lookaheadTicks_ (in lookaheadTimeBase_) lie
  // within the key-frame lookahead.
  AVRational lookaheadTimeBase_{0, 0};
  int64_t lookaheadTicks_ = 0;
};

using MediaAssetPtr = std::shared_ptr<MediaAsset>;

}  // namespace cvn
