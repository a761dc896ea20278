/*
 * Builds camera-like MP4 files in two stages. Sources has ffmpeg encode the lenses and the sound
 * into an ordinary MP4; WriteCamera then takes its packets and writes them anew, chunk by chunk,
 * with timecode, telemetry and descriptor samples between them. Both stages depend on one stream
 * order, lenses first and sound last. Camera ties them together through Media and Derived, and the
 * reference finally gets a trailer.
 */
#include "camera_recording.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "box_bytes.h"
#include "camera_samples.h"
#include "elementary_stream.h"
#include "layout_writer.h"
#include "recordings.h"
#include "test_media.h"

namespace cvn::mp4repair::testing {

namespace {

constexpr uint32_t kVideoTimescale = 90000;
constexpr uint32_t kFrameTicks = 3600;  // 25 pictures a second
constexpr uint32_t kAudioTimescale = 48000;
constexpr uint32_t kAudioFrame = 1024;
constexpr uint32_t kTelemetryTimescale = 1000;
constexpr uint32_t kTimecodeFrame = 90000;  // 01:00:00:00 at 25 pictures a second

// The descriptor of one video or audio sample.
Bytes Descriptor(const CameraLayout& layout, uint32_t index, uint32_t track_id, size_t size) {
  Bytes b;
  if (layout.descriptor_counter) {
    Put32(b, index);
  } else {
    b = Text("DSC1");
  }
  Put32(b, track_id);
  Put32(b, uint32_t(size));
  Put32(b, index * 2654435761u);
  // Pads the record with zeros or cuts it, so that every descriptor has the same size whatever was
  // written above.
  b.resize(size_t(layout.descriptor_size), 0);
  return b;
}

void WriteCamera(const CameraLayout& layout, const std::string& source, const std::string& path) {
  const std::vector<ElementaryStream> streams = ReadStreams(source);
  const size_t lenses = size_t(layout.video_tracks);
  // Streams are told apart by position alone, following the -map order in Sources, so a missing or
  // extra one must stop the run here.
  if (streams.size() != lenses + 1) throw std::runtime_error("unexpected streams: " + source);
  const ElementaryStream& audio = streams[lenses];

  // Track order: the lenses, the audio, then the timed metadata.
  LayoutWriter out;
  for (size_t v = 0; v < lenses; ++v) {
    out.AddTrack({"vide", streams[v].stsd, kVideoTimescale, 160, 120, false});
  }
  const size_t sound = out.AddTrack({"soun", audio.stsd, kAudioTimescale});
  // SIZE_MAX stands for a track the layout leaves out; the later steps test for it before writing.
  const size_t timecode = layout.timecode ? out.AddTrack({"tmcd", TimecodeEntry(), 25}) : SIZE_MAX;
  const size_t telemetry = layout.telemetry
                               ? out.AddTrack({"meta", PlainSampleEntry("gpmd"), kTelemetryTimescale})
                               : SIZE_MAX;
  const size_t descriptor =
      layout.descriptor_size > 0
          ? out.AddTrack({"meta", PlainSampleEntry("dscr"), kVideoTimescale, 0, 0, true})
          : SIZE_MAX;

  const size_t pictures = streams[0].packets.size();
  uint32_t described = 0;
  uint64_t last_described_time = 0;
  // A descriptor's duration reaches to the next described sample's time.
  auto sample = [&](size_t t, const Bytes& bytes, uint32_t duration, bool key, uint64_t time90k) {
    if (descriptor == SIZE_MAX) {
      out.Write(t, bytes, duration, key);
      return;
    }
    if (!out.tracks()[descriptor].durations.empty()) {
      // Descriptors are written with duration 0 and corrected when the next one comes. With one
      // lens and one picture a chunk, picture 0 and sound frame 0 both start at 0, frame 1 at 1920
      // and picture 1 at 3600, giving durations 0, 1920 and 1680.
      out.SetLastDuration(descriptor, uint32_t(time90k - last_described_time));
    }
    last_described_time = time90k;
    const Bytes record = Descriptor(layout, described++, uint32_t(t + 1), bytes.size());
    if (!layout.descriptor_after) out.Write(descriptor, record, 0);
    out.Write(t, bytes, duration, key);
    if (layout.descriptor_after) out.Write(descriptor, record, 0);
    out.EndChunk();
  };

  if (timecode != SIZE_MAX) {
    Bytes tc;
    Put32(tc, kTimecodeFrame);
    // The track counts 25 units a second, so the number of pictures is the length of the whole
    // video.
    out.Write(timecode, tc, uint32_t(pictures));
    out.EndChunk();
  }
  size_t next_audio = 0;
  uint32_t seconds = 0;
  // A chunk length of 0 would keep the loop below from advancing.
  const size_t chunk = size_t(std::max(layout.video_chunk, 1));
  for (size_t first = 0; first < pictures; first += chunk) {
    const size_t end = std::min(pictures, first + chunk);
    for (size_t v = 0; v < lenses; ++v) {
      // The first lens sets the picture count; a shorter second lens just ends early, and its
      // surplus pictures would be left out.
      for (size_t k = first; k < end && k < streams[v].packets.size(); ++k) {
        sample(v, streams[v].packets[k], kFrameTicks, streams[v].keys[k], uint64_t(k) * kFrameTicks);
      }
      out.EndChunk();
    }
    // The audio frames that begin before the chunk's pictures end.
    const uint64_t chunk_end = uint64_t(end) * kFrameTicks * kAudioTimescale / kVideoTimescale;
    // chunk_end is in sound samples: after 12 pictures it is 12 * 3600 * 48000 / 90000 = 23040, so
    // frames 0 to 22 are out by then, frame 22 starting at 22528. Frames that start after the last
    // picture ends are not written.
    while (next_audio < audio.packets.size() && uint64_t(next_audio) * kAudioFrame < chunk_end) {
      sample(sound, audio.packets[next_audio], kAudioFrame, true,
             uint64_t(next_audio) * kAudioFrame * kVideoTimescale / kAudioTimescale);
      ++next_audio;
    }
    out.EndChunk();
    // Each whole second closes with its telemetry.
    if (telemetry != SIZE_MAX && uint64_t(end) * kFrameTicks >= uint64_t(seconds + 1) * kVideoTimescale) {
      // With one picture a chunk, the first record follows picture 25, when 25 * 3600 reaches
      // 90000. A pass writes one record at most, and a last part of a second gets none.
      out.Write(telemetry, TelemetrySample(seconds++, 200), kTelemetryTimescale);
      out.EndChunk();
    }
  }
  if (descriptor != SIZE_MAX) {
    // No later sample fixes the last descriptor's duration, so it gets one sound frame: 1024 *
    // 90000 / 48000 = 1920 ticks.
    out.SetLastDuration(descriptor, kAudioFrame * kVideoTimescale / kAudioTimescale);
  }
  WriteBytes(path, out.File());
}

std::string Sources(const CameraLayout& layout, bool reference) {
  // Seeded: the same pictures, so the same bytes, in every run.
  static const char* kLenses[2][2] = {{"testsrc=", "mandelbrot="}, {"testsrc2=", "life=seed=7:"}};
  std::string args;
  for (int v = 0; v < layout.video_tracks; ++v) {
    // Each source name ends where its next option can follow, giving
    // "testsrc=size=160x120:rate=25". The table holds two lenses per file, so video_tracks must
    // not exceed 2.
    args += std::string("-f lavfi -i ") + kLenses[reference ? 0 : 1][v] + "size=" + layout.size + ":rate=25 ";
  }
  args += std::string("-f lavfi -i sine=f=") + (reference ? "440" : "1000") +
          ":sample_rate=48000 -t " + (reference ? "2" : std::to_string(layout.seconds)) + " ";
  // The bound is inclusive because the sound is the input after the last lens.
  for (int v = 0; v <= layout.video_tracks; ++v) args += "-map " + std::to_string(v) + " ";
  return args + "-ac 2 -pix_fmt yuv420p " + layout.video + " -c:a aac -b:a 128k";
}

// Nothing for the first layouts' size and length, whose fixtures stay named.
std::string SizeTag(const CameraLayout& layout) {
  if (std::string(layout.size) == "160x120" && layout.seconds == 5) return "";
  return std::string("|") + layout.size + "|" + std::to_string(layout.seconds);
}

// Holds the layout values that WriteCamera uses; the encoder arguments and the number of lenses
// already show in the source's arguments. The default layout gives "camera-layout|16|0011|1". A
// new field that alters the written file belongs here too, or two layouts would share a tag.
std::string Tag(const CameraLayout& layout) {
  // Written by the shared layout writer.
  return std::string("camera-layout|") + std::to_string(layout.descriptor_size) + "|" +
         std::to_string(layout.descriptor_after) + std::to_string(layout.descriptor_counter) +
         std::to_string(layout.telemetry) + std::to_string(layout.timecode) + "|" +
         std::to_string(layout.video_chunk) + SizeTag(layout);
}

std::string Camera(const CameraLayout& layout, bool reference) {
  const std::string source = Media(Sources(layout, reference), "mp4");
  return Derived(source, Tag(layout), [&layout, &source](const std::string& path) {
    WriteCamera(layout, source, path);
  });
}

}  // namespace

std::string CameraReference(const CameraLayout& layout) {
  return Derived(Camera(layout, true), "trailer", AppendTrailer);
}

std::string CameraOriginal(const CameraLayout& layout) { return Camera(layout, false); }

}  // namespace cvn::mp4repair::testing
