/*
 * Takes a file's streams in two passes: libavformat demuxes the packets, then a walk over the same
 * file's boxes fetches each track's stsd unchanged. ReadStreams joins the two by position, so
 * stream i has to be trak i, and differing counts throw.
 */
#include "elementary_stream.h"

#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavformat/avformat.h>
}

#include "test_media.h"

namespace cvn::mp4repair::testing {

namespace {

// Box `type` among the children of the box whose content is [begin, end).
bool Child(const Bytes& b, size_t begin, size_t end, const char* type, size_t* child_begin,
           size_t* child_end) {
  size_t p = begin;
  while (p + 8 <= end) {
    const size_t size =
        size_t(b[p]) << 24 | size_t(b[p + 1]) << 16 | size_t(b[p + 2]) << 8 | b[p + 3];
    // Sizes 0 (to the end of the file) and 1 (a 64-bit size follows) have special meanings and end
    // the search here, as does a box that reaches past its parent.
    if (size < 8 || p + size > end) return false;
    if (std::memcmp(&b[p + 4], type, 4) == 0) {
      *child_begin = p;
      *child_end = p + size;
      return true;
    }
    p += size;
  }
  return false;
}

// The stsd box of every trak of an ffmpeg-made file, in trak order.
std::vector<Bytes> SampleDescriptions(const Bytes& file) {
  std::vector<Bytes> found;
  size_t moov_begin = 0, moov_end = 0;
  if (!Child(file, 0, file.size(), "moov", &moov_begin, &moov_end)) return found;
  size_t p = moov_begin + 8;
  size_t trak_begin = 0, trak_end = 0;
  while (Child(file, p, moov_end, "trak", &trak_begin, &trak_end)) {
    size_t b = trak_begin + 8, e = trak_end;
    for (const char* type : {"mdia", "minf", "stbl", "stsd"}) {
      size_t cb = 0, ce = 0;
      if (!Child(file, b, e, type, &cb, &ce)) throw std::runtime_error("source without stsd");
      // The search goes down into a box's content, past its 8-byte header; only stsd is kept with
      // its header.
      b = std::strcmp(type, "stsd") == 0 ? cb : cb + 8;
      e = ce;
    }
    found.emplace_back(file.begin() + long(b), file.begin() + long(e));
    p = trak_end;
  }
  return found;
}

}  // namespace

std::vector<ElementaryStream> ReadStreams(const std::string& path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) {
    throw std::runtime_error("cannot open " + path);
  }
  std::vector<ElementaryStream> streams(format->nb_streams);
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    ElementaryStream& stream = streams[size_t(packet->stream_index)];
    // The bytes are copied because the packet's buffer is given up before the next read.
    stream.packets.emplace_back(packet->data, packet->data + packet->size);
    stream.keys.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
    const bool timed = packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE &&
                       packet->duration > 0;
    // The gap between showing and decoding in units of the packet's duration: pts 1536, dts 512
    // and duration 512 give 2. Packets without times or a duration get 0, so nothing is divided by
    // zero.
    stream.delays.push_back(timed ? int32_t((packet->pts - packet->dts) / packet->duration) : 0);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  const std::vector<Bytes> descriptions = SampleDescriptions(ReadBytes(path));
  if (descriptions.size() != streams.size()) throw std::runtime_error("tracks differ: " + path);
  for (size_t i = 0; i < streams.size(); ++i) streams[i].stsd = descriptions[i];
  return streams;
}

}  // namespace cvn::mp4repair::testing
