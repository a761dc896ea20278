// FFmpeg set-up, logging and stream-index utilities.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace cvn {

// FFmpeg's message text for an error number, as av_strerror writes it into a
// 64-byte buffer (at most 63 characters).
std::string AVErrorToString(int error);

// Network set-up and the log callback at threshold 4 (warnings and up), once
// per process; every caller waits for the first call to finish.
void InitFFmpeg();

// Threshold 0 (TRACE) to 5 (ERROR): an FFmpeg message passes when its rank
// (error 6, warning 5, info 4, verbose 3, debug 2, trace 1) is above it.
// Outside 0..5 throws std::out_of_range.
void SetFFmpegLogLevel(int threshold);
int FFmpegLogThreshold();

// The log callback installed by SetFFmpegLogLevel. Besides the threshold it
// drops what lies above av_log_get_level(), so a caller that quietens FFmpeg
// through its level keeps doing so.
void FFmpegLogCallback(void* context, int level, const char* format, va_list args);

// While one lives, FFmpeg's complaints on this thread that a decoder is not
// on a codec whitelist (and that stream analysis could not open it) are
// verbose: a fast parse refuses the video decoders on purpose.
class ScopedExpectedDecoderRefusals {
 public:
  ScopedExpectedDecoderRefusals();
  ~ScopedExpectedDecoderRefusals();
  ScopedExpectedDecoderRefusals(const ScopedExpectedDecoderRefusals&) = delete;
  ScopedExpectedDecoderRefusals& operator=(const ScopedExpectedDecoderRefusals&) = delete;
};

// What FFmpeg logs while a damaged file is read can be an error a
// macroblock, from its parser and its decoder: a limit keeps the first
// messages of the threads that watch it and counts the rest, and when it ends
// it logs that count (warning), naming what was read.
class FFmpegMessageLimit {
 public:
  FFmpegMessageLimit(std::string subject, int kept);
  ~FFmpegMessageLimit();
  FFmpegMessageLimit(const FFmpegMessageLimit&) = delete;
  FFmpegMessageLimit& operator=(const FFmpegMessageLimit&) = delete;

  // While one lives, the FFmpeg messages of this thread go through the limit.
  class Watch {
   public:
    explicit Watch(FFmpegMessageLimit& limit);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    FFmpegMessageLimit* previous_;
  };

  // True for the first `kept` messages.
  bool Take() { return seen_.fetch_add(1, std::memory_order_relaxed) < kept_; }

 private:
  std::string subject_;
  int kept_;
  std::atomic<int64_t> seen_{0};
};

// One log line with the tag as its source file and line 0:
// "<item name> @ <context> <message>".
void Output(void* context, int level, const char* tag, const char* format, va_list args);

int AVStreamIndexEntriesCount(AVStream* stream);
const AVIndexEntry* AVStreamIndexEntry(AVStream* stream, int index);
// FFmpeg 5.1 keeps first_dts private: the first index entry's time stands in
// for it (AV_NOPTS_VALUE without entries).
int64_t AVStreamFirstDts(AVStream* stream);
const char* AVFormatContextFilename(const AVFormatContext* context);

// Presentation time of the frame that follows the packet (dts, pts) in
// display order, or AV_NOPTS_VALUE. `hint` is the index found last time.
int64_t AVStreamFindNextVideoPacketPts(AVStream* stream, int64_t dts, int64_t pts, int hint);

}  // namespace cvn
