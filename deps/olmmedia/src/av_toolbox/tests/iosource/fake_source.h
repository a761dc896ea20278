// An in-memory inner source that counts its calls and can be made slow,
// block at an offset until interrupted or released, or fail at an offset.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include "av_toolbox/io_source.h"

namespace iosource_test {

// Fills the bytes from a 32-bit linear congruential generator that wraps on overflow. The same
// size and seed give the same bytes on each run, so a test can compare what it read with a slice
// of the pattern. The top byte is taken because the low bits of such a generator repeat after
// short periods.
inline std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed = 1) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    bytes[i] = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

// One mutex guards the position, the options and the two wake-up flags. The public counters are
// atomic, so a test thread can poll them while a Read is blocked. Interrupt and Release are
// permanent: neither flag is ever reset.
class FakeSource : public cvn::IOSource {
 public:
  struct Options {
    bool seekable = true;
    int32_t maxRead = 1 << 30;        // at most this many bytes per Read
    std::chrono::microseconds delay{0};  // per Read
    int64_t blockAt = -1;             // a Read that would pass this offset blocks
    bool blockSize = false;           // the size query blocks
    int64_t failAt = -1;              // a Read reaching this offset fails
    int32_t failError = AVERROR(EIO);
    bool failSeek = false;
    int64_t reportedSize = -2;        // -2: the real size
  };

  explicit FakeSource(std::vector<uint8_t> bytes) : FakeSource(std::move(bytes), Options()) {}
  FakeSource(std::vector<uint8_t> bytes, Options options)
      : bytes_(std::move(bytes)), options_(options) {}

  bool IsSeekable() override { return options_.seekable; }
  bool IsWritable() override { return false; }

  int32_t Read(uint8_t* buf, int32_t size) override {
    reads++;
    // Sleeps before taking the lock, so other calls can go on meanwhile; Interrupt does not cut
    // this delay short.
    if (options_.delay.count() > 0) std::this_thread::sleep_for(options_.delay);
    std::unique_lock<std::mutex> lock(mutex_);
    // The range this Read would really deliver, after the cap and the end of the data. With
    // blockAt 100 and position 90, a Read of 10 bytes passes and one of 11 blocks.
    const int64_t reach = std::min<int64_t>({size, options_.maxRead,
                                              static_cast<int64_t>(bytes_.size()) - pos_});
    if (options_.blockAt >= 0 && pos_ + reach > options_.blockAt && pos_ <= options_.blockAt) {
      blocked = true;
      // The wait gives up the mutex, which lets Interrupt and Release get in to set their flags.
      cond_.wait(lock, [&] { return interrupted_ || released_; });
      blocked = false;
    }
    // Tested after the wait, so an interrupt wins even when the source was released too.
    if (interrupted_) return AVERROR_EXIT;
    if (pos_ >= static_cast<int64_t>(bytes_.size())) return AVERROR_EOF;
    // A Read that runs into failAt is first cut short. With failAt 100 and position 90, a request
    // for 20 returns 10 bytes and the next Read returns the error. The end of data is tested
    // earlier, so a failAt at or past the end has no effect.
    if (options_.failAt >= 0 && pos_ + size > options_.failAt) {
      if (pos_ >= options_.failAt) return options_.failError;
      size = static_cast<int32_t>(options_.failAt - pos_);
    }
    const int64_t n = std::min<int64_t>({size, options_.maxRead,
                                          static_cast<int64_t>(bytes_.size()) - pos_});
    std::memcpy(buf, bytes_.data() + pos_, n);
    pos_ += n;
    bytesRead += n;
    return static_cast<int32_t>(n);
  }

  int32_t Write(const uint8_t*, int32_t) override { return -22; }

  int64_t Seek(int64_t offset, int32_t whence) override {
    // AVSEEK_FORCE is a flag that may be combined with the whence value, so it is removed before
    // the comparisons.
    whence &= ~AVSEEK_FORCE;
    std::unique_lock<std::mutex> lock(mutex_);
    if (whence == AVSEEK_SIZE) {
      // Size queries have their own counter and do not move the position or count as seeks.
      sizeQueries++;
      if (options_.blockSize) cond_.wait(lock, [&] { return interrupted_ || released_; });
      if (interrupted_) return AVERROR_EXIT;
      return options_.reportedSize != -2 ? options_.reportedSize
                                         : static_cast<int64_t>(bytes_.size());
    }
    seeks++;
    if (options_.failSeek) return AVERROR(EIO);
    if (whence == SEEK_CUR) offset += pos_;
    if (whence == SEEK_END) offset += bytes_.size();
    if (offset < 0) return AVERROR(EINVAL);
    // A position past the end is accepted; the next Read there answers AVERROR_EOF.
    pos_ = offset;
    return offset;
  }

  void Interrupt() override {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
    cond_.notify_all();
  }

  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    cond_.notify_all();
  }

  void SetFailSeek(bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    options_.failSeek = fail;
  }

  int64_t Size() override { return Seek(0, AVSEEK_SIZE); }

  std::atomic<int> reads{0};
  std::atomic<int> seeks{0};
  std::atomic<int> sizeQueries{0};
  std::atomic<int64_t> bytesRead{0};
  std::atomic<bool> blocked{false};

 private:
  const std::vector<uint8_t> bytes_;
  Options options_;
  std::mutex mutex_;
  std::condition_variable cond_;
  int64_t pos_ = 0;
  bool interrupted_ = false;
  bool released_ = false;
};

// Polls until the condition holds or the time runs out.
template <typename F>
bool WaitFor(F condition, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so it runs at least once even with a limit of zero.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace iosource_test
