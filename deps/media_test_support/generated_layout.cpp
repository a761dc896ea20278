/*
 * Turns a seed or a family into a LayoutPlan, and a plan into an MP4 file. PlanLayout draws the
 * base plan, PlanFamily changes it, and WriteLayout feeds a LayoutWriter from encoded streams kept
 * for the whole process. Tracks are added first, then filled chunk by chunk in playing order:
 * video, motion, sound, then telemetry and text for each second that closes. If the plan has a
 * descriptor track, records describing the chunks are written beside them. LayoutFile puts the
 * result on disk.
 */
#include "generated_layout.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>

#include "camera_samples.h"
#include "elementary_stream.h"
#include "test_media.h"

namespace cvn::mp4repair::testing {

namespace {

// Five seconds at 25 pictures a second, as long as the sound made with `-t 5`. A span has to end
// within these pictures, since WriteLayout reads packets with `at`, which throws beyond them.
constexpr int kSourcePictures = 125;
constexpr uint32_t kAudioRate = 48000;
constexpr uint32_t kAacFrame = 1024;
constexpr uint32_t kPcmFrameBytes = 4;  // 16-bit stereo
constexpr uint32_t kTelemetryTimescale = 1000;
constexpr uint32_t kTimecodeStart = 90000;  // 01:00:00:00 at 25 pictures a second

// One set of source streams, either the original's or the reference's. The arrays are indexed by
// lens, so two tracks of the same codec can show different scenes.
struct Encoded {
  ElementaryStream h264[2];
  ElementaryStream h265[2];
  // With B frames.
  ElementaryStream h264_b[2];
  ElementaryStream h265_b[2];
  // The second lens at twice the width and height.
  ElementaryStream h264_larger;
  ElementaryStream h265_larger;
  ElementaryStream aac;
  Bytes pcm_stsd;
  Bytes pcm;  // every PCM frame, one after another
  Bytes pcm_be_stsd;
  Bytes pcm_be;
};

ElementaryStream OnlyStream(const std::string& path) {
  std::vector<ElementaryStream> streams = ReadStreams(path);
  if (streams.size() != 1) throw std::runtime_error("one stream expected: " + path);
  return std::move(streams.front());
}

std::string VideoArguments(const char* source, const char* codec, const char* size = "160x120") {
  // A lavfi source takes its first option after `=` and further ones after `:`. So `testsrc2`
  // becomes `testsrc2=size=160x120:rate=25`, while `life=seed=7` becomes
  // `life=seed=7:size=160x120:rate=25`.
  return std::string("-f lavfi -i ") + source + (std::strchr(source, '=') ? ":" : "=") + "size=" +
         size + ":rate=25 -frames:v " + std::to_string(kSourcePictures) + " -pix_fmt yuv420p " +
         codec;
}

Encoded Encode(bool reference) {
  // With scene cut detection off, the content adds no key pictures of its own: they come every 8
  // pictures in each lens alike.
  const char* h264 = "-c:v libx264 -bf 0 -g 8 -sc_threshold 0";
  const char* h265 =
      "-c:v libx265 -x265-params log-level=error:keyint=8:min-keyint=8:scenecut=0:bframes=0 "
      "-tag:v hvc1";
  const char* lenses[2][2] = {{"testsrc2", "mandelbrot"},
                              {"testsrc", "life=seed=7:mold=10:ratio=0.2:rule=S23/B3"}};
  // A reference from the same camera and mode films scenes as busy as the
  // original's: pictures of each lens of like sizes.
  const char* other_lenses[2][2] = {{"life=seed=3:mold=5:ratio=0.09", "mandelbrot=start_x=-0.6"},
                                    {"cellauto=rule=30:seed=5", "mandelbrot=start_x=-0.7"}};
  // The larger lens: a reference from the same camera and mode films a scene
  // as busy as the original's, so its pictures are of like sizes.
  const char* larger_lenses[2] = {lenses[0][1], lenses[1][1]};
  const char* other_larger_lenses[2] = {"mandelbrot=start_x=-0.6:start_y=0.1",
                                        "life=seed=11:mold=10:ratio=0.2:rule=S23/B3"};
  const char* h264_b = "-c:v libx264 -bf 2 -g 8 -sc_threshold 0";
  const char* h265_b =
      "-c:v libx265 -x265-params log-level=error:keyint=8:min-keyint=8:scenecut=0:bframes=2 "
      "-tag:v hvc1";
  const auto& sources = reference ? other_lenses : lenses;
  const auto& larger = reference ? other_larger_lenses : larger_lenses;
  Encoded e;
  for (int k = 0; k < 2; ++k) {
    e.h264[k] = OnlyStream(Media(VideoArguments(sources[0][k], h264), "mp4"));
    e.h265[k] = OnlyStream(Media(VideoArguments(sources[1][k], h265), "mp4"));
    e.h264_b[k] = OnlyStream(Media(VideoArguments(sources[0][k], h264_b), "mp4"));
    e.h265_b[k] = OnlyStream(Media(VideoArguments(sources[1][k], h265_b), "mp4"));
  }
  e.h264_larger = OnlyStream(Media(VideoArguments(larger[0], h264, "320x240"), "mp4"));
  e.h265_larger = OnlyStream(Media(VideoArguments(larger[1], h265, "320x240"), "mp4"));
  const std::string sound =
      reference ? "-f lavfi -i 'aevalsrc=0.3*sin(2*PI*550*t)|0.3*sin(2*PI*(330+90*sin(2*t))*t):s=48000' -t 5 "
                : "-f lavfi -i 'aevalsrc=0.4*sin(2*PI*(440+200*sin(t))*t)|0.3*sin(2*PI*660*t):s=48000' -t 5 ";
  // Without noise substitution, whose noise runs on from frame to frame: the
  // frames after a lost one decode as they did.
  e.aac = OnlyStream(Media(sound + "-c:a aac -aac_pns 0 -b:a 128k", "mp4"));
  const ElementaryStream pcm = OnlyStream(Media(sound + "-c:a pcm_s16le", "mov"));
  e.pcm_stsd = pcm.stsd;
  // Packet borders are dropped here, because WriteLayout cuts the sound into single PCM frames
  // itself.
  for (const Bytes& packet : pcm.packets) e.pcm.insert(e.pcm.end(), packet.begin(), packet.end());
  const ElementaryStream pcm_be = OnlyStream(Media(sound + "-c:a pcm_s16be", "mov"));
  e.pcm_be_stsd = pcm_be.stsd;
  for (const Bytes& packet : pcm_be.packets) {
    e.pcm_be.insert(e.pcm_be.end(), packet.begin(), packet.end());
  }
  return e;
}

// Encoded once per process (the files once per test tree).
const Encoded& Streams(bool reference) {
  // The first call encodes both sets, whichever is asked for. Initialisation of function statics
  // is thread-safe, and the references handed out hold until the process ends, so WriteLayout can
  // keep pointers into them.
  static const Encoded original = Encode(false);
  static const Encoded other = Encode(true);
  return reference ? other : original;
}

// Box sizes of `bytes` from `p` on read as big-endian words.
uint32_t Be32(const Bytes& b, size_t p) {
  return uint32_t(b[p]) << 24 | uint32_t(b[p + 1]) << 16 | uint32_t(b[p + 2]) << 8 | b[p + 3];
}
// Overwrites in place, so four bytes from `p` on must already exist.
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
  // The type stands behind the box's four size bytes, so the box begins 4 bytes before the match.
  const size_t esds = size_t(at - stsd.begin()) - 4;
  const size_t esds_end = esds + Be32(stsd, esds);
  // The descriptors of tags 3, 4 and 5 nest; each length is the byte before
  // its content.
  std::vector<size_t> lengths;
  size_t config_end = 0;
  // The descriptors begin after 8 bytes of box header and 4 of version and flags. Each opens with
  // a tag and four length bytes, 5 bytes in all.
  for (size_t p = esds + 12; p + 5 <= esds_end;) {
    const uint8_t tag = stsd[p];
    const size_t length_at = p + 4;
    // 0x80 is a length byte that adds nothing and says another follows. Anything else here means a
    // shorter form or a larger length, for which the fixed offsets of this walk would not fit.
    if (stsd[p + 1] != 0x80) throw std::runtime_error("unexpected descriptor length form");
    lengths.push_back(length_at);
    if (tag == 5) {
      config_end = length_at + 1 + stsd[length_at];
      break;
    }
    // Steps over the fixed fields to the nested descriptor: 3 bytes in tag 3 (stream number and
    // flags), 13 in tag 4 (two type bytes, a 3-byte buffer size and two 4-byte bit rates).
    p = length_at + 1 + (tag == 3 ? 3 : tag == 4 ? 13 : 0);
  }
  if (config_end == 0) throw std::runtime_error("no decoder configuration");
  // All three descriptors enclose the configuration, so each length grows, such as 5 to 8. The sum
  // has to stay below 128, as the top bit would announce a further length byte.
  for (size_t length_at : lengths) stsd[length_at] = uint8_t(stsd[length_at] + 3);
  // The length bytes, the esds header and the outer headers all lie before this point, so their
  // offsets still hold after the insertion.
  stsd.insert(stsd.begin() + long(config_end), 3, 0);
  // stsd, its one entry and esds grow by three bytes.
  Set32(stsd, 0, Be32(stsd, 0) + 3);
  // The entry follows 16 bytes of stsd: 8 of header, 4 of version and flags, 4 of entry count.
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
    // Lengths and bytes follow from the salt alone, so every file gets the same boxes: 5 bytes of
    // content in the first (4 + 1), 10 in the second (4 + 6).
    for (uint32_t i = 0; i < 4 + salt % 37; ++i) content.push_back(uint8_t(salt * 31 + i * 7));
    boxes.push_back(MakeBox(type, content));
    salt += 5;
  }
  // The overlong box has to stay last: a reader stepping from box to box by size would skip
  // whatever came behind it.
  Set32(boxes.back(), 0, uint32_t(boxes.back().size() + 64));
  return boxes;
}

const char* Name(VideoCodec codec) { return codec == VideoCodec::kH264 ? "h264" : "h265"; }

const char* Name(AudioCodec codec) {
  switch (codec) {
    case AudioCodec::kAac: return "aac";
    case AudioCodec::kPcm: return "pcm";
    case AudioCodec::kPcmBigEndian: return "pcm(twos)";
    case AudioCodec::kNone: return "silent";
  }
  return "";
}

// Copies the float's bits into an integer, then shifts them out lowest byte first whatever the
// machine's own order: 1.0 (0x3f800000) becomes 00 00 80 3f.
void PutFloatLe(Bytes& b, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(bits >> (8 * i)));
}

// Camera motion at picture `k`: one packet a sample (a reserved word, the
// type, three floats), gyro (type 2) or acceleration (type 3).
Bytes MotionSample(int k, uint8_t type) {
  Bytes b = {0, 0, type, 0};
  for (int axis = 0; axis < 3; ++axis) {
    // Acceleration swings within 9.8 either way and gyro within 1. With the 4 bytes above, three
    // floats make every sample 16 bytes.
    PutFloatLe(b, float(std::sin(0.1 * k + axis + type)) * (type == 3 ? 9.8f : 1.0f));
  }
  return b;
}

// The sample entry of a text track: display flags, justification, colours,
// text box, font and a name.
Bytes TextEntry() {
  // The name is a counted string, so the single zero at the end makes it empty.
  return PlainSampleEntry("text", Concat({Words({0, 0}), Bytes(6, 0), Bytes(8, 0), Bytes(8, 0),
                                          Bytes{0, 1, 0, 0, 0}, Bytes{0, 0}, Bytes(6, 0xff),
                                          Bytes{0}}));
}

// One text sample of the second: its length, then text of one width.
Bytes TextSample(uint32_t second) {
  char text[64];
  // Zero-padded fields keep the width fixed: second 0 gives `GPS 52.0000N 004.0000E 00:00:00`, 31
  // characters, and a sample of 33 bytes with its length. Hours hold two digits up to 99.
  std::snprintf(text, sizeof text, "GPS %02u.%04uN %03u.%04uE %02u:%02u:%02u", 52 + second % 3,
                (second * 7919) % 10000, 4 + second % 5, (second * 104729) % 10000, second / 3600,
                second / 60 % 60, second % 60);
  Bytes b;
  Put16(b, uint32_t(std::strlen(text)));
  b.insert(b.end(), text, text + std::strlen(text));
  return b;
}

}  // namespace

// Puts the plan on one line, seed first. Settings that have no effect are mostly left out: the
// timecode's place, for one, is printed only when there is a timecode track.
std::string LayoutPlan::Describe() const {
  std::ostringstream out;
  out << "seed " << seed << ":";
  for (VideoCodec v : videos) out << " " << Name(v);
  if (lens != 0) out << " lens " << lens;
  out << " " << Name(audio);
  if (padded_audio_config) out << "(padded)";
  if (b_frames) out << " b-frames";
  if (second_larger) out << " second-larger";
  if (motion) out << " camm";
  if (text) out << " text";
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
  // A byte size overrules the picture and frame counts in WriteLayout, so only the rule in force
  // is printed.
  if (chunk_bytes > 0) {
    out << " chunks of " << chunk_bytes << " bytes";
  } else {
    out << " chunks " << video_chunk << "/" << audio_chunk;
  }
  out << " video " << picture_ticks << "/" << video_timescale << (vendor_boxes ? " udta" : "");
  if (form.large_media) out << " large-mdat";
  if (form.wide_offsets) out << " co64";
  if (form.spare_boxes) out << " free/skip/uuid";
  if (form.camera_durations) out << " camera-durations";
  if (reference_index_first) out << " reference-moov-first";
  return out.str();
}

// Draws each setting in turn from one generator started with the seed. Adding, dropping or moving
// a draw changes what the same seed gives for the later settings.
LayoutPlan PlanLayout(uint32_t seed) {
  std::mt19937 random(seed);
  // The generator's numbers are fixed by the C++ standard, but the distributions are left to the
  // library, so a seed may give another plan with another standard library.
  auto chance = [&random](double p) { return std::bernoulli_distribution(p)(random); };
  auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  LayoutPlan plan;
  plan.seed = seed;
  const int videos = chance(0.3) ? 2 : 1;
  for (int i = 0; i < videos; ++i) plan.videos.push_back(chance(0.5) ? VideoCodec::kH264 : VideoCodec::kH265);
  plan.audio = chance(0.65) ? AudioCodec::kAac : AudioCodec::kPcm;
  // PCM skips the second draw, because `&&` stops early. Drawing it regardless would shift all
  // later choices of the PCM seeds.
  plan.padded_audio_config = plan.audio == AudioCodec::kAac && chance(0.5);
  plan.timecode = chance(0.5);
  plan.timecode_first = chance(0.5);
  plan.telemetry = chance(0.5);
  // Gives 250 to 669 readings.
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
  // One picture a chunk comes up in 62.5% of plans: half directly, and a quarter of the other half
  // through `pick`. The sound below is drawn alike.
  plan.video_chunk = chance(0.5) ? 1 : 1 + pick(4);
  plan.audio_chunk = chance(0.5) ? 1 : 1 + pick(4);
  // Ticks a second and ticks a picture: 25, 29.97 and 25 pictures a second. The first and last
  // differ only in their time scale.
  const std::pair<uint32_t, uint32_t> rates[] = {{90000, 3600}, {30000, 1001}, {25000, 1000}};
  const auto rate = rates[pick(3)];
  plan.video_timescale = rate.first;
  plan.picture_ticks = rate.second;
  plan.vendor_boxes = chance(0.5);
  return plan;
}

const char* FamilyName(Family family) {
  switch (family) {
    case Family::kBFrames: return "BFrames";
    case Family::kMixedLenses: return "MixedLenses";
    case Family::kBigEndianPcm: return "BigEndianPcm";
    case Family::kSilent: return "Silent";
    case Family::kMotion: return "Motion";
    case Family::kText: return "Text";
    case Family::kWideOffsets: return "WideOffsets";
    case Family::kStreamableReference: return "StreamableReference";
    case Family::kSpareBoxes: return "SpareBoxes";
    case Family::kLargeMedia: return "LargeMedia";
    case Family::kSecondChunks: return "SecondChunks";
    case Family::kSizedChunks: return "SizedChunks";
    case Family::kMixed: return "Mixed";
  }
  return "";
}

// Starts from the seed's base plan and overrules just the settings the family stands for, so all
// families of a seed share the rest. kMixed adds each of the other families with a chance of 0.3.
LayoutPlan PlanFamily(Family family, uint32_t seed) {
  LayoutPlan plan = PlanLayout(seed);
  // A stream of its own: the drawn layout stays the seed's.
  std::mt19937 random(seed * 2654435761u ^ (uint32_t(family) + 1) * 40503u);
  auto chance = [&random](double p) { return std::bernoulli_distribution(p)(random); };
  auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  auto add = [&](Family f) {
    switch (f) {
      case Family::kBFrames: plan.b_frames = true; break;
      case Family::kMixedLenses:
        plan.videos = chance(0.5) ? std::vector<VideoCodec>{VideoCodec::kH264, VideoCodec::kH265}
                                  : std::vector<VideoCodec>{VideoCodec::kH265, VideoCodec::kH264};
        plan.second_larger = true;
        break;
      case Family::kBigEndianPcm:
        plan.audio = AudioCodec::kPcmBigEndian;
        // Padding applies to the AAC description only; a flag left over from the base plan would
        // still show in Describe.
        plan.padded_audio_config = false;
        break;
      case Family::kSilent:
        plan.audio = AudioCodec::kNone;
        plan.padded_audio_config = false;
        break;
      case Family::kMotion: plan.motion = true; break;
      case Family::kText: plan.text = true; break;
      case Family::kWideOffsets: plan.form.wide_offsets = true; break;
      case Family::kStreamableReference: plan.reference_index_first = true; break;
      case Family::kSpareBoxes: plan.form.spare_boxes = true; break;
      case Family::kLargeMedia: plan.form.large_media = true; break;
      case Family::kSecondChunks:
        // About a second of pictures and of sound in each chunk.
        plan.video_chunk = 12 + pick(14);
        plan.audio_chunk = 20 + pick(28);
        break;
      case Family::kSizedChunks: {
        // From a few hundred bytes past a picture to about half a second of
        // these small pictures.
        const int sizes[] = {1024, 4096, 8192, 16384};
        plan.chunk_bytes = sizes[pick(4)];
        break;
      }
      case Family::kMixed: break;
    }
  };
  if (family != Family::kMixed) {
    add(family);
    return plan;
  }
  // Relies on kMixed standing after all other families, numbered from 0. They are added in order,
  // so where two set the same field, as kBigEndianPcm and kSilent do with the audio, the later one
  // wins.
  for (int f = 0; f < int(Family::kMixed); ++f) {
    if (chance(0.3)) add(Family(f));
  }
  // Half of the mixed plans with sized chunks go back to counted ones, as a byte size would
  // otherwise hide the counts that kSecondChunks sets.
  if (plan.chunk_bytes > 0 && chance(0.5)) plan.chunk_bytes = 0;
  return plan;
}

// Makes no draws, so each call returns the same plan. Settings not named here, such as the
// descriptor's four-character code and the chunk counts, keep the defaults of LayoutPlan.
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

// Lays out the pictures from `span.first` on, `span.count` of them, with the samples of the other
// tracks for the same stretch of time. The plan decides the tracks and their order, the span which
// content fills them.
LayoutWriter WriteLayout(const LayoutPlan& plan, Span span) {
  const Encoded& e = Streams(span.reference);
  FileForm form = plan.form;
  // Overrules whatever `plan.form` says: only a reference can have its index first.
  form.index_first = span.reference && plan.reference_index_first;
  LayoutWriter out(form);
  std::vector<size_t> video_tracks;
  std::vector<const ElementaryStream*> video_streams;
  int used[2] = {0, 0};
  for (VideoCodec codec : plan.videos) {
    // Counts the earlier tracks of the same codec: two H.264 tracks take lenses 0 and 1, or 1 and
    // 0 when `plan.lens` is 1, while one H.264 and one H.265 track both take lens `plan.lens`.
    // Indexing `used` needs the two codecs to be numbered 0 and 1.
    const int k = (used[int(codec)]++ + plan.lens) % 2;
    const bool larger = plan.second_larger && video_tracks.size() == 1;
    const bool h264 = codec == VideoCodec::kH264;
    // The larger size goes before B frames: in a plan with both, the second track gets the larger
    // stream, which was encoded without them.
    const ElementaryStream& stream = larger         ? (h264 ? e.h264_larger : e.h265_larger)
                                     : plan.b_frames ? (h264 ? e.h264_b[k] : e.h265_b[k])
                                                     : (h264 ? e.h264[k] : e.h265[k]);
    video_streams.push_back(&stream);
    video_tracks.push_back(out.AddTrack({"vide", stream.stsd, plan.video_timescale,
                                         larger ? 320u : 160u, larger ? 240u : 120u, false}));
  }
  const bool aac = plan.audio == AudioCodec::kAac;
  const bool big_endian = plan.audio == AudioCodec::kPcmBigEndian;
  const Bytes& pcm = big_endian ? e.pcm_be : e.pcm;
  const Bytes audio_stsd = big_endian ? e.pcm_be_stsd
                           : !aac     ? e.pcm_stsd
                           : plan.padded_audio_config ? PaddedAudioConfig(e.aac.stsd)
                                                      : e.aac.stsd;
  // SIZE_MAX marks a track the plan leaves out, here and below; it is no valid track number and
  // has to be ruled out before a write.
  const size_t audio = plan.audio == AudioCodec::kNone
                           ? SIZE_MAX
                           : out.AddTrack({"soun", audio_stsd, kAudioRate, 0, 0, !aac});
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
  const size_t motion =
      plan.motion ? out.AddTrack({"meta", PlainSampleEntry("camm"), plan.video_timescale}) : SIZE_MAX;
  const size_t text = plan.text ? out.AddTrack({"text", TextEntry(), kTelemetryTimescale}) : SIZE_MAX;
  if (plan.vendor_boxes) {
    for (const Bytes& box : VendorBoxes()) out.AddUserData(box);
  }

  uint32_t described = 0;
  int64_t last_descriptor_time = -1;
  // Writes one record as a chunk of its own and counts it. With Delta::kZero the duration stays 0;
  // `time` matters only to Delta::kTimed.
  auto write_descriptor = [&](const Bytes& record, int64_t time) {
    uint32_t duration = 0;
    if (plan.descriptor_delta == Delta::kConstant) duration = plan.picture_ticks / 2;
    if (plan.descriptor_delta == Delta::kTimed) {
      // A timed record lasts until the next, so its length is known only now. This has to come
      // before the write below, while the earlier record is still the track's last. Records at
      // ticks 0, 0 and 3600 give the first two durations of 0 and 3600.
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
  // Builds the record for a chunk of `bytes`, numbered by the records written before it. In the
  // listed form the two large opening records count too, so the first record made here carries
  // number 2.
  auto record = [&](size_t bytes) {
    Bytes b;
    if (plan.descriptor == Descriptor::kListed) {
      b = Text("GP");
      b.push_back(4);
      b.push_back(0);
      Put32(b, uint32_t(bytes));
      Put32(b, described);
      // Unsigned multiplication wraps, which gives a value that jumps from record to record: 0 for
      // number 0, 2654435761 for number 1.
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
    // The fields above take 12 bytes in each form, so a smaller plan size would cut them off; the
    // rest is filled with zeros.
    b.resize(size_t(plan.descriptor_size), 0);
    return b;
  };
  bool first_chunk_written = false;
  // One chunk of a track, with its descriptor before or after it.
  auto chunk = [&](size_t track, const std::vector<const Bytes*>& samples,
                   const std::vector<uint32_t>& durations, const std::vector<bool>& keys,
                   int64_t time, const std::vector<int32_t>& compositions = {}) {
    size_t bytes = 0;
    for (const Bytes* s : samples) bytes += s->size();
    // The two large records of listed sizes stand before the first chunk.
    const bool described_chunk = descriptor != SIZE_MAX &&
                                 !(plan.descriptor == Descriptor::kListed && !first_chunk_written);
    // Set only after the test above, so that the chunk left without a record is the first one
    // written: the timecode's if it comes first, otherwise the first video track's.
    first_chunk_written = true;
    if (described_chunk && !plan.descriptor_after) write_descriptor(record(bytes), time);
    // `durations` and `keys` need an entry for each sample; `compositions` may stay empty, which
    // means an offset of 0 throughout.
    for (size_t i = 0; i < samples.size(); ++i) {
      out.Write(track, *samples[i], durations[i], keys[i],
                compositions.empty() ? 0 : compositions[i]);
    }
    out.EndChunk();
    if (described_chunk && plan.descriptor_after) write_descriptor(record(bytes), time);
  };

  if (plan.descriptor == Descriptor::kListed) {
    // Two large records open the media data.
    Bytes first = Text("GPRO");
    Put16(first, 0);
    // Writes the record's own length, low byte first, over the two zeros just added: 300 is
    // 0x012c, stored as 2c 01.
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
  // Counts on from the start by the span's first picture: a span from picture 25 holds 90025, or
  // 01:00:01:00. This single sample lasts the whole span.
  Put32(timecode_sample, kTimecodeStart + uint32_t(span.first));
  auto write_timecode = [&] {
    chunk(timecode, {&timecode_sample}, {uint32_t(span_ticks)}, {true}, 0);
  };
  if (timecode != SIZE_MAX && plan.timecode_first) write_timecode();

  // Times in seconds of the video's own time scale, from the first picture
  // of the encoded stream.
  const double picture_seconds = double(plan.picture_ticks) / plan.video_timescale;
  const double span_begin = span.first * picture_seconds;
  // The first frame to begin at or after the span: one second in, 48000 / 1024 = 46.875 gives
  // frame 47. The small subtraction keeps a start exactly on a frame border from being rounded up
  // to the next frame.
  size_t next_aac = size_t(std::ceil(span_begin * kAudioRate / kAacFrame - 1e-9));
  int64_t next_pcm = int64_t(std::llround(span_begin * kAudioRate));
  uint32_t seconds = 0;
  const int end_picture = span.first + span.count;
  // The pictures of the chunk from `first` on: a count, or as many as make
  // the chunk's bytes.
  auto chunk_end = [&](int first) {
    if (plan.chunk_bytes <= 0) return std::min(end_picture, first + plan.video_chunk);
    size_t bytes = 0;
    int end = first;
    // At least one picture is taken, however large, so the main loop always moves on. With a limit
    // of 1024, pictures of 900, 300 and 200 bytes give a chunk of the first two. Only the first
    // video track is measured; the others follow its picture range.
    while (end < end_picture && (end == first || bytes < size_t(plan.chunk_bytes))) {
      bytes += video_streams.front()->packets.at(size_t(end)).size();
      ++end;
    }
    return end;
  };
  for (int first = span.first, end = 0; first < end_picture; first = end) {
    end = chunk_end(first);
    // Counts from the start of the span, unlike `end_time` below, which counts from the start of
    // the encoded stream.
    const int64_t time = int64_t(first - span.first) * plan.picture_ticks;
    for (size_t v = 0; v < video_tracks.size(); ++v) {
      std::vector<const Bytes*> samples;
      std::vector<uint32_t> durations;
      std::vector<bool> keys;
      std::vector<int32_t> compositions;
      for (int k = first; k < end; ++k) {
        samples.push_back(&video_streams[v]->packets.at(size_t(k)));
        durations.push_back(plan.picture_ticks);
        keys.push_back(video_streams[v]->keys.at(size_t(k)));
        // Delays are kept in pictures: 2 at 3600 ticks a picture become an offset of 7200.
        compositions.push_back(video_streams[v]->delays.at(size_t(k)) *
                               int32_t(plan.picture_ticks));
      }
      chunk(video_tracks[v], samples, durations, keys, time, compositions);
    }
    if (motion != SIZE_MAX) {
      // A gyro and an acceleration packet a picture, in one chunk.
      std::vector<Bytes> packets;
      for (int k = first; k < end; ++k) {
        for (uint8_t type : {2, 3}) packets.push_back(MotionSample(k, type));
      }
      std::vector<const Bytes*> samples;
      // Pointers are taken only once `packets` is complete, since a growing vector may move its
      // elements.
      for (const Bytes& p : packets) samples.push_back(&p);
      // Two packets share each picture, so each lasts half of it, rounded down.
      chunk(motion, samples, std::vector<uint32_t>(samples.size(), plan.picture_ticks / 2),
            std::vector<bool>(samples.size(), true), time);
    }
    // A timecode that does not come first follows the first video and motion chunks and stands
    // before any sound.
    if (timecode != SIZE_MAX && !plan.timecode_first && first == span.first) write_timecode();
    const double end_time = end * picture_seconds;
    if (plan.audio == AudioCodec::kAac) {
      std::vector<const Bytes*> frames;
      size_t frame_bytes = 0;
      auto flush = [&] {
        if (frames.empty()) return;
        chunk(audio, frames, std::vector<uint32_t>(frames.size(), kAacFrame),
              std::vector<bool>(frames.size(), true), time);
        frames.clear();
        frame_bytes = 0;
      };
      // Takes the frames that begin before these pictures end. `next_aac` carries on across
      // chunks, so no frame is written twice or skipped between them.
      while (next_aac < e.aac.packets.size() && double(next_aac) * kAacFrame / kAudioRate < end_time) {
        frame_bytes += e.aac.packets[next_aac].size();
        frames.push_back(&e.aac.packets[next_aac++]);
        if (plan.chunk_bytes > 0 ? frame_bytes >= size_t(plan.chunk_bytes)
                                 : int(frames.size()) == plan.audio_chunk) {
          flush();
        }
      }
      // Writes what is left short of a full chunk, so that sound stays with the pictures it plays
      // under.
      flush();
    } else if (audio != SIZE_MAX) {
      // The end is rounded as the span's start was, so neighbouring chunks meet without gap or
      // overlap: at 30000/1001 the first picture ends at 1601.6, taking frames 0 to 1601, and the
      // next begins with 1602. The stop never passes the end of the PCM data.
      const int64_t stop = std::min<int64_t>(int64_t(std::llround(end_time * kAudioRate)),
                                             int64_t(pcm.size() / kPcmFrameBytes));
      std::vector<Bytes> frames;
      for (int64_t f = next_pcm; f < stop; ++f) {
        frames.emplace_back(pcm.begin() + f * kPcmFrameBytes, pcm.begin() + (f + 1) * kPcmFrameBytes);
      }
      // If the sound ends before the span starts, `stop` lies below `next_pcm`, which must not
      // move back.
      next_pcm = std::max(next_pcm, stop);
      std::vector<const Bytes*> pointers;
      for (const Bytes& f : frames) pointers.push_back(&f);
      if (!pointers.empty()) {
        chunk(audio, pointers, std::vector<uint32_t>(pointers.size(), 1),
              std::vector<bool>(pointers.size(), true), time);
      }
    }
    // Each whole second closes with its telemetry and text; the last covers
    // the rest.
    const double elapsed = end_time - span_begin;
    // A span of 40 pictures at 25 a second lasts 1.6 seconds: one sample of 1000 ticks closes
    // after picture 25, and the last chunk adds one of 600, or of 1000 with camera durations. The
    // loop can run more than once, as one chunk may complete several seconds, and 1e-9 absorbs
    // rounding errors.
    const bool last = end == end_picture;
    while ((telemetry != SIZE_MAX || text != SIZE_MAX) &&
           (elapsed + 1e-9 >= seconds + 1 || (last && elapsed > seconds + 1e-9))) {
      // Cameras that state their pictures' length let the last run its second.
      const double covered = plan.form.camera_durations ? 1.0 : std::min(1.0, elapsed - seconds);
      const uint32_t ticks = uint32_t(std::llround(covered * kTelemetryTimescale));
      if (telemetry != SIZE_MAX) {
        // Telemetry is numbered by picture and text by second: a span from picture 50 gives 50 and
        // 75 here, 2 and 3 below.
        const Bytes sample = TelemetrySample(uint32_t(span.first) + seconds * 25,
                                             uint32_t(plan.telemetry_readings));
        chunk(telemetry, {&sample}, {ticks}, {true}, time);
      }
      if (text != SIZE_MAX) {
        const Bytes sample = TextSample(uint32_t(span.first) / 25 + seconds);
        chunk(text, {&sample}, {ticks}, {true}, time);
      }
      ++seconds;
    }
  }
  if (descriptor != SIZE_MAX && plan.descriptor_delta == Delta::kTimed) {
    out.SetLastDuration(descriptor, plan.picture_ticks);
  }
  return out;
}

std::string LayoutFile(const LayoutPlan& plan, Span span, const std::string& name) {
  // The process number keeps test processes running side by side from sharing a file; within one
  // process, the same `name` gives the same path again.
  const std::string path = TestDir() + "/layout_" + name + "_" + std::to_string(::getpid()) + ".mp4";
  WriteBytes(path, WriteLayout(plan, span).File());
  return path;
}

}  // namespace cvn::mp4repair::testing
