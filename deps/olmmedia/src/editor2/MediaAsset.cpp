/*
 * Reads one media file as timed, annotated samples, or passes the calls on to a playlist asset
 * when the url is an EmuJson one. Load has to come first: it creates the demuxer, copies its
 * streams into tracks and builds a playlist of one segment. Each ReadPacket then takes a packet,
 * converts its time and, for video, adds the next packet's time and the nearby key frames.
 * Successive reads share two search hints, which Seek clears. A mutex lets Interrupt reach the
 * demuxer while Load is still opening it.
 */
#include "editor2/MediaAsset.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/stream_util.h"
#include "editor2/IndexSearch.h"
#include "editor2/SampleMetaShelf.h"
#include "llog/llog.h"
#include "llog/performance_tracking.h"

namespace cvn {

namespace {

constexpr const char* kDomain = "com.corvana.dyr.MediaAsset";
constexpr int32_t kErrorInterrupted = -57030003;
// How far after a packet's pts a key frame may lie and still be listed as a coming one.
constexpr double kKeyframeLookaheadMs = 5000.0;

// The keys of a video packet's extras as strings, made once: a lookup by the
// key's text builds a string each time.
struct VideoPacketKeys {
  std::string nextPacketTs{kNextVideoPacketTs};
  std::string nextKeyframes{kNextVideoKeyframes};
  std::string currentKeyframePts{kCurrentVideoKeyframePts};
};

const VideoPacketKeys& Keys() {
  static const VideoPacketKeys keys;
  return keys;
}

using Extras = std::map<std::string, any>;

// Sets `key` to `*value` (or removes it when value is null) in extras set in
// key order: `at` is the first entry not yet visited, and entries before
// `key` go. A meta taken again keeps its entries, whose values are assigned
// in place.
template <typename T>
void SetInOrder(Extras& extras, Extras::iterator& at, const std::string& key, const T* value) {
  // A meta taken again mostly holds this key next: an equal key is found by
  // its size and bytes before any ordering.
  bool found = false;
  // With entries A and C and the key B, A is erased and the loop stops at C, before which B is
  // then inserted.
  for (; at != extras.end(); at = extras.erase(at)) {
    if (at->first == key) {
      found = true;
      break;
    }
    // A greater key may belong to the next call, so it stays and `at` keeps pointing to it.
    if (at->first.compare(key) > 0) break;
  }
  if (found) {
    if (value == nullptr) {
      at = extras.erase(at);
      return;
    }
    at->second = *value;
    ++at;
  } else if (value != nullptr) {
    // Inserting into a map leaves iterators valid, so `at` still stands on the later entry for the
    // next call.
    extras.emplace_hint(at, key, *value);
  }
}

}  // namespace

MediaAsset::MediaAsset(const std::string& url, uint64_t userData)
    : uri_(std::make_shared<AUri>(url)), userData_(userData) {
  // This choice is made once, here: emuAsset_ being set is what the other methods test before they
  // forward.
  if (GetEmuJsonUrlType(url) != 0) emuAsset_ = std::make_shared<EmuAsset>(url, userData);
}

MediaAsset::MediaAsset(std::shared_ptr<AUri> uri) : uri_(std::move(uri)) {
  userData_ = uri_->GetUserData();
  if (GetEmuJsonUrlType(uri_->GetUrl()) != 0) {
    emuAsset_ = std::make_shared<EmuAsset>(uri_->GetUrl(), userData_);
  }
}

void MediaAsset::SetIOSourceParam(const IOSourceParam& param) {
  if (emuAsset_) return emuAsset_->SetIOSourceParam(param);
  ioSourceParam_ = param;
}

void MediaAsset::set_enable_fast_parse(bool enable) {
  if (emuAsset_) emuAsset_->fastParse_ = enable;
  // Remembers that a value was given at all, so that Load leaves the demuxer's own default alone
  // when nobody chose one.
  fastParseSet_ = true;
  fastParse_ = enable;
}

void MediaAsset::set_enable_mjpeg_demuxer(bool enable) {
  if (emuAsset_) emuAsset_->mjpegDemuxer_ = enable;
  mjpegDemuxerSet_ = true;
  mjpegDemuxer_ = enable;
}

const std::vector<MediaAssetTrackPtr>& MediaAsset::GetTracks() {
  return emuAsset_ ? emuAsset_->GetTracks() : tracks_;
}

EmPlaylistPtr MediaAsset::GetPlaylist() const {
  return emuAsset_ ? emuAsset_->GetPlaylist() : playlist_;
}

void MediaAsset::SetPreloadNextSegment(bool enable) {
  if (emuAsset_) emuAsset_->SetPreloadNextSegment(enable);
}

IOSourceParam& MediaAsset::EnableBuffering(int bufferSize, int backSize) {
  if (emuAsset_) return emuAsset_->EnableBuffering(bufferSize, backSize);
  return ioSourceParam_.EnableBuffering(bufferSize, backSize);
}

void MediaAsset::set_network_id(int64_t id) {
  if (emuAsset_) return emuAsset_->set_network_id(id);
  ioSourceParam_.networkId = id;
}

std::shared_ptr<Demuxer> MediaAsset::CurrentDemuxer() {
  // The copy keeps the demuxer alive for the caller, who can then close or dispose of it without
  // holding mutex_, even if Load replaces demuxer_ meanwhile.
  std::lock_guard<std::mutex> lock(mutex_);
  return demuxer_;
}

ErrorPtr MediaAsset::Load() {
  if (emuAsset_) return emuAsset_->Load();
  PerformanceTrackingObj timer("MediaAsset::Load");
  tracks_.clear();
  std::shared_ptr<Demuxer> demuxer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before it is opened, so that Interrupt finds it while Open is still blocking.
    demuxer_ = std::make_shared<Demuxer>(uri_->GetUrl(), static_cast<int64_t>(userData_));
    // Catches an Interrupt that came before this demuxer existed. The flag is not reset here, so
    // later loads fail in the same way.
    if (interrupted_) return NewError(kErrorInterrupted, kDomain, "load interrupted");
    if (!uri_->IsNetwork()) {
      // Changes the stored parameters themselves, so buffering and the file cache also stay off
      // for later loads unless they are set again.
      ioSourceParam_.enableBuffering = false;
      ioSourceParam_.enableFileCache = false;
    }
    demuxer_->SetIOSourceParam(ioSourceParam_);
    if (fastParseSet_) demuxer_->set_enable_fast_parse(fastParse_);
    if (mjpegDemuxerSet_) demuxer_->set_enable_mjpeg_demuxer(mjpegDemuxer_);
    demuxer = demuxer_;
  }
  // Runs without mutex_: Interrupt takes that lock, and would otherwise have to wait for the very
  // open it is meant to stop.
  if (const int status = demuxer->Open(nullptr, nullptr); status != 0) {
    return NewAVError(status, "open demuxer");
  }
  for (unsigned i = 0; i < demuxer->GetStreamCount(); ++i) {
    // One track per stream, in stream order, because packets find their track by using
    // stream_index as the position in tracks_.
    tracks_.push_back(std::make_shared<MediaAssetTrack>(demuxer->GetStream(i)));
  }
  // GetDuration reads tracks_, so the playlist can only be built after the tracks are filled.
  playlist_ = std::make_shared<EmPlaylist>(
      std::vector<EmSegment>{EmSegment(uri_->GetUrl(), GetDuration(), true)});
  return nullptr;
}

ErrorPtr MediaAsset::ReadPacket(std::shared_ptr<MediaSample>& out) {
  if (emuAsset_) return emuAsset_->NextSample(out);
  if (!demuxer_) return NewAVError(AVERROR(EINVAL), "read packet");
  std::shared_ptr<OLMPacket> packet;
  if (const int status = demuxer_->NextPacket(&packet); status != 0) {
    return NewAVError(status, "read packet");
  }
  // The reference stays valid after the move below, since the sample in `out` then owns the same
  // packet.
  const AVPacket& read = *packet;
  // A packet whose stream has no track from load time is still delivered, but without times or
  // extras.
  const bool known = read.stream_index >= 0 && read.stream_index < static_cast<int>(tracks_.size());
  AVStream* video = known ? demuxer_->GetVideoStream() : nullptr;
  const bool isVideo = video != nullptr && video->index == read.stream_index;
  out = std::make_shared<MediaSample>(std::move(packet), SampleMetaShelf::Take(isVideo));
  // Taken without extras unless it is the video's.
  MediaSampleMeta& meta = *out->GetMeta();
  if (!known) return nullptr;
  const AVRational timeBase = tracks_[read.stream_index]->timeBase;
  const double ptsMs = TimestampToMs(read.pts, timeBase);
  meta.srcTimeMs = ptsMs;
  meta.sampleTime = MediaSampleTime(0, ptsMs, ptsMs);
  if (!isVideo) return nullptr;
  // Uses the hint left by the previous video packet; only afterwards is the hint moved on to this
  // packet's dts, or to -1 when the stream has no index.
  const int64_t nextPts = AVStreamFindNextVideoPacketPts(video, read.dts, read.pts, indexHint_);
  const int count = AVStreamIndexEntriesCount(video);
  indexHint_ =
      count > 0 ? AVIndexUpperBound(AVStreamIndexEntry(video, 0), count, read.dts, indexHint_) : -1;
  // The notes point into the track's own key-frame list, so they are copied into the extras before
  // this call ends.
  KeyframeNotes notes;
  AnnotateKeyframes(read, &notes);
  // In key order: "CurrentVideoKeyframePts" < "NextVideoKeyframes" <
  // "NextVideoPacketTs".
  Extras& extras = meta.values;
  auto at = extras.begin();
  SetInOrder(extras, at, Keys().currentKeyframePts, notes.hasCurrent ? &notes.current : nullptr);
  // Copied into the entry's own list, whose room is used again.
  thread_local std::vector<int64_t> next;
  if (notes.nextCount > 0) next.assign(notes.next, notes.next + notes.nextCount);
  SetInOrder(extras, at, Keys().nextKeyframes, notes.nextCount > 0 ? &next : nullptr);
  SetInOrder(extras, at, Keys().nextPacketTs, &nextPts);
  // Whatever is left behind the last key comes from the meta's earlier use and must not show up on
  // this packet.
  extras.erase(at, extras.end());
  return nullptr;
}

// Finds k, the first key frame after the packet, and lists up to three from there. With keys 0,
// 2000, 4000, 6000 and 9000 at 1/1000 and a non-key packet at 2500, k is 2: 4000 and 6000 are
// listed, 9000 is 6500 ms away and left out, and the current key frame is 2000.
void MediaAsset::AnnotateKeyframes(const AVPacket& packet, KeyframeNotes* notes) {
  // Tracks stand at their stream's index: no copy of the track list per packet.
  if (packet.stream_index < 0 || packet.stream_index >= static_cast<int>(tracks_.size())) return;
  const MediaAssetTrack* track = tracks_[packet.stream_index].get();
  if (track == nullptr || track->mediaType != AVMEDIA_TYPE_VIDEO) return;
  const std::vector<int64_t>& keys = track->keyframePts;
  const int64_t p = packet.pts;
  const int size = static_cast<int>(keys.size());
  const int hint = keyframeHint_;
  // Cleared first, so that an early return or an empty list makes the next packet search afresh.
  keyframeHint_ = -1;
  int k = -1;
  if (hint != -1) {
    // Neighbouring packets mostly share the same next key frame or move on by one, so two probes
    // usually spare the binary search.
    for (int candidate : {hint, hint + 1}) {
      if (candidate >= 0 && candidate < size && keys[candidate] > p) {
        k = candidate;
        break;
      }
    }
  }
  if (k == -1) {
    k = static_cast<int>(std::upper_bound(keys.begin(), keys.end(), p) - keys.begin());
    // With no key frame after the packet nothing is noted, the current one included, and
    // ReadPacket then drops both key-frame extras.
    if (k == size) return;
  }
  const AVRational timeBase = track->timeBase;
  // The limit in ticks depends on the time base, so it is worked out again only when that changes;
  // the initial 0/0 forces the first calculation.
  if (timeBase.num != lookaheadTimeBase_.num || timeBase.den != lookaheadTimeBase_.den) {
    lookaheadTimeBase_ = timeBase;
    lookaheadTicks_ = FirstTicksAboveMs(kKeyframeLookaheadMs, timeBase);
  }
  // Closer than lookaheadTicks_ lies within the lookahead without a
  // conversion; others are converted.
  auto beyondLookahead = [&](int64_t ticks) {
    if (ticks > 0 && ticks < lookaheadTicks_) return false;
    return TimestampToMs(ticks, timeBase) > kKeyframeLookaheadMs;
  };
  int taken = 0;
  while (taken < 3 && k + taken < size && !beyondLookahead(keys[k + taken] - p)) ++taken;
  // A key packet is its own current key frame; another takes the last one at or before its pts,
  // and a packet before the first key frame has none.
  if (packet.flags & AV_PKT_FLAG_KEY) {
    notes->hasCurrent = true;
    notes->current = p;
  } else if (k > 0) {
    notes->hasCurrent = true;
    notes->current = keys[k - 1];
  }
  if (taken > 0) {
    notes->next = keys.data() + k;
    notes->nextCount = taken;
    keyframeHint_ = k;
  }
}

ErrorPtr MediaAsset::Seek(int streamIndex, int64_t timestamp, int flags) {
  if (emuAsset_) return emuAsset_->Seek(streamIndex, timestamp, flags);
  indexHint_ = -1;
  // After a jump backwards an old hint would still pass the "later than p" test, yet name a key
  // frame much too far ahead.
  keyframeHint_ = -1;
  if (!demuxer_) return NewAVError(AVERROR(EINVAL), "seek");
  if (const int status = demuxer_->Seek(streamIndex, timestamp, flags); status != 0) {
    return NewAVError(status, "seek");
  }
  return nullptr;
}

void MediaAsset::CloseInput() {
  if (emuAsset_) return emuAsset_->CloseInput();
  if (std::shared_ptr<Demuxer> demuxer = CurrentDemuxer()) demuxer->Close();
}

void MediaAsset::Interrupt() {
  if (emuAsset_) return emuAsset_->Interrupt();
  // Setting the flag and reaching the demuxer under one lock leaves no gap: either the demuxer is
  // interrupted here, or Load sees the flag.
  std::lock_guard<std::mutex> lock(mutex_);
  interrupted_ = true;
  if (demuxer_) demuxer_->Interrupt();
}

void MediaAsset::DisposeSource() {
  if (emuAsset_) return emuAsset_->DisposeSource();
  if (std::shared_ptr<Demuxer> demuxer = CurrentDemuxer()) demuxer->DisposeSource();
}

double MediaAsset::GetDuration() {
  if (emuAsset_) return emuAsset_->GetDurationMs();
  if (tracks_.empty()) return 0.0;
  // Video decides the duration when there is any, otherwise the first track does; 900000 ticks at
  // 1/90000 are 10000 ms.
  MediaAssetTrackPtr track = GetFirstTrackByMediaType(AVMEDIA_TYPE_VIDEO);
  if (!track) track = tracks_.front();
  return TimestampToMs(track->duration, track->timeBase);
}

std::map<std::string, std::string> MediaAsset::GetAllMetadata() {
  if (emuAsset_) return emuAsset_->GetAllMetadata();
  return demuxer_ ? demuxer_->GetAllMetadata() : std::map<std::string, std::string>{};
}

int64_t MediaAsset::GetBitRate() {
  if (emuAsset_) return emuAsset_->GetBitRate();
  return demuxer_ ? demuxer_->GetBitRate() : 0;
}

std::shared_ptr<PtsList> MediaAsset::GetFullVideoPtsList() {
  if (emuAsset_) return emuAsset_->GetFullVideoPtsList();
  // Built on first use and kept, including an empty list for a file without indexed video; null
  // means that no demuxer was there yet.
  if (fullVideoPtsList_) return fullVideoPtsList_;
  if (!demuxer_) {
    LLOG(WARNING) << "demuxer is null, should load first!";
    return nullptr;
  }
  if (uri_->IsNetwork()) LLOG(VERBOSE) << "read full pts list, url: " << uri_->GetUrl();
  auto all = std::make_shared<PtsList>();
  auto keys = std::make_shared<PtsList>();
  if (AVStream* stream = FirstIndexedVideoStream(*demuxer_)) {
    const int count = AVStreamIndexEntriesCount(stream);
    all->reserve(count);
    for (int i = 0; i < count; ++i) {
      const AVIndexEntry* entry = AVStreamIndexEntry(stream, i);
      const double ms = TimestampToMs(entry->timestamp, stream->time_base);
      all->push_back({0, ms, ms});
      if (entry->flags & AVINDEX_KEYFRAME) keys->push_back({0, ms, ms});
    }
  }
  fullVideoPtsList_ = std::move(all);
  fullVideoKeyframePtsList_ = std::move(keys);
  return fullVideoPtsList_;
}

std::shared_ptr<PtsList> MediaAsset::GetFullVideoKeyframePtsList() {
  if (emuAsset_) return emuAsset_->GetFullVideoKeyframePtsList();
  // One pass fills both lists, so asking for the full list first is enough; without a demuxer the
  // result here is null too.
  GetFullVideoPtsList();
  return fullVideoKeyframePtsList_;
}

IdxTimestamp MediaAsset::FindSeekableTimeBackward(const IdxTimestamp& position) {
  if (emuAsset_) return emuAsset_->FindSeekableTimeBackward(position);
  if (!demuxer_) return IdxTimestamp(-1, AV_NOPTS_VALUE);
  // position.index is a stream index and position.ts is in that stream's time base, while the
  // answer may belong to the video stream instead.
  return FindKeyframeEntryBackward(*demuxer_, position.index, position.ts);
}

}  // namespace cvn
