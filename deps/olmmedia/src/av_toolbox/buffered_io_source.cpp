/*
 * A reader thread fills a ring buffer from a slower inner source, and the consumer reads from that
 * ring. One mutex guards the ring, positions and flags, and one condition variable wakes both
 * sides after a change. Only the reader thread reads and seeks the inner source, without holding
 * the mutex, so an interrupt can get in while it blocks. A seek inside the bytes still held just
 * moves the read position; any other is handed to the reader thread, which empties the ring first.
 */
#include "av_toolbox/buffered_io_source.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include "av_toolbox/ffmpeg_util.h"
#include "llog/llog.h"

namespace cvn {

namespace {

constexpr int32_t kChunkSize = 16384;

// The writer stops one byte plus the back reserve short of the read position,
// so a ring of fewer than backSize + 2 bytes could never take a byte and every
// read would wait for ever; such a ring gets that many bytes. A back reserve
// not below the buffer size goes to the ring as given, which refuses it. No
// ring is made of sizes that cannot describe one: the source refuses its
// callers instead.
std::shared_ptr<CircleBuffer> MakeRing(int32_t bufferSize, int32_t backSize) {
  if (bufferSize <= 0 || backSize < 0) {
    LLOG(ERROR) << "invalid argument, bufferSize:" << bufferSize << " backSize:" << backSize;
    return nullptr;
  }
  const int32_t size = backSize < bufferSize ? std::max(bufferSize, backSize + 2) : bufferSize;
  return std::make_shared<CircleBuffer>(size, backSize);
}

}  // namespace

CircleBuffer::CircleBuffer(int32_t size, int32_t readBackSize)
    : data_(nullptr), size_(size), read_back_size_(readBackSize) {
  CHECK_OP(read_back_size_, size_, <);
  data_ = static_cast<uint8_t*>(std::malloc(size_));
  CHECK(data_ != nullptr) << "malloc " << size_ << " bytes failed";
}

CircleBuffer::~CircleBuffer() {
  std::memset(data_, 0, size_);
  std::free(data_);
}

// Positions and counts are below 2^31, but their sums are not: a ring of
// more than 2^30 bytes needs the arithmetic in 64 bits.
int32_t CircleBuffer::Wrap(int64_t position) const {
  // The second addition brings negative differences into range: in a ring of 100, -30 becomes 70.
  return static_cast<int32_t>((position % size_ + size_) % size_);
}

// Distance from the write position forward to the read position. Equal positions mean an empty
// ring, so the gap is then the whole size; the writer must therefore never catch up with the
// reader.
int32_t CircleBuffer::Gap() const {
  const int32_t gap = Wrap(int64_t{readPos_} - writePos_);
  return gap == 0 ? size_ : gap;
}

int32_t CircleBuffer::ReadableBytes() const { return Wrap(int64_t{writePos_} - readPos_); }

int32_t CircleBuffer::WritableBytes() const {
  // With size 100 and a back reserve of 10, an empty ring takes 89 bytes. Stepping the read
  // position back can shrink the gap below the reserve, hence the clamp to 0.
  return std::max(0, Gap() - read_back_size_ - 1);
}

int32_t CircleBuffer::FreeBytes() const { return Gap() - 1; }

// Until the writer first reaches the end of the storage, only the bytes from index 0 to the read
// position are old data. After that the old bytes fill the gap, less the one separating byte: size
// 100, read 60, write 20 gives 39.
int32_t CircleBuffer::BackReadableBytes() const { return filled_ ? Gap() - 1 : readPos_; }

int32_t CircleBuffer::Read(uint8_t* dst, int32_t n) {
  const int32_t count = std::min(ReadableBytes(), n);
  if (count <= 0) return 0;
  // A range crossing the end of the storage is copied in two parts: 30 bytes from position 90 of
  // 100 are 10 at the end and 20 from the start.
  const int32_t first = std::min(count, size_ - readPos_);
  // A null destination skips bytes without copying, which Seek uses to move forward inside the
  // ring.
  if (dst != nullptr) {
    std::memcpy(dst, data_ + readPos_, first);
    std::memcpy(dst + first, data_, count - first);
  }
  readPos_ = Wrap(int64_t{readPos_} + count);
  return count;
}

int32_t CircleBuffer::Write(const uint8_t* src, int32_t n) {
  const int32_t count = std::min(WritableBytes(), n);
  if (count <= 0) return 0;
  const int32_t first = std::min(count, size_ - writePos_);
  std::memcpy(data_ + writePos_, src, first);
  std::memcpy(data_, src + first, count - first);
  if (int64_t{writePos_} + count >= size_) filled_ = true;
  writePos_ = Wrap(int64_t{writePos_} + count);
  return count;
}

void CircleBuffer::ReadPosBack(int32_t size) {
  CHECK_OP(size, 0, >);
  // Going further back would reach bytes already overwritten, or make both positions equal, which
  // reads as empty.
  CHECK_OP(size, BackReadableBytes(), <=);
  const int32_t old_readable = ReadableBytes();
  readPos_ = Wrap(int64_t{readPos_} - size);
  const int32_t new_readable = ReadableBytes();
  CHECK(new_readable == old_readable + size)
      << "new_readable: " << new_readable << ", old_readable: " << old_readable
      << "size: " << size << ", read pos: " << readPos_ << ", write pos: " << writePos_
      << ", back read size: " << BackReadableBytes() << ", filled: " << filled_
      << ", read back size: " << read_back_size_;
}

void CircleBuffer::Reset() {
  readPos_ = 0;
  writePos_ = 0;
  filled_ = false;
}

BufferedIOSource::BufferedIOSource(std::shared_ptr<IOSource> source, int32_t bufferSize,
                                   int32_t backSize, bool readPartial)
    : inner_(std::move(source)),
      bufferSize_(bufferSize),
      backSize_(backSize),
      partialRead_(readPartial),
      buffer_(MakeRing(bufferSize, backSize)) {
  // Without a ring no thread starts. Setting ready_ and readerDone_ keeps callers from waiting for
  // one, and they get the stored error instead.
  if (!buffer_) {
    error_ = AVERROR(EINVAL);
    ready_ = true;
    readerDone_ = true;
    return;
  }
  thread_ = std::thread(&BufferedIOSource::entry, this);
}

BufferedIOSource::~BufferedIOSource() {
  // The join below waits for any inner call in progress, so that call is interrupted first.
  inner_->Interrupt();
  {
    // The flag is part of the wait conditions; changing it under the mutex keeps a thread that is
    // about to sleep from missing the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_.exchange(true);
  }
  cond_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BufferedIOSource::entry() {
  // Both queries may block, so they run before the lock is taken; ready_ then publishes the two
  // answers together.
  const int64_t size = inner_->Seek(0, AVSEEK_SIZE);
  const bool seekable = inner_->IsSeekable();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    size_ = size;
    seekable_ = seekable;
    ready_ = true;
  }
  cond_.notify_all();

  const int32_t chunk = std::min(bufferSize_, kChunkSize);
  std::vector<uint8_t> scratch(chunk);
  int32_t iobuf_rpos = 0;  // pending bytes are scratch[iobuf_rpos, iobuf_wpos)
  int32_t iobuf_wpos = 0;

  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    cond_.wait(lock, [&] {
      // A kept error stops the filling: after a failed seek the inner source
      // stands nowhere the consumer knows.
      return interrupted_ || seekRequested_ ||
             (buffer_->WritableBytes() > 0 && !eofReached_ && error_ == 0);
    });
    if (interrupted_) {
      error_ = AVERROR_EXIT;
      break;
    }
    if (seekRequested_) {
      const int64_t target = seekTarget_;
      // Bytes read ahead from the old position are dropped along with the ring, or they would be
      // delivered as data of the new one.
      iobuf_rpos = iobuf_wpos = 0;
      buffer_->Reset();
      eofReached_ = false;
      if (error_ != 0) {
        LLOG(WARNING) << "recover source last error: " << error_ << " " << AVErrorToString(error_);
        error_ = 0;
      }
      const int64_t knownSize = size_;
      lock.unlock();
      // A seek to exactly the known end needs no inner call: marking the end below is enough, and
      // no inner read follows until another seek.
      const int64_t result = target == knownSize ? target : inner_->Seek(target, SEEK_SET);
      lock.lock();
      if (result != target) {
        LLOG(ERROR) << "seek fail, pos: " << target
                    << ", ret: " << AVErrorToString(static_cast<int>(result));
        // The loop goes on after a failed seek, so a later request can clear the error and try
        // again.
        error_ = result < 0 ? static_cast<int32_t>(result) : AVERROR(EIO);
      }
      if (target == knownSize) eofReached_ = true;
      seekRequested_ = false;
      cond_.notify_all();
      continue;
    }
    if (iobuf_wpos > iobuf_rpos) {
      CHECK(buffer_ != nullptr);
      iobuf_rpos += buffer_->Write(scratch.data() + iobuf_rpos, iobuf_wpos - iobuf_rpos);
      if (iobuf_rpos == iobuf_wpos) iobuf_rpos = iobuf_wpos = 0;
      cond_.notify_all();
      // Write leaves bytes pending only when the ring is full, so getting past this line means the
      // scratch buffer is empty, as the checks below demand.
      if (buffer_->WritableBytes() == 0) continue;
    }
    CHECK_EQ(iobuf_wpos, 0);
    CHECK_EQ(iobuf_rpos, 0);
    lock.unlock();
    const int32_t n = inner_->Read(scratch.data(), chunk);
    lock.lock();
    if (n == AVERROR_EOF) {
      // The thread stays alive at the end of the data, waiting for a seek or an interrupt.
      eofReached_ = true;
      cond_.notify_all();
    } else if (n < 0) {
      // Unlike a failed seek, a read error ends the thread; bytes already in the ring can still be
      // read.
      error_ = n;
      break;
    } else {
      // If a seek was requested during this read, the next pass discards these bytes before they
      // reach the ring.
      iobuf_wpos += n;
    }
  }
  readerDone_ = true;
  cond_.notify_all();
}

void BufferedIOSource::WaitReady(std::unique_lock<std::mutex>& lock) {
  // An interrupt also ends the wait, so callers must check interrupted_ before they trust the size
  // or seekability.
  cond_.wait(lock, [&] { return ready_ || interrupted_; });
}

bool BufferedIOSource::IsSeekable() {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitReady(lock);
  return interrupted_ ? false : seekable_;
}

int32_t BufferedIOSource::ReadOnce(std::unique_lock<std::mutex>& lock, uint8_t* buf,
                                   int32_t size) {
  cond_.wait(lock, [&] {
    return buffer_->ReadableBytes() > 0 || interrupted_ || error_ != 0 || eofReached_;
  });
  if (interrupted_) return AVERROR_EXIT;
  // Buffered bytes are handed out before an end or an error is reported; only an interrupt takes
  // precedence over them.
  if (buffer_->ReadableBytes() == 0) return eofReached_ ? AVERROR_EOF : error_;
  const int32_t n = buffer_->Read(buf, size);
  // position_ is the stream offset of the next byte the consumer gets, not how far the reader
  // thread has read.
  position_ += n;
  // Reading made room, which the reader thread may be waiting for.
  cond_.notify_all();
  return n;
}

int32_t BufferedIOSource::Read(uint8_t* buf, int32_t size) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!buffer_) return error_;
  // Partial mode returns whatever one wait yields; otherwise the loop waits for the full size, and
  // only the end of the data makes the count shorter.
  if (partialRead_) return ReadOnce(lock, buf, size);
  int32_t done = 0;
  while (done < size) {
    const int32_t n = ReadOnce(lock, buf + done, size - done);
    if (n == AVERROR_EOF) return done > 0 ? done : AVERROR_EOF;
    if (n < 0) return n;
    done += n;
  }
  return done;
}

int32_t BufferedIOSource::Write(const uint8_t*, int32_t) { return kIOSourceInvalidArgError; }

int64_t BufferedIOSource::Seek(int64_t offset, int32_t whence) {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitReady(lock);
  if (interrupted_) return AVERROR_EXIT;
  if (!buffer_) return error_;
  const int64_t size = size_;

  // The force flag can be combined with a whence value and would keep the switch from matching.
  whence &= ~AVSEEK_FORCE;
  int64_t target = 0;
  switch (whence) {
    case AVSEEK_SIZE:
      return size;
    case SEEK_END:
      if (size < 0) return kIOSourceNotSupportedError;
      if (__builtin_add_overflow(offset, size, &target)) target = -1;
      break;
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      if (__builtin_add_overflow(offset, position_, &target)) target = -1;
      break;
    default:
      return -1;
  }
  // No byte lies before the start, and a sum past 2^63 names none either.
  if (target < 0) return kIOSourceInvalidArgError;

  // The window covers the bytes the ring still holds on both sides. At position 1000 with 200 old
  // and 500 unread bytes, targets 800 to 1499 are served here, while 1500 goes to the reader
  // thread.
  const int64_t windowStart = position_ - buffer_->BackReadableBytes();
  const int64_t windowEnd = position_ + buffer_->ReadableBytes();
  if (target >= windowStart && target < windowEnd) {
    if (target < position_) {
      buffer_->ReadPosBack(static_cast<int32_t>(position_ - target));
    } else if (target > position_) {
      buffer_->Read(nullptr, static_cast<int32_t>(target - position_));
    }
    position_ = target;
    cond_.notify_all();
    return target;
  }

  seekTarget_ = target;
  seekRequested_ = true;
  cond_.notify_all();
  // readerDone_ is part of the condition because a thread that has ended would never clear the
  // request.
  cond_.wait(lock, [&] { return !seekRequested_ || interrupted_ || readerDone_; });
  if (interrupted_) return AVERROR_EXIT;
  // A reader thread that ended on an error cannot serve the request.
  if (seekRequested_) return error_;
  if (error_ != 0) return error_;
  // The position changes only after success, so a failed seek leaves it at its old value.
  position_ = target;
  return target;
}

void BufferedIOSource::Interrupt() {
  // The flag first: an inner call the interrupt releases must not pass for
  // an answer to a waiting caller.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_.exchange(true);
  }
  inner_->Interrupt();
  cond_.notify_all();
}

IOCacheInfo BufferedIOSource::GetCacheInfo() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (interrupted_ || buffer_ == nullptr || error_ != 0) return {-1, bufferSize_, -1.0};
  // At the end of the data nothing more can be buffered, so the cache is reported as full however
  // few bytes remain unread.
  if (eofReached_ && !seekRequested_) return {bufferSize_, bufferSize_, 100.0};
  const int32_t readable = buffer_->ReadableBytes();
  // The back reserve is left out of the capacity: 400 readable bytes with a buffer of 1000 and a
  // reserve of 200 give 50 percent.
  return {readable, bufferSize_, readable * 100.0 / (bufferSize_ - backSize_)};
}

int64_t BufferedIOSource::Size() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A size already known is returned without waiting, even after an interrupt.
  if (size_ >= 0) return size_;
  WaitReady(lock);
  if (interrupted_) return AVERROR_EXIT;
  return size_;
}

int32_t BufferedIOSource::GetError() {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

}  // namespace cvn
