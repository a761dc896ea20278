#include "time_line_harness.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "mp4.h"
#include "recordings.h"
#include "repair_oracle.h"
#include "test_media.h"

namespace cvn::mp4repair::timeline {

namespace {

constexpr size_t kShownOff = 12;

std::map<int, int64_t> TimeBaseDenominators(const std::string& path) {
  std::string output;
  testing::Run("ffprobe -v error -show_entries stream=index,time_base -of csv=p=0 '" + path + "'", &output);
  std::map<int, int64_t> bases;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t comma = line.find(',');
    const size_t slash = line.find('/');
    if (comma == std::string::npos || slash == std::string::npos) continue;
    bases[std::stoi(line.substr(0, comma))] = std::stoll(line.substr(slash + 1));
  }
  return bases;
}

}  // namespace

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

std::vector<std::pair<int64_t, int64_t>> Damage(const std::string& original, const std::vector<Hole>& holes,
                                                const std::string& damaged) {
  std::vector<uint8_t> bytes = testing::ReadBytes(original);
  const auto boxes = testing::TopLevelBoxes(bytes);
  const testing::Box* mdat = testing::FindBox(boxes, "mdat");
  if (!mdat) throw std::runtime_error("no mdat in " + original);
  const int64_t begin = mdat->offset + 16;
  const int64_t end = mdat->offset + mdat->size;
  bytes.resize(size_t(end));
  std::vector<std::pair<int64_t, int64_t>> zeroed;
  for (const Hole& hole : holes) {
    int64_t at = hole.at >= 0 ? hole.at : begin + int64_t(hole.share * double(end - begin));
    at = std::max(begin, at / 4096 * 4096);
    const int64_t to = std::min(end, at + hole.bytes);
    if (to <= at) continue;
    std::fill(bytes.begin() + at, bytes.begin() + to, 0);
    zeroed.emplace_back(at, to);
  }
  testing::WriteBytes(damaged, bytes);
  return zeroed;
}

std::map<int, Timing> Timings(const std::string& original, const std::string& repaired,
                              const std::vector<std::pair<int64_t, int64_t>>& zeroed,
                              std::map<int64_t, double>* times) {
  const auto before = testing::PacketsByStream(original);
  const auto after = testing::PacketsByStream(repaired);
  const auto before_bases = TimeBaseDenominators(original);
  const auto after_bases = TimeBaseDenominators(repaired);
  std::map<int, Timing> timings;
  for (const auto& [stream, packets] : before) {
    Timing& timing = timings[stream];
    const auto found = after.find(stream);
    const double before_base = double(before_bases.at(stream));
    const double after_base = found == after.end() ? 1 : double(after_bases.at(stream));
    std::optional<double> start;
    size_t next = 0;
    for (size_t k = 0; k < packets.size(); ++k) {
      const testing::Packet& p = packets[k];
      const bool hit = std::any_of(zeroed.begin(), zeroed.end(), [&p](const auto& z) {
        return p.pos < z.second && p.pos + p.size > z.first;
      });
      if (hit) continue;
      ++timing.survived;
      if (found == after.end()) continue;
      size_t j = next;
      while (j < found->second.size() && found->second[j].hash != p.hash) ++j;
      if (j == found->second.size()) continue;
      next = j + 1;
      ++timing.found;
      const double was = double(p.pts) / before_base;
      const double is = double(found->second[j].pts) / after_base;
      if (!start) start = is - was;
      if (times && stream == 0) (*times)[std::llround(was * 1000)] = is - *start;
      // Within half of the finer tick of the two.
      if (std::fabs(is - was - *start) <= 0.5 / std::min(before_base, after_base) + 1e-9) {
        ++timing.on_time;
      } else if (++timing.off <= kShownOff) {
        std::ostringstream text;
        text << (timing.off > 1 ? ", " : "") << "packet " << k << " at " << is - *start << " s, was " << was << " s";
        timing.first_off += text.str();
      }
    }
  }
  return timings;
}

std::set<int> PicturesAndSound(const std::string& path) {
  std::string output;
  testing::Run("ffprobe -v error -show_entries stream=index,codec_type -of csv=p=0 '" + path + "'", &output);
  std::set<int> streams;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const std::string kind = line.substr(comma + 1);
    if (kind == "video" || kind == "audio") streams.insert(std::stoi(line.substr(0, comma)));
  }
  return streams;
}

std::string Repair(const std::string& reference, const std::string& damaged, const std::string& stem) {
  const std::string output = testing::ScratchPath(stem, "mp4");
  Mp4 engine;
  const int status = engine.Repair(damaged, reference, output);
  if (status != kRepairOk) throw std::runtime_error("repair status " + std::to_string(status));
  return output;
}

std::string Figures(const std::map<int, Timing>& timings) {
  std::ostringstream text;
  for (const auto& [stream, t] : timings) {
    text << " stream " << stream << ": " << t.on_time << " of " << t.survived << " on time (" << t.found
         << " found)";
    if (!t.first_off.empty()) text << ", off: " << t.first_off;
    text << ";";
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

}  // namespace cvn::mp4repair::timeline
