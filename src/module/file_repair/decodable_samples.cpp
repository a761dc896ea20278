#include "file_repair/decodable_samples.h"

#include <memory>
#include <vector>

#include "posix_system/native_path.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace repair {

namespace {

// Read errors in a row after which the rest of the file counts as lost: the
// demuxer moves on by one sample per error, but a file could hold millions.
constexpr int kMaxReadErrorsInARow = 4096;

struct FormatCloser {
  void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct CodecFreer {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;

// Null for a stream that is neither video nor audio, or whose decoder does not open.
CodecPtr OpenDecoder(const AVStream& stream) {
  const AVMediaType type = stream.codecpar->codec_type;
  if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) return nullptr;
  const AVCodec* decoder = avcodec_find_decoder(stream.codecpar->codec_id);
  if (decoder == nullptr) return nullptr;
  CodecPtr codec(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0) return nullptr;
  // Slice threads only: FFmpeg 5.1's frame threads can abort the process on
  // an assertion when a damaged picture fails with errors made fatal.
  codec->thread_count = 0;
  codec->thread_type = FF_THREAD_SLICE;
  // Damaged data must count as lost rather than be concealed.
  codec->err_recognition |= AV_EF_EXPLODE;
  if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return nullptr;
  return codec;
}

class Tally {
 public:
  explicit Tally(AVFrame* frame) : frame_(frame) {}

  // Takes every frame the decoder has ready.
  void Drain(AVCodecContext* codec) {
    while (avcodec_receive_frame(codec, frame_) == 0) {
      const bool clean = frame_->decode_error_flags == 0 && !(frame_->flags & AV_FRAME_FLAG_CORRUPT);
      if (!clean) {
        ++counts_.failed;
      } else if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
        ++counts_.video;
      } else {
        ++counts_.audio;
      }
      av_frame_unref(frame_);
    }
  }

  void Decode(AVCodecContext* codec, const AVPacket* packet) {
    if (avcodec_send_packet(codec, packet) < 0 && packet != nullptr) ++counts_.failed;
    Drain(codec);
  }

  void Lost() { ++counts_.failed; }
  const DecodableSamples& Counts() const { return counts_; }

 private:
  AVFrame* frame_;
  DecodableSamples counts_;
};

}  // namespace

std::optional<DecodableSamples> CountDecodableSamples(const std::string& utf8_path,
                                                      const std::function<bool()>& keep_going) {
  const AVInputFormat* mov = av_find_input_format("mov");
  AVFormatContext* raw = nullptr;
  if (mov == nullptr || avformat_open_input(&raw, posix::NativePath(utf8_path).c_str(), mov, nullptr) < 0) {
    return std::nullopt;
  }
  const std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
  std::vector<CodecPtr> decoders;
  for (unsigned i = 0; i < format->nb_streams; ++i) decoders.push_back(OpenDecoder(*format->streams[i]));

  const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  const std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  if (!packet || !frame) return std::nullopt;
  Tally tally(frame.get());
  for (int errors_in_a_row = 0; errors_in_a_row < kMaxReadErrorsInARow;) {
    if (keep_going && !keep_going()) return std::nullopt;
    const int read = av_read_frame(format.get(), packet.get());
    if (read == AVERROR_EOF) break;
    if (read < 0) {
      // A sample the index places beyond the file's end, or that cannot be read.
      tally.Lost();
      ++errors_in_a_row;
      continue;
    }
    errors_in_a_row = 0;
    const int stream = packet->stream_index;
    if (stream >= 0 && stream < static_cast<int>(decoders.size()) && decoders[stream]) {
      tally.Decode(decoders[stream].get(), packet.get());
    }
    av_packet_unref(packet.get());
  }
  for (const CodecPtr& decoder : decoders) {
    if (decoder) tally.Decode(decoder.get(), nullptr);
  }
  return tally.Counts();
}

}  // namespace repair
