// Keeps what an input that cannot seek back showed of its top-level MP4/MOV
// boxes while FFmpeg read through them: every box's header, and the whole of
// the boxes our reader pass reads (`cvnt`, `free`, `moov`). The pass then
// runs on these bytes as on the file.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "av_toolbox/box_walker.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace cvn {

class MovHeadRecorder : public BoxByteSource {
 public:
  // The next bytes of the stream, in order from its first byte.
  void Feed(const uint8_t* data, int64_t size);

  // AVERROR_EOF for bytes that were not kept.
  int ReadAt(int64_t offset, uint8_t* buffer, int64_t size) override;
  // How far the boxes are known.
  int64_t Size() override { return stopped_ ? stoppedAt_ : fed_; }

 private:
  void BeginBox(const uint8_t* header, int64_t headerSize);

  int64_t fed_ = 0;
  int64_t kept_ = 0;
  bool stopped_ = false;
  int64_t stoppedAt_ = 0;
  // The box being read: its header so far, where it ends, whether kept.
  std::vector<uint8_t> header_;
  int64_t boxStart_ = 0;
  int64_t boxEnd_ = -1;  // -1 while the header is incomplete
  bool keep_ = false;
  std::map<int64_t, std::vector<uint8_t>> ranges_;  // by first offset
};

// Records what FFmpeg reads from a format context's input during the open
// when that input cannot seek, so that the reader pass sees its boxes.
// Made before avformat_open_input, done after it returns.
class MovHeadRecording {
 public:
  explicit MovHeadRecording(AVFormatContext* context);
  ~MovHeadRecording();
  MovHeadRecording(const MovHeadRecording&) = delete;
  MovHeadRecording& operator=(const MovHeadRecording&) = delete;

  // Stops recording, given the context avformat_open_input left (null when
  // it failed and freed it); the context's input reads as before.
  void Finish(AVFormatContext* opened);
  // The recorded boxes, or null when the input could seek (or none opened).
  MovHeadRecorder* Recorder() { return attached_ ? &recorder_ : nullptr; }

 private:
  static int IoOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                    AVDictionary** options);
  static int Read(void* opaque, uint8_t* buffer, int size);
  void Attach(AVIOContext* pb);

  AVFormatContext* context_;
  int (*defaultIoOpen_)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
  AVIOContext* pb_ = nullptr;
  int (*read_)(void*, uint8_t*, int) = nullptr;
  bool attached_ = false;
  bool finished_ = false;
  MovHeadRecorder recorder_;
};

}  // namespace cvn
