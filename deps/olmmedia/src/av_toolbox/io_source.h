// Random-access byte sources with FFmpeg's conventions: counts and positions
// as FFmpeg's, failures as FFmpeg error numbers, seek modes as FFmpeg's whence.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct AVIOContext;

namespace cvn {

// AVERROR(EINVAL), AVERROR(ENOSYS) and FFERRTAG('C', 'M', 'I', 'S'), with
// this system's errno values (ENOSYS is 38 here, 40 is ELOOP).
constexpr int32_t kIOSourceInvalidArgError = -EINVAL;
constexpr int32_t kIOSourceNotSupportedError = -ENOSYS;
constexpr int32_t kCacheSizeMismatchError = -1397312835;

// How much a source holds ahead of its read position; -1 without a buffer.
struct IOCacheInfo {
  int64_t bufferedBytes = -1;
  int64_t capacity = -1;
  double percent = -1.0;
};

class IOSource {
 public:
  virtual ~IOSource() = default;
  virtual bool IsSeekable() = 0;
  virtual bool IsWritable() = 0;
  // 1 to size bytes, or AVERROR_EOF, AVERROR_EXIT after Interrupt, another
  // negative error.
  virtual int32_t Read(uint8_t* buf, int32_t size) = 0;
  virtual int32_t Write(const uint8_t* buf, int32_t size) = 0;
  // whence 0, 1, 2 or AVSEEK_SIZE; AVSEEK_FORCE is ignored.
  virtual int64_t Seek(int64_t offset, int32_t whence);
  // Makes the blocked operation and every later one return promptly; final.
  virtual void Interrupt() = 0;
  // Releases the connection or file while staying usable.
  virtual void Dispose() {}
  virtual IOCacheInfo GetCacheInfo() { return IOCacheInfo{}; }
  virtual int64_t Size() { return -1; }
  // The error the source keeps (0 = none).
  virtual int32_t GetError() { return 0; }
};

// The options the FFmpeg-backed source opens a URL with, in order.
std::vector<std::pair<std::string, std::string>> AVIOSourceOpenOptions(const std::string& url,
                                                                       int64_t networkId,
                                                                       bool reconnect);

// Reads or writes one URL or path through FFmpeg's byte I/O. Opens on first
// use; keeps the first hard error. One thread at a time reads; Interrupt
// may come from any thread.
class AVIOSource : public IOSource {
 public:
  AVIOSource(const std::string& url, bool readPartial, int32_t openFlags, int64_t networkId,
             bool reconnect);
  ~AVIOSource() override;
  AVIOSource(const AVIOSource&) = delete;
  AVIOSource& operator=(const AVIOSource&) = delete;

  bool IsSeekable() override;
  bool IsWritable() override;
  int32_t Read(uint8_t* buf, int32_t size) override;
  int32_t Write(const uint8_t* buf, int32_t size) override;
  int64_t Seek(int64_t offset, int32_t whence) override;
  void Interrupt() override;
  int64_t Size() override;
  int32_t GetError() override;

 private:
  static int InterruptCallback(void* opaque);
  // Runs the one open attempt; returns the stored error.
  int32_t EnsureOpen();
  int64_t CachedSize();
  std::string LoggedUrl() const;

  const std::string url_;
  const bool readPartial_;
  const int32_t openFlags_;
  const int64_t networkId_;
  const bool reconnect_;
  std::atomic<bool> interrupted_{false};
  AVIOContext* context_ = nullptr;
  std::atomic<int32_t> error_{0};
  bool opened_ = false;
  bool sizeKnown_ = false;
  int64_t size_ = -1;
};

}  // namespace cvn
