/*
 * Sits as a write-only AVIOContext in front of another context or a sink and keeps two sets of
 * positions: FFmpeg's own, and those in the real output. Write either passes bytes on, moved by
 * the current shift, or holds them while a capture is on. Each BeginCapture is paired with an
 * EndCapture, which writes the edited bytes and sets the shift for what follows.
 */
#include "av_toolbox/mov_edit_output.h"

#include <cstring>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace cvn {
namespace {

constexpr int kBufferSize = 1 << 16;

}  // namespace

MovEditOutput::MovEditOutput(AVIOContext* target) : target_(target) {
  MakeContext(target->seekable & AVIO_SEEKABLE_NORMAL);
}

MovEditOutput::MovEditOutput(std::shared_ptr<IOSource> sink) : sink_(std::move(sink)) {
  MakeContext(sink_->IsSeekable());
}

MovEditOutput::~MovEditOutput() {
  if (context_ != nullptr) {
    // FFmpeg may have replaced the buffer it was given, so the one the context holds now is freed,
    // and before the context itself.
    av_freep(&context_->buffer);
    avio_context_free(&context_);
  }
}

void MovEditOutput::MakeContext(bool seekable) {
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
  if (buffer == nullptr) return;
  // The context keeps `this` as its opaque pointer, so the object must stay where it is. Without a
  // seek callback FFmpeg treats the output as a plain stream.
  context_ = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &WriteCallback,
                                seekable ? &SeekCallback : nullptr);
  if (context_ == nullptr) av_free(buffer);
}

int MovEditOutput::WriteCallback(void* opaque, uint8_t* buf, int size) {
  return static_cast<MovEditOutput*>(opaque)->Write(buf, size);
}

int64_t MovEditOutput::SeekCallback(void* opaque, int64_t offset, int whence) {
  return static_cast<MovEditOutput*>(opaque)->Seek(offset, whence);
}

int MovEditOutput::TargetWriteAt(int64_t position, const uint8_t* data, int size) {
  // Seeks only when the position really changes, so output written in order never asks a sink to
  // seek.
  if (targetPosition_ != position) {
    const int64_t at = target_ != nullptr ? avio_seek(target_, position, SEEK_SET)
                                          : sink_->Seek(position, SEEK_SET);
    if (at < 0) return static_cast<int>(at);
    targetPosition_ = position;
  }
  if (target_ != nullptr) {
    avio_write(target_, data, size);
    if (target_->error < 0) return target_->error;
  } else {
    int done = 0;
    while (done < size) {
      const int n = sink_->Write(data + done, size - done);
      // A sink may take fewer bytes than offered; taking none counts as an I/O error, or the loop
      // would never end.
      if (n <= 0) return n < 0 ? n : AVERROR(EIO);
      done += n;
    }
  }
  targetPosition_ += size;
  return 0;
}

int MovEditOutput::Write(const uint8_t* data, int size) {
  // The first failure sticks: later writes return it without touching the target.
  if (error_ < 0) return error_;
  int done = 0;
  while (done < size) {
    const int64_t at = position_ + done;
    int chunk = size - done;
    if (capturing_ && at >= captureStart_) {
      const size_t offset = static_cast<size_t>(at - captureStart_);
      if (held_.size() < offset + chunk) held_.resize(offset + chunk);
      std::memcpy(held_.data() + offset, data + done, chunk);
    } else {
      // Bytes before the capture keep their place; an edit moved the rest.
      if (capturing_ && at + chunk > captureStart_) chunk = static_cast<int>(captureStart_ - at);
      const int64_t shift = at >= shiftFrom_ ? delta_ : 0;
      const int ret = TargetWriteAt(at + shift, data + done, chunk);
      if (ret < 0) {
        error_ = ret;
        return ret;
      }
    }
    done += chunk;
  }
  position_ += size;
  end_ = std::max(end_, position_);
  return size;
}

int64_t MovEditOutput::Seek(int64_t offset, int whence) {
  // Only FFmpeg's position moves here; the target is sought at the next write. The size reported
  // is also FFmpeg's, without any shift.
  switch (whence) {
    case AVSEEK_SIZE: return end_;
    case SEEK_SET: position_ = offset; break;
    case SEEK_CUR: position_ += offset; break;
    case SEEK_END: position_ = end_ + offset; break;
    default: return AVERROR(EINVAL);
  }
  return position_;
}

void MovEditOutput::BeginCapture() {
  // Bytes still in the buffer belong before the capture, and end_ is only up to date once they
  // have passed through Write.
  avio_flush(context_);
  capturing_ = true;
  captureStart_ = end_;
  held_.clear();
}

int MovEditOutput::EndCapture(const Edit& edit) {
  // Must come before capturing ends, so that the last buffered bytes are held too.
  avio_flush(context_);
  capturing_ = false;
  if (error_ < 0) return error_;
  const int64_t heldSize = static_cast<int64_t>(held_.size());
  edit(&held_);
  const int64_t shift = captureStart_ >= shiftFrom_ ? delta_ : 0;
  int ret = 0;
  if (!held_.empty()) ret = TargetWriteAt(captureStart_ + shift, held_.data(), static_cast<int>(held_.size()));
  const int64_t change = static_cast<int64_t>(held_.size()) - heldSize;
  if (change != 0) {
    // If 100 bytes held from position 0 become 130, delta is 30 from position 100 on, and FFmpeg's
    // byte 100 lands at 130. A later capture adds its change to the shift already in force.
    shiftFrom_ = captureStart_ + heldSize;
    delta_ = shift + change;
  }
  held_.clear();
  if (target_ != nullptr) avio_flush(target_);
  return ret;
}

}  // namespace cvn
