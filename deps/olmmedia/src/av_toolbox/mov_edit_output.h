// The byte context between FFmpeg's MP4/MOV writer and the file or sink:
// everything passes through, except what FFmpeg writes while a capture is on
// (the header, or the trailer), which is edited before it goes out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "av_toolbox/io_source.h"

extern "C" {
#include <libavformat/avio.h>
}

namespace cvn {

class MovEditOutput {
 public:
  // Writes to an opened byte context, which stays the caller's.
  explicit MovEditOutput(AVIOContext* target);
  // Writes to a caller's sink.
  explicit MovEditOutput(std::shared_ptr<IOSource> sink);
  ~MovEditOutput();
  MovEditOutput(const MovEditOutput&) = delete;
  MovEditOutput& operator=(const MovEditOutput&) = delete;

  // The context FFmpeg writes to; null when it could not be made.
  AVIOContext* context() { return context_; }

  // From now on bytes FFmpeg writes at or past the current end are held.
  void BeginCapture();
  // Hands the held bytes to `edit`, writes what it leaves at their place and
  // shifts every later position by the change in length. The result of the
  // write (0 or a negative error).
  using Edit = std::function<void(std::vector<uint8_t>* bytes)>;
  int EndCapture(const Edit& edit);

  int64_t delta() const { return delta_; }

 private:
  static int WriteCallback(void* opaque, uint8_t* buf, int size);
  static int64_t SeekCallback(void* opaque, int64_t offset, int whence);
  int Write(const uint8_t* data, int size);
  int64_t Seek(int64_t offset, int whence);
  int TargetWriteAt(int64_t position, const uint8_t* data, int size);
  void MakeContext(bool seekable);

  AVIOContext* target_ = nullptr;
  std::shared_ptr<IOSource> sink_;
  AVIOContext* context_ = nullptr;
  int64_t position_ = 0;    // FFmpeg's view
  int64_t end_ = 0;         // FFmpeg's view of the end
  int64_t targetPosition_ = 0;  // a new output starts at its first byte
  int64_t delta_ = 0;       // file position = FFmpeg's + delta from shiftFrom_ on
  int64_t shiftFrom_ = 0;
  bool capturing_ = false;
  int64_t captureStart_ = 0;
  std::vector<uint8_t> held_;
  int error_ = 0;
};

}  // namespace cvn
