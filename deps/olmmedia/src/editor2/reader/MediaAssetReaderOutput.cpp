/*
 * Keeps a queue of one track's packets between the asset reader and whoever pulls them. NextSample
 * and FeedAndDropPacketsForSample both top up packets_ through FeedPacket until they have what
 * they need or the reader reports the end of the track. mutex_ guards the queue and fedOnce_;
 * FeedPacket and IsReaderEnd do not lock it themselves, so the methods here call them with it
 * held. The reader is only held weakly and must still be alive at each of those calls, or the
 * CHECK fails.
 */
#include "editor2/reader/MediaAssetReaderOutput.h"

#include <iterator>

#include "llog/llog.h"

namespace cvn {

MediaAssetReaderOutput::MediaAssetReaderOutput(std::shared_ptr<MediaAssetTrack> track)
    : track_(std::move(track)) {}

ErrorPtr MediaAssetReaderOutput::NextSample(std::shared_ptr<MediaSample>& sample) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (;;) {
    if (!packets_.empty()) {
      std::shared_ptr<MediaSample> first = std::move(packets_.front());
      packets_.pop_front();
      // The marker has already left the queue, so the next call goes on with the packet behind it.
      if (first == kDiscontinuitySample) return kDiscontinuityError;
      sample = std::move(first);
      return nullptr;
    }
    if (IsReaderEnd()) {
      sample.reset();
      return nullptr;
    }
    std::vector<std::shared_ptr<MediaSample>> fed;
    if (ErrorPtr error = FeedPacket(&fed)) return error;
    packets_.insert(packets_.end(), fed.begin(), fed.end());
  }
}

bool MediaAssetReaderOutput::IsEnd() {
  std::lock_guard<std::mutex> lock(mutex_);
  return packets_.empty() && IsReaderEnd();
}

void MediaAssetReaderOutput::Flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  packets_.clear();
  fedOnce_ = false;
}

bool MediaAssetReaderOutput::IsReaderEnd() {
  const std::shared_ptr<IMediaAssetReader> reader = this->reader.lock();
  CHECK(reader != nullptr);
  return reader->IsTrackEnd(track_->streamIndex);
}

ErrorPtr MediaAssetReaderOutput::FeedPacket(std::vector<std::shared_ptr<MediaSample>>* packets) {
  const std::shared_ptr<IMediaAssetReader> reader = this->reader.lock();
  CHECK(reader != nullptr);
  ErrorPtr result = reader->AppendOutputSample(track_->streamIndex, packets);
  // Markers ahead of the very first packets separate nothing and would only raise an error:
  // [marker, A, marker, B] is handed on as [A, marker, B]. Flush clears fedOnce_, so this applies
  // again afterwards.
  if (!result && !fedOnce_) {
    auto end = packets->begin();
    while (end != packets->end() && *end == kDiscontinuitySample) ++end;
    packets->erase(packets->begin(), end);
    fedOnce_ = true;
  }
  return result;
}

ErrorPtr MediaAssetReaderOutput::FeedAndDropPacketsForSample(int64_t targetPts,
                                                             bool allowKeyAfterTarget, bool* reached,
                                                             bool* dropped) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool droppedAny = false;
  bool foundKey = false;
  bool noPacketAtOrAfterTarget = true;
  bool sawPacketBeforeTarget = false;
  // Each round scans the whole list from the front again, while the flags above carry over. The
  // last fitting key packet wins: with target 100 and keys at 0, 40 and 80, the list is cut to
  // start at 80.
  for (;;) {
    int keyIndex = -1;
    int markerIndex = -1;
    bool stopped = false;
    int i = 0;
    for (auto it = packets_.begin(); it != packets_.end(); ++it, ++i) {
      if (*it == kDiscontinuitySample) {
        LLOG(INFO) << "NextSampleToTime: met discontinous packet";
        markerIndex = i;
        // Key packets before a marker cannot start the decoding.
        keyIndex = -1;
        foundKey = false;
        continue;
      }
      const AVPacket& packet = *(*it)->GetPacket();
      const int64_t pts = packet.pts;
      if ((packet.flags & AV_PKT_FLAG_KEY) &&
          (pts <= targetPts ||
           (allowKeyAfterTarget && noPacketAtOrAfterTarget && sawPacketBeforeTarget))) {
        keyIndex = i;
      }
      // Without a chosen key the scan may still stop here, provided no marker was seen and nothing
      // was dropped, because the list is then unbroken. Take target 100 and packets 80 (no key)
      // and 120 (key): with allowKeyAfterTarget 80 is dropped and the list starts at 120; without
      // it both stay.
      if (pts >= targetPts) {
        if (keyIndex != -1 || (markerIndex == -1 && !droppedAny)) {
          stopped = true;
          break;
        }
        noPacketAtOrAfterTarget = false;
      } else {
        sawPacketBeforeTarget = true;
      }
    }
    if (keyIndex != -1) foundKey = true;
    int drop = 0;
    if (keyIndex > 0) {
      drop = keyIndex;
    } else if (!stopped && keyIndex == -1 && markerIndex >= 0) {
      drop = markerIndex + 1;
    }
    if (drop > 0) {
      packets_.erase(packets_.begin(), std::next(packets_.begin(), drop));
      droppedAny = true;
    }
    if (stopped) {
      *reached = true;
      *dropped = droppedAny;
      return nullptr;
    }
    if (IsReaderEnd()) {
      *reached = !droppedAny || foundKey;
      *dropped = droppedAny;
      return nullptr;
    }
    std::vector<std::shared_ptr<MediaSample>> fed;
    if (ErrorPtr error = FeedPacket(&fed)) return error;
    packets_.insert(packets_.end(), fed.begin(), fed.end());
  }
}

int64_t MediaAssetReaderOutput::GetFirstPacketPts() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::shared_ptr<MediaSample>& sample : packets_) {
    if (sample != kDiscontinuitySample && sample->GetPacket()) return sample->GetPacket()->pts;
  }
  return AV_NOPTS_VALUE;
}

}  // namespace cvn
