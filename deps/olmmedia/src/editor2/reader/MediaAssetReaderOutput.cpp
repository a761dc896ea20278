#include "editor2/reader/MediaAssetReaderOutput.h"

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
  if (!result && !fedOnce_) {
    auto end = packets->begin();
    while (end != packets->end() && *end == kDiscontinuitySample) ++end;
    packets->erase(packets->begin(), end);
    fedOnce_ = true;
  }
  return result;
}

}  // namespace cvn
