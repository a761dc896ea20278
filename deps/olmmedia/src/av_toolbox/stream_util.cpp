/*
 * Helpers around FFmpeg's format layer: custom input contexts, stand-alone and output streams,
 * metadata lookup and searches in a seek index. Streams made by NewAVStream live in a private
 * format context that their pointer keeps alive, and the video and AAC factories fill in such a
 * stream. NewOutputAVStream instead returns a pointer that owns nothing, as the stream belongs to
 * the output context. The index functions rely on entries sorted by timestamp.
 */
#include "av_toolbox/stream_util.h"

#include <algorithm>
#include <cstring>

#include "av_toolbox/extradata_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace cvn {
namespace {

bool CopyExtradata(AVCodecParameters* par, const uint8_t* data, int size) {
  // Having nothing to copy counts as success, so false means that replacing the extradata failed.
  if (data == nullptr || size <= 0) return true;
  return ReplaceExtradata(&par->extradata, &par->extradata_size, data, static_cast<size_t>(size));
}

int ReadSource(void* opaque, uint8_t* buf, int size) {
  return static_cast<IOSource*>(opaque)->Read(buf, size);
}

// whence is passed through unchanged, so the source also receives FFmpeg's AVSEEK_SIZE request for
// the total size.
int64_t SeekSource(void* opaque, int64_t offset, int whence) {
  return static_cast<IOSource*>(opaque)->Seek(offset, whence);
}

}  // namespace

// The context borrows the source, which must outlive it; the caller frees the context and its
// buffer. The buffer comes from av_malloc because FFmpeg may free or replace it.
AVIOContext* NewSourceReadContext(IOSource* source, int bufferSize) {
  auto* buffer = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(bufferSize)));
  if (buffer == nullptr) return nullptr;
  AVIOContext* context = avio_alloc_context(buffer, bufferSize, 0, source, &ReadSource, nullptr,
                                            source->IsSeekable() ? &SeekSource : nullptr);
  // The context takes the buffer only on success.
  if (context == nullptr) av_free(buffer);
  return context;
}

std::shared_ptr<AVFormatContext> NewOutputAVFormatContext(const std::string& format,
                                                          const std::string& url) {
  AVFormatContext* context = nullptr;
  const int ret = avformat_alloc_output_context2(&context, nullptr, format.c_str(), url.c_str());
  CHECK(ret >= 0) << "format: " << format << " url: " << url;
  return std::shared_ptr<AVFormatContext>(context, [](AVFormatContext* c) { avformat_free_context(c); });
}

std::shared_ptr<AVStream> NewAVStream() {
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return nullptr;
  std::shared_ptr<AVFormatContext> owner(raw, [](AVFormatContext* c) { avformat_free_context(c); });
  AVStream* stream = avformat_new_stream(raw, nullptr);
  if (stream == nullptr) return nullptr;
  // The pointer shares the format context's count but points at the stream, so the last copy to go
  // frees the context and the stream with it.
  return std::shared_ptr<AVStream>(owner, stream);
}

std::shared_ptr<AVStream> NewVideoAVStream(int width, int height, AVRational frameRate,
                                           AVRational timeBase, AVCodecID codec,
                                           AVPixelFormat format) {
  std::shared_ptr<AVStream> stream = NewAVStream();
  if (!stream) return nullptr;
  AVCodecParameters* par = stream->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = codec;
  par->codec_tag = 0;
  par->width = width;
  par->height = height;
  par->format = format;
  stream->avg_frame_rate = frameRate;
  stream->time_base = timeBase;
  return stream;
}

std::shared_ptr<AVStream> NewVideoAVStream(int width, int height, AVRational frameRate,
                                           AVRational timeBase, AVCodecID codec,
                                           AVPixelFormat format, const uint8_t* extradata,
                                           int extradataSize) {
  std::shared_ptr<AVStream> stream =
      NewVideoAVStream(width, height, frameRate, timeBase, codec, format);
  // When the copy fails, the local pointer frees the half-built stream.
  if (!stream || !CopyExtradata(stream->codecpar, extradata, extradataSize)) return nullptr;
  return stream;
}

std::shared_ptr<AVStream> NewAACAudioAVStream(AVSampleFormat sampleFormat, uint64_t channelLayout,
                                              int channels, int sampleRate,
                                              const uint8_t* extradata, int extradataSize,
                                              AVRational timeBase) {
  std::shared_ptr<AVStream> stream = NewAVStream();
  if (!stream) return nullptr;
  AVCodecParameters* par = stream->codecpar;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = AV_CODEC_ID_AAC;
  par->format = sampleFormat;
  // The mask is accepted only if it agrees with the channel count: mask 0x3 with 2 channels is
  // stereo, while the same mask with 1 channel is discarded for the default one-channel layout.
  if (channelLayout != 0 &&
      av_channel_layout_from_mask(&par->ch_layout, channelLayout) == 0 &&
      par->ch_layout.nb_channels == channels) {
  } else {
    av_channel_layout_uninit(&par->ch_layout);
    av_channel_layout_default(&par->ch_layout, channels);
  }
  par->sample_rate = sampleRate;
  // The samples per channel in an AAC-LC frame.
  par->frame_size = 1024;
  if (!CopyExtradata(par, extradata, extradataSize)) return nullptr;
  stream->time_base = timeBase;
  return stream;
}

bool GetContainerMetadata(const AVFormatContext* context, const std::string& key, std::string* value) {
  const AVDictionaryEntry* entry =
      context != nullptr ? av_dict_get(context->metadata, key.c_str(), nullptr, 0) : nullptr;
  *value = entry != nullptr ? entry->value : "";
  // The return value separates a missing key from one whose value is empty.
  return entry != nullptr;
}

std::map<std::string, std::string> GetAllContainerMetadata(const AVFormatContext* context) {
  std::map<std::string, std::string> all;
  const AVDictionaryEntry* entry = nullptr;
  // Passing the previous entry back in resumes the search behind it. A key that occurs more than
  // once keeps its last value.
  while (context != nullptr &&
         (entry = av_dict_get(context->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    all[entry->key] = entry->value;
  }
  return all;
}

bool IsBareJpegInput(const AVFormatContext* context) {
  if (context == nullptr || context->iformat == nullptr || context->iformat->name == nullptr) return false;
  const char* name = context->iformat->name;
  // The raw MJPEG demuxer is enough by its name; the image demuxers accept other picture types
  // too, so their single stream's codec must be checked.
  if (std::strcmp(name, "mjpeg") == 0) return true;
  if (std::strcmp(name, "image2") != 0 && std::strcmp(name, "jpeg_pipe") != 0) return false;
  return context->nb_streams == 1 && context->streams[0]->codecpar->codec_id == AV_CODEC_ID_MJPEG;
}

std::shared_ptr<AVStream> NewOutputAVStream(const std::shared_ptr<AVFormatContext>& context) {
  AVStream* stream = avformat_new_stream(context.get(), nullptr);
  if (stream == nullptr) return nullptr;
  // The deleter does nothing because the context frees its streams. The pointer does not keep the
  // context alive and must not be used after it is gone.
  return std::shared_ptr<AVStream>(stream, [](AVStream*) {});
}

// Finds the entry nearest to the timestamp in the seek direction, then moves on in that direction
// past discarded entries and, without AVSEEK_FLAG_ANY, to a key frame. With entries 0 (key), 40,
// 80 and 120 (key) and timestamp 100, backward starts at index 2 and walks to 0, while forward
// gives 3. Among equal timestamps, backward starts from the last and forward from the first.
int AVIndexSearchTimestamp(const AVIndexEntry* entries, int count, int64_t timestamp, int flags) {
  if (entries == nullptr || count <= 0) return -1;
  const bool backward = (flags & AVSEEK_FLAG_BACKWARD) != 0;
  const AVIndexEntry* end = entries + count;
  auto byTime = [](const AVIndexEntry& e, int64_t t) { return e.timestamp < t; };
  auto timeBefore = [](int64_t t, const AVIndexEntry& e) { return t < e.timestamp; };
  int m;
  if (backward) {
    m = static_cast<int>(std::upper_bound(entries, end, timestamp, timeBefore) - entries) - 1;
    while (m >= 0 && (entries[m].flags & AVINDEX_DISCARD_FRAME)) --m;
  } else {
    m = static_cast<int>(std::lower_bound(entries, end, timestamp, byTime) - entries);
    while (m < count && (entries[m].flags & AVINDEX_DISCARD_FRAME)) ++m;
  }
  if (!(flags & AVSEEK_FLAG_ANY)) {
    while (m >= 0 && m < count && !(entries[m].flags & AVINDEX_KEYFRAME)) m += backward ? -1 : 1;
  }
  // The walk may leave the array at either end, which means no entry qualifies.
  return (m < 0 || m >= count) ? -1 : m;
}

int AVIndexUpperBound(const AVIndexEntry* entries, int count, int64_t t, int hint) {
  if (entries == nullptr || count < 1) return -1;
  // Returns count, one past the last index, when nothing is later than t. It also ensures that t +
  // 1 below cannot overflow, as a larger timestamp exists.
  if (t >= entries[count - 1].timestamp) return count;
  // A hint that points at t's own entry avoids the search. With timestamps 0, 40, 80, t = 40 and
  // hint 1, the answer is 2, as it would be from searching for 41.
  if (hint >= 0 && hint < count - 1 && entries[hint].timestamp == t &&
      entries[hint + 1].timestamp > t) {
    return hint + 1;
  }
  return AVIndexSearchTimestamp(entries, count, t + 1, AVSEEK_FLAG_ANY);
}

}  // namespace cvn
