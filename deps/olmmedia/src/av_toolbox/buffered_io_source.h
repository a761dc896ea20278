// A byte source read ahead by a thread of its own into a ring buffer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "av_toolbox/io_source.h"

namespace cvn {

// Byte ring that keeps the last read_back_size_ consumed bytes before the
// read position for backward moves. Holds at most size_ - 1 bytes.
class CircleBuffer {
 public:
  CircleBuffer(int32_t size, int32_t readBackSize);
  ~CircleBuffer();
  CircleBuffer(const CircleBuffer&) = delete;
  CircleBuffer& operator=(const CircleBuffer&) = delete;

  // A null dst skips the bytes.
  int32_t Read(uint8_t* dst, int32_t n);
  int32_t Write(const uint8_t* src, int32_t n);
  void ReadPosBack(int32_t size);
  void Reset();

  int32_t ReadableBytes() const;
  int32_t WritableBytes() const;
  int32_t FreeBytes() const;
  int32_t BackReadableBytes() const;
  int32_t Size() const { return size_; }

 private:
  int32_t Wrap(int64_t position) const;
  int32_t Gap() const;

  uint8_t* data_;
  const int32_t size_;
  const int32_t read_back_size_;
  int32_t readPos_ = 0;
  int32_t writePos_ = 0;
  bool filled_ = false;
};

// Reads the inner source ahead of the consumer. One consumer thread at a
// time; Interrupt from any thread. Seeks within the kept bytes behind or the
// bytes buffered ahead cost no inner I/O.
class BufferedIOSource : public IOSource {
 public:
  BufferedIOSource(std::shared_ptr<IOSource> source, int32_t bufferSize, int32_t backSize,
                   bool readPartial);
  ~BufferedIOSource() override;
  BufferedIOSource(const BufferedIOSource&) = delete;
  BufferedIOSource& operator=(const BufferedIOSource&) = delete;

  bool IsSeekable() override;
  bool IsWritable() override { return false; }
  int32_t Read(uint8_t* buf, int32_t size) override;
  int32_t Write(const uint8_t* buf, int32_t size) override;
  int64_t Seek(int64_t offset, int32_t whence) override;
  void Interrupt() override;
  IOCacheInfo GetCacheInfo() override;
  int64_t Size() override;
  int32_t GetError() override;

 private:
  void entry();
  // One pass of Read: waits for bytes, then takes what is there.
  int32_t ReadOnce(std::unique_lock<std::mutex>& lock, uint8_t* buf, int32_t size);
  void WaitReady(std::unique_lock<std::mutex>& lock);

  const std::shared_ptr<IOSource> inner_;
  const int32_t bufferSize_;
  const int32_t backSize_;
  const bool partialRead_;
  std::shared_ptr<CircleBuffer> buffer_;

  std::mutex mutex_;
  std::condition_variable cond_;
  std::atomic<bool> interrupted_{false};
  bool eofReached_ = false;
  bool readerDone_ = false;  // the reader thread left its loop
  int32_t error_ = 0;
  int64_t position_ = 0;
  int64_t size_ = -1;
  bool seekable_ = false;
  bool ready_ = false;
  bool seekRequested_ = false;
  int64_t seekTarget_ = 0;

  std::thread thread_;
};

}  // namespace cvn
