#include "av_toolbox/mov_head_recorder.h"

#include <algorithm>
#include <atomic>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
}

namespace cvn {
namespace {

// Bounds what one open keeps in memory.
constexpr int64_t kKeptLimit = int64_t{256} << 20;

bool Kept(uint32_t type) {
  return type == FourCC("moov") || type == FourCC("cvnt") || type == FourCC("free");
}

// The recording of the open running on this thread.
thread_local MovHeadRecording* t_recording = nullptr;

// FFmpeg's own opener, the same for every context; what our opener hands
// every open to, also those of contexts that took it over from ours.
using IoOpenFunction = int (*)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);
std::atomic<IoOpenFunction> g_defaultIoOpen{nullptr};

}  // namespace

void MovHeadRecorder::BeginBox(const uint8_t* header, int64_t headerSize) {
  uint64_t size = ReadBE32(header);
  const uint32_t type = ReadBE32(header + 4);
  if (size == 1) size = ReadBE64(header + 8);
  if (size == 0) size = static_cast<uint64_t>(INT64_MAX - boxStart_);  // to the end of the stream
  if (size < static_cast<uint64_t>(headerSize) || size > static_cast<uint64_t>(INT64_MAX - boxStart_)) {
    // Not a box: what follows cannot be walked.
    stopped_ = true;
    stoppedAt_ = boxStart_;
    return;
  }
  boxEnd_ = boxStart_ + static_cast<int64_t>(size);
  keep_ = Kept(type) && static_cast<int64_t>(size) <= kKeptLimit - kept_;
  if (Kept(type) && !keep_) {
    // Too big to keep: the walk ends before it.
    stopped_ = true;
    stoppedAt_ = boxStart_;
    return;
  }
  ranges_[boxStart_].assign(header, header + headerSize);
  kept_ += headerSize;
}

void MovHeadRecorder::Feed(const uint8_t* data, int64_t size) {
  while (size > 0 && !stopped_) {
    if (boxEnd_ < 0) {
      // Eight bytes of header, sixteen with a 64-bit size.
      const size_t want = header_.size() < 8 ? 8 : 16;
      const int64_t take = std::min<int64_t>(size, static_cast<int64_t>(want - header_.size()));
      header_.insert(header_.end(), data, data + take);
      data += take;
      size -= take;
      fed_ += take;
      if (header_.size() == 8 && ReadBE32(header_.data()) == 1) continue;
      if (header_.size() < want) continue;
      BeginBox(header_.data(), static_cast<int64_t>(header_.size()));
      header_.clear();
      continue;
    }
    const int64_t take = std::min(size, boxEnd_ - fed_);
    if (keep_) {
      std::vector<uint8_t>& range = ranges_[boxStart_];
      range.insert(range.end(), data, data + take);
      kept_ += take;
    }
    data += take;
    size -= take;
    fed_ += take;
    if (fed_ == boxEnd_) {
      boxStart_ = boxEnd_;
      boxEnd_ = -1;
    }
  }
  if (stopped_) fed_ += size;
}

int MovHeadRecorder::ReadAt(int64_t offset, uint8_t* buffer, int64_t size) {
  if (offset < 0 || size < 0) return AVERROR(EINVAL);
  auto range = ranges_.upper_bound(offset);
  if (range == ranges_.begin()) return AVERROR_EOF;
  --range;
  const int64_t start = offset - range->first;
  if (start + size > static_cast<int64_t>(range->second.size())) return AVERROR_EOF;
  if (size > 0) std::memcpy(buffer, range->second.data() + start, static_cast<size_t>(size));
  return 0;
}

MovHeadRecording::MovHeadRecording(AVFormatContext* context) : context_(context) {
  t_recording = this;
  if (context_->pb != nullptr) {
    // A byte context of the caller's: it is there already.
    Attach(context_->pb);
  } else {
    defaultIoOpen_ = context_->io_open;
    if (defaultIoOpen_ != &MovHeadRecording::IoOpen) g_defaultIoOpen = defaultIoOpen_;
    context_->io_open = &MovHeadRecording::IoOpen;
  }
}

MovHeadRecording::~MovHeadRecording() {
  if (t_recording == this) t_recording = nullptr;
}

void MovHeadRecording::Finish(AVFormatContext* opened) {
  if (finished_) return;
  finished_ = true;
  if (t_recording == this) t_recording = nullptr;
  // A failed open has freed the context, and FFmpeg's byte context with it.
  if (opened == nullptr) {
    if (attached_ && pb_ != nullptr && defaultIoOpen_ == nullptr) pb_->read_packet = read_;
    attached_ = false;
    return;
  }
  if (defaultIoOpen_ != nullptr) opened->io_open = defaultIoOpen_;
  if (attached_ && opened->pb == pb_) pb_->read_packet = read_;
}

int MovHeadRecording::IoOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                             AVDictionary** options) {
  const IoOpenFunction open = g_defaultIoOpen;
  if (open == nullptr) return AVERROR_BUG;
  const int ret = open(s, pb, url, flags, options);
  // Only the input itself, not what its demuxer opens beside it.
  MovHeadRecording* self = t_recording;
  if (ret >= 0 && self != nullptr && self->context_ == s && pb == &s->pb && !self->attached_) {
    self->Attach(*pb);
  }
  return ret;
}

void MovHeadRecording::Attach(AVIOContext* pb) {
  if (pb == nullptr || (pb->seekable & AVIO_SEEKABLE_NORMAL) || pb->read_packet == nullptr) return;
  pb_ = pb;
  read_ = pb->read_packet;
  pb->read_packet = &MovHeadRecording::Read;
  attached_ = true;
}

int MovHeadRecording::Read(void* opaque, uint8_t* buffer, int size) {
  MovHeadRecording* self = t_recording;
  if (self == nullptr) return AVERROR_BUG;
  const int n = self->read_(opaque, buffer, size);
  if (n > 0) self->recorder_.Feed(buffer, n);
  return n;
}

}  // namespace cvn
