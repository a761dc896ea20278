#include "file_repair/ffmpeg_frame_extractor.h"

#include "llog/llog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

namespace repair {

namespace {
// Packets read for one frame before giving up: enough to pass a long group
// of pictures, bounded so a file of garbage cannot hold the check.
constexpr int kMaxPacketsPerFrame = 600;

std::string ErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof(text));
  return text;
}
}  // namespace

FfmpegFrameExtractor::FfmpegFrameExtractor(std::string utf8_path) : path_(std::move(utf8_path)) {}

FfmpegFrameExtractor::~FfmpegFrameExtractor() { Release(); }

bool FfmpegFrameExtractor::Prepare() {
  Release();
  if (avformat_open_input(&format_, path_.c_str(), nullptr, nullptr) < 0) return false;
  if (avformat_find_stream_info(format_, nullptr) < 0) return false;
  const AVCodec* decoder = nullptr;
  stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream_ < 0 || decoder == nullptr) return false;
  const AVStream* stream = format_->streams[stream_];
  codec_ = avcodec_alloc_context3(decoder);
  if (codec_ == nullptr || avcodec_parameters_to_context(codec_, stream->codecpar) < 0) return false;
  codec_->thread_count = 0;
  // Damaged data must fail the check rather than be concealed.
  codec_->err_recognition |= AV_EF_EXPLODE;
  if (avcodec_open2(codec_, decoder, nullptr) < 0) return false;
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (packet_ == nullptr || frame_ == nullptr) return false;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    duration_ms_ = stream->duration * av_q2d(stream->time_base) * 1000.0;
  } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
    duration_ms_ = format_->duration / 1000.0;
  }
  return true;
}

// Always lands on the key frame at or before the time; decoding goes on from there.
bool FfmpegFrameExtractor::Seek(double time_ms, bool) {
  if (codec_ == nullptr) return false;
  const AVStream* stream = format_->streams[stream_];
  int64_t target = av_rescale_q(static_cast<int64_t>(time_ms * 1000.0), AVRational{1, 1000000},
                                stream->time_base);
  if (stream->start_time != AV_NOPTS_VALUE) target += stream->start_time;
  if (av_seek_frame(format_, stream_, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
  avcodec_flush_buffers(codec_);
  return true;
}

// A packet that fails to decode is counted and passed, as ffmpeg passes it;
// only a failing read of the file ends the search.
bool FfmpegFrameExtractor::NextVideoFrame() {
  if (codec_ == nullptr) return false;
  for (int packets = 0; packets < kMaxPacketsPerFrame;) {
    const int received = avcodec_receive_frame(codec_, frame_);
    if (received == 0) {
      const bool clean = frame_->decode_error_flags == 0 && !(frame_->flags & AV_FRAME_FLAG_CORRUPT);
      av_frame_unref(frame_);
      if (clean) return true;
      continue;
    }
    if (received == AVERROR_EOF) return false;
    if (received != AVERROR(EAGAIN)) {
      CountDecodeFailure(received);
      continue;
    }
    const int read = av_read_frame(format_, packet_);
    if (read == AVERROR_EOF) {
      avcodec_send_packet(codec_, nullptr);  // drain what the decoder holds
      continue;
    }
    if (read < 0) {
      LLOG(WARNING) << "read failed: " << ErrorText(read) << " path: " << path_;
      return false;
    }
    if (packet_->stream_index == stream_) {
      ++packets;
      const int sent = avcodec_send_packet(codec_, packet_);
      if (sent < 0 && sent != AVERROR(EAGAIN)) CountDecodeFailure(sent);
    }
    av_packet_unref(packet_);
  }
  return false;
}

void FfmpegFrameExtractor::CountDecodeFailure(int error) {
  ++decode_failures_;
  LLOG(WARNING) << "packet failed to decode (" << decode_failures_
                << " so far): " << ErrorText(error) << " path: " << path_;
}

void FfmpegFrameExtractor::Release() {
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
  avformat_close_input(&format_);
  stream_ = -1;
}

}  // namespace repair
