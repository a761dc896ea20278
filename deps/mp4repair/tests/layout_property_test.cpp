// Random camera-like layouts written by our own MP4 writer: a healthy file
// cut at its index and repaired with itself as reference gives back its
// sample tables; damaged files give back every surviving sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <tuple>

#include "generated_layout.h"
#include "llog/llog.h"
#include "quiet_log.h"
#include "mp4.h"
#include "repair_oracle.h"
#include "sample_tables.h"
#include "test_media.h"

namespace cvn::mp4repair {
namespace {

using testing::LayoutPlan;
using testing::MovieTables;

// The seeds are dealt out in steps of kShards, so each of the four shards takes 75 of the 300 and
// a test runner can run the shards side by side.
constexpr uint32_t kSeeds = 300;
constexpr uint32_t kShards = 4;

// Empty only when both lists are equal. A differing length is reported first, then the first
// differing entry of the common part: {3, 5, 7} against {3, 6} gives "3 entries, got 2; entry 1:
// 5, got 6". Later differences are left out, since one lost entry shifts all that follow.
template <typename T>
std::string FirstDifference(const std::vector<T>& want, const std::vector<T>& got) {
  std::ostringstream out;
  if (want.size() != got.size()) out << want.size() << " entries, got " << got.size() << "; ";
  for (size_t i = 0; i < std::min(want.size(), got.size()); ++i) {
    if (want[i] != got[i]) {
      out << "entry " << i << ": " << want[i] << ", got " << got[i];
      break;
    }
  }
  return out.str();
}

// Every difference of the repaired tables from the original's; empty when
// they agree.
std::string TableDifferences(const MovieTables& want, const MovieTables& got) {
  std::ostringstream out;
  // Tables that could not be read hold nothing worth comparing, so the reader's error is the whole
  // result.
  if (!got.error.empty()) return "unreadable tables: " + got.error;
  if (want.duration != got.duration) {
    out << "movie duration " << want.duration << ", got " << got.duration << "\n";
  }
  // The loop below indexes both files' tracks by the same number, so it must not start when the
  // counts differ.
  if (want.tracks.size() != got.tracks.size()) {
    out << want.tracks.size() << " tracks, got " << got.tracks.size() << "\n";
    return out.str();
  }
  for (size_t t = 0; t < want.tracks.size(); ++t) {
    const auto& w = want.tracks[t];
    const auto& g = got.tracks[t];
    const std::string sizes = FirstDifference(w.sizes, g.sizes);
    const std::string durations = FirstDifference(w.durations, g.durations);
    // Within the media data: a free box before it or its header's size may
    // differ.
    const auto media = [](std::vector<int64_t> positions, int64_t start) {
      // The list was taken by value, so the tables keep their file positions. A sample at 1040
      // with the media data starting at 1000 equals one at 1048 with a start of 1008: both lie 40
      // bytes in.
      for (int64_t& p : positions) p -= start;
      return positions;
    };
    const std::string positions =
        FirstDifference(media(w.positions, want.media_start), media(g.positions, got.media_start));
    if (!sizes.empty()) out << "track " << t << " (" << w.handler << ") sizes: " << sizes << "\n";
    if (!durations.empty()) {
      out << "track " << t << " (" << w.handler << ") durations: " << durations << "\n";
    }
    if (!positions.empty()) {
      out << "track " << t << " (" << w.handler << ") positions: " << positions << "\n";
    }
    // The order is compared only for equal counts; with differing ones the sizes above have
    // already reported the track.
    if (w.sizes.size() == g.sizes.size() && w.ShownOrder() != g.ShownOrder()) {
      out << "track " << t << " (" << w.handler << ") shown in another order\n";
    }
    if (w.media_duration != g.media_duration) {
      out << "track " << t << " (" << w.handler << ") media duration " << w.media_duration
          << ", got " << g.media_duration << "\n";
    }
    if (w.track_duration != g.track_duration) {
      out << "track " << t << " (" << w.handler << ") track duration " << w.track_duration
          << ", got " << g.track_duration << "\n";
    }
  }
  return out.str();
}

// The original's media data alone: the file up to its moov.
std::string CutAtIndex(const std::string& original, const std::string& path) {
  // The cut relies on the index standing behind the media data, as only the bytes before the moov
  // box are kept. The original itself stays untouched, since it serves as the reference and for
  // the comparison.
  std::vector<uint8_t> bytes = testing::ReadBytes(original);
  const auto boxes = testing::TopLevelBoxes(bytes);
  const testing::Box* moov = testing::FindBox(boxes, "moov");
  // An exception ends the running test as a failure, so a layout without an index can't pass as a
  // repaired one.
  if (!moov) throw std::runtime_error("no moov in " + original);
  bytes.resize(size_t(moov->offset));
  testing::WriteBytes(path, bytes);
  return path;
}

// The name a repaired file of `plan` is kept under: what it is and its plan.
std::string KeptName(const LayoutPlan& plan, const std::string& what) {
  std::ostringstream name;
  // The hash of the description keeps apart plans that share a seed, such as a family's layout and
  // the plain one of the same number. The seed is written before std::hex and so stays decimal.
  // The standard does not promise the same hash from another build, so the names are stable only
  // for one and the same program.
  name << "layout_" << plan.seed << "_" << what << "_" << std::hex << std::hash<std::string>()(plan.Describe())
       << ".mp4";
  return name.str();
}

// Repairs the original cut at its index with itself as reference; empty when
// its tables come back.
std::string HealthyRoundTrip(const LayoutPlan& plan) {
  const std::string name = "seed" + std::to_string(plan.seed);
  const std::string original = testing::LayoutFile(plan, testing::kOriginalSpan, name);
  const std::string cut = CutAtIndex(original, original + ".cut.mp4");
  const std::string output = original + ".repaired.mp4";
  std::string result;
  {
    // The block destroys the engine before the output is read back and the files are removed.
    Mp4 engine;
    const int status = engine.Repair(cut, original, output);
    if (status != kRepairOk) result = "repair status " + std::to_string(status);
  }
  // The repaired file is handed on for keeping before its tables are compared, so one with wrong
  // tables is handed on as well. After a failed repair there is no result to keep.
  if (result.empty()) testing::KeepRepaired(output, KeptName(plan, "healthy"));
  if (result.empty()) {
    result = TableDifferences(testing::ReadSampleTables(testing::ReadBytes(original)),
                              testing::ReadSampleTables(testing::ReadBytes(output)));
  }
  // The working files go whether or not the tables agreed; what a failure leaves for study is the
  // returned text and the plan it is printed with.
  for (const std::string& path : {original, cut, output}) std::remove(path.c_str());
  return result;
}

// The seeds of shard `shard`, with the figures printed.
void CheckHealthyLayouts(uint32_t shard) {
  const testing::QuietLog quiet("SALVORA_LAYOUT_LOG");
  uint32_t passed = 0;
  uint32_t run = 0;
  // Shard 1 runs the seeds 1, 5, 9 and so on up to 297. Together the shards cover each seed below
  // kSeeds once.
  for (uint32_t seed = shard; seed < kSeeds; seed += kShards) {
    const LayoutPlan plan = testing::PlanLayout(seed);
    const std::string differences = HealthyRoundTrip(plan);
    ++run;
    if (differences.empty()) {
      ++passed;
    } else {
      // A non-fatal failure, so the remaining seeds of the shard still run and the printed figures
      // cover them all. The text is cut at 2000 characters, as one bad layout can differ in many
      // tracks.
      ADD_FAILURE() << plan.Describe() << "\n" << differences.substr(0, 2000);
    }
  }
  std::cout << "layouts " << run << ", tables given back whole: " << passed << "\n";
}

class HealthyLayouts : public ::testing::TestWithParam<uint32_t> {};

TEST_P(HealthyLayouts, CutAtTheIndexAndRepairedFromItselfGivesBackItsTables) {
  CheckHealthyLayouts(GetParam());
}

// Range leaves out its end, so the shards are 0 to 3.
INSTANTIATE_TEST_SUITE_P(Seeds, HealthyLayouts, ::testing::Range(0u, kShards));

// A new kind of damage also needs an entry in kDamages, a name in DamageName and its handling in
// MakeDamaged; without the entry no test instantiated from the list would run it.
enum class Damage { kTruncated, kCutMidSample, kCutInLastAudioFrame, kHeaderDestroyed, kZeroedStretch };
constexpr Damage kDamages[] = {Damage::kTruncated, Damage::kCutMidSample,
                               Damage::kCutInLastAudioFrame, Damage::kHeaderDestroyed,
                               Damage::kZeroedStretch};

// The names become parts of test names and of file names, so they must be distinct and made of
// letters and digits only.
const char* DamageName(Damage damage) {
  switch (damage) {
    case Damage::kTruncated: return "Truncated";
    case Damage::kCutMidSample: return "CutMidSample";
    case Damage::kCutInLastAudioFrame: return "CutInLastAudioFrame";
    case Damage::kHeaderDestroyed: return "HeaderDestroyed";
    case Damage::kZeroedStretch: return "ZeroedStretch";
  }
  // Reached only for a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new value has no name.
  return "";
}

// What was done to a file, in positions of the original. The zeroed range includes its begin and
// not its end. At -1 and -1 there is none, and the overlap tests below then come out false for
// each sample without a case of their own, since no sample begins before -1.
struct DamagedFile {
  int64_t end = 0;  // bytes kept from the original
  int64_t zero_begin = -1;
  int64_t zero_end = -1;
};

// Damages the original the way the engine's other repair tests do; the
// tables say where its samples lie.
DamagedFile MakeDamaged(const std::vector<uint8_t>& original, const MovieTables& tables, Damage damage,
                   const std::string& path) {
  // Damage is done to a copy, as the caller goes on to compare the repaired file with the
  // original's bytes.
  std::vector<uint8_t> bytes = original;
  const auto boxes = testing::TopLevelBoxes(bytes);
  const testing::Box* moov = testing::FindBox(boxes, "moov");
  const testing::Box* mdat = testing::FindBox(boxes, "mdat");
  // Losing the index is part of each kind of damage: the data ends at most where the moov box
  // began. For kTruncated this is all that happens.
  DamagedFile file{moov->offset};
  // The largest sample to cut and, later, a sample start near the middle of the data.
  int64_t cut_pos = 0, cut_size = 0, middle = 0;
  std::vector<int64_t> starts;
  for (const auto& track : tables.tracks) {
    // PCM is told by its count, as its table has an entry for each sound frame: at 48000 a second
    // it passes 100000 after little more than two seconds, while AAC frames of 1024 samples would
    // need over half an hour. An original with too short a PCM track would be treated as coded
    // sound.
    const bool pcm = track.handler == "soun" && track.sizes.size() > 100000;
    for (size_t i = 0; i < track.sizes.size(); ++i) {
      if (!pcm) starts.push_back(track.positions[i]);
      // The sample to cut is the largest one that starts in the last two fifths of the data, so a
      // good part of the recording stands before the cut. Of equally large ones the first is kept.
      // Single PCM frames are left out, being too small for a cut inside them to mean much.
      if (track.positions[i] > moov->offset * 3 / 5 && track.sizes[i] > cut_size && !pcm) {
        cut_pos = track.positions[i];
        cut_size = track.sizes[i];
      }
    }
    if (damage == Damage::kCutInLastAudioFrame && track.handler == "soun") {
      // The last frame; of PCM, the last chunk's bytes.
      int64_t begin = track.positions.back();
      if (pcm) {
        // Walks back from the last frame as long as each frame ends where the next begins, which
        // gives the start of the last unbroken stretch of PCM. Chunks that touch count as one.
        size_t k = track.positions.size() - 1;
        while (k > 0 && track.positions[k - 1] + track.sizes[k - 1] == track.positions[k]) --k;
        begin = track.positions[k];
      }
      const int64_t length = track.positions.back() + track.sizes.back() - begin;
      // The data ends a third of the way into that frame or stretch: one from 9000 to 9300 gives
      // an end of 9100. Samples of other tracks stored behind this point are lost with it.
      file.end = begin + length / 3;
    }
  }
  // The starts were gathered track by track, so they need sorting before the middle entry is the
  // middle in file order.
  std::sort(starts.begin(), starts.end());
  if (!starts.empty()) middle = starts[starts.size() / 2];
  // A sample of 801 bytes at 5000 leaves an end at 5400, so its first 400 bytes stay behind as a
  // fragment that must not come back as a sample.
  if (damage == Damage::kCutMidSample) file.end = cut_pos + cut_size / 2;
  // The cut comes before the zeros are written, because the zeroed range is limited to the new
  // end.
  bytes.resize(size_t(file.end));
  // The first eight bytes of a box are its size and its type, so the media data loses both its
  // length and its mark while the samples stay where they are.
  if (damage == Damage::kHeaderDestroyed) std::fill_n(bytes.begin() + mdat->offset, 8, 0);
  if (damage == Damage::kZeroedStretch) {
    // The range starts on a multiple of 4096, as a lost disk sector would: a middle of 10000 gives
    // 8192 to 12288. It may therefore begin inside one sample and end inside another. The lower
    // limit keeps the box's size and type intact, so this damage doesn't mix with the destroyed
    // header.
    file.zero_begin = std::max<int64_t>(middle / 4096 * 4096, mdat->offset + 8);
    file.zero_end = std::min<int64_t>(file.zero_begin + 4096, file.end);
    std::fill(bytes.begin() + file.zero_begin, bytes.begin() + file.zero_end, 0);
  }
  testing::WriteBytes(path, bytes);
  return file;
}

// Every sample of the original that the damage left whole comes back in
// order, byte for byte; nothing else does, but in place of samples a zeroed
// stretch hit. PCM comes back as the bytes of its chunks.
std::string SurvivorDifferences(const std::vector<uint8_t>& original, const MovieTables& want,
                                const DamagedFile& damaged, const std::vector<uint8_t>& repaired,
                                const MovieTables& got) {
  std::ostringstream out;
  // The early returns protect the loop, which reads both files' tracks by one index.
  // TimingDifferences relies on these two cases being reported here.
  if (!got.error.empty()) return "unreadable tables: " + got.error;
  if (got.tracks.size() != want.tracks.size()) return "tracks differ";
  for (size_t t = 0; t < want.tracks.size(); ++t) {
    const auto& w = want.tracks[t];
    const auto& g = got.tracks[t];
    const bool pcm = w.handler == "soun" && w.sizes.size() > 100000;
    const testing::Survivors survivors =
        testing::SurvivingSamples(original, w, damaged.end, damaged.zero_begin, damaged.zero_end, pcm);
    const std::vector<std::string>& survived = survivors.samples;
    const std::string& survived_pcm = survivors.joined;
    const int lost = survivors.lost;
    if (pcm) {
      std::string data;
      // The PCM frames are joined in table order, so the comparison doesn't depend on how the
      // repair divided them into chunks.
      for (size_t i = 0; i < g.sizes.size(); ++i) data += testing::FileBytes(repaired, g.positions[i], g.sizes[i]);
      // A repair may take zeros for sound, so after a zeroed stretch the joined bytes can hold
      // more than what survived and a plain comparison would be too strict. The pieces are checked
      // by their place instead.
      if (damaged.zero_begin >= 0) {
        // Zeros read as PCM; elsewhere each piece lies within the original's
        // PCM bytes, on its frames.
        const auto original_runs = testing::ContiguousRuns(w, 0);
        // The size of one PCM frame, taken from the first entry; the checks here treat all frames
        // of the track as equally long.
        const int64_t frame = w.sizes.front();
        // The media data keeps its bytes, not always its place in the file.
        const int64_t moved = got.media_start - want.media_start;
        for (const auto& piece : testing::ContiguousRuns(g, moved)) {
          // A piece that touches the zeroed range is passed over whole, including its part outside
          // the zeros.
          if (piece.second > damaged.zero_begin && piece.first < damaged.zero_end) continue;
          // The piece must lie within a single run of the original. One that reaches past its run
          // has taken in bytes of another track.
          const auto run = std::find_if(original_runs.begin(), original_runs.end(),
                                        [&](const auto& r) {
                                          return r.first <= piece.first && piece.second <= r.second;
                                        });
          if (run == original_runs.end()) {
            out << "track " << t << ": PCM piece at " << piece.first << " off the original's\n";
          } else if ((piece.first - run->first) % frame != 0) {
            // A piece has to start on a frame boundary of its run, or the channels and bytes would
            // be out of step. With frames of 4 bytes in a run from 1000, a piece at 1008 is right
            // and one at 1010 is reported, being 2 bytes off.
            out << "track " << t << ": PCM piece at " << piece.first << " off the original's frames\n";
          }
        }
      } else if (data.size() > survived_pcm.size() || data != survived_pcm.substr(0, data.size()) ||
                 data.size() + 16384 < survived_pcm.size()) {
        // Without zeros the repaired PCM must be the beginning of the surviving bytes, with
        // nothing foreign in between, and may lack at most 16384 bytes at the end. Of 100000
        // surviving bytes, 83616 are enough and 83615 are not.
        out << "track " << t << ": PCM " << data.size() << " bytes of " << survived_pcm.size()
            << "\n";
      }
      continue;
    }
    const testing::SamplesInOrder back = testing::MatchInOrder(repaired, g, survived);
    // The samples are matched in their order, so one that came back in the wrong place counts as
    // missing even though its bytes are in the file.
    if (back.matched != survived.size()) {
      out << "track " << t << " (" << w.handler << "): " << back.matched << " of " << survived.size()
          << " surviving samples came back in order\n";
    }
    // Samples that aren't the original's are tolerated only after a zeroed stretch, and no more of
    // them than the track lost: with three lost, three unknown ones pass and a fourth is reported.
    // After the other kinds of damage one is already too many.
    if (back.extra > (damaged.zero_begin >= 0 ? lost : 0)) {
      out << "track " << t << " (" << w.handler << "): " << back.extra << " samples not the original's\n";
    }
  }
  return out.str();
}

// The same test stands written out in MakeDamaged and SurvivorDifferences. All three must agree,
// or a track would be damaged as PCM and checked as coded frames.
bool IsPcm(const testing::TrackTables& track) {
  return track.handler == "soun" && track.sizes.size() > 100000;
}

// Each sample's decoding time: the durations of those before it.
std::vector<uint64_t> DecodeTimes(const testing::TrackTables& track) {
  // The result has one entry more than there are samples, the last being the track's end:
  // durations {10, 10, 20} give {0, 10, 20, 40}. So entry i + 1 is the end of sample i, for the
  // last sample too, and an empty track gives {0}.
  std::vector<uint64_t> times;
  uint64_t t = 0;
  for (uint32_t d : track.durations) {
    times.push_back(t);
    t += d;
  }
  times.push_back(t);
  return times;
}

uint64_t MovieTicks(uint64_t ticks, uint32_t timescale, uint32_t movie_timescale) {
  // Rounds up, so a track's end isn't placed before its last sample ends: 1001 ticks at 30000 a
  // second are 33.37 ticks at 1000 a second and give 34. A time scale of zero gives 0 in place of
  // a division by zero.
  return timescale == 0 ? 0 : (ticks * movie_timescale + timescale - 1) / timescale;
}

// Every surviving sample comes back at the time it had in the original, and
// every track lasts until its last surviving sample ends there, to one of
// the track's durations (one chunk of PCM): samples lost inside a track leave
// their time to what follows. The movie lasts as long as the longest of the
// tracks the original's movie covers.
std::string TimingDifferences(const std::vector<uint8_t>& original, const MovieTables& want,
                              const DamagedFile& damaged, const std::vector<uint8_t>& repaired,
                              const MovieTables& got) {
  std::ostringstream out;
  // Nothing is said here, as SurvivorDifferences has already reported both cases and the caller
  // joins the two texts.
  if (!got.error.empty() || got.tracks.size() != want.tracks.size()) return "";
  uint64_t longest_end = 0;     // of the original's surviving samples, movie time scale
  uint64_t longest_delta = 0;   // of the track that ends last there
  uint64_t longest_track = 0;   // of the repaired tracks, movie time scale
  uint64_t repaired_delta = 0;  // of the repaired track that ends last
  // Of the tracks the original's movie covers (a camera's covers its
  // pictures, not the telemetry that runs past them).
  for (size_t t = 0; t < got.tracks.size(); ++t) {
    // One tick of slack, since track and movie durations may have been rounded differently. The
    // original's figures decide which tracks count, so a repair can't drop a track from the check
    // by giving it a wrong duration.
    if (want.tracks[t].track_duration <= want.duration + 1) {
      longest_track = std::max(longest_track, got.tracks[t].track_duration);
    }
  }
  for (size_t t = 0; t < want.tracks.size(); ++t) {
    const auto& w = want.tracks[t];
    const auto& g = got.tracks[t];
    if (w.durations.empty()) continue;
    const bool pcm = IsPcm(w);
    const std::vector<uint64_t> want_times = DecodeTimes(w);
    const std::vector<uint64_t> got_times = DecodeTimes(g);
    // One of the track's durations; of PCM, its longest chunk.
    uint64_t delta = *std::max_element(w.durations.begin(), w.durations.end());
    if (pcm) {
      for (const auto& run : testing::ContiguousRuns(w, 0)) {
        // One PCM frame lasts a single tick here, which would be too strict, so the allowance is
        // the frames of the longest unbroken run: 4096 bytes at 4 bytes a frame allow 1024.
        delta = std::max<uint64_t>(delta, uint64_t(run.second - run.first) / w.sizes.front());
      }
    }
    // Whole means ending at or before the kept end and sharing no byte with the zeroed range.
    // Touching is no overlap: a sample that ends exactly where the zeros begin survives.
    const auto survives = [&](size_t i) {
      const int64_t begin = w.positions[i];
      const int64_t stop = begin + w.sizes[i];
      return stop <= damaged.end && !(begin < damaged.zero_end && stop > damaged.zero_begin);
    };
    int64_t last = -1;
    for (size_t i = 0; i < w.sizes.size(); ++i) {
      if (survives(i)) last = int64_t(i);
    }
    // With no sample left there is no time to hold the track to.
    if (last < 0) continue;
    // Lost samples before the last survivor still count here, those after it don't. Of ten samples
    // of 100 ticks with the fourth lost and the eighth the last to survive, the track should end
    // at 800.
    const uint64_t want_end = want_times[size_t(last) + 1];
    // The times are unsigned, so the smaller must be taken from the larger; the plain difference
    // of 3 and 5 would wrap to a huge number.
    const auto distance = [](uint64_t a, uint64_t b) { return a > b ? a - b : b - a; };
    // Samples that take no time last what the header states (below).
    const bool timeless = delta == 0;
    if (!timeless && distance(g.media_duration, want_end) > delta) {
      out << "track " << t << " (" << w.handler << ") lasts " << g.media_duration << ", its survivors "
          << want_end << " (delta " << delta << ")\n";
    }
    // A track of one sample (a timecode) spans what was recorded, not what survived.
    const uint64_t end = MovieTicks(want_end, w.timescale, want.timescale);
    const bool covered = w.track_duration <= want.duration + 1;
    // A track without a media duration says nothing about the movie's end, so it is left out as
    // well. Both values are in the movie's time scale, since the tracks' own scales can differ.
    if (covered && w.sizes.size() > 1 && w.media_duration > 0 && end > longest_end) {
      longest_end = end;
      longest_delta = MovieTicks(delta, w.timescale, want.timescale);
    }
    // Several tracks can share the longest duration; the one with the longest samples then sets
    // the tolerance. This needs longest_track complete, which is why it has a loop of its own
    // before this one.
    if (covered && g.track_duration == longest_track && w.media_duration > 0) {
      repaired_delta = std::max(repaired_delta, MovieTicks(delta, w.timescale, want.timescale));
    }
    // Samples without time give no end of their own, so a track of them is expected to last
    // exactly as long as the repaired movie, provided the original gave it a duration at all.
    if (timeless && w.track_duration > 0 && g.track_duration != got.duration) {
      out << "track " << t << " (" << w.handler << ") of samples without time lasts "
          << g.track_duration << ", the movie " << got.duration << "\n";
    }
    // The surviving samples in the repaired track, paired by their bytes;
    // PCM by where its pieces' bytes lay in the original's chunks.
    if (pcm) {
      const int64_t frame = w.sizes.front();
      const auto original_runs = testing::ContiguousRuns(w, 0);
      const int64_t moved = got.media_start - want.media_start;
      // Counts the frames that stand before the current piece in the repaired track, which is the
      // time at which the piece plays.
      uint64_t got_frames = 0;
      for (const auto& piece : testing::ContiguousRuns(g, moved)) {
        uint64_t want_frames = 0;
        for (const auto& run : original_runs) {
          if (run.first <= piece.first && piece.second <= run.second &&
              !(piece.second > damaged.zero_begin && piece.first < damaged.zero_end)) {
            // The frame's number in the original is the frames of all runs before plus its
            // distance into its own run. With runs of 1024 frames of 4 bytes, a piece 400 bytes
            // into the third run starts at frame 2048 + 100 = 2148.
            const uint64_t at = want_frames + uint64_t(piece.first - run.first) / uint64_t(frame);
            if (distance(at, got_frames) > delta) {
              out << "track " << t << ": PCM from frame " << at << " comes back at " << got_frames << "\n";
              // One piece at the wrong time shifts those behind it, so the first is enough. This
              // leaves the whole function, and the tracks and movie checks still to come are not
              // made.
              return out.str();
            }
            break;
          }
          want_frames += uint64_t(run.second - run.first) / uint64_t(frame);
        }
        // Advances for pieces that were not compared too, those in the zeros or outside any one
        // run, since they take up time in the repaired track all the same.
        got_frames += uint64_t(piece.second - piece.first) / uint64_t(frame);
      }
      continue;
    }
    // Moves only forward and past each match, so samples with equal bytes are paired in order,
    // each with a repaired sample of its own.
    size_t k = 0;
    for (size_t i = 0; i < w.sizes.size(); ++i) {
      if (!survives(i)) continue;
      const std::string bytes = testing::FileBytes(original, w.positions[i], w.sizes[i]);
      while (k < g.sizes.size() && testing::FileBytes(repaired, g.positions[k], g.sizes[k]) != bytes) ++k;
      // A survivor without a partner ends the pairing without a word, as SurvivorDifferences has
      // reported it already.
      if (k == g.sizes.size()) break;
      // Only the first sample that is off gets reported; a wrong duration before it moves all
      // later ones by the same amount.
      if (distance(got_times[k], want_times[i]) > delta) {
        out << "track " << t << " (" << w.handler << ") sample " << i << " decoded at " << got_times[k]
            << ", in the original at " << want_times[i] << "\n";
        break;
      }
      ++k;
    }
  }
  // Exact, unlike the checks against the original: both figures come from the repaired file and
  // must agree with each other.
  if (got.duration != longest_track) {
    out << "movie lasts " << got.duration << ", its longest track " << longest_track << "\n";
  }
  const uint64_t movie_distance =
      got.duration > longest_end ? got.duration - longest_end : longest_end - got.duration;
  // To one duration of the track that ends last, in the original or here.
  if (longest_end > 0 && movie_distance > std::max(longest_delta, repaired_delta) + 1) {
    out << "movie lasts " << got.duration << ", the original's survivors " << longest_end << "\n";
  }
  return out.str();
}

// Each surviving sample's decoding time in the repaired file against the
// original's, exactly; PCM by the first frame of each piece. Of pictures and
// sound frames alone (not PCM) where `frames_only`.
std::string ExactTimeDifferences(const std::vector<uint8_t>& original, const MovieTables& want,
                                 const DamagedFile& damaged, const std::vector<uint8_t>& repaired,
                                 const MovieTables& got, bool frames_only = false) {
  std::ostringstream out;
  // Unlike in TimingDifferences this gives a text, so an empty result here does mean that the
  // times were compared.
  if (!got.error.empty() || got.tracks.size() != want.tracks.size()) return "tables differ\n";
  for (size_t t = 0; t < want.tracks.size(); ++t) {
    const auto& w = want.tracks[t];
    const auto& g = got.tracks[t];
    const bool timed = std::any_of(w.durations.begin(), w.durations.end(), [](uint32_t d) { return d > 0; });
    // A single sample starts at zero in any case, and samples without time all share one moment,
    // so neither could show an error.
    if (w.sizes.size() < 2 || !timed) continue;
    if (frames_only && ((w.handler != "vide" && w.handler != "soun") || IsPcm(w))) continue;
    const std::vector<uint64_t> want_times = DecodeTimes(w);
    const std::vector<uint64_t> got_times = DecodeTimes(g);
    // The same rule as in TimingDifferences; the two must agree on which samples survived.
    const auto survives = [&](size_t i) {
      const int64_t begin = w.positions[i];
      const int64_t stop = begin + w.sizes[i];
      return stop <= damaged.end && !(begin < damaged.zero_end && stop > damaged.zero_begin);
    };
    if (IsPcm(w)) {
      // The first frame of each piece, found in the original by its place.
      const int64_t moved = got.media_start - want.media_start;
      for (size_t i = 0; i < g.sizes.size(); ++i) {
        // Only a frame that doesn't follow directly on the one before opens a piece. The frames
        // behind it are not compared, which also spares a search for each of the many PCM frames.
        if (i > 0 && g.positions[i] == g.positions[i - 1] + g.sizes[i - 1]) continue;
        // Brings the position back to the original's place. Media data that starts at 48 here and
        // at 40 there has moved by 8, so a frame at 1008 is looked up at 1000.
        const int64_t at = g.positions[i] - moved;
        if (at + g.sizes[i] > damaged.zero_begin && at < damaged.zero_end) continue;
        // The binary search needs the track's positions in rising order. A place where no original
        // frame starts is passed over here; SurvivorDifferences judges the places.
        const auto j = std::lower_bound(w.positions.begin(), w.positions.end(), at);
        if (j == w.positions.end() || *j != at) continue;
        const size_t index = size_t(j - w.positions.begin());
        if (got_times[i] != want_times[index]) {
          out << "track " << t << ": PCM frame " << index << " decoded at " << got_times[i]
              << ", in the original at " << want_times[index] << "\n";
          break;
        }
      }
      continue;
    }
    size_t k = 0;
    for (size_t i = 0; i < w.sizes.size(); ++i) {
      if (!survives(i)) continue;
      const std::string bytes = testing::FileBytes(original, w.positions[i], w.sizes[i]);
      while (k < g.sizes.size() && testing::FileBytes(repaired, g.positions[k], g.sizes[k]) != bytes) ++k;
      // Here a missing survivor is a difference of its own, since no time can be given for it.
      if (k == g.sizes.size()) {
        out << "track " << t << " (" << w.handler << ") sample " << i << " did not come back\n";
        break;
      }
      // No tolerance: a single tick off is reported, in the track's own time scale. Both files
      // must therefore use the same scale for the track.
      if (got_times[k] != want_times[i]) {
        out << "track " << t << " (" << w.handler << ") sample " << i << " decoded at " << got_times[k]
            << ", in the original at " << want_times[i] << "\n";
        break;
      }
      ++k;
    }
  }
  return out.str();
}

// What RepairDamaged leaves behind: an empty text means that the repair succeeded and its checks
// held. The output exists only if the repair wrote one.
struct DamageResult {
  std::string differences;
  // Kept for further checks; the caller removes them.
  std::string original;
  std::string output;
};

// Times are checked after every damage but, where `times_after_zeros` is
// false, a zeroed stretch.
DamageResult RepairDamaged(const LayoutPlan& plan, Damage damage, bool own_reference,
                           bool times_after_zeros = true) {
  // The name holds all that sets one run apart from another, the seed, the damage and the kind of
  // reference, so that tests running side by side don't overwrite each other's files.
  const std::string name = "damage" + std::to_string(plan.seed) + DamageName(damage) +
                           (own_reference ? "own" : "");
  const std::string original = testing::LayoutFile(plan, testing::kOriginalSpan, name);
  const std::string reference =
      own_reference ? original : testing::LayoutFile(plan, testing::kReferenceSpan, name + "ref");
  // Read before the repair, so the comparison rests on the original as it was written, even where
  // the same file is also given to the engine as its reference.
  const std::vector<uint8_t> original_bytes = testing::ReadBytes(original);
  const MovieTables want = testing::ReadSampleTables(original_bytes);
  const std::string damaged_path = original + ".damaged.mp4";
  const DamagedFile damaged = MakeDamaged(original_bytes, want, damage, damaged_path);
  DamageResult result;
  result.original = original;
  result.output = original + ".repaired.mp4";
  {
    // As in HealthyRoundTrip, the engine is gone before its output is read.
    Mp4 engine;
    const int status = engine.Repair(damaged_path, reference, result.output);
    if (status != kRepairOk) result.differences = "repair status " + std::to_string(status);
  }
  // Handed on before the checks, so a repaired file that then fails them is handed on too.
  if (result.differences.empty()) {
    testing::KeepRepaired(result.output,
                          KeptName(plan, std::string(DamageName(damage)) + (own_reference ? "own" : "")));
  }
  if (result.differences.empty()) {
    const std::vector<uint8_t> repaired = testing::ReadBytes(result.output);
    const MovieTables got = testing::ReadSampleTables(repaired);
    // Runs first, as the timing checks keep silent about unreadable tables and missing samples and
    // rely on this one to report them.
    result.differences = SurvivorDifferences(original_bytes, want, damaged, repaired, got);
    if (times_after_zeros || damage != Damage::kZeroedStretch) {
      result.differences += TimingDifferences(original_bytes, want, damaged, repaired, got);
    }
    // Across a zeroed stretch every surviving picture and sound frame keeps
    // its time, the lost ones' slots kept.
    if (times_after_zeros && damage == Damage::kZeroedStretch) {
      // Comes on top of the tolerant check above, which would accept a picture one duration late.
      // PCM is left to that check, hence the last argument.
      result.differences += ExactTimeDifferences(original_bytes, want, damaged, repaired, got, true);
    } else if (damage == Damage::kZeroedStretch && std::getenv("SALVORA_LAYOUT_TIMES")) {
      // A survey of the times where they are not yet checked.
      const std::string off = ExactTimeDifferences(original_bytes, want, damaged, repaired, got, true);
      // Printed only, not added to the differences, so a run with the variable set passes or fails
      // just as one without it.
      std::cout << "TIMES " << KeptName(plan, "ZeroedStretch") << " "
                << (off.empty() ? "ontime\n" : "off " + off.substr(0, 200) + "\n");
    }
  }
  std::remove(damaged_path.c_str());
  // With its own reference the two paths are the same file, which the caller still needs.
  if (!own_reference) std::remove(reference.c_str());
  return result;
}

// Seeds 0 to 39, run once for each of the five kinds of damage. The found seeds below all lie
// beyond them, so none runs twice.
constexpr uint32_t kDamagedSeeds = 40;
// Seeds beyond those whose layouts once failed, run every time: PCM after a
// zeroed stretch read as an H.264 SEI (123), H.265 picture bytes read as
// a descriptor after one (169), a key picture lost in one timed as a key
// distance more and a descriptor counting chunks timed as the pictures (98),
// and pictures it cut read on as PCM, their time dropped (189).
constexpr uint32_t kFoundSeeds[] = {98, 123, 169, 189};

// The damaged layouts' seeds: the first kDamagedSeeds and the found ones, or
// as many as SALVORA_LAYOUT_SEEDS gives ("200"), or a range ("123-170").
std::vector<uint32_t> DamagedSeeds() {
  const char* text = std::getenv("SALVORA_LAYOUT_SEEDS");
  std::vector<uint32_t> seeds;
  uint32_t first = 0;
  uint32_t end = kDamagedSeeds;
  // A variable that is set but empty counts as not set. Text that isn't a number makes std::stoul
  // throw, which ends the test as a failure.
  if (text && *text) {
    const std::string value(text);
    const size_t dash = value.find('-');
    // A single number is a count and a range includes both its ends: "200" gives the seeds 0 to
    // 199, "123-170" gives 123 to 170. The added one turns the last seed into the loop's excluded
    // end.
    first = dash == std::string::npos ? 0 : uint32_t(std::stoul(value.substr(0, dash)));
    end = dash == std::string::npos ? uint32_t(std::stoul(value))
                                    : uint32_t(std::stoul(value.substr(dash + 1))) + 1;
  }
  for (uint32_t seed = first; seed < end; ++seed) seeds.push_back(seed);
  // The found seeds join only the default set, so a chosen range runs just what was asked for.
  if (!text || !*text) seeds.insert(seeds.end(), std::begin(kFoundSeeds), std::end(kFoundSeeds));
  return seeds;
}

class DamagedLayouts : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedLayouts, EverySurvivingSampleComesBack) {
  const testing::QuietLog quiet("SALVORA_LAYOUT_LOG");
  uint32_t passed = 0;
  uint32_t run = 0;
  for (uint32_t seed : DamagedSeeds()) {
    const LayoutPlan plan = testing::PlanLayout(seed);
    ++run;
    // The reference is a recording of its own, made from the same plan with another span, as with
    // a camera owner who supplies a second clip.
    const DamageResult result = RepairDamaged(plan, GetParam(), false);
    // The output is probed only when the comparison passed: after a failed repair there may be no
    // file, and the first text already explains the failure.
    const std::string probe =
        result.differences.empty() ? testing::ProbeErrors(result.output) : std::string();
    if (result.differences.empty() && probe.empty()) {
      ++passed;
    } else {
      ADD_FAILURE() << plan.Describe() << "\n" << result.differences.substr(0, 2000)
                    << probe.substr(0, 500);
    }
    // RepairDamaged leaves these two files because the probe needs the output, so each caller has
    // to remove them.
    std::remove(result.output.c_str());
    std::remove(result.original.c_str());
  }
  std::cout << DamageName(GetParam()) << ": layouts " << run
            << ", every surviving sample back: " << passed << "\n";
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedLayouts, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                           return DamageName(info.param);
                         });

// Layouts of the families beyond the drawn ones: each seed's layout with one
// form more (kMixed: several).
using testing::Family;
// The list feeds both the healthy and the damaged family tests. A family missing here runs only
// where kFoundCases names it.
constexpr Family kFamilies[] = {
    Family::kBFrames,      Family::kBigEndianPcm, Family::kSilent,
    Family::kText,         Family::kWideOffsets,  Family::kStreamableReference,
    Family::kSpareBoxes,   Family::kLargeMedia,   Family::kMixedLenses,
    Family::kSecondChunks, Family::kSizedChunks,  Family::kMotion,
    Family::kMixed};
// Small because it multiplies: 13 families with five kinds of damage and three seeds make 195
// repairs in the damaged tests alone.
constexpr uint32_t kFamilySeeds = 3;

// The family seeds: the first kFamilySeeds, or those SALVORA_LAYOUT_SEEDS
// gives.
std::vector<uint32_t> FamilySeeds() {
  const char* text = std::getenv("SALVORA_LAYOUT_SEEDS");
  // Uses the parser of the plain layouts. The variable is known to be set here, so that function
  // doesn't add its found seeds, which belong to layouts without a family.
  if (text && *text) return DamagedSeeds();
  std::vector<uint32_t> seeds;
  for (uint32_t seed = 0; seed < kFamilySeeds; ++seed) seeds.push_back(seed);
  return seeds;
}

class HealthyFamilies : public ::testing::TestWithParam<testing::Family> {};

TEST_P(HealthyFamilies, CutAtTheIndexAndRepairedFromItselfGivesBackItsTables) {
  const testing::QuietLog quiet("SALVORA_LAYOUT_LOG");
  uint32_t passed = 0;
  uint32_t run = 0;
  for (uint32_t seed : FamilySeeds()) {
    // The seed draws the plain layout and the family adds its form, so one seed gives a different
    // plan in each family. The printed plan, not the seed alone, identifies a failure.
    const LayoutPlan plan = testing::PlanFamily(GetParam(), seed);
    const std::string differences = HealthyRoundTrip(plan);
    ++run;
    if (differences.empty()) {
      ++passed;
    } else {
      ADD_FAILURE() << plan.Describe() << "\n" << differences.substr(0, 2000);
    }
  }
  std::cout << testing::FamilyName(GetParam()) << ": layouts " << run
            << ", tables given back whole: " << passed << "\n";
}

INSTANTIATE_TEST_SUITE_P(Families, HealthyFamilies, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<testing::Family>& info) {
                           return testing::FamilyName(info.param);
                         });

// Each pair of a family and a kind of damage is a test of its own, 65 in all, and runs the
// family's seeds in a loop.
class DamagedFamilies
    : public ::testing::TestWithParam<std::tuple<testing::Family, Damage>> {};

TEST_P(DamagedFamilies, EverySurvivingSampleComesBack) {
  const testing::QuietLog quiet("SALVORA_LAYOUT_LOG");
  const auto [family, damage] = GetParam();
  uint32_t passed = 0;
  uint32_t run = 0;
  for (uint32_t seed : FamilySeeds()) {
    const LayoutPlan plan = testing::PlanFamily(family, seed);
    ++run;
    // The families' chunks of a second or of a size, lenses of one codec
    // and pictures out of order time a zeroed stretch's loss only roughly.
    const DamageResult result = RepairDamaged(plan, damage, false, false);
    const std::string probe =
        result.differences.empty() ? testing::ProbeErrors(result.output) : std::string();
    // Counted as passed only if the samples came back and the probe has nothing to say about the
    // file; either text alone makes a failure.
    if (result.differences.empty() && probe.empty()) {
      ++passed;
    } else {
      ADD_FAILURE() << plan.Describe() << "\n" << result.differences.substr(0, 2000)
                    << probe.substr(0, 500);
    }
    std::remove(result.output.c_str());
    std::remove(result.original.c_str());
  }
  std::cout << testing::FamilyName(family) << " " << DamageName(damage) << ": layouts " << run
            << ", every surviving sample back: " << passed << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Families, DamagedFamilies,
    ::testing::Combine(::testing::ValuesIn(kFamilies), ::testing::ValuesIn(kDamages)),
    [](const ::testing::TestParamInfo<std::tuple<testing::Family, Damage>>& info) {
      // Joins the two names. Neither is enough alone, since each family appears five times and
      // each damage thirteen times.
      return std::string(testing::FamilyName(std::get<0>(info.param))) +
             DamageName(std::get<1>(info.param));
    });

// Family layouts that once failed, run every time whatever their family.
struct FoundCase {
  Family family;
  uint32_t seed;
  // When set, the layout goes through HealthyRoundTrip and `damage` is not read; such entries
  // carry kTruncated only to fill the field.
  bool healthy;  // else damaged by `damage`
  Damage damage;
  // What went wrong, printed when the case fails again. It takes no part in the test's name.
  const char* what;
};

// An entry is named by its family, its seed and either "Healthy" or its damage. That combination
// must occur once only, because GoogleTest refuses two tests of one name: the same seed may appear
// healthy and damaged, or under two kinds of damage, but not twice alike.
const FoundCase kFoundCases[] = {
    {Family::kBFrames, 3, true, Damage::kTruncated, "H.264 slices read as H.265 ones"},
    {Family::kMotion, 0, true, Damage::kTruncated, "picture lengths read as motion packets"},
    {Family::kSizedChunks, 0, true, Damage::kTruncated, "two seconds of telemetry in a chunk"},
    {Family::kMotion, 8, false, Damage::kTruncated, "a descriptor's size read as a motion packet"},
    {Family::kMixedLenses, 9, false, Damage::kTruncated,
     "a timecode after a picture far larger than the reference's"},
    {Family::kSecondChunks, 8, false, Damage::kTruncated,
     "two lenses of one codec told apart by the size of a lens's first two pictures"},
    {Family::kMixedLenses, 4, false, Damage::kCutMidSample,
     "the rest of a picture the data's end cut read as PCM"},
    {Family::kSecondChunks, 6, false, Damage::kTruncated,
     "a descriptor's 16 bytes not its usual size behind the two large records opening its track"},
    {Family::kSecondChunks, 10, true, Damage::kTruncated,
     "a lens's run of a chunk taken by the other lens, whose first pictures were tiny"},
    {Family::kSizedChunks, 8, true, Damage::kTruncated,
     "a lens's run of a chunk of a size going on past the descriptor that opens the other's"},
    {Family::kSizedChunks, 8, false, Damage::kTruncated,
     "a lens's run cut at the reference's usual run, whose pictures were larger"},
    {Family::kSecondChunks, 0, false, Damage::kCutInLastAudioFrame,
     "the data's end cutting a PCM frame"},
    {Family::kSizedChunks, 0, false, Damage::kCutMidSample,
     "a PCM piece longer than the reference's chunks before a sample the data's end cut"},
    {Family::kSizedChunks, 5, true, Damage::kTruncated,
     "a second timecode ending a PCM piece early, the recording's one taken before"},
    {Family::kMotion, 1, false, Damage::kCutInLastAudioFrame,
     "zeros inside a sound frame the data's end cut placed as a motion sample"},
    {Family::kSecondChunks, 6, false, Damage::kZeroedStretch,
     "the rest of a sound frame after a zeroed stretch placed as a descriptor of a tag"},
    {Family::kMotion, 6, false, Damage::kZeroedStretch,
     "bytes after a zeroed stretch placed as descriptor and motion samples"},
    {Family::kSecondChunks, 1, false, Damage::kZeroedStretch,
     "the rest of a sound frame after a zeroed stretch placed as a numbered descriptor"},
    {Family::kSecondChunks, 17, true, Damage::kTruncated,
     "a lens's first key picture read as the next of the other's, whose run filled a key distance"},
    {Family::kMixed, 10, false, Damage::kZeroedStretch,
     "a zeroed stretch read as PCM taken as the sound the next lens follows"},
    {Family::kSecondChunks, 10, false, Damage::kZeroedStretch,
     "a lens's count run on past a zeroed stretch taken over the other's, broken by it"},
    {Family::kSizedChunks, 13, false, Damage::kZeroedStretch,
     "a PCM piece off the reference's sizes run through a zeroed stretch and the picture after"},
    {Family::kSilent, 10, false, Damage::kZeroedStretch,
     "two lenses swapped after a zeroed stretch, the sizes and counts of each telling them apart"},
    {Family::kMixedLenses, 10, false, Damage::kZeroedStretch,
     "a lens's two pictures after a zeroed stretch passed over, PCM of unknown length after them"},
    {Family::kSpareBoxes, 10, false, Damage::kZeroedStretch,
     "the rest of a picture a zeroed stretch cut read as the PCM after it"},
    {Family::kSizedChunks, 10, false, Damage::kTruncated,
     "two lenses' runs closed by size cut at the reference's usual count of pictures"},
    {Family::kSizedChunks, 18, false, Damage::kTruncated,
     "PCM pieces as long as the pictures' run before them, off the reference's sizes, "
     "taken for damage"},
    {Family::kSizedChunks, 18, false, Damage::kZeroedStretch,
     "a lens's run closed by size cut by a zeroed stretch, the pictures after it placed by "
     "the run's count"},
    {Family::kSizedChunks, 32, false, Damage::kZeroedStretch,
     "the other lens's pictures after a run that a zeroed stretch cut taken into that run, "
     "whose count they broke"},
    {Family::kSizedChunks, 149, false, Damage::kZeroedStretch,
     "a zeroed stretch read as the first of PCM pieces that no other sample cuts, the lenses' "
     "counts taken as running on across it"},
    {Family::kBigEndianPcm, 72, false, Damage::kZeroedStretch,
     "a descriptor after a zeroed stretch, where the PCM read across it ended, read as PCM"},
    {Family::kBigEndianPcm, 108, false, Damage::kZeroedStretch,
     "descriptors of 16 bytes after a zeroed stretch read as PCM, telemetry among the tracks"},
    {Family::kSizedChunks, 59, false, Damage::kZeroedStretch,
     "a timecode taken into the first PCM piece, which a zeroed stretch cut"},
    {Family::kSizedChunks, 176, false, Damage::kZeroedStretch,
     "a zeroed stretch that PCM out of step stepped through in pieces short of a frame, not "
     "counted as damage: the descriptor after it, two counts on, taken as PCM"},
    {Family::kSizedChunks, 51, false, Damage::kZeroedStretch,
     "a descriptor after PCM past a zeroed stretch, its count read as a picture's unit, taken "
     "into the piece out of step"},
    {Family::kText, 86, false, Damage::kZeroedStretch,
     "a sound frame read from inside the numbered descriptor after the rest of one a zeroed "
     "stretch cut, taking in the frame after it"},
    {Family::kSecondChunks, 18, false, Damage::kZeroedStretch,
     "a lens's key picture after the sound taken by the other lens, whose key count the "
     "zeroed stretch broke"},
    {Family::kBFrames, 18, false, Damage::kZeroedStretch,
     "a lens's run that a zeroed stretch cut taken as going on past the sound after it"},
    {Family::kSizedChunks, 32, false, Damage::kTruncated,
     "chunks closed by size in a reference of only two runs a lens"},
    {Family::kSizedChunks, 38, false, Damage::kTruncated,
     "a timecode taken into the first PCM piece, longer than the reference's, which the pictures' "
     "run before it paces"},
    {Family::kSizedChunks, 40, false, Damage::kTruncated,
     "a timecode taken into the first PCM piece, after a run of three pictures"},
    {Family::kSizedChunks, 59, false, Damage::kTruncated,
     "a timecode taken into the first PCM piece, one frame off the sound the pictures' run before "
     "it gives"},
    {Family::kSecondChunks, 71, true, Damage::kTruncated,
     "the timecode after the first pictures taken into the PCM piece, both pieces of the "
     "reference's sizes"},
    {Family::kSecondChunks, 33, true, Damage::kTruncated,
     "a descriptor's running count read as the length of a picture's unit"},
    {Family::kMixed, 26, true, Damage::kTruncated,
     "a descriptor's running count read as the length of a lens's picture of one unit, "
     "unrecognised bytes after it"},
    {Family::kMixed, 191, true, Damage::kTruncated,
     "a descriptor's running count read as a whole picture, the lens's run after it"},
    {Family::kMixed, 84, true, Damage::kTruncated,
     "a descriptor's running count read as the length of a lens's picture, silent sound"},
    {Family::kSecondChunks, 176, true, Damage::kTruncated,
     "a descriptor after the PCM piece read as two pictures, its count as a unit's length"},
    {Family::kSizedChunks, 51, true, Damage::kTruncated,
     "a descriptor after the PCM piece read as a picture, the next PCM piece taking the rest"},
    {Family::kSizedChunks, 176, true, Damage::kTruncated,
     "a descriptor after a PCM piece of two chunks' size read as two pictures"},
    {Family::kSecondChunks, 88, true, Damage::kTruncated,
     "a picture taking in the descriptor after it, its running count read as one more unit"},
    {Family::kMixed, 51, true, Damage::kTruncated,
     "a picture taking in the descriptor after it, whose zero words read as a descriptor"},
    {Family::kMixed, 51, false, Damage::kTruncated,
     "a picture taking in the descriptor after it, a PCM piece of none of the reference's sizes "
     "after that"},
    {Family::kMotion, 51, true, Damage::kTruncated,
     "a picture's first unit as long as the descriptor's next count, pictures of its run to come"},
    {Family::kText, 64, true, Damage::kTruncated,
     "a picture's first unit as long as the descriptor's next count, right after a descriptor"},
    {Family::kBFrames, 64, false, Damage::kTruncated,
     "a PCM piece's claim holding the descriptor's next count, the timecode before it"},
    {Family::kMixedLenses, 48, false, Damage::kCutMidSample,
     "the rest of a picture the data's end cut, unrecognised from its start, read as a PCM piece"},
    {Family::kMixed, 71, false, Damage::kTruncated,
     "the timecode before the first PCM piece, off the reference's sizes, taken into it"},
    {Family::kSecondChunks, 99, false, Damage::kCutMidSample,
     "descriptors taken into the PCM piece between them, a short reference holding three"},
    {Family::kSecondChunks, 99, false, Damage::kTruncated,
     "a descriptor's stated chunk size read as its own length in a reference of few descriptors, "
     "the PCM piece after it taken in"},
    {Family::kSecondChunks, 80, false, Damage::kCutMidSample,
     "a picture the data's end cut placed as the descriptor after its lens's run, the run short "
     "of the reference's"},
    {Family::kSecondChunks, 66, false, Damage::kZeroedStretch,
     "a lens's run after a zeroed stretch closed at the reference's last run, which its end cut"},
    {Family::kSecondChunks, 173, false, Damage::kZeroedStretch,
     "the other lens's pictures taken into a lens's run that a zeroed stretch cut short, though "
     "they broke its count"},
    {Family::kSecondChunks, 178, false, Damage::kZeroedStretch,
     "a lens's key picture after a zeroed stretch too short for the rest of its run taken by the "
     "other lens, whose key spacing it completed"},
    {Family::kBFrames, 66, false, Damage::kZeroedStretch,
     "a lens's picture after the sound past a zeroed stretch given to the other lens, whose turn "
     "it was among the lenses"},
    {Family::kBFrames, 24, false, Damage::kZeroedStretch,
     "a lens's picture after a PCM piece run through a zeroed stretch given to the other lens"},
    {Family::kBFrames, 118, false, Damage::kZeroedStretch,
     "two lenses swapped by the pictures right after a zeroed stretch, before the sound"},
    {Family::kBFrames, 159, false, Damage::kZeroedStretch,
     "the last picture of a lens's run after a zeroed stretch read as PCM given to the other lens"},
    {Family::kBFrames, 72, false, Damage::kZeroedStretch,
     "picture bytes after a zeroed stretch read as a descriptor's count far ahead of its last"},
    {Family::kBigEndianPcm, 161, false, Damage::kZeroedStretch,
     "the end of a zeroed stretch and the PCM after it read as a small picture, the PCM then "
     "off its frames"},
    {Family::kSizedChunks, 160, false, Damage::kZeroedStretch,
     "a picture after a zeroed stretch taken into PCM read across it, the piece after the "
     "picture of whole packets but none of the reference's sizes"},
    {Family::kSilent, 45, false, Damage::kTruncated,
     "a descriptor after the lens's second chunk timed from its first, the records opening the "
     "data describing that one"},
    {Family::kSilent, 13, false, Damage::kCutMidSample,
     "a descriptor before the chunk the data's end cut timed by the reference's durations"},
    {Family::kMixed, 107, false, Damage::kCutMidSample,
     "the start of a picture the data's end cut placed as a descriptor, whose short reference "
     "began most records alike"},
    {Family::kLargeMedia, 98, false, Damage::kZeroedStretch,
     "a picture that zeros overwrote past its first bytes taken whole by its units' lengths"},
    {Family::kMixed, 186, false, Damage::kZeroedStretch,
     "a lens's run counted on across a zeroed stretch past the descriptor opening the next chunk, "
     "its last picture given to the other lens"},
};

class FoundFamilyLayouts : public ::testing::TestWithParam<FoundCase> {};

TEST_P(FoundFamilyLayouts, ComeBackWhole) {
  const testing::QuietLog quiet("SALVORA_LAYOUT_LOG");
  const FoundCase& c = GetParam();
  const LayoutPlan plan = testing::PlanFamily(c.family, c.seed);
  // The round trip removes its own files, so this path returns with nothing left to clean up.
  if (c.healthy) {
    EXPECT_EQ(HealthyRoundTrip(plan), "") << c.what << "\n" << plan.Describe();
    return;
  }
  // Run with the same settings as the family tests, a separate reference and no check of times
  // after zeros, so a case found there is judged here by the same measure.
  const DamageResult result = RepairDamaged(plan, c.damage, false, false);
  EXPECT_EQ(result.differences, "") << c.what << "\n" << plan.Describe();
  // Probed even when the samples differ, unlike in the loops above: a single layout is at stake,
  // and both reports help to find the cause.
  EXPECT_EQ(testing::ProbeErrors(result.output), "");
  std::remove(result.output.c_str());
  std::remove(result.original.c_str());
}

INSTANTIATE_TEST_SUITE_P(Found, FoundFamilyLayouts, ::testing::ValuesIn(kFoundCases),
                         [](const ::testing::TestParamInfo<FoundCase>& info) {
                           return std::string(testing::FamilyName(info.param.family)) + "Seed" +
                                  std::to_string(info.param.seed) +
                                  (info.param.healthy ? "Healthy" : DamageName(info.param.damage));
                         });

struct CameraCase {
  Damage damage;
  bool own_reference;
};

std::vector<CameraCase> CameraCases() {
  std::vector<CameraCase> cases;
  for (Damage damage : kDamages) {
    // Both kinds of reference for each damage make ten cases. With its own reference the engine
    // gets the very tables it has to rebuild; with a separate one it has to carry over what it
    // learns from another recording.
    for (bool own : {false, true}) cases.push_back({damage, own});
  }
  return cases;
}

class CameraLayout : public ::testing::TestWithParam<CameraCase> {};

// The action cameras' layout: every track whole, the file clean to ffprobe,
// and the sound decoded as the original's wherever its frames survived.
TEST_P(CameraLayout, ComesBackWhole) {
  const testing::QuietLog quiet("SALVORA_LAYOUT_LOG");
  const LayoutPlan plan = testing::CameraPlan();
  // Leaves the last argument at its default, so after a zeroed stretch the times of pictures and
  // sound frames are checked exactly, which the families are spared.
  const DamageResult result = RepairDamaged(plan, GetParam().damage, GetParam().own_reference);
  const std::string& original = result.original;
  EXPECT_EQ(result.differences, "");
  EXPECT_EQ(testing::ProbeErrors(result.output), "");
  EXPECT_EQ(testing::AudioDecodeErrors(result.output), "");

  // Decoded frames pair up through the samples' bytes; a frame whose
  // predecessor also came back decodes as the original's.
  const auto original_bytes = testing::ReadBytes(original);
  const auto repaired_bytes = testing::ReadBytes(result.output);
  const MovieTables want = testing::ReadSampleTables(original_bytes);
  const MovieTables got = testing::ReadSampleTables(repaired_bytes);
  ASSERT_EQ(got.error, "");
  // The telemetry (the fourth track) ends with less than its second, as the
  // cameras' do: the checks of the durations see the stream end kept.
  ASSERT_GE(want.tracks.size(), 4u);
  ASSERT_GE(want.tracks[3].durations.size(), 2u);
  // A condition on the test's own input, not on the repair: if the layout ended on a full
  // telemetry sample, the duration checks would pass without having tried the short end.
  EXPECT_LT(want.tracks[3].durations.back(), want.tracks[3].durations.front());
  // The number of the first sound track, or the count of tracks if there is none, which the
  // assertions below then catch before it is used as an index.
  const auto audio = [](const MovieTables& tables) {
    for (size_t t = 0; t < tables.tracks.size(); ++t) {
      if (tables.tracks[t].handler == "soun") return t;
    }
    return tables.tracks.size();
  };
  const size_t wa = audio(want);
  const size_t ga = audio(got);
  ASSERT_LT(wa, want.tracks.size());
  ASSERT_LT(ga, got.tracks.size());
  const auto original_frames = testing::DecodedAudioFrames(original);
  const auto repaired_frames = testing::DecodedAudioFrames(result.output);
  // The decoder must give one frame for each sample, in both files. Only then does frame k belong
  // to entry k of the tables, on which the pairing below rests.
  ASSERT_EQ(original_frames.size(), want.tracks[wa].sizes.size());
  ASSERT_EQ(repaired_frames.size(), got.tracks[ga].sizes.size());
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < want.tracks[wa].sizes.size(); ++i) {
    // If two frames have the same bytes, the first keeps its place, as emplace doesn't replace. A
    // later twin is then found under the earlier number, breaks the sequence and is left
    // uncompared, not compared wrongly.
    index.emplace(testing::FileBytes(original_bytes, want.tracks[wa].positions[i], want.tracks[wa].sizes[i]), i);
  }
  size_t compared = 0;
  // Lets the very first frame qualify: original frame 0 equals -1 + 1, so it needs no predecessor.
  int64_t previous = -1;
  for (size_t k = 0; k < got.tracks[ga].sizes.size(); ++k) {
    const auto found =
        index.find(testing::FileBytes(repaired_bytes, got.tracks[ga].positions[k], got.tracks[ga].sizes[k]));
    // An unknown frame gets -2 and not -1, because after a -1 the original's frame 0 would seem to
    // follow directly on it.
    const int64_t i = found == index.end() ? -2 : int64_t(found->second);
    // If the original's frames 4, 5, 8, 9 came back, 5 and 9 are compared here, and 8 isn't, since
    // its decoded sound may depend on the lost 7.
    if (i >= 0 && i == previous + 1) {
      EXPECT_EQ(repaired_frames[k], original_frames[size_t(i)]) << "frame " << k;
      ++compared;
    }
    previous = i;
  }
  // Keeps the comparison from passing on too few frames: of 200 repaired frames, more than 180
  // must have been compared.
  EXPECT_GT(compared, got.tracks[ga].sizes.size() * 9 / 10);
  std::remove(result.output.c_str());
  std::remove(original.c_str());
}

INSTANTIATE_TEST_SUITE_P(Damages, CameraLayout, ::testing::ValuesIn(CameraCases()),
                         [](const ::testing::TestParamInfo<CameraCase>& info) {
                           return std::string(DamageName(info.param.damage)) +
                                  (info.param.own_reference ? "OwnReference" : "");
                         });

// Cameras state their movie as long as their pictures while the telemetry
// runs past them, and the media duration of the descriptors (samples that
// take no time) as the pictures' too: the repaired recording states both as
// the camera did. Where the reference's movie covers its longest track, the
// movie lasts the longest.
TEST(CameraDurations, MovieAndTimelessTracksLastAsTheReferenceStatesThem) {
  const testing::QuietLog quiet("SALVORA_LAYOUT_LOG");
  for (bool camera : {true, false}) {
    for (Damage damage : {Damage::kTruncated, Damage::kZeroedStretch}) {
      LayoutPlan plan = testing::CameraPlan();
      // The one setting that changes between the two rounds; the rest of the plan stays the
      // camera's.
      plan.form.camera_durations = camera;
      SCOPED_TRACE(plan.Describe() + ", " + DamageName(damage));
      const DamageResult result = RepairDamaged(plan, damage, false);
      // The usual checks come first, with their tolerances; the rest of this test asks for exact
      // values.
      EXPECT_EQ(result.differences, "");
      const MovieTables want = testing::ReadSampleTables(testing::ReadBytes(result.original));
      const MovieTables got = testing::ReadSampleTables(testing::ReadBytes(result.output));
      ASSERT_EQ(got.error, "");
      ASSERT_EQ(got.tracks.size(), want.tracks.size());
      uint64_t longest = 0;
      for (const auto& track : want.tracks) longest = std::max(longest, track.track_duration);
      // The telemetry runs past the pictures where the camera states them.
      if (camera) {
        // Checks the input: the generated original must really have a track outlasting its movie,
        // or the two rounds would test the same thing.
        EXPECT_LT(want.duration, longest);
      } else {
        EXPECT_EQ(want.duration, longest);
      }
      // No tolerance is given here, although the original's last samples were written with its
      // index and the repair has to find the end from the data and the reference alone.
      EXPECT_EQ(got.duration, want.duration);
      for (size_t t = 0; t < want.tracks.size(); ++t) {
        const auto& w = want.tracks[t];
        // Timeless means that there are samples and all of them last zero ticks. A track without
        // samples is no such case, though all_of alone would accept it.
        const bool timeless =
            !w.durations.empty() && std::all_of(w.durations.begin(), w.durations.end(), [](uint32_t d) { return d == 0; });
        if (!timeless) continue;
        EXPECT_EQ(got.tracks[t].media_duration, w.media_duration) << "track " << t;
        EXPECT_EQ(got.tracks[t].track_duration, w.track_duration) << "track " << t;
        // Makes sure that the camera's form states a duration for these tracks; two zeros would be
        // equal without showing anything.
        if (camera) EXPECT_GT(w.media_duration, 0u);
      }
      std::remove(result.output.c_str());
      std::remove(result.original.c_str());
    }
  }
}

// The two files of a recording of one lens a file (a codec's two encoded
// lenses, each with the sound or without it), each repaired from its own
// reference, under a zeroed stretch that takes whole pictures and bytes of
// the samples beside them: every sample that survived, of either lens, is
// decoded at its original time, the slots of the lost ones kept.
struct LensCase {
  // Becomes the test's name and part of its file names, so it must be unique and made of letters
  // and digits.
  const char* name;
  LayoutPlan plan;
};

std::vector<LensCase> LensCases() {
  std::vector<LensCase> cases;
  using testing::VideoCodec;
  // A plan with one picture codec and one kind of sound, all else left at the plan's defaults, so
  // these cases differ from each other only in the codecs.
  const auto plain = [](VideoCodec video, testing::AudioCodec audio) {
    LayoutPlan plan;
    plan.videos = {video};
    plan.audio = audio;
    return plan;
  };
  LayoutPlan camera = testing::CameraPlan();
  cases.push_back({"Camera", camera});
  cases.push_back({"H264Aac", plain(VideoCodec::kH264, testing::AudioCodec::kAac)});
  cases.push_back({"H265Aac", plain(VideoCodec::kH265, testing::AudioCodec::kAac)});
  cases.push_back({"H264Pcm", plain(VideoCodec::kH264, testing::AudioCodec::kPcm)});
  cases.push_back({"H264Silent", plain(VideoCodec::kH264, testing::AudioCodec::kNone)});
  LayoutPlan chunked = plain(VideoCodec::kH264, testing::AudioCodec::kAac);
  // Three pictures and four sound frames to a chunk, so a lost stretch can take part of a chunk
  // and leave the rest. With 1001 ticks at 30000 a second there are about 29.97 pictures a second,
  // not a whole number.
  chunked.video_chunk = 3;
  chunked.audio_chunk = 4;
  chunked.picture_ticks = 1001;
  chunked.video_timescale = 30000;
  cases.push_back({"H264AacChunks", chunked});
  return cases;
}

class LensFiles : public ::testing::TestWithParam<LensCase> {};

TEST_P(LensFiles, KeepEverySurvivingSampleAtItsTimeAcrossLostPictures) {
  const testing::QuietLog quiet("SALVORA_LAYOUT_LOG");
  for (int lens : {0, 1}) {
    // The parameter is constant and shared by both rounds, so the lens is set on a copy.
    LayoutPlan plan = GetParam().plan;
    plan.lens = lens;
    const std::string name = std::string("lens") + GetParam().name + std::to_string(lens);
    const std::string original = testing::LayoutFile(plan, testing::kOriginalSpan, name);
    const std::string reference = testing::LayoutFile(plan, testing::kReferenceSpan, name + "ref");
    const std::vector<uint8_t> original_bytes = testing::ReadBytes(original);
    const MovieTables want = testing::ReadSampleTables(original_bytes);
    ASSERT_EQ(want.error, "");
    // The first track is taken to hold the pictures, which the numbers below refer to.
    const auto& pictures = want.tracks.front();
    // Each pair is the first lost picture and how many are lost: {37, 9} takes pictures 37 to 45.
    // The last pair reaches picture 57, so the original needs at least 58 of them, or the
    // positions would be read past their end.
    for (const auto& [first, lost] : std::vector<std::pair<size_t, int>>{
             {30, 1}, {30, 2}, {30, 3}, {30, 5}, {37, 1}, {37, 3}, {37, 9}, {21, 2}, {44, 4}, {52, 6}}) {
      SCOPED_TRACE(plan.Describe() + ", pictures lost from " + std::to_string(first) + ": " +
                   std::to_string(lost));
      // From inside the sample before the first lost picture to inside the
      // one after the last: sectors of 512 bytes.
      DamagedFile damaged{testing::FindBox(testing::TopLevelBoxes(original_bytes), "moov")->offset};
      // One byte is taken off before rounding down, so the sample before is hit even when the
      // picture starts on a sector: a start of 10240 gives 9728, and one of 10000 also gives 9728.
      damaged.zero_begin = (pictures.positions[first] - 1) / 512 * 512;
      const int64_t last_end = pictures.positions[first + size_t(lost) - 1] + pictures.sizes[first + size_t(lost) - 1];
      // Goes to the next sector boundary even from an exact one, so at least one byte behind the
      // last lost picture is zeroed: an end of 12288 gives 12800.
      damaged.zero_end = (last_end / 512 + 1) * 512;
      std::vector<uint8_t> bytes = original_bytes;
      // The data is cut at the index first, as the engine would otherwise find the original's own
      // tables in the damaged file.
      bytes.resize(size_t(damaged.end));
      std::fill(bytes.begin() + damaged.zero_begin, bytes.begin() + damaged.zero_end, 0);
      const std::string damaged_path = original + ".damaged.mp4";
      const std::string output = original + ".repaired.mp4";
      testing::WriteBytes(damaged_path, bytes);
      // Declared outside the block, which ends the engine's life before the output is read.
      int status = 0;
      {
        Mp4 engine;
        status = engine.Repair(damaged_path, reference, output);
      }
      EXPECT_EQ(status, kRepairOk);
      // After a failed repair the comparison is skipped, as there may be no output to read; the
      // line above has already recorded the failure and the next loss is still tried.
      if (status == kRepairOk) {
        testing::KeepRepaired(output, KeptName(plan, "lost" + std::to_string(first) + "_" + std::to_string(lost)));
        const std::vector<uint8_t> repaired = testing::ReadBytes(output);
        const MovieTables got = testing::ReadSampleTables(repaired);
        EXPECT_EQ(SurvivorDifferences(original_bytes, want, damaged, repaired, got), "");
        // Called without the last argument, so PCM is held to its exact time here as well, unlike
        // after the zeroed stretch in RepairDamaged.
        EXPECT_EQ(ExactTimeDifferences(original_bytes, want, damaged, repaired, got), "");
      }
      // These two paths are used again for the next loss, so they are cleared each time; an old
      // output could otherwise be taken for the new one.
      std::remove(damaged_path.c_str());
      std::remove(output.c_str());
    }
    // The original and its reference serve all ten losses of a lens and go only after the last.
    std::remove(original.c_str());
    std::remove(reference.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, LensFiles, ::testing::ValuesIn(LensCases()),
                         [](const ::testing::TestParamInfo<LensCase>& info) { return info.param.name; });

}  // namespace
}  // namespace cvn::mp4repair
