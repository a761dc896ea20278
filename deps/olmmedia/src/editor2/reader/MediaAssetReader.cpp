/*
 * Demultiplexes an asset on demand: no thread runs here, and packets are read only while some
 * output asks for one. A request reads until a packet of its own track turns up and parks the
 * others in the sinks of their tracks, where later requests find them first. Seeking empties the
 * sinks and leaves a marker for tracks already being read. Where locks are nested, the order is
 * readMutex_, then sinksMutex_, then a sink's own mutex; keep to it to avoid deadlock.
 */
#include "editor2/reader/MediaAssetReader.h"

#include <algorithm>

#include "editor2/reader/MediaAssetReaderOutput.h"
#include "llog/llog.h"

namespace cvn {

namespace {

constexpr const char* kDomain = "com.corvana.dyr.MediaAssetReader";
constexpr size_t kParkedLimit = 100;
// A track takes one output at a time; the fatal check names the condition it tests.
constexpr const char* kSinkTakenCheck =
    "std::find_if(sinks_.begin(), sinks_.end(), [trackId](const std::pair<int, sp<Sink>> &o) { return o.first == "
    "trackId && o.second->hasOutput == true; }) == sinks_.end()";

}  // namespace

const ErrorPtr kDiscontinuityError =
    NewError(-57012104, kDomain, "received discontinuous packet, maybe asset seeked");

MediaAssetReader::MediaAssetReader(std::shared_ptr<MediaAsset> asset) : asset_(std::move(asset)) {}

void MediaAssetReader::AddOutput(const std::shared_ptr<MediaAssetReaderOutput>& output) {
  // Opened before any lock is taken, so other tracks are not held up. A failure is not reported
  // here but stored in the sink, and StartReading returns it.
  ErrorPtr openResult = output->Open();
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard<std::mutex> lock(sinksMutex_);
    const int trackId = output->GetTrack()->streamIndex;
    const bool taken = std::find_if(sinks_.begin(), sinks_.end(), [trackId](const auto& o) {
                         return o.first == trackId && o.second->hasOutput;
                       }) != sinks_.end();
    if (taken) ::llog::LogMessageFatal(kSinkTakenCheck, LLOG_FILE, __func__, __LINE__).stream();
    // A sink may already exist because packets of this track were parked earlier; reusing it hands
    // those packets to the new output.
    std::shared_ptr<Sink>& slot = sinks_[trackId];
    if (!slot) slot = std::make_shared<Sink>();
    sink = slot;
    if (output->GetTrack()->mediaType == AVMEDIA_TYPE_VIDEO) videoTrackId_ = trackId;
  }
  {
    std::lock_guard<std::mutex> lock(sink->mutex);
    sink->hasOutput = true;
    sink->outputError = std::move(openResult);
  }
  // The reader must be owned by a shared_ptr before this call, because shared_from_this depends on
  // it.
  output->reader = shared_from_this();
}

void MediaAssetReader::RemoveOutput(const std::shared_ptr<MediaAssetReaderOutput>& output) {
  std::lock_guard<std::mutex> lock(sinksMutex_);
  const int trackId = output->GetTrack()->streamIndex;
  auto it = sinks_.find(trackId);
  if (it == sinks_.end()) return;
  Sink& sink = *it->second;
  {
    std::lock_guard<std::mutex> sinkLock(sink.mutex);
    if (!sink.hasOutput) return;
    // No packet has stream index -1, so the key-frame filter in AppendOutputSample stops applying.
    if (output->GetTrack()->mediaType == AVMEDIA_TYPE_VIDEO) videoTrackId_ = -1;
    sink.samples.clear();
    // The sink stays in the map without an output, so further packets of the track follow the
    // stricter parking rules in Park.
    sink.hasOutput = false;
    sink.readStarted = false;
    sink.outputError = nullptr;
  }
  output->reader.reset();
}

// Starts nothing by itself: it returns the first stored opening error, in order of track id.
ErrorPtr MediaAssetReader::StartReading() {
  std::lock_guard<std::mutex> readLock(readMutex_);
  std::lock_guard<std::mutex> lock(sinksMutex_);
  for (auto& [id, sink] : sinks_) {
    std::lock_guard<std::mutex> sinkLock(sink->mutex);
    if (sink->outputError) return sink->outputError;
  }
  return nullptr;
}

ErrorPtr MediaAssetReader::Seek(int trackId, int64_t timestamp, int flags) {
  // Waits for a read in progress, so no packet from the old position can be parked after the sinks
  // are cleared.
  std::lock_guard<std::mutex> readLock(readMutex_);
  endOfAsset_ = false;
  ErrorPtr result = asset_->Seek(trackId, timestamp, flags);
  std::lock_guard<std::mutex> lock(sinksMutex_);
  for (auto& [id, sink] : sinks_) {
    std::lock_guard<std::mutex> sinkLock(sink->mutex);
    sink->samples.clear();
    // The marker tells a consumer that its packets no longer join up. A track that has not been
    // read yet has no sequence to break and gets none.
    if (!result && sink->readStarted) sink->samples.push_back(kDiscontinuitySample);
  }
  return result;
}

// Takes readMutex_ because Park consults the set while that lock is held. An attached output still
// receives the packets of an ignored track.
void MediaAssetReader::IgnoreTrack(int trackId) {
  std::lock_guard<std::mutex> readLock(readMutex_);
  ignoredTracks_.insert(trackId);
}

std::shared_ptr<MediaAssetReader::Sink> MediaAssetReader::FindSink(int trackId) {
  std::lock_guard<std::mutex> lock(sinksMutex_);
  auto it = sinks_.find(trackId);
  return it == sinks_.end() ? nullptr : it->second;
}

bool MediaAssetReader::TakeParked(Sink& sink, std::vector<std::shared_ptr<MediaSample>>* out) {
  std::lock_guard<std::mutex> lock(sink.mutex);
  // Set even when nothing is parked: from the first request on, Seek has to leave its marker for
  // this track.
  sink.readStarted = true;
  if (sink.samples.empty()) return false;
  out->insert(out->end(), sink.samples.begin(), sink.samples.end());
  sink.samples.clear();
  return true;
}

// May append several parked samples at once, or the one packet just read. Success with nothing
// appended means the end of the asset.
ErrorPtr MediaAssetReader::AppendOutputSample(int trackId,
                                              std::vector<std::shared_ptr<MediaSample>>* out) {
  const std::shared_ptr<Sink> sink = FindSink(trackId);
  bool attached = false;
  if (sink) {
    std::lock_guard<std::mutex> lock(sink->mutex);
    attached = sink->hasOutput;
  }
  if (!attached) return NewError(-57012101, kDomain, "output not add to reader");
  if (TakeParked(*sink, out)) return nullptr;

  std::lock_guard<std::mutex> readLock(readMutex_);
  // Another thread may have parked the wanted packets while this one waited.
  if (TakeParked(*sink, out)) return nullptr;
  while (!endOfAsset_) {
    std::shared_ptr<MediaSample> sample;
    if (ErrorPtr error = asset_->ReadPacket(sample)) {
      if (error->code == AVERROR_EOF) {
        // Remembered until the next Seek, so later requests return at once without reading the
        // asset again.
        endOfAsset_ = true;
        return nullptr;
      }
      return error;
    }
    const AVPacket& packet = *sample->GetPacket();
    const int id = packet.stream_index;
    int videoTrackId;
    {
      std::lock_guard<std::mutex> lock(sinksMutex_);
      videoTrackId = videoTrackId_;
    }
    // Filtered before routing, so non-key video packets are neither delivered nor parked.
    if (id == videoTrackId && videoKeyFramesOnly_ && !(packet.flags & AV_PKT_FLAG_KEY)) continue;
    if (id == trackId) {
      out->push_back(std::move(sample));
      return nullptr;
    }
    Park(id, sample);
  }
  return nullptr;
}

void MediaAssetReader::Park(int trackId, const std::shared_ptr<MediaSample>& sample) {
  const bool ignored = ignoredTracks_.count(trackId) != 0;
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard<std::mutex> lock(sinksMutex_);
    std::shared_ptr<Sink>& slot = sinks_[trackId];
    if (!slot) {
      if (!ignored) LLOG(INFO) << "add sink which has no ouput yet, id: " << trackId;
      slot = std::make_shared<Sink>();
    }
    sink = slot;
  }
  std::lock_guard<std::mutex> lock(sink->mutex);
  // With an output attached, the packets are kept without limit, since dropping one would leave a
  // gap in that track.
  if (sink->hasOutput) {
    sink->samples.push_back(sample);
    return;
  }
  if (ignored) return;
  // A parked buffer starts with a key packet and keeps the newest 99.
  if (sink->samples.empty() && !(sample->GetPacket()->flags & AV_PKT_FLAG_KEY)) return;
  sink->samples.push_back(sample);
  if (sink->samples.size() >= kParkedLimit) sink->samples.pop_front();
}

bool MediaAssetReader::IsTrackEnd(int trackId) {
  std::lock_guard<std::mutex> readLock(readMutex_);
  std::lock_guard<std::mutex> lock(sinksMutex_);
  auto it = sinks_.find(trackId);
  if (it != sinks_.end()) {
    std::lock_guard<std::mutex> sinkLock(it->second->mutex);
    if (!it->second->samples.empty()) return false;
  }
  // Becomes true only after a read has met the end, so a track can have delivered its last packet
  // and still not count as ended.
  return endOfAsset_;
}

}  // namespace cvn
