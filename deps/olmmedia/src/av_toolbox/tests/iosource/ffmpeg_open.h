// Opens a container through a byte source the way a demuxer does: FFmpeg
// reads through a custom I/O context, parses the head and the stream info.
#pragma once

#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

#include "av_toolbox/io_source.h"

namespace iosource_test {

// A negative result is an FFmpeg error. When the open itself fails, the stream count and the
// duration stay 0.
struct OpenOutcome {
  int result = 0;
  int streams = 0;
  int64_t durationUs = 0;
};

inline int ReadThrough(void* opaque, uint8_t* buf, int size) {
  return static_cast<cvn::IOSource*>(opaque)->Read(buf, size);
}

inline int64_t SeekThrough(void* opaque, int64_t offset, int whence) {
  return static_cast<cvn::IOSource*>(opaque)->Seek(offset, whence);
}

// The caller keeps ownership of the source, which must outlive the call. Read errors while
// fetching packets just end the loop and do not change the result.
inline OpenOutcome OpenThrough(cvn::IOSource* source, int packetsToRead = 0) {
  OpenOutcome outcome;
  constexpr int kBufferSize = 32768;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
  AVIOContext* io = avio_alloc_context(buffer, kBufferSize, 0, source, ReadThrough, nullptr,
                                       source->IsSeekable() ? SeekThrough : nullptr);
  AVFormatContext* format = avformat_alloc_context();
  format->pb = io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  outcome.result = avformat_open_input(&format, nullptr, nullptr, nullptr);
  if (outcome.result >= 0) {
    outcome.result = avformat_find_stream_info(format, nullptr);
    outcome.streams = static_cast<int>(format->nb_streams);
    outcome.durationUs = format->duration;
    AVPacket* packet = av_packet_alloc();
    for (int i = 0; i < packetsToRead && av_read_frame(format, packet) >= 0; ++i) av_packet_unref(packet);
    av_packet_free(&packet);
    avformat_close_input(&format);
  }
  // The pointer is null by now: a failed open frees the context itself, and closing resets the
  // pointer. Freeing null does nothing.
  avformat_free_context(format);
  // FFmpeg may have replaced the buffer while probing, so the one the context holds now is freed
  // and not the local pointer. Custom I/O leaves this to the caller.
  av_freep(&io->buffer);
  avio_context_free(&io);
  return outcome;
}

}  // namespace iosource_test
