#include "camera_recording.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "box_bytes.h"
#include "camera_samples.h"
#include "elementary_stream.h"
#include "recordings.h"
#include "test_media.h"

namespace cvn::mp4repair::testing {

namespace {

constexpr uint32_t kMovieTimescale = 1000;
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
  b.resize(size_t(layout.descriptor_size), 0);
  return b;
}

struct Chunk {
  uint32_t offset = 0;
  uint32_t samples = 0;
};

struct TrackOut {
  std::string handler;
  Bytes stsd;
  uint32_t timescale = 0;
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> durations;
  std::vector<uint32_t> keys;  // 1-based; empty: every sample is key
  bool constant_size = false;
  std::vector<Chunk> chunks;
  uint32_t width = 0, height = 0;

  uint64_t Duration() const {
    uint64_t d = 0;
    for (uint32_t t : durations) d += t;
    return d;
  }
};

class Layout {
 public:
  explicit Layout(size_t tracks) : tracks_(tracks) {}
  TrackOut& track(size_t i) { return tracks_[i]; }
  size_t size() const { return tracks_.size(); }

  // Appends a sample of track `t` to the media data, opening a new chunk
  // unless the last bytes written were this track's.
  void Write(size_t t, const Bytes& sample, uint32_t duration) {
    TrackOut& track = tracks_[t];
    if (last_ != t || track.chunks.empty()) track.chunks.push_back({Offset(), 0});
    ++track.chunks.back().samples;
    track.sizes.push_back(uint32_t(sample.size()));
    track.durations.push_back(duration);
    media_.insert(media_.end(), sample.begin(), sample.end());
    last_ = t;
  }
  // The next sample of any track starts a new chunk.
  void EndChunk() { last_ = SIZE_MAX; }

  Bytes File() const {
    const Bytes ftyp = MakeBox("ftyp", Concat({Text("mp41"), Words({0}), Text("mp41isom")}));
    Bytes moov_content = Mvhd();
    for (size_t i = 0; i < tracks_.size(); ++i) {
      moov_content = Concat({moov_content, Trak(tracks_[i], uint32_t(i + 1))});
    }
    return Concat({ftyp, MakeBox("mdat", media_), MakeBox("moov", moov_content)});
  }

 private:
  // Chunk offsets are file positions: ftyp (24 bytes) and the mdat header come first.
  uint32_t Offset() const { return uint32_t(24 + 8 + media_.size()); }

  uint64_t MovieDuration(const TrackOut& t) const {
    return (t.Duration() * kMovieTimescale + t.timescale - 1) / t.timescale;
  }

  static Bytes Matrix() { return Words({0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000}); }

  Bytes Mvhd() const {
    uint64_t duration = 0;
    for (const TrackOut& t : tracks_) duration = std::max(duration, MovieDuration(t));
    return MakeBox("mvhd", Concat({Words({0, 0, 0, kMovieTimescale, uint32_t(duration), 0x10000}),
                                   Bytes{1, 0}, Bytes(10, 0), Matrix(), Bytes(24, 0),
                                   Words({uint32_t(tracks_.size() + 1)})}));
  }

  Bytes Trak(const TrackOut& t, uint32_t id) const {
    const bool sound = t.handler == "soun";
    Bytes volume{uint8_t(sound ? 1 : 0), 0};
    const Bytes tkhd = MakeBox(
        "tkhd", Concat({Words({3, 0, 0, id, 0, uint32_t(MovieDuration(t)), 0, 0, 0}), volume,
                        Bytes(2, 0), Matrix(), Words({t.width << 16, t.height << 16})}));
    const Bytes mdhd = MakeBox(
        "mdhd",
        Concat({Words({0, 0, 0, t.timescale, uint32_t(t.Duration())}), Bytes{0x55, 0xc4, 0, 0}}));
    const Bytes hdlr = MakeBox("hdlr", Concat({Words({0, 0}), Text(t.handler), Words({0, 0, 0}),
                                                Text("Camera"), Bytes{0}}));
    Bytes header;
    if (t.handler == "vide") {
      header = MakeBox("vmhd", Words({1, 0, 0}));
    } else if (sound) {
      header = MakeBox("smhd", Words({0, 0}));
    } else {
      header = MakeBox("nmhd", Words({0}));
    }
    const Bytes dinf =
        MakeBox("dinf", MakeBox("dref", Concat({Words({0, 1}), MakeBox("url ", Words({1}))})));
    const Bytes minf = MakeBox("minf", Concat({header, dinf, Stbl(t)}));
    return MakeBox("trak", Concat({tkhd, MakeBox("mdia", Concat({mdhd, hdlr, minf}))}));
  }

  static Bytes Stbl(const TrackOut& t) {
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (uint32_t d : t.durations) {
      if (!runs.empty() && runs.back().second == d) {
        ++runs.back().first;
      } else {
        runs.emplace_back(1, d);
      }
    }
    Bytes stts = Words({0, uint32_t(runs.size())});
    for (const auto& run : runs) stts = Concat({stts, Words({run.first, run.second})});
    Bytes stss;
    if (!t.keys.empty()) {
      Bytes content = Words({0, uint32_t(t.keys.size())});
      for (uint32_t k : t.keys) Put32(content, k);
      stss = MakeBox("stss", content);
    }
    Bytes stsz;
    if (t.constant_size) {
      stsz = Words({0, t.sizes.front(), uint32_t(t.sizes.size())});
    } else {
      stsz = Words({0, 0, uint32_t(t.sizes.size())});
      for (uint32_t s : t.sizes) Put32(stsz, s);
    }
    Bytes stsc_entries;
    uint32_t entries = 0;
    uint32_t previous = 0;
    for (size_t i = 0; i < t.chunks.size(); ++i) {
      if (t.chunks[i].samples == previous) continue;
      previous = t.chunks[i].samples;
      stsc_entries = Concat({stsc_entries, Words({uint32_t(i + 1), previous, 1})});
      ++entries;
    }
    Bytes stco = Words({0, uint32_t(t.chunks.size())});
    for (const Chunk& c : t.chunks) Put32(stco, c.offset);
    return MakeBox("stbl", Concat({t.stsd, MakeBox("stts", stts), stss, MakeBox("stsz", stsz),
                                   MakeBox("stsc", Concat({Words({0, entries}), stsc_entries})),
                                   MakeBox("stco", stco)}));
  }

  std::vector<TrackOut> tracks_;
  Bytes media_;
  size_t last_ = SIZE_MAX;
};

void WriteCamera(const CameraLayout& layout, const std::string& source, const std::string& path) {
  const std::vector<ElementaryStream> streams = ReadStreams(source);
  const size_t lenses = size_t(layout.video_tracks);
  if (streams.size() != lenses + 1) throw std::runtime_error("unexpected streams: " + source);
  const ElementaryStream& audio = streams[lenses];

  // Track order: the lenses, the audio, then the timed metadata.
  size_t count = lenses + 1;
  const size_t timecode = layout.timecode ? count++ : SIZE_MAX;
  const size_t telemetry = layout.telemetry ? count++ : SIZE_MAX;
  const size_t descriptor = layout.descriptor_size > 0 ? count++ : SIZE_MAX;
  Layout out(count);
  for (size_t v = 0; v < lenses; ++v) {
    TrackOut& t = out.track(v);
    t.handler = "vide";
    t.stsd = streams[v].stsd;
    t.timescale = kVideoTimescale;
    t.width = 160;
    t.height = 120;
  }
  out.track(lenses).handler = "soun";
  out.track(lenses).stsd = audio.stsd;
  out.track(lenses).timescale = kAudioTimescale;
  if (timecode != SIZE_MAX) {
    out.track(timecode).handler = "tmcd";
    out.track(timecode).stsd = TimecodeEntry();
    out.track(timecode).timescale = 25;
  }
  if (telemetry != SIZE_MAX) {
    out.track(telemetry).handler = "meta";
    out.track(telemetry).stsd = PlainSampleEntry("gpmd");
    out.track(telemetry).timescale = kTelemetryTimescale;
  }
  if (descriptor != SIZE_MAX) {
    out.track(descriptor).handler = "meta";
    out.track(descriptor).stsd = PlainSampleEntry("dscr");
    out.track(descriptor).timescale = kVideoTimescale;
    out.track(descriptor).constant_size = true;
  }

  const size_t pictures = streams[0].packets.size();
  uint32_t described = 0;
  uint64_t last_described_time = 0;
  // A descriptor's duration reaches to the next described sample's time.
  auto sample = [&](size_t t, const Bytes& bytes, uint32_t duration, uint64_t time90k) {
    if (descriptor == SIZE_MAX) {
      out.Write(t, bytes, duration);
      return;
    }
    TrackOut& d = out.track(descriptor);
    if (!d.durations.empty()) d.durations.back() = uint32_t(time90k - last_described_time);
    last_described_time = time90k;
    const Bytes record = Descriptor(layout, described++, uint32_t(t + 1), bytes.size());
    if (!layout.descriptor_after) out.Write(descriptor, record, 0);
    out.Write(t, bytes, duration);
    if (layout.descriptor_after) out.Write(descriptor, record, 0);
    out.EndChunk();
  };

  if (timecode != SIZE_MAX) {
    Bytes tc;
    Put32(tc, kTimecodeFrame);
    out.Write(timecode, tc, uint32_t(pictures));
    out.EndChunk();
  }
  size_t next_audio = 0;
  uint32_t seconds = 0;
  const size_t chunk = size_t(std::max(layout.video_chunk, 1));
  for (size_t first = 0; first < pictures; first += chunk) {
    const size_t end = std::min(pictures, first + chunk);
    for (size_t v = 0; v < lenses; ++v) {
      for (size_t k = first; k < end && k < streams[v].packets.size(); ++k) {
        if (streams[v].keys[k]) out.track(v).keys.push_back(uint32_t(k + 1));
        sample(v, streams[v].packets[k], kFrameTicks, uint64_t(k) * kFrameTicks);
      }
      out.EndChunk();
    }
    // The audio frames that begin before the chunk's pictures end.
    const uint64_t chunk_end = uint64_t(end) * kFrameTicks * kAudioTimescale / kVideoTimescale;
    while (next_audio < audio.packets.size() && uint64_t(next_audio) * kAudioFrame < chunk_end) {
      sample(lenses, audio.packets[next_audio], kAudioFrame,
             uint64_t(next_audio) * kAudioFrame * kVideoTimescale / kAudioTimescale);
      ++next_audio;
    }
    out.EndChunk();
    // Each whole second closes with its telemetry.
    if (telemetry != SIZE_MAX && uint64_t(end) * kFrameTicks >= uint64_t(seconds + 1) * kVideoTimescale) {
      out.Write(telemetry, TelemetrySample(seconds++, 200), kTelemetryTimescale);
      out.EndChunk();
    }
  }
  if (descriptor != SIZE_MAX) {
    TrackOut& d = out.track(descriptor);
    d.durations.back() = kAudioFrame * kVideoTimescale / kAudioTimescale;
  }
  // Every picture is a key picture unless the encoder said otherwise.
  for (size_t v = 0; v < lenses; ++v) {
    if (out.track(v).keys.size() == out.track(v).sizes.size()) out.track(v).keys.clear();
  }
  WriteBytes(path, out.File());
}

std::string Sources(const CameraLayout& layout, bool reference) {
  // Seeded: the same pictures, so the same bytes, in every run.
  static const char* kLenses[2][2] = {{"testsrc=", "mandelbrot="}, {"testsrc2=", "life=seed=7:"}};
  std::string args;
  for (int v = 0; v < layout.video_tracks; ++v) {
    args += std::string("-f lavfi -i ") + kLenses[reference ? 0 : 1][v] + "size=160x120:rate=25 ";
  }
  args += std::string("-f lavfi -i sine=f=") + (reference ? "440" : "1000") +
          ":sample_rate=48000 -t " + (reference ? "2" : "5") + " ";
  for (int v = 0; v <= layout.video_tracks; ++v) args += "-map " + std::to_string(v) + " ";
  return args + "-ac 2 -pix_fmt yuv420p " + layout.video + " -c:a aac -b:a 128k";
}

std::string Tag(const CameraLayout& layout) {
  return std::string("camera|") + std::to_string(layout.descriptor_size) + "|" +
         std::to_string(layout.descriptor_after) + std::to_string(layout.descriptor_counter) +
         std::to_string(layout.telemetry) + std::to_string(layout.timecode) + "|" +
         std::to_string(layout.video_chunk);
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
