/*
 * Reads media files for the tests' comparisons. AudioPackets() and PictureTimes() share one loop
 * that demuxes a file and hands each packet of the first matching stream to a visitor, while
 * DecodeErrors() runs the ffmpeg program over the file and returns what it prints.
 */
#include "media_packets.h"

#include <algorithm>
#include <array>
#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
}

namespace vstab_fisheye::testing {

namespace {

// The visitor must copy what it wants to keep, because the packet is released right after the
// call. A file that cannot be opened yields no calls and no error.
template <typename Visit>
void ForEachPacket(const std::string& path, AVMediaType type, Visit visit) {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return;
  if (avformat_find_stream_info(context, nullptr) >= 0) {
    int stream = -1;
    for (unsigned i = 0; i < context->nb_streams && stream < 0; ++i) {
      if (context->streams[i]->codecpar->codec_type == type) stream = static_cast<int>(i);
    }
    AVPacket* packet = av_packet_alloc();
    while (stream >= 0 && av_read_frame(context, packet) >= 0) {
      if (packet->stream_index == stream) visit(*packet, context->streams[stream]->time_base);
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&context);
}

}  // namespace

std::vector<MediaPacket> AudioPackets(const std::string& path) {
  std::vector<MediaPacket> out;
  ForEachPacket(path, AVMEDIA_TYPE_AUDIO, [&](const AVPacket& p, AVRational base) {
    // The bytes are copied with their size, so zero bytes inside the data survive.
    out.push_back(
        {p.pts * av_q2d(base), p.duration * av_q2d(base), std::string(reinterpret_cast<const char*>(p.data), p.size)});
  });
  return out;
}

std::vector<double> PictureTimes(const std::string& path) {
  std::vector<double> out;
  ForEachPacket(path, AVMEDIA_TYPE_VIDEO,
                [&](const AVPacket& p, AVRational base) { out.push_back(p.pts * av_q2d(base)); });
  // Packets arrive in decode order, which differs from the order of display when there are
  // B-frames.
  std::sort(out.begin(), out.end());
  return out;
}

std::string DecodeErrors(const std::string& path) {
  // The null output decodes everything and stores nothing. The error stream is joined to the
  // standard one because the pipe carries only the latter.
  const std::string command = "ffmpeg -nostdin -v error -xerror -i '" + path + "' -f null - 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "cannot run ffmpeg";
  std::string text;
  std::array<char, 512> buffer;
  while (std::fgets(buffer.data(), buffer.size(), pipe)) text += buffer.data();
  const int status = pclose(pipe);
  if (status != 0) text += "exit " + std::to_string(status);
  return text;
}

}  // namespace vstab_fisheye::testing
