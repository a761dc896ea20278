// A segment playlist read as one media asset: each segment's file is opened
// as a demuxer when reading reaches it (or, for the next remote segment,
// ahead in the background), and packet times move onto the clip timeline.
#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "av_toolbox/demuxer.h"
#include "editor2/AbstractMediaAsset.h"
#include "editor2/EmPlaylist.h"

namespace cvn {

// The last packet handed out on one track.
struct EmuLastSampleTime {
  int32_t index = -1;
  int64_t clipPts = AV_NOPTS_VALUE;
  double timeMs = -1.0;
};

struct EmuDemuxerItem {
  // Opens `demuxer`; on success one track per stream goes into `tracks`.
  int Open();

  std::string url;
  std::shared_ptr<Demuxer> demuxer;
  std::vector<MediaAssetTrackPtr> tracks;
  std::future<int> openResult;
  int indexHint = -1;
};

class EmuAsset {
 public:
  EmuAsset(const std::string& url, uint64_t userData);
  // Interrupts the background opens still running and waits for them.
  virtual ~EmuAsset();
  EmuAsset(const EmuAsset&) = delete;
  EmuAsset& operator=(const EmuAsset&) = delete;

  ErrorPtr Load();
  ErrorPtr NextSample(std::shared_ptr<MediaSample>& out);
  ErrorPtr LoadSegment(int index, bool background);
  ErrorPtr GotoNextSegment();
  void CloseSegmentConnection(int index);
  void CloseOtherSegmentConnections(int index);
  void Interrupt();
  void CloseInput();
  void DisposeSource();
  std::map<std::string, std::string> GetAllMetadata();
  EmPlaylistPtr GetPlaylist() const { return emPlaylist_; }
  double GetDurationMs() const { return emPlaylist_ ? emPlaylist_->totalSrcDurationMs_ : 0.0; }
  void SetPreloadNextSegment(bool enable) { preloadNextSegment_ = enable; }
  void SetIOSourceParam(const IOSourceParam& param) { ioSourceParam_ = param; }
  IOSourceParam& EnableBuffering(int bufferSize, int backSize);
  void set_network_id(int64_t id) { ioSourceParam_.networkId = id; }

  ErrorPtr Seek(int streamIndex, int64_t timestamp, int flags);
  ErrorPtr SeekToSegment(int streamIndex, int64_t timestamp, int flags);
  // `position.index` is a stream index here.
  IdxTimestamp FindSeekableTimeBackward(const IdxTimestamp& position);
  int64_t GetNextKeyframePts(int64_t timestamp);
  std::shared_ptr<PtsList> GetFullVideoPtsList();
  std::shared_ptr<PtsList> GetFullVideoKeyframePtsList();

  const std::vector<MediaAssetTrackPtr>& GetTracks() const { return tracks_; }
  int64_t GetBitRate() const { return bitRate_; }
  int CurrentSegment() const { return currentSegment_; }

  std::optional<bool> fastParse_;
  std::optional<bool> mjpegDemuxer_;

 private:
  using ItemPtr = std::shared_ptr<EmuDemuxerItem>;
  enum class PacketFate { kDrop, kPastEnd, kDeliver };

  std::shared_ptr<Demuxer> NewSegmentDemuxer(int index);
  ErrorPtr LoadSegmentLocked(std::unique_lock<std::mutex>& lock, int index, bool background,
                             std::vector<ItemPtr>* dropped);
  ErrorPtr WaitForPendingOpen(std::unique_lock<std::mutex>& lock, int index, const ItemPtr& pending);
  void CloseSegmentConnectionLocked(int index, std::vector<ItemPtr>* dropped);
  void CloseOtherSegmentConnectionsLocked(int index, std::vector<ItemPtr>* dropped);
  bool SegmentTsToClipTs(const IdxTimestamp& position, AVRational timeBase, int64_t* clipTs) const;
  ErrorPtr SeekSegmentToStart(int index);
  PacketFate ProcessPacket(int index, const AVPacket& packet);
  void SetNextVideoTimestamp(AVStream* video, const AVPacket& packet, int index,
                             MediaSampleMeta* meta);
  void SetNextVideoKeyframes(const AVPacket& packet, int index, MediaSampleMeta* meta);
  // Closes dropped background opens once their tasks have ended; called
  // without mutex_.
  static void FinishDroppedOpens(const std::vector<ItemPtr>& dropped);
  void ResetLastSampleTimes();
  bool IsLastSegment(int index) const;
  std::shared_ptr<Demuxer> AttachedDemuxer(int index);
  void BuildFullVideoPtsLists();

  std::string url_;
  bool interrupted_ = false;
  uint64_t userData_ = 0;
  EmPlaylistPtr emPlaylist_;
  std::vector<EmuDemuxerItem> demuxers_;
  std::map<int, ItemPtr> pendingOpens_;
  bool preloadNextSegment_ = false;
  // Guards the demuxers attached in demuxers_, pendingOpens_, foregroundOpen_
  // and interrupted_.
  std::mutex mutex_;
  // The demuxer a foreground load is opening, so that Interrupt reaches it.
  std::shared_ptr<Demuxer> foregroundOpen_;
  int currentSegment_ = 0;
  IOSourceParam ioSourceParam_;
  std::vector<MediaAssetTrackPtr> tracks_;
  std::vector<EmuLastSampleTime> lastSampleTimes_;
  int videoStreamIndex_ = -1;
  int audioStreamIndex_ = -1;
  std::mutex ptsListMutex_;  // the first build of the full lists
  std::shared_ptr<PtsList> ptsList_;
  std::shared_ptr<PtsList> keyframePtsList_;
  AVRational videoTimeBase_{1, 1};
  AVRational audioTimeBase_{1, 1};
  int64_t bitRate_ = 0;
};

using EmuAssetPtr = std::shared_ptr<EmuAsset>;

}  // namespace cvn
