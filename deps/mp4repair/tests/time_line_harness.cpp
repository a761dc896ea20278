#include "time_line_harness.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>

#include "mp4.h"
#include "recordings.h"
#include "repair_oracle.h"
#include "test_media.h"

namespace cvn::mp4repair::timeline {

namespace {

constexpr size_t kShownOff = 12;

// A stream of a file as ffprobe reads it.
struct Stream {
  int index = 0;
  std::string type;  // "video", "audio", "data"
  std::string codec;
  std::string tag;
  int64_t base = 1;  // time base denominator
};

std::vector<Stream> Streams(const std::string& path) {
  std::string output;
  testing::Run("ffprobe -v error -show_entries stream=index,codec_name,codec_type,codec_tag_string,time_base "
               "-of csv=p=0 '" + path + "'",
               &output);
  std::vector<Stream> streams;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream values(line);
    for (std::string field; std::getline(values, field, ',');) fields.push_back(field);
    if (fields.size() < 5) continue;
    const size_t slash = fields[4].find('/');
    if (slash == std::string::npos) continue;
    Stream stream;
    stream.index = std::stoi(fields[0]);
    stream.codec = fields[1];
    stream.type = fields[2];
    stream.tag = fields[3];
    stream.base = std::stoll(fields[4].substr(slash + 1));
    streams.push_back(stream);
  }
  return streams;
}

// Streams whose packets keep a time of their own: all but a descriptor's.
bool Timed(const Stream& stream) { return stream.tag != "dscr"; }

// A surviving packet found in the repair: its original and repaired times.
struct Moved {
  double was = 0;
  double is = 0;
  size_t segment = 0;  // zeroed ranges of its file before it
  double Shift() const { return is - was; }
};

// The packets of one timed stream of one file.
struct StreamPackets {
  size_t file = 0;
  double tolerance = 0;  // seconds within which a time is kept
  // A sound of coded frames: the one length of its frames, seconds (0 for
  // PCM, which a repair can cut at any sample).
  double frame = 0;
  std::vector<Moved> found;
  Timing timing;
};

// The move most of `found` share (to a tenth of a millisecond).
double CommonShift(const std::vector<Moved>& found) {
  std::map<int64_t, std::pair<size_t, double>> bins;
  for (const Moved& m : found) {
    auto& bin = bins[std::llround(m.Shift() * 1e4)];
    if (bin.first++ == 0) bin.second = m.Shift();
  }
  std::pair<size_t, double> most{0, 0};
  for (const auto& [key, bin] : bins) {
    if (bin.first > most.first) most = bin;
  }
  return most.second;
}

// The pictures recorded within this many seconds of a packet are those it
// stands beside.
constexpr double kBeside = 0.5;

// The move of the pictures recorded beside `packet`: their median; of those
// of its own file, those between the same zeroed ranges.
std::optional<double> PicturesMove(const std::vector<Moved>& pictures, const Moved& packet, bool same_file) {
  std::vector<double> shifts;
  for (const Moved& m : pictures) {
    if (same_file && m.segment != packet.segment) continue;
    if (std::fabs(m.was - packet.was) <= kBeside) shifts.push_back(m.Shift());
  }
  if (shifts.empty()) return std::nullopt;
  std::nth_element(shifts.begin(), shifts.begin() + long(shifts.size() / 2), shifts.end());
  return shifts[shifts.size() / 2];
}

// The duration most of `packets` have (0 where none do): a coded sound's
// frame.
int64_t OneDuration(const std::vector<testing::Packet>& packets) {
  std::map<int64_t, size_t> counts;
  for (const testing::Packet& p : packets) ++counts[p.duration];
  const auto most = std::max_element(counts.begin(), counts.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  return most != counts.end() && 2 * most->second > packets.size() ? most->first : 0;
}

// The timed streams of `file` and the packets of each found in its repair.
// The repair keeps the media data's bytes where they were, behind a header
// of its own: a surviving packet is found where its bytes moved with that
// header, with the same bytes. (Found by its bytes alone, a packet the
// repair cut would be taken for a later one of the same bytes, which a
// steady tone repeats every few sound frames.)
void FindPackets(const RepairedFile& file, size_t index, bool named_by_file, std::vector<StreamPackets>* all) {
  const auto before = testing::PacketsByStream(file.original);
  const auto after = testing::PacketsByStream(file.repaired);
  const int64_t moved_by = MediaData(testing::ReadBytes(file.repaired)).first -
                           MediaData(testing::ReadBytes(file.original)).first;
  std::map<int, int64_t> after_bases;
  for (const Stream& s : Streams(file.repaired)) after_bases[s.index] = s.base;
  for (const Stream& stream : Streams(file.original)) {
    if (!Timed(stream)) continue;
    StreamPackets sp;
    sp.file = index;
    sp.timing.name =
        (named_by_file ? "lens " + std::to_string(index) + " " : std::string()) + "stream " + std::to_string(stream.index);
    sp.timing.pictures = stream.type == "video";
    sp.timing.sound = stream.type == "audio";
    const auto found = after.find(stream.index);
    const double after_base = after_bases.count(stream.index) ? double(after_bases.at(stream.index)) : 1;
    // Half of the coarser tick of the two.
    sp.tolerance = 0.5 / std::min(double(stream.base), after_base) + 1e-9;
    const auto packets = before.find(stream.index);
    if (sp.timing.sound && stream.codec.rfind("pcm_", 0) != 0 && packets != before.end()) {
      sp.frame = double(OneDuration(packets->second)) / double(stream.base);
    }
    std::map<int64_t, const testing::Packet*> at;
    if (found != after.end()) {
      for (const testing::Packet& q : found->second) at.emplace(q.pos, &q);
    }
    for (const testing::Packet& p : packets == before.end() ? std::vector<testing::Packet>() : packets->second) {
      const bool hit = std::any_of(file.zeroed.begin(), file.zeroed.end(), [&p](const auto& z) {
        return p.pos < z.second && p.pos + p.size > z.first;
      });
      if (hit) continue;
      ++sp.timing.survived;
      const auto q = at.find(p.pos + moved_by);
      if (q == at.end() || q->second->hash != p.hash) continue;
      ++sp.timing.found;
      const size_t segment = size_t(std::count_if(file.zeroed.begin(), file.zeroed.end(),
                                                  [&p](const auto& z) { return z.second <= p.pos; }));
      sp.found.push_back({double(p.pts) / double(stream.base), double(q->second->pts) / after_base, segment});
    }
    all->push_back(std::move(sp));
  }
}

// The packets of `file`'s repair that were not in the original (see
// RecordingTiming), added to `timing`.
void FindForeignPackets(const RepairedFile& file, bool named_by_file, size_t index, RecordingTiming* timing) {
  const auto before = testing::PacketsByStream(file.original);
  const auto after = testing::PacketsByStream(file.repaired);
  const std::vector<uint8_t> repaired = testing::ReadBytes(file.repaired);
  const std::vector<uint8_t> original = testing::ReadBytes(file.original);
  const int64_t moved_by = MediaData(repaired).first - MediaData(original).first;
  const auto damaged = [&file](int64_t byte) {
    return std::any_of(file.zeroed.begin(), file.zeroed.end(),
                       [byte](const auto& z) { return byte >= z.first && byte < z.second; });
  };
  // The damaged bytes at the end of the packet of `size` bytes at `at` are
  // zeros.
  const auto zeros_end = [&](int64_t at, int64_t size) {
    for (int64_t b = at + size - 1; b >= at && damaged(b); --b) {
      if (repaired.at(size_t(b + moved_by)) != 0) return false;
    }
    return true;
  };
  // The packet holds the original's bytes, zeros that fell on bytes that
  // were zeros included (the high bytes of a picture's length field).
  const auto same_bytes = [&](int64_t at, int64_t size) {
    return at >= 0 && at + size <= int64_t(original.size()) && at + moved_by >= 0 &&
           at + moved_by + size <= int64_t(repaired.size()) &&
           std::equal(original.begin() + at, original.begin() + at + size, repaired.begin() + at + moved_by);
  };
  std::map<int, std::string> codecs;
  for (const Stream& s : Streams(file.repaired)) codecs[s.index] = s.codec;
  for (const auto& [stream, packets] : after) {
    if (codecs[stream].rfind("pcm_", 0) == 0) continue;
    std::map<int64_t, int64_t> sizes;
    if (const auto was = before.find(stream); was != before.end()) {
      for (const testing::Packet& p : was->second) sizes.emplace(p.pos, p.size);
    }
    for (const testing::Packet& q : packets) {
      const int64_t at = q.pos - moved_by;
      const auto was = sizes.find(at);
      if (was != sizes.end() && was->second == q.size &&
          (same_bytes(at, q.size) || (!damaged(at) && zeros_end(at, q.size)))) {
        continue;
      }
      if (++timing->foreign <= kShownOff) {
        std::ostringstream text;
        text << (timing->foreign > 1 ? ", " : "") << (named_by_file ? "lens " + std::to_string(index) + " " : "")
             << "stream " << stream << " " << q.size << " bytes at " << at;
        timing->first_foreign += text.str();
      }
    }
  }
}

}  // namespace

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

std::string FfmpegRecording(const Shape& shape, bool reference, int lens) {
  const std::string pictures = std::string(reference ? "testsrc" : "testsrc2") + "=size=" + shape.size +
                               ":rate=30" + (lens ? ",hflip" : "");
  const std::string pitch = reference ? "440" : std::to_string(700 + 300 * lens);
  const std::string command = "-f lavfi -i " + pictures + " -f lavfi -i sine=f=" + pitch +
                              ":sample_rate=48000 -t " + std::to_string(reference ? 2 : shape.seconds) +
                              " -map 0 -map 1 " + shape.video + " -ac 2 -c:a aac -b:a 128k";
  const std::string path = testing::Media(command, "mp4");
  return reference ? testing::Derived(path, "trailer", testing::AppendTrailer) : path;
}

std::string ReferenceOf(const Shape& shape, int lens) {
  return shape.maker == Maker::kCamera ? testing::CameraReference(shape.camera) : FfmpegRecording(shape, true, lens);
}

std::string OriginalOf(const Shape& shape, int lens) {
  return shape.maker == Maker::kCamera ? testing::CameraOriginal(shape.camera) : FfmpegRecording(shape, false, lens);
}

std::pair<int64_t, int64_t> MediaData(const std::vector<uint8_t>& bytes) {
  const std::vector<testing::Box> boxes = testing::TopLevelBoxes(bytes);
  const testing::Box* mdat = testing::FindBox(boxes, "mdat");
  if (!mdat) return {-1, -1};
  const bool large = bytes[size_t(mdat->offset)] == 0 && bytes[size_t(mdat->offset) + 1] == 0 &&
                     bytes[size_t(mdat->offset) + 2] == 0 && bytes[size_t(mdat->offset) + 3] == 1;
  return {mdat->offset + (large ? 16 : 8), mdat->offset + mdat->size};
}

std::vector<std::pair<int64_t, int64_t>> Damage(const std::string& original, const std::vector<Hole>& holes,
                                                const std::string& damaged) {
  std::vector<uint8_t> bytes = testing::ReadBytes(original);
  const auto [begin, end] = MediaData(bytes);
  if (begin < 0) throw std::runtime_error("no mdat in " + original);
  bytes.resize(size_t(end));
  std::vector<std::pair<int64_t, int64_t>> zeroed;
  for (const Hole& hole : holes) {
    int64_t at = hole.at >= 0 ? hole.at : begin + int64_t(hole.share * double(end - begin));
    at = std::max(begin, at / 4096 * 4096);
    const int64_t to = std::min(end, at + hole.bytes);
    if (to <= at) continue;
    if (hole.random) {
      std::mt19937 random(unsigned(at) ^ unsigned(to) * 2654435761u);
      std::generate(bytes.begin() + at, bytes.begin() + to, [&random] { return uint8_t(random() >> 24); });
    } else {
      std::fill(bytes.begin() + at, bytes.begin() + to, 0);
    }
    zeroed.emplace_back(at, to);
  }
  testing::WriteBytes(damaged, bytes);
  return zeroed;
}

bool RecordingTiming::AllOnTime() const {
  return !sound_out_of_step && !sound_within_a_frame && !track_moved &&
         std::all_of(streams.begin(), streams.end(), [](const Timing& t) { return t.AllOnTime(); });
}

bool RecordingTiming::MovedAlike() const {
  return !sound_out_of_step && !sound_within_a_frame && !track_moved &&
         std::all_of(streams.begin(), streams.end(),
                     [](const Timing& t) { return t.found == t.survived && t.on_shift == t.found; });
}

RecordingTiming TimeRecording(const std::vector<RepairedFile>& files) {
  std::vector<StreamPackets> all;
  for (size_t f = 0; f < files.size(); ++f) FindPackets(files[f], f, files.size() > 1, &all);
  // Each file's first picture stream, which the file's other streams keep
  // step with; the first file's, which the other files' pictures keep step
  // with.
  std::vector<const StreamPackets*> pictures(files.size(), nullptr);
  for (const StreamPackets& sp : all) {
    if (sp.timing.pictures && !pictures[sp.file]) pictures[sp.file] = &sp;
  }
  RecordingTiming timing;
  for (size_t f = 0; f < files.size(); ++f) FindForeignPackets(files[f], files.size() > 1, f, &timing);
  if (pictures[0]) {
    timing.shift = CommonShift(pictures[0]->found);
  } else if (!all.empty()) {
    timing.shift = CommonShift(all.front().found);
  }
  size_t steps = 0;
  for (StreamPackets& sp : all) {
    for (const Moved& m : sp.found) {
      sp.timing.on_shift += std::fabs(m.Shift() - timing.shift) <= sp.tolerance;
      if (std::fabs(m.Shift()) <= sp.tolerance) {
        ++sp.timing.on_time;
      } else if (++sp.timing.off <= kShownOff) {
        std::ostringstream text;
        text << (sp.timing.off > 1 ? ", " : "") << "at " << m.is << " s, was " << m.was << " s";
        sp.timing.first_off += text.str();
      }
    }
    const StreamPackets* beside = sp.timing.pictures ? pictures[0] : pictures[sp.file];
    if (!beside || beside == &sp) continue;
    for (const Moved& m : sp.found) {
      const std::optional<double> move = PicturesMove(beside->found, m, beside->file == sp.file);
      const double kept = sp.tolerance + beside->tolerance;
      if (!move || std::fabs(m.Shift() - *move) <= kept) continue;
      // Frames of sound stand a whole number of frames from those before a
      // stretch, pictures a whole number of pictures: where the count of a
      // stretch is off, the two move alike only to within a frame.
      if (sp.timing.sound && std::fabs(m.Shift() - *move) + kept < sp.frame) {
        timing.sound_within_a_frame = true;
        continue;
      }
      (sp.timing.sound ? timing.sound_out_of_step : timing.track_moved) = true;
      if (++steps <= kShownOff) {
        std::ostringstream text;
        text << (steps > 1 ? ", " : "") << sp.timing.name << " at " << m.was << " s moved " << m.Shift()
             << " s, its pictures " << *move << " s";
        timing.steps += text.str();
      }
    }
  }
  for (const StreamPackets& sp : all) timing.streams.push_back(sp.timing);
  return timing;
}

std::string Repair(const std::string& reference, const std::string& damaged, const std::string& stem,
                   std::optional<int64_t> other_lens, PictureTimeLine* counted) {
  const std::string output = testing::ScratchPath(stem, "mp4");
  Mp4 engine;
  if (other_lens) engine.KeepPictureCount(*other_lens);
  const int status = engine.Repair(damaged, reference, output);
  if (status != kRepairOk) throw std::runtime_error("repair status " + std::to_string(status));
  if (counted) *counted = engine.CountedPictures();
  return output;
}

std::string Figures(const RecordingTiming& timing) {
  std::ostringstream text;
  for (const Timing& t : timing.streams) {
    text << " " << t.name << ": " << t.on_time << " of " << t.survived << " on time (" << t.found << " found)";
    if (!t.first_off.empty()) text << ", off: " << t.first_off;
    text << ";";
  }
  if (timing.shift != 0) text << " all moved " << timing.shift << " s;";
  if (!timing.steps.empty()) text << " out of step: " << timing.steps << ";";
  if (timing.sound_within_a_frame) text << " sound within a frame of its pictures' move;";
  if (timing.foreign > 0) {
    text << " " << timing.foreign << " packets not in the original: " << timing.first_foreign << ";";
  }
  return text.str();
}

const char* const kBframes = "-c:v libx264 -pix_fmt yuv420p";  // the encoder's defaults
// A camera's bit rate: noise keeps the encoder from packing the pictures.
const char* const kCameraRate8 =
    "-c:v libx264 -preset ultrafast -bf 0 -g 8 -b:v 12M -pix_fmt yuv420p -vf noise=alls=24:allf=t";
const char* const kKeys10 = "-c:v libx264 -preset veryfast -bf 0 -g 10 -pix_fmt yuv420p";
// A 360 camera's lens file: B-pictures, a key picture a second, 16 Mb/s.
const char* const kLensRate16 =
    "-c:v libx264 -threads 1 -preset veryfast -g 30 -b:v 16M -maxrate 16M -bufsize 16M -pix_fmt yuv420p "
    "-vf noise=alls=24:allf=t";
// Adaptive B-pictures in pyramids, each a reference or not as the encoder
// decides: the pictures' numbers repeat no sequence from group to group.
const char* const kAdaptiveBframes = "-c:v libx264 -threads 1 -preset medium -g 30 -b:v 8M -pix_fmt yuv420p";
// A key picture every 60 at a lens file's rate.
const char* const kKeys60 =
    "-c:v libx264 -threads 1 -preset veryfast -g 60 -b:v 16M -maxrate 16M -bufsize 16M -pix_fmt yuv420p "
    "-vf noise=alls=24:allf=t";
// The same in H.265: pictures numbered in the order shown, key pictures that
// open their groups.
const char* const kLensRate16Hevc =
    "-c:v libx265 -preset ultrafast -g 30 -b:v 16M -pix_fmt yuv420p -vf noise=alls=24:allf=t "
    "-x265-params pools=1:frame-threads=1:log-level=error";

testing::CameraLayout Camera(const char* name, const char* video, const char* size, int seconds) {
  testing::CameraLayout layout{name, video, 16};
  layout.size = size;
  layout.seconds = seconds;
  return layout;
}

testing::CameraLayout ActionCameraLayout() {
  // No more key pictures where the noise looks like a new scene.
  testing::CameraLayout layout = Camera(
      "ActionCamera",
      "-c:v libx264 -preset veryfast -bf 0 -g 25 -sc_threshold 0 -b:v 4M -maxrate 4M -bufsize 4M -vf noise=alls=24:allf=t",
      "1280x720", 8);
  layout.descriptor_size = 0;
  return layout;
}

}  // namespace cvn::mp4repair::timeline
