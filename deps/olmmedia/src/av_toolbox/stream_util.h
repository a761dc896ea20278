// Output-context and stream factories, and searches over index entries.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "av_toolbox/io_source.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace cvn {

// avformat_alloc_output_context2 by format name and URL, freed with
// avformat_free_context; an unknown format is a fatal check.
std::shared_ptr<AVFormatContext> NewOutputAVFormatContext(const std::string& format,
                                                          const std::string& url);

// A stream outside any container: FFmpeg 5.1 makes streams only inside a
// format context, so it is the one stream of a private context that the
// pointer owns.
std::shared_ptr<AVStream> NewAVStream();
std::shared_ptr<AVStream> NewVideoAVStream(int width, int height, AVRational frameRate,
                                           AVRational timeBase, AVCodecID codec,
                                           AVPixelFormat format);
// As above with a copy of the extradata (zero padding behind it).
std::shared_ptr<AVStream> NewVideoAVStream(int width, int height, AVRational frameRate,
                                           AVRational timeBase, AVCodecID codec,
                                           AVPixelFormat format, const uint8_t* extradata,
                                           int extradataSize);
std::shared_ptr<AVStream> NewAACAudioAVStream(AVSampleFormat sampleFormat, uint64_t channelLayout,
                                              int channels, int sampleRate,
                                              const uint8_t* extradata, int extradataSize,
                                              AVRational timeBase);
// The container metadata value of the key (exact match); false and an empty
// value without the key or a context.
bool GetContainerMetadata(const AVFormatContext* context, const std::string& key, std::string* value);
// Every container metadata entry; a later duplicate key wins.
std::map<std::string, std::string> GetAllContainerMetadata(const AVFormatContext* context);

// True when FFmpeg reads the input as bare JPEG pictures (a Motion-JPEG
// stream, or a JPEG sequence or pipe of one MJPEG stream): no container
// indexes them, so they carry no frame count, rate or duration of their own.
// A container such as MP4 or MOV with an MJPEG track is not one.
bool IsBareJpegInput(const AVFormatContext* context);

// A byte context that reads `source` through a buffer of `bufferSize` bytes
// (seeking when the source can); freed with its buffer by the caller.
AVIOContext* NewSourceReadContext(IOSource* source, int bufferSize);

// A new stream of the context; the pointer does not own it.
std::shared_ptr<AVStream> NewOutputAVStream(const std::shared_ptr<AVFormatContext>& context);

// Index of the entry for the wanted time: with AVSEEK_FLAG_BACKWARD the last
// entry at or before it, otherwise the first at or after it; without
// AVSEEK_FLAG_ANY moved on to a key entry in the same direction. Entries
// marked AVINDEX_DISCARD_FRAME do not take part in the comparison. -1 when
// there is none.
int AVIndexSearchTimestamp(const AVIndexEntry* entries, int count, int64_t timestamp, int flags);

// First entry whose time is above t (entries ascending); count when none, -1
// for an empty array. A hint whose entry has time t and whose successor lies
// above it answers at once.
int AVIndexUpperBound(const AVIndexEntry* entries, int count, int64_t t, int hint);

}  // namespace cvn
