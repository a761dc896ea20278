/*
 * Plays a playlist of segments as one clip: packets are read from one segment's demuxer at a time
 * and leave with timestamps moved onto the clip's timeline. Load has to come first; it parses the
 * playlist, opens the first valid segment and builds the clip's tracks from it. NextSample and
 * Seek then go through LoadSegment, which opens further demuxers on demand, in the calling thread
 * or ahead of time in a background task. Opens are registered and slots filled under mutex_, which
 * is released while an open blocks or a dropped one is waited for, so that Interrupt can get in.
 * The lists of video timestamps are built on first request and cached under a mutex of their own.
 */
#include "editor2/EmuAsset.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/stream_util.h"
#include "editor2/IndexSearch.h"
#include "llog/llog.h"

namespace cvn {

namespace {

constexpr int32_t kErrorInterrupted = -57030003;
constexpr int32_t kErrorInvalidSegment = -57012002;
// Absorbs rounding from the conversion to double milliseconds. It stays far below one tick of a
// usual time base: at 1/90000 a tick is about 0.011 ms.
constexpr double kEpsilonMs = 1e-5;
constexpr double kPreloadLeadMs = 200.0;
constexpr double kKeyframeLookaheadMs = 5000.0;
constexpr size_t kMaxNextKeyframes = 3;

}  // namespace

// Runs without the asset's lock, possibly on a background thread, so it touches nothing but this
// item. The tracks are rebuilt only after a successful open.
int EmuDemuxerItem::Open() {
  const int status = demuxer->Open(nullptr, nullptr);
  if (status != 0) return status;
  tracks.clear();
  for (unsigned i = 0; i < demuxer->GetStreamCount(); ++i) {
    tracks.push_back(std::make_shared<MediaAssetTrack>(demuxer->GetStream(i)));
  }
  return 0;
}

// A plain media url, type 0, fails the CHECK, since Load can only read EmuJson.
EmuAsset::EmuAsset(const std::string& url, uint64_t userData) : url_(url), userData_(userData) {
  const bool isJson = GetEmuJsonUrlType(url) != 0;
  CHECK(isJson) << " url is not a emu json type, " << url;
}

// Interrupts the background opens before waiting for them, so that the wait does not have to last
// as long as a full open.
EmuAsset::~EmuAsset() {
  std::vector<ItemPtr> pending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [index, entry] : pendingOpens_) {
      entry->demuxer->Interrupt();
      pending.push_back(entry);
    }
    pendingOpens_.clear();
  }
  FinishDroppedOpens(pending);
}

// Call without mutex_, because the wait lasts until the open returns. The wait has to precede
// Close, or the task could still be inside Open on the same demuxer. openResult is no longer valid
// once WaitForPendingOpen has taken its value.
void EmuAsset::FinishDroppedOpens(const std::vector<ItemPtr>& dropped) {
  for (const ItemPtr& entry : dropped) {
    if (entry->openResult.valid()) entry->openResult.wait();
    entry->demuxer->Close();
  }
}

// NewSegmentDemuxer hands these parameters over when it creates a demuxer, so call this before
// Load if the first segment is to get them.
IOSourceParam& EmuAsset::EnableBuffering(int bufferSize, int backSize) {
  return ioSourceParam_.EnableBuffering(bufferSize, backSize);
}

bool EmuAsset::IsLastSegment(int index) const {
  return index == static_cast<int>(emPlaylist_->segments_.size()) - 1;
}

// One entry for each clip track, indexed by stream. Clearing them keeps NextSample from comparing
// a packet with one delivered before a seek.
void EmuAsset::ResetLastSampleTimes() { lastSampleTimes_.assign(tracks_.size(), EmuLastSampleTime{}); }

// Hands out a shared reference, so the caller can use the demuxer after the lock is gone. Null
// until the segment is opened, which is why callers run LoadSegment first.
std::shared_ptr<Demuxer> EmuAsset::AttachedDemuxer(int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  return demuxers_[index].demuxer;
}

// May run only once for each asset; a second call after the playlist is set fails the CHECK.
ErrorPtr EmuAsset::Load() {
  CHECK(!emPlaylist_);
  EmuJsonDeserializer reader;
  if (ErrorPtr error = reader.Deserialize(url_)) return error;
  EmPlaylistPtr playlist = reader.GetPlaylist();
  const int first = playlist->GetFirstValidSegmentIndex();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    emPlaylist_ = playlist;
    // One slot for each segment. The vector keeps this size afterwards, so LoadSegmentLocked can
    // hold a reference to a slot while the lock is released.
    demuxers_.resize(playlist->segments_.size());
    for (size_t i = 0; i < demuxers_.size(); ++i) demuxers_[i].url = playlist->segments_[i].url;
  }
  if (ErrorPtr error = LoadSegment(first, false)) return error;

  std::shared_ptr<Demuxer> demuxer = AttachedDemuxer(first);
  for (unsigned i = 0; i < demuxer->GetStreamCount(); ++i) {
    auto track = std::make_shared<MediaAssetTrack>(demuxer->GetStream(i));
    // The track describes the whole clip, not the opened file: a total of 10000 ms at 1/90000
    // becomes 900000. The key frames and frame count cover one segment only and are therefore
    // cleared.
    track->duration = MsToTimestamp(playlist->totalSrcDurationMs_, track->timeBase);
    track->keyframePts.clear();
    track->frameCount = 0;
    if (track->mediaType == AVMEDIA_TYPE_VIDEO) {
      videoStreamIndex_ = static_cast<int>(i);
      videoTimeBase_ = track->timeBase;
    } else if (track->mediaType == AVMEDIA_TYPE_AUDIO) {
      audioStreamIndex_ = static_cast<int>(i);
      audioTimeBase_ = track->timeBase;
    }
    tracks_.push_back(std::move(track));
  }
  if (tracks_.empty()) return NewAVError(AVERROR_INVALIDDATA, "no track found");
  // With one file behind all segments, each slot gets the same demuxer and tracks, so later loads
  // find the slot filled and open nothing.
  if (playlist->sameFile_) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < demuxers_.size(); ++i) {
      if (static_cast<int>(i) == first) continue;
      demuxers_[i].demuxer = demuxer;
      demuxers_[i].tracks = demuxers_[first].tracks;
    }
  }
  if (ErrorPtr error = SeekSegmentToStart(first)) return error;
  ResetLastSampleTimes();
  currentSegment_ = first;
  bitRate_ = demuxer->GetBitRate();
  return nullptr;
}

// Expects mutex_ to be held, as it reads the slot's url and changes the shared ioSourceParam_.
std::shared_ptr<Demuxer> EmuAsset::NewSegmentDemuxer(int index) {
  auto demuxer = std::make_shared<Demuxer>(demuxers_[index].url, static_cast<int64_t>(userData_));
  // The asset's own parameters change: what a local segment switches off
  // stays off for the segments opened after it.
  if (emPlaylist_->GetSegment(index).isRemote) {
    ioSourceParam_.enableDispose = true;
  } else {
    ioSourceParam_.enableDispose = false;
    ioSourceParam_.enableBuffering = false;
    ioSourceParam_.enableFileCache = false;
  }
  demuxer->SetIOSourceParam(ioSourceParam_);
  // Passed on only when they have been set; otherwise the demuxer keeps its own default.
  if (fastParse_) demuxer->set_enable_fast_parse(*fastParse_);
  if (mjpegDemuxer_) demuxer->set_enable_mjpeg_demuxer(*mjpegDemuxer_);
  return demuxer;
}

// Collects the opens dropped under the lock and waits for them after releasing it.
ErrorPtr EmuAsset::LoadSegment(int index, bool background) {
  std::vector<ItemPtr> dropped;
  ErrorPtr error;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    error = LoadSegmentLocked(lock, index, background, &dropped);
  }
  FinishDroppedOpens(dropped);
  return error;
}

// Makes sure the segment has a demuxer: an attached one is used as it is, a pending open is waited
// for, and otherwise a new open starts. With background set it never waits, and success only means
// that the open is under way or done. Called and left with the lock held, though a foreground open
// releases it in between.
ErrorPtr EmuAsset::LoadSegmentLocked(std::unique_lock<std::mutex>& lock, int index, bool background,
                                     std::vector<ItemPtr>* dropped) {
  // Comes first, so after Interrupt even a segment that is already attached fails to load.
  if (interrupted_) return NewError(kErrorInterrupted, kMediaAssetDomain, "load interrupted");
  CHECK(index >= 0 && index < demuxers_.size());
  if (!emPlaylist_->GetSegment(index).IsPlayable()) {
    return NewError(kErrorInvalidSegment, kMediaAssetDomain, "invalid segment");
  }
  // A foreground load runs before every packet, so the other remote
  // connections are released again each time.
  if (!background) CloseOtherSegmentConnectionsLocked(index, dropped);
  EmuDemuxerItem& item = demuxers_[index];
  if (item.demuxer) return nullptr;
  if (auto pending = pendingOpens_.find(index); pending != pendingOpens_.end()) {
    if (background) return nullptr;
    return WaitForPendingOpen(lock, index, pending->second);
  }

  auto fresh = std::make_shared<EmuDemuxerItem>();
  fresh->url = item.url;
  fresh->demuxer = NewSegmentDemuxer(index);
  if (background) {
    // The task never holds the last reference to its item (and so to its
    // own future): the asset keeps every pending item until its task ended.
    std::weak_ptr<EmuDemuxerItem> weak = fresh;
    try {
      fresh->openResult = std::async(std::launch::async, [weak] {
        ItemPtr task = weak.lock();
        return task ? task->Open() : 0;
      });
    } catch (const std::system_error& e) {
      LLOG(ERROR) << "start async open failed: " << e.what();
      return NewAVError(AVERROR(EAGAIN), "async open demuxer");
    }
    pendingOpens_[index] = fresh;
    return nullptr;
  }

  // The demuxer is in neither a slot nor pendingOpens_ while it opens, so this member is how
  // Interrupt reaches it once the lock is released.
  foregroundOpen_ = fresh->demuxer;
  lock.unlock();
  const int status = fresh->Open();
  lock.lock();
  foregroundOpen_.reset();
  // The slot stays empty on failure, so the next load of this segment tries again with a new
  // demuxer.
  if (status != 0) return NewAVError(status, "open demuxer");
  item.demuxer = fresh->demuxer;
  item.tracks = fresh->tracks;
  return nullptr;
}

ErrorPtr EmuAsset::WaitForPendingOpen(std::unique_lock<std::mutex>& lock, int index,
                                      const ItemPtr& pending) {
  // The entry stays in pendingOpens_ during the wait, so Interrupt reaches
  // its demuxer and does not wait for the open itself.
  ItemPtr entry = pending;
  lock.unlock();
  const int status = entry->openResult.get();
  lock.lock();
  // While the lock was released, another thread may have dropped this entry or put a new one under
  // the same index, so only the entry waited for is erased. A failed open is erased too, which
  // lets a later load start afresh.
  if (auto it = pendingOpens_.find(index); it != pendingOpens_.end() && it->second == entry) {
    pendingOpens_.erase(it);
  }
  if (status != 0) return NewAVError(status, "async open demuxer");
  demuxers_[index].demuxer = entry->demuxer;
  demuxers_[index].tracks = entry->tracks;
  return nullptr;
}

void EmuAsset::CloseSegmentConnection(int index) {
  std::vector<ItemPtr> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    CloseSegmentConnectionLocked(index, &dropped);
  }
  FinishDroppedOpens(dropped);
}

// An attached demuxer only gives up its source and stays in its slot. A pending open is taken out
// of the map, interrupted and handed over in dropped; the caller must pass that list to
// FinishDroppedOpens after unlocking. With neither, nothing happens.
void EmuAsset::CloseSegmentConnectionLocked(int index, std::vector<ItemPtr>* dropped) {
  if (const std::shared_ptr<Demuxer>& demuxer = demuxers_[index].demuxer) {
    demuxer->DisposeSource();
    return;
  }
  auto pending = pendingOpens_.find(index);
  if (pending == pendingOpens_.end()) return;
  ItemPtr entry = pending->second;
  pendingOpens_.erase(pending);
  entry->demuxer->Interrupt();
  dropped->push_back(std::move(entry));
  LLOG(INFO) << "interrupt preload segment connection " << index;
}

void EmuAsset::CloseOtherSegmentConnections(int index) {
  std::vector<ItemPtr> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    CloseOtherSegmentConnectionsLocked(index, &dropped);
  }
  FinishDroppedOpens(dropped);
}

void EmuAsset::CloseOtherSegmentConnectionsLocked(int index, std::vector<ItemPtr>* dropped) {
  // All slots share one demuxer here, so releasing another segment's connection would cut the
  // current one.
  if (emPlaylist_->sameFile_) return;
  for (int i = 0; i < static_cast<int>(demuxers_.size()); ++i) {
    // The next segment is spared because it may be preloading. With five remote segments and index
    // 2, the connections of 0, 1 and 4 are released while 2 and 3 stay.
    if (i == index || i == index + 1 || !emPlaylist_->segments_[i].isRemote) continue;
    CloseSegmentConnectionLocked(i, dropped);
  }
}

bool EmuAsset::SegmentTsToClipTs(const IdxTimestamp& position, AVRational timeBase, int64_t* clipTs) const {
  if (position.ts >= 0) return emPlaylist_->MapSegmentSrcTsToClipSrcTs(position, timeBase, clipTs);
  // Before the segment's start (audio priming, B-frame decoding times, audio
  // ahead of a cut's key frame): as far before the segment's start on the
  // clip, where the playlist's mapping would put it at the clip's start.
  const bool mapped = emPlaylist_->MapSegmentSrcTsToClipSrcTs(IdxTimestamp(position.index, 0), timeBase, clipTs);
  *clipTs += position.ts;
  return mapped;
}

ErrorPtr EmuAsset::SeekSegmentToStart(int index) {
  if (const int status = AttachedDemuxer(index)->Seek(0, 0, 0); status != 0) {
    return NewAVError(status, "seek to start");
  }
  return nullptr;
}

// Callers test IsLastSegment first; an index past the end would fail the CHECK in
// LoadSegmentLocked. The seek is needed because the demuxer may be shared or already read, and so
// stand anywhere in its file.
ErrorPtr EmuAsset::GotoNextSegment() {
  ++currentSegment_;
  LLOG(VERBOSE) << this << " goto next segment " << currentSegment_;
  if (ErrorPtr error = LoadSegment(currentSegment_, false)) return error;
  return SeekSegmentToStart(currentSegment_);
}

// Loops until a packet can be delivered, passing over dropped packets and segment ends.
// AVERROR_EOF reaches the caller only from the last segment; in earlier ones it leads to the next
// segment.
ErrorPtr EmuAsset::NextSample(std::shared_ptr<MediaSample>& out) {
  if (!emPlaylist_) return NewAVError(AVERROR(EINVAL), "NextPacket");
  for (;;) {
    if (ErrorPtr error = LoadSegment(currentSegment_, false)) return error;
    const int index = currentSegment_;
    std::shared_ptr<Demuxer> demuxer = AttachedDemuxer(index);
    CHECK(demuxer != nullptr);
    AVStream* video = demuxer->GetVideoStream();
    std::shared_ptr<OLMPacket> packet;
    if (const int status = demuxer->NextPacket(&packet); status == AVERROR_EOF) {
      if (IsLastSegment(index)) return NewAVError(AVERROR_EOF, "EmuNextPacket");
      if (ErrorPtr error = GotoNextSegment()) return error;
      continue;
    } else if (status != 0) {
      return NewAVError(status, "NextPacket");
    }
    switch (ProcessPacket(index, *packet)) {
      case PacketFate::kDrop:
        continue;
      case PacketFate::kPastEnd:
        if (IsLastSegment(index)) return NewAVError(AVERROR_EOF, "EmuNextPacket2");
        if (ErrorPtr error = GotoNextSegment()) return error;
        continue;
      case PacketFate::kDeliver:
        break;
    }

    const int stream = packet->stream_index;
    // Stream numbers and time bases are looked up in the clip's tracks, which Load took from the
    // first valid segment, so the other segments are expected to share its stream order and time
    // bases.
    const AVRational timeBase = tracks_[stream]->timeBase;
    const double segmentMs = TimestampToMs(packet->pts, timeBase);
    const EmSegment& segment = emPlaylist_->GetSegment(index);
    // In a remote segment of 10000 ms, a packet at 9850 ms leaves 150 ms, which is under the 200
    // ms lead, and starts opening the next one. Later packets repeat the call, but it returns
    // early once the open is pending or attached.
    if (preloadNextSegment_ && !IsLastSegment(index) && segment.IsPlayable() && segment.isRemote &&
        segment.totalSrcDurationMs - segmentMs < kPreloadLeadMs) {
      if (ErrorPtr error = LoadSegment(index + 1, true)) return error;
    }
    int64_t clipPts = 0;
    if (!SegmentTsToClipTs(IdxTimestamp(index, packet->pts), timeBase, &clipPts)) {
      LLOG(ERROR) << "map segment src time " << MediaSampleTime(index, segmentMs) << " failed.";
    }
    EmuLastSampleTime& last = lastSampleTimes_[stream];
    // A repeated timestamp in the same stream is moved on by one tick, 900 to 901. The moved value
    // goes into the metadata, the packet and the record for the next comparison.
    if (last.clipPts != AV_NOPTS_VALUE && last.clipPts == clipPts) {
      LLOG(WARNING) << "same pts detected!!!. current srcTimeMs: " << MediaSampleTime(index, segmentMs)
                    << " last srcTimeMs: " << MediaSampleTime(last.index, last.timeMs);
      clipPts += 1;
    }
    out = std::make_shared<MediaSample>(packet);
    MediaSampleMeta& meta = *out->GetMeta();
    meta.sampleTime = MediaSampleTime(index, segmentMs, TimestampToMs(clipPts, timeBase));
    SetNextVideoTimestamp(video, *packet, index, &meta);
    SetNextVideoKeyframes(*packet, index, &meta);
    // Has to follow the two calls above, which look up the packet's pts on the segment's own
    // timeline.
    packet->pts = clipPts;
    last = {index, clipPts, segmentMs};
    return nullptr;
  }
}

// Judges a packet by the playlist's segment length. At 5000 ms, video at 5000 or later ends the
// segment, while audio there is merely dropped, so video still to come can be delivered. In the
// last segment, video exactly at 5000 is delivered as well. Without a video stream, a segment ends
// only when its demuxer reports the end of file.
EmuAsset::PacketFate EmuAsset::ProcessPacket(int index, const AVPacket& packet) {
  const int stream = packet.stream_index;
  if (stream < 0 || stream >= static_cast<int>(tracks_.size())) return PacketFate::kDrop;
  const double packetMs = TimestampToMs(packet.pts, tracks_[stream]->timeBase);
  const double durationMs = emPlaylist_->GetSegment(index).totalSrcDurationMs;
  const bool video = stream == videoStreamIndex_;
  const bool atEnd = std::fabs(packetMs - durationMs) <= kEpsilonMs;
  if (IsLastSegment(index) && video && atEnd) {
    LLOG(WARNING) << "!!! video pktMs " << MediaSampleTime(index, packetMs)
                  << " equal to segment durationMs";
    return PacketFate::kDeliver;
  }
  if (atEnd || packetMs - durationMs > kEpsilonMs) return video ? PacketFate::kPastEnd : PacketFate::kDrop;
  return PacketFate::kDeliver;
}

// Stores the clip time of the video packet that follows this one, found in the demuxer's index.
// The index is searched by decoding time, and the slot's indexHint carries the position from one
// packet to the next.
void EmuAsset::SetNextVideoTimestamp(AVStream* video, const AVPacket& packet, int index,
                                     MediaSampleMeta* meta) {
  if (!video || packet.stream_index != videoStreamIndex_) return;
  EmuDemuxerItem& item = demuxers_[index];
  const int count = AVStreamIndexEntriesCount(video);
  const int after = AVIndexUpperBound(AVStreamIndexEntry(video, 0), count, packet.dts, item.indexHint);
  const int64_t nextPts = AVStreamFindNextVideoPacketPts(video, packet.dts, packet.pts, item.indexHint);
  IdxTimestamp next;
  // Nothing follows in this segment, so the next packet is taken to be the start of the following
  // segment. The last segment stores AV_NOPTS_VALUE instead.
  if (after == count || nextPts == AV_NOPTS_VALUE) {
    if (IsLastSegment(index)) {
      meta->values[kNextVideoPacketTs] = AV_NOPTS_VALUE;
      return;
    }
    next = IdxTimestamp(index + 1, 0);
  } else if (after >= 0) {
    next = IdxTimestamp(index, nextPts);
  }
  item.indexHint = after;
  if (!next.IsValid()) return;
  int64_t clipTs = 0;
  if (emPlaylist_->MapSegmentSrcTsToClipSrcTs(next, videoTimeBase_, &clipTs)) {
    meta->values[kNextVideoPacketTs] = clipTs;
  } else {
    LLOG(WARNING) << "MapSegmentSrcTsToClipSrcTs failed, " << next;
  }
}

// Uses the segment's own tracks, because Load cleared the key frames of the clip's tracks. The
// search needs keyframePts in ascending order.
void EmuAsset::SetNextVideoKeyframes(const AVPacket& packet, int index, MediaSampleMeta* meta) {
  const MediaAssetTrack* track = nullptr;
  for (const MediaAssetTrackPtr& candidate : demuxers_[index].tracks) {
    if (candidate->streamIndex == packet.stream_index && candidate->mediaType == AVMEDIA_TYPE_VIDEO) {
      track = candidate.get();
      break;
    }
  }
  if (!track) return;
  const std::vector<int64_t>& keys = track->keyframePts;
  std::vector<IdxTimestamp> taken;
  // Takes key frames strictly after the packet. At 1/1000, with pts 1000 and keys 1000, 3000, 5000
  // and 9000, it takes 3000 and 5000 and stops at 9000, which is 8000 ms ahead.
  for (auto it = std::upper_bound(keys.begin(), keys.end(), packet.pts);
       it != keys.end() && taken.size() < kMaxNextKeyframes; ++it) {
    if (TimestampToMs(*it - packet.pts, track->timeBase) > kKeyframeLookaheadMs) break;
    taken.emplace_back(index, *it);
  }
  if (taken.empty()) {
    if (IsLastSegment(index)) return;
    // With no key frame in reach, the start of the next segment stands in; in the last segment the
    // value is left unset.
    taken.emplace_back(index + 1, 0);
  }
  std::vector<int64_t> clip;
  for (const IdxTimestamp& position : taken) {
    int64_t clipTs = 0;
    if (!emPlaylist_->MapSegmentSrcTsToClipSrcTs(position, videoTimeBase_, &clipTs)) break;
    clip.push_back(clipTs);
  }
  if (!clip.empty()) meta->values[kNextVideoKeyframes] = std::move(clip);
}

// Covers attached demuxers, background opens and the foreground open. Because the flag is set
// under the same lock, a load either sees it before starting or has its demuxer registered where
// this function finds it.
void EmuAsset::Interrupt() {
  std::lock_guard<std::mutex> lock(mutex_);
  interrupted_ = true;
  for (EmuDemuxerItem& item : demuxers_) {
    if (item.demuxer) item.demuxer->Interrupt();
  }
  for (auto& [index, entry] : pendingOpens_) entry->demuxer->Interrupt();
  if (foregroundOpen_) foregroundOpen_->Interrupt();
}

// Closed demuxers stay in their slots, and pending opens are not touched.
void EmuAsset::CloseInput() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (EmuDemuxerItem& item : demuxers_) {
    if (item.demuxer) item.demuxer->Close();
  }
}

void EmuAsset::DisposeSource() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (EmuDemuxerItem& item : demuxers_) {
    if (item.demuxer) item.demuxer->DisposeSource();
  }
}

// Answers from the first segment that has a demuxer, and with an empty map while none is attached.
std::map<std::string, std::string> EmuAsset::GetAllMetadata() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (EmuDemuxerItem& item : demuxers_) {
    if (item.demuxer) return item.demuxer->GetAllMetadata();
  }
  return {};
}

ErrorPtr EmuAsset::Seek(int streamIndex, int64_t timestamp, int flags) {
  LLOG(INFO) << this << " seek stream: " << streamIndex << " ts " << timestamp;
  return SeekToSegment(streamIndex, timestamp, flags);
}

ErrorPtr EmuAsset::SeekToSegment(int streamIndex, int64_t timestamp, int flags) {
  if (!emPlaylist_) return NewAVError(AVERROR(EINVAL), "seek");
  // The timestamp is read in the video time base for any stream other than the audio one.
  const AVRational timeBase = streamIndex == audioStreamIndex_ ? audioTimeBase_ : videoTimeBase_;
  IdxTimestamp target;
  if (!emPlaylist_->MapClipSrcTsToSegmentSrcTs(timestamp, timeBase, &target)) {
    LLOG(WARNING) << "MapClipSrcTsToSegmentSrcTs failed, " << timestamp;
  }
  currentSegment_ = target.index;
  ResetLastSampleTimes();
  LLOG(INFO) << "seek to segment pts: " << target;
  if (ErrorPtr error = LoadSegment(target.index, false)) return error;
  // Drops the search position left over from reading before the seek.
  demuxers_[target.index].indexHint = -1;
  if (const int status = AttachedDemuxer(target.index)->Seek(streamIndex, target.ts, flags); status != 0) {
    return NewAVError(status, "seek");
  }
  return nullptr;
}

// In position and in the result, index is a stream number and ts a clip time; segmentTs and found
// use index for the segment. Returns (-1, AV_NOPTS_VALUE) when there is no playlist, no matching
// track or no key frame.
IdxTimestamp EmuAsset::FindSeekableTimeBackward(const IdxTimestamp& position) {
  const IdxTimestamp none(-1, AV_NOPTS_VALUE);
  if (!emPlaylist_) return none;
  std::unique_lock<std::mutex> lock(mutex_);
  const MediaAssetTrack* track = nullptr;
  for (const MediaAssetTrackPtr& candidate : tracks_) {
    if (candidate->streamIndex == position.index) track = candidate.get();
  }
  if (!track) return none;
  IdxTimestamp segmentTs;
  if (!emPlaylist_->MapClipSrcTsToSegmentSrcTs(position.ts, track->timeBase, &segmentTs)) {
    LLOG(WARNING) << "FindSeekableTimeBackward failed. can't MapClipSrcToSegmentSrcTimestamp "
                  << position.ts;
    return none;
  }
  // LoadSegment locks mutex_ itself, and a std::mutex cannot be locked twice by one thread.
  lock.unlock();
  if (ErrorPtr error = LoadSegment(segmentTs.index, false)) {
    LLOG(WARNING) << "load segment " << segmentTs.index << " failed. " << *error;
    return none;
  }
  lock.lock();
  Demuxer& demuxer = *demuxers_[segmentTs.index].demuxer;
  const IdxTimestamp entry = FindKeyframeEntryBackward(demuxer, position.index, segmentTs.ts);
  if (!entry.IsValid()) return none;
  const IdxTimestamp found(segmentTs.index, entry.ts);
  int64_t clipTs = 0;
  // The entry may belong to another stream than the one asked for, so its timestamp is converted
  // with that stream's time base.
  if (!SegmentTsToClipTs(found, demuxer.GetStream(entry.index)->time_base, &clipTs)) {
    LLOG(WARNING) << "MapSegmentSrcTsToClipSrcTs failed, " << found;
    return none;
  }
  return IdxTimestamp(entry.index, clipTs);
}

// Finds the first key frame strictly after a clip time given in the video time base. It opens
// nothing: a segment without an attached video track gives AV_NOPTS_VALUE, as does the end of the
// last segment.
int64_t EmuAsset::GetNextKeyframePts(int64_t timestamp) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!emPlaylist_) return AV_NOPTS_VALUE;
  IdxTimestamp segmentTs;
  if (!emPlaylist_->MapClipSrcTsToSegmentSrcTs(timestamp, videoTimeBase_, &segmentTs)) {
    LLOG(WARNING) << "GetNextKeyframePts failed. can't MapClipSrcToSegmentSrcTimestamp " << timestamp;
    return AV_NOPTS_VALUE;
  }
  const MediaAssetTrack* track = nullptr;
  for (const MediaAssetTrackPtr& candidate : demuxers_[segmentTs.index].tracks) {
    if (candidate->mediaType == AVMEDIA_TYPE_VIDEO) track = candidate.get();
  }
  if (!track) {
    LLOG(WARNING) << "can't find video track";
    return AV_NOPTS_VALUE;
  }
  const std::vector<int64_t>& keys = track->keyframePts;
  const auto k = std::upper_bound(keys.begin(), keys.end(), segmentTs.ts);
  const double durationMs = emPlaylist_->GetSegment(segmentTs.index).totalSrcDurationMs;
  IdxTimestamp next;
  // A key frame past the segment's length is not part of the clip. With a length of 4000 ms, a key
  // at 4000 still counts, but for one at 4500 the start of the next segment is taken.
  if (k != keys.end() && TimestampToMs(*k, videoTimeBase_) - durationMs <= kEpsilonMs) {
    next = IdxTimestamp(segmentTs.index, *k);
  } else if (IsLastSegment(segmentTs.index)) {
    return AV_NOPTS_VALUE;
  } else {
    next = IdxTimestamp(segmentTs.index + 1, 0);
  }
  int64_t clipTs = 0;
  if (!emPlaylist_->MapSegmentSrcTsToClipSrcTs(next, videoTimeBase_, &clipTs)) {
    LLOG(WARNING) << "MapSegmentSrcTsToClipSrcTs failed, " << next;
    return AV_NOPTS_VALUE;
  }
  return clipTs;
}

// The lock is held for the whole build, so a second caller waits and then gets the same cached
// list. Null if Load has not set a playlist yet. Building takes mutex_ while ptsListMutex_ is
// held, so the two must not be locked in the reverse order.
std::shared_ptr<PtsList> EmuAsset::GetFullVideoPtsList() {
  std::lock_guard<std::mutex> guard(ptsListMutex_);
  if (!ptsList_) BuildFullVideoPtsLists();
  return ptsList_;
}

std::shared_ptr<PtsList> EmuAsset::GetFullVideoKeyframePtsList() {
  std::lock_guard<std::mutex> guard(ptsListMutex_);
  if (!keyframePtsList_) BuildFullVideoPtsLists();
  return keyframePtsList_;
}

// Fills both lists in one pass, whichever was asked for. It opens each segment in turn, which can
// take long for remote ones; a segment that cannot be opened is left out.
void EmuAsset::BuildFullVideoPtsLists() {
  if (!emPlaylist_) {
    LLOG(WARNING) << "demuxer is null, should load first!";
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  auto all = std::make_shared<PtsList>();
  auto keys = std::make_shared<PtsList>();
  for (int i = 0; i < static_cast<int>(demuxers_.size()); ++i) {
    if (ErrorPtr error = LoadSegment(i, false)) {
      LLOG(WARNING) << "load segment " << i << " failed. " << *error;
      continue;
    }
    AVStream* stream = FirstIndexedVideoStream(*AttachedDemuxer(i));
    if (!stream) continue;
    const double durationMs = emPlaylist_->GetSegment(i).totalSrcDurationMs;
    const int count = AVStreamIndexEntriesCount(stream);
    for (int j = 0; j < count; ++j) {
      const AVIndexEntry* entry = AVStreamIndexEntry(stream, j);
      const double ms = TimestampToMs(entry->timestamp, stream->time_base);
      // Index entries beyond the segment's length are not played; one exactly at its end is kept.
      if (ms - durationMs > kEpsilonMs) continue;
      const IdxTimestamp position(i, entry->timestamp);
      int64_t clipTs = 0;
      if (!SegmentTsToClipTs(position, stream->time_base, &clipTs)) {
        LLOG(WARNING) << "MapSegmentSrcTsToClipSrcTs failed, " << position;
      }
      // Holds the segment, the time inside it and the time on the clip: an entry at 500 ms in
      // segment 1, which starts at 4000 ms, gives 1, 500 and 4500.
      const PtsRecord record{i, ms, TimestampToMs(clipTs, stream->time_base)};
      all->push_back(record);
      if (entry->flags & AVINDEX_KEYFRAME) keys->push_back(record);
    }
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  LLOG(VERBOSE) << "read full pts list, cost: " << elapsed.count() / 1000.0 << "ms, url: " << url_;
  ptsList_ = std::move(all);
  keyframePtsList_ = std::move(keys);
}

}  // namespace cvn
