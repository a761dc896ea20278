// End to end: a recording whose index was lost comes back from its raw media
// data, checked sample by sample against the original.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <set>

#include "camera_recording.h"
#include "mp4.h"
#include "recordings.h"
#include "repair_oracle.h"
#include "test_media.h"

namespace cvn::mp4repair {
namespace {

using testing::CameraLayout;
using testing::Recording;

enum class Damage {
  kTruncated,
  kCutMidSample,
  kCutInLastAudioFrame,
  kHeaderDestroyed,
  kSwapped,
  kZeroedStretch
};

// A pair of recordings made with the same settings.
struct Pair {
  std::string name;
  std::function<std::string()> reference;
  std::function<std::string()> original;
  std::string extension;
};

struct Case {
  Pair pair;
  Damage damage;
};

std::string DamageName(Damage damage) {
  switch (damage) {
    case Damage::kTruncated: return "Truncated";
    case Damage::kCutMidSample: return "CutMidSample";
    case Damage::kCutInLastAudioFrame: return "CutInLastAudioFrame";
    case Damage::kHeaderDestroyed: return "HeaderDestroyed";
    case Damage::kSwapped: return "Swapped";
    case Damage::kZeroedStretch: return "ZeroedStretch";
  }
  return "";
}

const Recording kRecordings[] = {
    {"H264Mp4", "-pix_fmt yuv420p -c:v libx264 -bf 0 -g 25 -c:a aac", "mp4"},
    {"H264BframesMp4", "-pix_fmt yuv420p -c:v libx264 -bf 3 -g 25 -c:a aac", "mp4"},
    {"H264Mov", "-pix_fmt yuv420p -c:v libx264 -bf 0 -g 25 -c:a aac", "mov"},
    {"H264BframesMov", "-pix_fmt yuv420p -c:v libx264 -bf 3 -g 25 -c:a aac", "mov"},
    {"Hvc1Mp4", "-pix_fmt yuv420p -c:v libx265 -x265-params log-level=error:keyint=25 -tag:v hvc1 -c:a aac", "mp4"},
    {"Hev1Mp4", "-pix_fmt yuv420p -c:v libx265 -x265-params log-level=error:keyint=25 -tag:v hev1 -c:a aac", "mp4"},
    {"Hvc1Mov", "-pix_fmt yuv420p -c:v libx265 -x265-params log-level=error:keyint=25 -tag:v hvc1 -c:a aac", "mov"},
    {"Mpeg4Mp4", "-pix_fmt yuv420p -c:v mpeg4 -g 25 -c:a aac", "mp4"},
    {"Mpeg4Mov", "-pix_fmt yuv420p -c:v mpeg4 -g 25 -c:a aac", "mov"},
    {"ProresPcmMov", "-pix_fmt yuv422p10le -c:v prores_ks -profile:v 3 -c:a pcm_s16le", "mov"},
    {"H264PcmMov", "-pix_fmt yuv420p -c:v libx264 -bf 0 -g 25 -c:a pcm_s16le", "mov"},
    {"H264MonoAacMp4", "-pix_fmt yuv420p -c:v libx264 -bf 0 -g 25 -c:a aac -ac 1", "mp4"},
    {"H264AlacMov", "-pix_fmt yuv420p -c:v libx264 -bf 0 -g 25 -c:a alac", "mov"},
    {"H264MonoAlacMov", "-pix_fmt yuv420p -c:v libx264 -bf 0 -g 25 -c:a alac -ac 1", "mov"},
    {"H264TimecodeMov",
     "-pix_fmt yuv420p -c:v libx264 -bf 0 -g 25 -c:a aac -timecode 01:00:00:00", "mov"},
    {"H264FaststartReference", "-pix_fmt yuv420p -c:v libx264 -bf 0 -g 25 -c:a aac", "mp4",
     "-movflags +faststart"},
};

constexpr const char* kH264 = "-c:v libx264 -bf 0 -g 25";
constexpr const char* kH265 = "-c:v libx265 -x265-params log-level=error:keyint=25:bframes=0 -tag:v hvc1";

// Camera layouts: timed metadata beside the video and the audio, or two lenses.
const CameraLayout kCameraLayouts[] = {
    {"CameraH264Descriptor16Before", kH264, 16},
    {"CameraH264Descriptor64After", kH264, 64, true},
    {"CameraH264CounterDescriptor32", kH264, 32, false, true},
    {"CameraH264NoTelemetry", kH264, 16, false, false, false},
    {"CameraH265Descriptor16Before", kH265, 16},
    {"CameraH265Descriptor48After", kH265, 48, true, true},
    {"CameraH265NoTelemetry", kH265, 24, false, false, false},
    {"TwoLensesH264", kH264, 0, false, false, false, false, 2, 2},
    {"TwoLensesH265", kH265, 0, false, false, false, false, 2, 2},
};

std::vector<Case> AllCases() {
  std::vector<Pair> pairs;
  for (const Recording& r : kRecordings) {
    pairs.push_back({r.name, [r] { return testing::Reference(r); },
                     [r] { return testing::Original(r); }, r.extension});
  }
  for (const CameraLayout& l : kCameraLayouts) {
    pairs.push_back({l.name, [l] { return testing::CameraReference(l); },
                     [l] { return testing::CameraOriginal(l); }, "mp4"});
  }
  std::vector<Case> cases;
  for (const Pair& pair : pairs) {
    for (Damage damage : {Damage::kTruncated, Damage::kCutMidSample, Damage::kCutInLastAudioFrame,
                          Damage::kHeaderDestroyed, Damage::kSwapped, Damage::kZeroedStretch}) {
      cases.push_back({pair, damage});
    }
  }
  return cases;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

struct DamagedFile {
  std::string path;
  int64_t end = 0;          // bytes kept from the original
  int64_t zero_begin = -1;  // zeroed range, when any
  int64_t zero_end = -1;
};

DamagedFile Damaged(const std::string& original, Damage damage, const std::string& path) {
  std::vector<uint8_t> bytes = testing::ReadBytes(original);
  const auto boxes = testing::TopLevelBoxes(bytes);
  const testing::Box* moov = testing::FindBox(boxes, "moov");
  const testing::Box* mdat = testing::FindBox(boxes, "mdat");
  EXPECT_TRUE(moov && mdat && mdat->offset < moov->offset);
  DamagedFile file{path, moov->offset};
  if (damage == Damage::kCutMidSample) {
    // The recording stopped in the middle of writing a sample.
    testing::Packet cut;
    for (const auto& p : testing::Packets(original)) {
      if (p.pos > moov->offset * 3 / 5 && p.size > cut.size) cut = p;
    }
    file.end = cut.pos + cut.size / 2;
  }
  if (damage == Damage::kCutInLastAudioFrame) {
    // The recording stopped within its last audio frame; PCM, which has no
    // frames of its own, within its last chunk: the run of its packets, one
    // after another in the file, that ends last.
    const auto codecs = testing::StreamCodecs(original);
    testing::Packet cut;
    int64_t begin = 0;
    for (const auto& p : testing::Packets(original)) {
      const std::string& codec = codecs[size_t(p.stream)];
      const bool pcm = codec.rfind("pcm_", 0) == 0;
      if (!pcm && codec != "aac" && codec != "alac") continue;
      if (pcm && cut.size > 0 && p.stream == cut.stream && cut.pos + cut.size == p.pos) {
        cut = p;
      } else if (p.pos > cut.pos) {
        cut = p;
        begin = p.pos;
      }
    }
    if (cut.size == 0) return {};
    file.end = begin + (cut.pos + cut.size - begin) / 3;
  }
  bytes.resize(size_t(file.end));
  if (damage == Damage::kHeaderDestroyed) {
    std::fill(bytes.begin() + mdat->offset, bytes.begin() + mdat->offset + 8, 0);
  }
  if (damage == Damage::kZeroedStretch) {
    // One disk block in the middle of the media data, covering sample starts.
    const auto packets = testing::Packets(original);
    const int64_t middle = packets[packets.size() / 2].pos;
    file.zero_begin = std::max<int64_t>(middle / 4096 * 4096, mdat->offset + 8);
    file.zero_end = file.zero_begin + 4096;
    std::fill(bytes.begin() + file.zero_begin, bytes.begin() + file.zero_end, 0);
  }
  testing::WriteBytes(path, bytes);
  return file;
}

// The media keeps its bytes in the repaired file, shifted: the shift comes
// from a surviving sample of another stream.
int64_t MediaShift(const std::vector<testing::Packet>& original,
                   const std::vector<testing::Packet>& repaired, int pcm_stream) {
  for (const auto& r : repaired) {
    if (r.stream == pcm_stream) continue;
    for (const auto& o : original) {
      if (o.stream == r.stream && o.hash == r.hash) return r.pos - o.pos;
    }
  }
  ADD_FAILURE() << "no sample of another stream survived";
  return 0;
}

// PCM pieces outside a zeroed block lie within the recording's PCM bytes, and
// cover them but for a tail of at most 16 KB.
void ExpectPcmInStep(const std::vector<testing::Packet>& original,
                     const std::vector<testing::Packet>& repaired, int stream,
                     const DamagedFile& damaged) {
  auto outside = [&](int64_t begin, int64_t end) {
    return end <= damaged.zero_begin || begin >= damaged.zero_end;
  };
  std::vector<std::pair<int64_t, int64_t>> pcm;  // merged byte ranges
  int64_t expected = 0;
  for (const auto& p : original) {
    // A packet is a run of frames: the part the damage left counts.
    const int64_t end = std::min<int64_t>(p.pos + p.size, damaged.end);
    if (p.stream != stream || end <= p.pos) continue;
    const int64_t hit = damaged.zero_begin < 0 ? 0
                        : std::max<int64_t>(0, std::min(end, damaged.zero_end) -
                                                   std::max<int64_t>(p.pos, damaged.zero_begin));
    expected += end - p.pos - hit;
    if (!pcm.empty() && pcm.back().second == p.pos) {
      pcm.back().second = end;
    } else {
      pcm.emplace_back(p.pos, end);
    }
  }
  const int64_t shift = MediaShift(original, repaired, stream);
  int64_t covered = 0;
  for (const auto& r : repaired) {
    if (r.stream != stream) continue;
    const int64_t begin = r.pos - shift;
    const int64_t end = begin + r.size;
    if (!outside(begin, end)) continue;
    const bool inside = std::any_of(pcm.begin(), pcm.end(), [&](const auto& range) {
      return range.first <= begin && end <= range.second;
    });
    EXPECT_TRUE(inside) << "PCM piece at " << begin << " of " << r.size << " bytes";
    if (inside) covered += r.size;
  }
  EXPECT_LE(covered, expected);
  EXPECT_GE(covered + 16384, expected);
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.pair.name << " " << DamageName(c.damage);
}

class RepairTest : public ::testing::TestWithParam<Case> {};

TEST_P(RepairTest, SurvivingSamplesComeBackIdentical) {
  const Case& c = GetParam();
  const std::string reference = c.pair.reference();
  const std::string original = c.pair.original();
  const std::string base = testing::TestDir() + "/repair_" + c.pair.name + "_" +
                           DamageName(c.damage);
  const DamagedFile damaged = Damaged(original, c.damage, base + "_damaged." + c.pair.extension);
  if (damaged.path.empty()) GTEST_SKIP() << "no audio";
  const std::string output = base + "_repaired." + c.pair.extension;
  std::remove(output.c_str());

  Mp4 engine;
  if (c.damage == Damage::kSwapped) {
    EXPECT_EQ(engine.Repair(reference, damaged.path, output), kRepairReferenceUnreadable);
    EXPECT_FALSE(Exists(output));
    return;
  }
  ASSERT_EQ(engine.Repair(damaged.path, reference, output), kRepairOk);
  EXPECT_EQ(testing::ProbeErrors(output).substr(0, 500), "");
  // Every track's tables count its samples alike.
  const auto tables = testing::SampleTableCounts(output);
  for (const auto& counts : tables) {
    EXPECT_EQ(counts.stts, counts.stsz);
    EXPECT_EQ(counts.chunked, counts.stsz);
  }
  // Pictures that lost their references or were partly zeroed cannot decode
  // cleanly; everything else must.
  const std::string decode_errors = testing::DecodeErrors(output);
  if (c.damage != Damage::kZeroedStretch) EXPECT_EQ(decode_errors.substr(0, 500), "");

  // Sample by sample against the original.
  const auto original_packets = testing::Packets(original);
  const auto repaired_packets = testing::Packets(output);
  const auto codecs = testing::StreamCodecs(original);
  const auto damaged_bytes = testing::ReadBytes(damaged.path);
  ASSERT_EQ(testing::StreamCodecs(output), codecs);
  double longest_sample = 0;
  for (int stream = 0; stream < int(codecs.size()); ++stream) {
    SCOPED_TRACE("stream " + std::to_string(stream) + " " + codecs[size_t(stream)]);
    std::vector<std::string> survived;
    std::vector<std::pair<int64_t, int64_t>> survived_times;
    std::set<std::string> survived_set;
    int lost = 0;
    std::vector<uint8_t> expected_data;
    for (const auto& p : original_packets) {
      if (p.stream != stream) continue;
      const bool kept = p.pos + p.size <= damaged.end;
      const bool hit = p.pos < damaged.zero_end && p.pos + p.size > damaged.zero_begin;
      // Of PCM, whose packets are runs of frames, what precedes the cut too.
      const int64_t end = std::min<int64_t>(p.pos + p.size, damaged.end);
      if (end > p.pos) {
        expected_data.insert(expected_data.end(), damaged_bytes.begin() + p.pos,
                             damaged_bytes.begin() + end);
      }
      if (kept && !hit) {
        survived.push_back(p.hash);
        survived_times.emplace_back(p.pts, p.dts);
        survived_set.insert(p.hash);
      } else {
        ++lost;
      }
    }
    if (codecs[size_t(stream)].rfind("pcm_", 0) == 0) {
      // PCM comes in chunks of any size; its bytes are the samples.
      const auto data = testing::StreamData(output, stream);
      if (damaged.zero_begin >= 0) {
        // Zeros of a hit sample and zeros of PCM look alike; outside the
        // block the PCM pieces hold the recording's PCM bytes and nothing else.
        ExpectPcmInStep(original_packets, repaired_packets, stream, damaged);
        continue;
      }
      ASSERT_LE(data.size(), expected_data.size());
      EXPECT_GE(data.size() + 16384, expected_data.size());
      EXPECT_TRUE(std::equal(data.begin(), data.end(), expected_data.begin()));
      continue;
    }
    // The longest sample duration of the stream, and whether they vary.
    int64_t step = 0;
    bool regular = true;
    for (size_t i = 1; i < survived_times.size(); ++i) {
      const int64_t d = survived_times[i].second - survived_times[i - 1].second;
      if (i > 1 && d != step && i + 1 < survived_times.size()) regular = false;
      step = std::max(step, d);
    }
    std::vector<std::string> found;
    std::vector<std::pair<int64_t, int64_t>> found_times;
    int extra = 0;
    for (const auto& p : repaired_packets) {
      if (p.stream != stream) continue;
      if (survived_set.count(p.hash)) {
        found.push_back(p.hash);
        found_times.emplace_back(p.pts, p.dts);
      } else {
        ++extra;
      }
    }
    EXPECT_EQ(found, survived);
    EXPECT_LE(extra, lost);
    if (c.damage != Damage::kZeroedStretch) {
      EXPECT_EQ(extra, 0);
      // Nothing lost: every sample keeps its time; where the durations vary
      // (a track whose samples accompany others') within one sample.
      if (regular) {
        EXPECT_EQ(found_times, survived_times);
      } else if (!found_times.empty() && found_times.size() == survived_times.size()) {
        EXPECT_NEAR(found_times.back().second, survived_times.back().second, step);
      }
    }
    if (c.damage != Damage::kZeroedStretch && survived_times.size() >= 2 && found == survived) {
      // The track lasts as long as its surviving samples, within one sample.
      const int64_t span = survived_times.back().second - survived_times.front().second + step;
      ASSERT_GT(tables.size(), size_t(stream));
      EXPECT_NEAR(tables[size_t(stream)].duration, span, step);
    }
    if (tables.size() > size_t(stream) && tables[size_t(stream)].timescale > 0) {
      longest_sample = std::max(longest_sample, double(step) / tables[size_t(stream)].timescale);
    }
  }

  if (c.damage == Damage::kTruncated || c.damage == Damage::kHeaderDestroyed) {
    // Nothing was lost: the movie lasts as long as the original, within a sample.
    EXPECT_NEAR(testing::MovieSeconds(output), testing::MovieSeconds(original),
                longest_sample + 0.001);
  }

  // The reference's trailer ends the repaired file byte for byte.
  const auto plain_reference = testing::ReadBytes(reference);
  const auto boxes = testing::TopLevelBoxes(plain_reference);
  int64_t boxes_end = 0;
  for (const auto& box : boxes) boxes_end = std::max(boxes_end, box.offset + box.size);
  const std::vector<uint8_t> trailer(plain_reference.begin() + boxes_end, plain_reference.end());
  ASSERT_GT(trailer.size(), 1000u);
  const auto repaired = testing::ReadBytes(output);
  ASSERT_GE(repaired.size(), trailer.size());
  EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), repaired.end() - trailer.size()));
}

INSTANTIATE_TEST_SUITE_P(Recordings, RepairTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.pair.name +
                                  DamageName(info.param.damage);
                         });

}  // namespace
}  // namespace cvn::mp4repair
