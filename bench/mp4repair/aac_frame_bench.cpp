// aac_frame_bench [work folder]
// One hour of stereo AAC (made once with the ffmpeg tool): the length of
// every frame, read from the frame followed by the next, by the engine's
// reading of the raw data block syntax and by decoding (the bytes of its
// packet the decoder has left when it turns to the next frame, noted where
// it asks for a frame buffer). Prints both times and whether every length
// equals the container's packet size.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "codec_aac_frame.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Stream {
  std::vector<uint8_t> config;
  std::vector<uint8_t> bytes;  // the frames one after another, then padding
  std::vector<int32_t> sizes;
  const AVCodecParameters* parameters = nullptr;
};

bool Demux(const std::string& path, Stream* stream, AVFormatContext** format) {
  if (avformat_open_input(format, path.c_str(), nullptr, nullptr) != 0 ||
      avformat_find_stream_info(*format, nullptr) < 0 || (*format)->nb_streams != 1) {
    return false;
  }
  stream->parameters = (*format)->streams[0]->codecpar;
  stream->config.assign(stream->parameters->extradata,
                        stream->parameters->extradata + stream->parameters->extradata_size);
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(*format, packet) >= 0) {
    stream->bytes.insert(stream->bytes.end(), packet->data, packet->data + packet->size);
    stream->sizes.push_back(packet->size);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  stream->bytes.resize(stream->bytes.size() + 2 * 6144 + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  return true;
}

// The decoder's split of a packet that holds a frame and the one after it.
class DecodedLength {
 public:
  explicit DecodedLength(const AVCodecParameters* parameters) {
    const AVCodec* aac = avcodec_find_decoder(parameters->codec_id);
    decoder_ = avcodec_alloc_context3(aac);
    avcodec_parameters_to_context(decoder_, parameters);
    decoder_->thread_count = 1;
    decoder_->opaque = this;
    decoder_->get_buffer2 = &DecodedLength::Buffer;
    avcodec_open2(decoder_, aac, nullptr);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~DecodedLength() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
  }

  int32_t operator()(uint8_t* data, int32_t size) {
    packet_->data = data;
    packet_->size = size;
    first_left_ = -1;
    second_left_ = -1;
    int32_t length = -1;
    if (avcodec_send_packet(decoder_, packet_) >= 0 &&
        avcodec_receive_frame(decoder_, frame_) >= 0) {
      avcodec_receive_frame(decoder_, frame_);
      if (first_left_ == size && second_left_ >= 0) length = int32_t(first_left_ - second_left_);
    }
    av_frame_unref(frame_);
    avcodec_flush_buffers(decoder_);
    return length;
  }

 private:
  static int Buffer(AVCodecContext* decoder, AVFrame* frame, int flags) {
    auto* self = static_cast<DecodedLength*>(decoder->opaque);
    const int64_t left = frame->pkt_size;
    if (self->first_left_ < 0) {
      self->first_left_ = left;
    } else if (left < self->first_left_) {
      if (self->second_left_ < 0) self->second_left_ = left;
      return AVERROR_EXIT;
    }
    return avcodec_default_get_buffer2(decoder, frame, flags);
  }

  AVCodecContext* decoder_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int64_t first_left_ = -1;
  int64_t second_left_ = -1;
};

// Seconds to measure every frame, and the frames whose length differs from
// the packet size.
template <typename Length>
std::pair<double, size_t> Measure(Stream& stream, Length&& length) {
  size_t wrong = 0;
  size_t at = 0;
  const auto start = Clock::now();
  for (int32_t size : stream.sizes) {
    // The frame and the one after it, as the detector sees the media.
    const int32_t window = std::min<int32_t>(int32_t(stream.bytes.size() - at), 2 * 6144);
    if (length(stream.bytes.data() + at, window) != size) ++wrong;
    at += size_t(size);
  }
  return {std::chrono::duration<double>(Clock::now() - start).count(), wrong};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir =
      argc > 1 ? argv[1] : (std::filesystem::temp_directory_path() / "mp4repair-bench").string();
  std::system(("mkdir -p '" + dir + "'").c_str());
  const std::string path = dir + "/hour.m4a";
  const std::string command =
      "test -s '" + path + "' || ffmpeg -nostdin -v error -y -f lavfi -i "
      "\"aevalsrc=0.4*sin(2*PI*440*t)+0.3*sin(2*PI*(200+50*sin(t))*t)+0.2*(random(0)-0.5):s=48000\" "
      "-t 3600 -ac 2 -c:a aac -b:a 192k '" + path + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "could not make %s\n", path.c_str());
    return 1;
  }
  av_log_set_level(AV_LOG_QUIET);
  Stream stream;
  AVFormatContext* format = nullptr;
  if (!Demux(path, &stream, &format)) return 1;
  cvn::mp4repair::aac::Config config;
  if (!cvn::mp4repair::aac::ParseConfig(stream.config.data(), stream.config.size(), &config)) {
    return 1;
  }
  const auto parsed = Measure(stream, [&](const uint8_t* data, int32_t size) {
    return cvn::mp4repair::aac::FrameLength(config, data, size);
  });
  DecodedLength decoded_length(stream.parameters);
  const auto decoded = Measure(stream, decoded_length);
  std::printf("%zu frames (%.1f MB) of one hour of stereo AAC at 192 kb/s\n", stream.sizes.size(),
              double(stream.bytes.size()) / 1e6);
  std::printf("syntax: %7.3f s (%5.2f us a frame), %zu lengths differ from the packets\n",
              parsed.first, parsed.first * 1e6 / double(stream.sizes.size()), parsed.second);
  std::printf("decoder: %7.3f s (%5.2f us a frame), %zu lengths differ from the packets\n",
              decoded.first, decoded.first * 1e6 / double(stream.sizes.size()), decoded.second);
  std::printf("decoder / syntax: %.1f\n", decoded.first / parsed.first);
  avformat_close_input(&format);
  return parsed.second == 0 ? 0 : 1;
}
