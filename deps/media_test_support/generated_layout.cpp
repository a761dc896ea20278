#include "generated_layout.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>

#include "camera_samples.h"
#include "elementary_stream.h"
#include "test_media.h"

namespace cvn::mp4repair::testing {

namespace {

constexpr int kSourcePictures = 125;
constexpr uint32_t kAudioRate = 48000;
constexpr uint32_t kAacFrame = 1024;
constexpr uint32_t kPcmFrameBytes = 4;  // 16-bit stereo
constexpr uint32_t kTelemetryTimescale = 1000;
constexpr uint32_t kTimecodeStart = 90000;  // 01:00:00:00 at 25 pictures a second

struct Encoded {
  ElementaryStream h264[2];
  ElementaryStream h265[2];
  ElementaryStream aac;
  Bytes pcm_stsd;
  Bytes pcm;  // every PCM frame, one after another
};

ElementaryStream OnlyStream(const std::string& path) {
  std::vector<ElementaryStream> streams = ReadStreams(path);
  if (streams.size() != 1) throw std::runtime_error("one stream expected: " + path);
  return std::move(streams.front());
}

std::string VideoArguments(const char* source, const char* codec) {
  return std::string("-f lavfi -i ") + source + (std::strchr(source, '=') ? ":" : "=") + "size=160x120:rate=25 -frames:v " +
         std::to_string(kSourcePictures) + " -pix_fmt yuv420p " + codec;
}

Encoded Encode(bool reference) {
  const char* h264 = "-c:v libx264 -bf 0 -g 8 -sc_threshold 0";
  const char* h265 =
      "-c:v libx265 -x265-params log-level=error:keyint=8:min-keyint=8:scenecut=0:bframes=0 "
      "-tag:v hvc1";
  const char* lenses[2][2] = {{"testsrc2", "mandelbrot"},
                              {"testsrc", "life=seed=7:mold=10:ratio=0.2:rule=S23/B3"}};
  const char* other_lenses[2][2] = {{"life=seed=3:mold=5:ratio=0.3", "cellauto=rule=110"},
                                    {"cellauto=rule=30", "mandelbrot=start_x=-0.7"}};
  const auto& sources = reference ? other_lenses : lenses;
  Encoded e;
  for (int k = 0; k < 2; ++k) {
    e.h264[k] = OnlyStream(Media(VideoArguments(sources[0][k], h264), "mp4"));
    e.h265[k] = OnlyStream(Media(VideoArguments(sources[1][k], h265), "mp4"));
  }
  const std::string sound =
      reference ? "-f lavfi -i 'aevalsrc=0.3*sin(2*PI*550*t)|0.3*sin(2*PI*(330+90*sin(2*t))*t):s=48000' -t 5 "
                : "-f lavfi -i 'aevalsrc=0.4*sin(2*PI*(440+200*sin(t))*t)|0.3*sin(2*PI*660*t):s=48000' -t 5 ";
  // Without noise substitution, whose noise runs on from frame to frame: the
  // frames after a lost one decode as they did.
  e.aac = OnlyStream(Media(sound + "-c:a aac -aac_pns 0 -b:a 128k", "mp4"));
  const ElementaryStream pcm = OnlyStream(Media(sound + "-c:a pcm_s16le", "mov"));
  e.pcm_stsd = pcm.stsd;
  for (const Bytes& packet : pcm.packets) e.pcm.insert(e.pcm.end(), packet.begin(), packet.end());
  return e;
}

// Encoded once per process (the files once per test tree).
const Encoded& Streams(bool reference) {
  static const Encoded original = Encode(false);
  static const Encoded other = Encode(true);
  return reference ? other : original;
}

// Box sizes of `bytes` from `p` on read as big-endian words.
uint32_t Be32(const Bytes& b, size_t p) {
  return uint32_t(b[p]) << 24 | uint32_t(b[p + 1]) << 16 | uint32_t(b[p + 2]) << 8 | b[p + 3];
}
void Set32(Bytes& b, size_t p, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[p + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// The AAC sample description with three zero bytes after the decoder
// configuration, every enclosing length grown to match (descriptor lengths
// as ffmpeg writes them: four bytes, the last holding the value).
Bytes PaddedAudioConfig(Bytes stsd) {
  const Bytes esds_type = Text("esds");
  auto at = std::search(stsd.begin(), stsd.end(), esds_type.begin(), esds_type.end());
  if (at == stsd.end()) throw std::runtime_error("no esds");
  const size_t esds = size_t(at - stsd.begin()) - 4;
  const size_t esds_end = esds + Be32(stsd, esds);
  // The descriptors of tags 3, 4 and 5 nest; each length is the byte before
  // its content.
  std::vector<size_t> lengths;
  size_t config_end = 0;
  for (size_t p = esds + 12; p + 5 <= esds_end;) {
    const uint8_t tag = stsd[p];
    const size_t length_at = p + 4;
    if (stsd[p + 1] != 0x80) throw std::runtime_error("unexpected descriptor length form");
    lengths.push_back(length_at);
    if (tag == 5) {
      config_end = length_at + 1 + stsd[length_at];
      break;
    }
    p = length_at + 1 + (tag == 3 ? 3 : tag == 4 ? 13 : 0);
  }
  if (config_end == 0) throw std::runtime_error("no decoder configuration");
  for (size_t length_at : lengths) stsd[length_at] = uint8_t(stsd[length_at] + 3);
  stsd.insert(stsd.begin() + long(config_end), 3, 0);
  // stsd, its one entry and esds grow by three bytes.
  Set32(stsd, 0, Be32(stsd, 0) + 3);
  Set32(stsd, 16, Be32(stsd, 16) + 3);
  Set32(stsd, esds, Be32(stsd, esds) + 3);
  return stsd;
}

// A dozen vendor boxes; the last claims more bytes than the user data holds.
std::vector<Bytes> VendorBoxes() {
  std::vector<Bytes> boxes;
  const char* types[] = {"FIRM", "LENS", "CAME", "SETT", "MUID", "VRSN",
                         "BCID", "GUMI", "AMBA", "SCAP", "TEMP", "VNDR"};
  uint32_t salt = 1;
  for (const char* type : types) {
    Bytes content;
    for (uint32_t i = 0; i < 4 + salt % 37; ++i) content.push_back(uint8_t(salt * 31 + i * 7));
    boxes.push_back(MakeBox(type, content));
    salt += 5;
  }
  Set32(boxes.back(), 0, uint32_t(boxes.back().size() + 64));
  return boxes;
}

const char* Name(VideoCodec codec) { return codec == VideoCodec::kH264 ? "h264" : "h265"; }

}  // namespace

std::string LayoutPlan::Describe() const {
  std::ostringstream out;
  out << "seed " << seed << ":";
  for (VideoCodec v : videos) out << " " << Name(v);
  out << (audio == AudioCodec::kAac ? " aac" : " pcm");
  if (padded_audio_config) out << "(padded)";
  if (timecode) out << " tmcd" << (timecode_first ? "(first)" : "");
  if (telemetry) out << " gpmd(" << telemetry_readings << ")";
  if (descriptor != Descriptor::kNone) {
    out << " " << descriptor_fourcc
        << (descriptor == Descriptor::kListed ? "(listed" : "(constant " + std::to_string(descriptor_size))
        << (descriptor_after ? ",after" : ",before") << (descriptor_counter ? ",counter" : "")
        << (descriptor_delta == Delta::kZero    ? ",zero)"
            : descriptor_delta == Delta::kTimed ? ",timed)"
                                                : ",constant)");
  }
  out << " chunks " << video_chunk << "/" << audio_chunk << " video " << picture_ticks << "/"
      << video_timescale << (vendor_boxes ? " udta" : "");
  return out.str();
}

LayoutPlan PlanLayout(uint32_t seed) {
  std::mt19937 random(seed);
  auto chance = [&random](double p) { return std::bernoulli_distribution(p)(random); };
  auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  LayoutPlan plan;
  plan.seed = seed;
  const int videos = chance(0.3) ? 2 : 1;
  for (int i = 0; i < videos; ++i) plan.videos.push_back(chance(0.5) ? VideoCodec::kH264 : VideoCodec::kH265);
  plan.audio = chance(0.65) ? AudioCodec::kAac : AudioCodec::kPcm;
  plan.padded_audio_config = plan.audio == AudioCodec::kAac && chance(0.5);
  plan.timecode = chance(0.5);
  plan.timecode_first = chance(0.5);
  plan.telemetry = chance(0.5);
  plan.telemetry_readings = 250 + pick(420);
  const int descriptor = pick(3);
  plan.descriptor = descriptor == 0 ? Descriptor::kNone
                    : descriptor == 1 ? Descriptor::kListed
                                      : Descriptor::kConstant;
  if (plan.descriptor == Descriptor::kConstant) {
    plan.descriptor_fourcc = chance(0.5) ? "fdsc" : "dscr";
    const int sizes[] = {16, 24, 32, 48, 64};
    plan.descriptor_size = sizes[pick(5)];
    plan.descriptor_counter = plan.descriptor_fourcc == "dscr" && chance(0.5);
  }
  plan.descriptor_after = chance(0.3);
  const int delta = pick(3);
  plan.descriptor_delta = delta == 0 ? Delta::kZero : delta == 1 ? Delta::kTimed : Delta::kConstant;
  plan.video_chunk = chance(0.5) ? 1 : 1 + pick(4);
  plan.audio_chunk = chance(0.5) ? 1 : 1 + pick(4);
  const std::pair<uint32_t, uint32_t> rates[] = {{90000, 3600}, {30000, 1001}, {25000, 1000}};
  const auto rate = rates[pick(3)];
  plan.video_timescale = rate.first;
  plan.picture_ticks = rate.second;
  plan.vendor_boxes = chance(0.5);
  return plan;
}

LayoutPlan CameraPlan() {
  LayoutPlan plan;
  plan.videos = {VideoCodec::kH264};
  plan.audio = AudioCodec::kAac;
  plan.padded_audio_config = true;
  plan.timecode = true;
  plan.timecode_first = false;
  plan.telemetry = true;
  plan.telemetry_readings = 400;
  plan.descriptor = Descriptor::kListed;
  plan.descriptor_delta = Delta::kZero;
  plan.video_timescale = 30000;
  plan.picture_ticks = 1001;
  plan.vendor_boxes = true;
  return plan;
}

LayoutWriter WriteLayout(const LayoutPlan& plan, Span span) {
  const Encoded& e = Streams(span.reference);
  LayoutWriter out;
  std::vector<size_t> video_tracks;
  std::vector<const ElementaryStream*> video_streams;
  int used[2] = {0, 0};
  for (VideoCodec codec : plan.videos) {
    const int k = used[int(codec)]++;
    const ElementaryStream& stream = codec == VideoCodec::kH264 ? e.h264[k] : e.h265[k];
    video_streams.push_back(&stream);
    video_tracks.push_back(
        out.AddTrack({"vide", stream.stsd, plan.video_timescale, 160, 120, false}));
  }
  const bool aac = plan.audio == AudioCodec::kAac;
  const Bytes audio_stsd = !aac ? e.pcm_stsd
                           : plan.padded_audio_config ? PaddedAudioConfig(e.aac.stsd)
                                                      : e.aac.stsd;
  const size_t audio = out.AddTrack({"soun", audio_stsd, kAudioRate, 0, 0, !aac});
  const size_t timecode =
      plan.timecode ? out.AddTrack({"tmcd", TimecodeEntry(), plan.video_timescale}) : SIZE_MAX;
  const size_t telemetry =
      plan.telemetry ? out.AddTrack({"meta", PlainSampleEntry("gpmd"), kTelemetryTimescale})
                     : SIZE_MAX;
  const size_t descriptor =
      plan.descriptor != Descriptor::kNone
          ? out.AddTrack({"meta", PlainSampleEntry(plan.descriptor_fourcc.c_str()),
                          plan.video_timescale, 0, 0, plan.descriptor == Descriptor::kConstant})
          : SIZE_MAX;
  if (plan.vendor_boxes) {
    for (const Bytes& box : VendorBoxes()) out.AddUserData(box);
  }

  uint32_t described = 0;
  int64_t last_descriptor_time = -1;
  auto write_descriptor = [&](const Bytes& record, int64_t time) {
    uint32_t duration = 0;
    if (plan.descriptor_delta == Delta::kConstant) duration = plan.picture_ticks / 2;
    if (plan.descriptor_delta == Delta::kTimed) {
      if (last_descriptor_time >= 0) {
        out.SetLastDuration(descriptor, uint32_t(time - last_descriptor_time));
      }
      last_descriptor_time = time;
      duration = plan.picture_ticks;
    }
    out.Write(descriptor, record, duration);
    out.EndChunk();
    ++described;
  };
  auto record = [&](size_t bytes) {
    Bytes b;
    if (plan.descriptor == Descriptor::kListed) {
      b = Text("GP");
      b.push_back(4);
      b.push_back(0);
      Put32(b, uint32_t(bytes));
      Put32(b, described);
      Put32(b, described * 2654435761u);
      return b;
    }
    if (plan.descriptor_fourcc == "fdsc") {
      b = Text("GP");
      b.push_back(1);
      b.push_back(0);
    } else if (plan.descriptor_counter) {
      Put32(b, described);
    } else {
      b = Text("DSC1");
    }
    Put32(b, uint32_t(bytes));
    Put32(b, described * 2654435761u);
    b.resize(size_t(plan.descriptor_size), 0);
    return b;
  };
  bool first_chunk_written = false;
  // One chunk of a track, with its descriptor before or after it.
  auto chunk = [&](size_t track, const std::vector<const Bytes*>& samples,
                   const std::vector<uint32_t>& durations, const std::vector<bool>& keys,
                   int64_t time) {
    size_t bytes = 0;
    for (const Bytes* s : samples) bytes += s->size();
    // The two large records of listed sizes stand before the first chunk.
    const bool described_chunk = descriptor != SIZE_MAX &&
                                 !(plan.descriptor == Descriptor::kListed && !first_chunk_written);
    first_chunk_written = true;
    if (described_chunk && !plan.descriptor_after) write_descriptor(record(bytes), time);
    for (size_t i = 0; i < samples.size(); ++i) out.Write(track, *samples[i], durations[i], keys[i]);
    out.EndChunk();
    if (described_chunk && plan.descriptor_after) write_descriptor(record(bytes), time);
  };

  if (plan.descriptor == Descriptor::kListed) {
    // Two large records open the media data.
    Bytes first = Text("GPRO");
    Put16(first, 0);
    first[4] = 300 & 0xff;
    first[5] = 300 >> 8;
    first.resize(300, 0x11);
    Bytes second = Text("GP");
    second.push_back(3);
    second.resize(152, 0x22);
    write_descriptor(first, 0);
    write_descriptor(second, 0);
  }
  const int64_t span_ticks = int64_t(span.count) * plan.picture_ticks;
  Bytes timecode_sample;
  Put32(timecode_sample, kTimecodeStart + uint32_t(span.first));
  auto write_timecode = [&] {
    chunk(timecode, {&timecode_sample}, {uint32_t(span_ticks)}, {true}, 0);
  };
  if (timecode != SIZE_MAX && plan.timecode_first) write_timecode();

  // Times in seconds of the video's own time scale, from the first picture
  // of the encoded stream.
  const double picture_seconds = double(plan.picture_ticks) / plan.video_timescale;
  const double span_begin = span.first * picture_seconds;
  size_t next_aac = size_t(std::ceil(span_begin * kAudioRate / kAacFrame - 1e-9));
  int64_t next_pcm = int64_t(std::llround(span_begin * kAudioRate));
  uint32_t seconds = 0;
  const int end_picture = span.first + span.count;
  for (int first = span.first; first < end_picture; first += plan.video_chunk) {
    const int end = std::min(end_picture, first + plan.video_chunk);
    const int64_t time = int64_t(first - span.first) * plan.picture_ticks;
    for (size_t v = 0; v < video_tracks.size(); ++v) {
      std::vector<const Bytes*> samples;
      std::vector<uint32_t> durations;
      std::vector<bool> keys;
      for (int k = first; k < end; ++k) {
        samples.push_back(&video_streams[v]->packets.at(size_t(k)));
        durations.push_back(plan.picture_ticks);
        keys.push_back(video_streams[v]->keys.at(size_t(k)));
      }
      chunk(video_tracks[v], samples, durations, keys, time);
    }
    if (timecode != SIZE_MAX && !plan.timecode_first && first == span.first) write_timecode();
    const double end_time = end * picture_seconds;
    if (plan.audio == AudioCodec::kAac) {
      std::vector<const Bytes*> frames;
      auto flush = [&] {
        if (frames.empty()) return;
        chunk(audio, frames, std::vector<uint32_t>(frames.size(), kAacFrame),
              std::vector<bool>(frames.size(), true), time);
        frames.clear();
      };
      while (next_aac < e.aac.packets.size() && double(next_aac) * kAacFrame / kAudioRate < end_time) {
        frames.push_back(&e.aac.packets[next_aac++]);
        if (int(frames.size()) == plan.audio_chunk) flush();
      }
      flush();
    } else {
      const int64_t stop = std::min<int64_t>(int64_t(std::llround(end_time * kAudioRate)),
                                             int64_t(e.pcm.size() / kPcmFrameBytes));
      std::vector<Bytes> frames;
      for (int64_t f = next_pcm; f < stop; ++f) {
        frames.emplace_back(e.pcm.begin() + f * kPcmFrameBytes,
                            e.pcm.begin() + (f + 1) * kPcmFrameBytes);
      }
      next_pcm = std::max(next_pcm, stop);
      std::vector<const Bytes*> pointers;
      for (const Bytes& f : frames) pointers.push_back(&f);
      if (!pointers.empty()) {
        chunk(audio, pointers, std::vector<uint32_t>(pointers.size(), 1),
              std::vector<bool>(pointers.size(), true), time);
      }
    }
    // Each whole second closes with its telemetry; the last covers the rest.
    const double elapsed = end_time - span_begin;
    const bool last = end == end_picture;
    while (telemetry != SIZE_MAX &&
           (elapsed + 1e-9 >= seconds + 1 || (last && elapsed > seconds + 1e-9))) {
      const double covered = std::min(1.0, elapsed - seconds);
      const Bytes sample = TelemetrySample(uint32_t(span.first) + seconds * 25,
                                           uint32_t(plan.telemetry_readings));
      chunk(telemetry, {&sample}, {uint32_t(std::llround(covered * kTelemetryTimescale))}, {true},
            time);
      ++seconds;
    }
  }
  if (descriptor != SIZE_MAX && plan.descriptor_delta == Delta::kTimed) {
    out.SetLastDuration(descriptor, plan.picture_ticks);
  }
  return out;
}

std::string LayoutFile(const LayoutPlan& plan, Span span, const std::string& name) {
  const std::string path = TestDir() + "/layout_" + name + "_" + std::to_string(::getpid()) + ".mp4";
  WriteBytes(path, WriteLayout(plan, span).File());
  return path;
}

}  // namespace cvn::mp4repair::testing
