/*
 * Reads every stream of a file into memory, then writes pictures and sound through a LayoutWriter
 * in the asked interleaving and overwrites the same path. The first stream is taken as the
 * pictures and all later ones as sound; playing times reckoned from frame counts decide which
 * sound follows which picture.
 */
#include "camera_relayout.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "elementary_stream.h"
#include "layout_writer.h"
#include "test_media.h"

namespace cvn::mp4repair::testing {

namespace {

// The sample rate of an audio sample description: the integer part of the
// 16.16 value, 32 bytes into the entry after the stsd box's 16.
uint32_t SampleRate(const Bytes& stsd) {
  constexpr size_t kRate = 16 + 32;
  if (stsd.size() < kRate + 4) throw std::runtime_error("short audio sample description");
  // For 48000 Hz the four bytes are bb 80 00 00, and the first two give 0xbb80 = 48000.
  return (uint32_t(stsd[kRate]) << 8) | stsd[kRate + 1];
}

}  // namespace

void RelayoutAsCamera(const std::string& path, const CameraChunking& chunking) {
  const std::vector<ElementaryStream> streams = ReadStreams(path);
  if (streams.size() < 2) throw std::runtime_error("no sound to lay out in " + path);
  const ElementaryStream& video = streams.front();
  LayoutWriter out;
  const size_t picture_track =
      out.AddTrack({"vide", video.stsd, uint32_t(chunking.fps_num), 128, 96});
  std::vector<size_t> sound_tracks;
  std::vector<uint32_t> rates;
  for (size_t s = 1; s < streams.size(); ++s) {
    rates.push_back(SampleRate(streams[s].stsd));
    sound_tracks.push_back(out.AddTrack({"soun", streams[s].stsd, rates.back()}));
  }
  std::vector<size_t> next(streams.size(), 0);
  const uint32_t ticks = uint32_t(chunking.fps_den);
  // Sound frames due at or after the end of the last picture are left out.
  for (size_t p = 0; p < video.packets.size(); ++p) {
    out.Write(picture_track, video.packets[p], ticks, video.keys[p],
              video.delays[p] * int32_t(ticks));
    out.EndChunk();
    // The sound frames that begin before the next picture is due.
    const double until = double(p + 1) * chunking.fps_den / chunking.fps_num;
    for (size_t s = 1; s < streams.size(); ++s) {
      int in_chunk = 0;
      // At 48000 Hz and 25 pictures a second, frames 0 and 1 (0 and 21.3 ms) follow the first
      // picture; frame 2 (42.7 ms) waits for the second.
      while (next[s] < streams[s].packets.size() &&
             double(next[s]) * 1024 / rates[s - 1] < until) {
        out.Write(sound_tracks[s - 1], streams[s].packets[next[s]++], 1024);
        if (++in_chunk == chunking.frames_per_chunk) {
          out.EndChunk();
          in_chunk = 0;
        }
      }
      out.EndChunk();
    }
  }
  WriteBytes(path, out.File());
}

}  // namespace cvn::mp4repair::testing
