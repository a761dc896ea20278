// The time line survey: on each kind of recording users bring, seeded
// stretches of 64 KiB up to three quarters of the media data, beginning
// anywhere from its first byte to 90 % of it (so also running over its end),
// zeroed, or (the kinds named "...RandomBytes", the same stretches) written
// over with random bytes, each repaired by the engine. A kind's figures: of
// its stretches, how many come back with every surviving packet of every
// track at its time, how many with sound out of step with its pictures, how
// many with another track moved against the pictures, how many with the
// sound within a frame of its pictures' move but not with them (a count off
// by pictures no whole number of frames long), how many with a packet that
// was not in the original (bytes of the damage or a sample it cut, taken as
// a sample), and how many not on time with every track moved alike (the
// recording started again earlier than it did).
//
// Slow (a few minutes), so not among the tests ctest runs:
//   mp4repair_time_line_survey [--gtest_filter=Kinds/TimeLineSurvey.*/LensPair]
// SALVORA_SURVEY_STRETCHES sets the stretches a kind (40), SALVORA_SURVEY_FROM
// the first of them surveyed (0; a later one surveys a range held out from
// earlier work without repeating the stretches before it), SALVORA_SURVEY_TABLE
// a file the table's rows are appended to; SALVORA_SURVEY_ONLY=k repairs the
// kind's stretch k alone, its damaged and repaired files kept in the folder
// SALVORA_REPAIRED_DIR names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quiet_log.h"
#include "test_media.h"
#include "time_line_harness.h"

namespace cvn::mp4repair {
namespace {

using namespace timeline;

constexpr int64_t kSmallest = 64 * kKiB;
constexpr double kLargestShare = 0.75;
constexpr double kLatestStart = 0.9;
// One stretch in this many begins at the media data's first byte.
constexpr int kAtStart = 8;
// Zeros come in whole blocks of a card's clusters.
constexpr int64_t kBlock = 4096;
constexpr int kStretches = 40;

struct Kind {
  std::string name;
  Shape shape;
  // Two lens files written in step, one recording: each stretch damages one
  // of them, both lose their index; each keeps its start's time and takes
  // the other's count where its own clocks leave it open, as the repair job
  // has a unit's lens files do.
  bool lens_pair = false;
  unsigned seed = 0;
  // The stretches written over with random bytes rather than zeroed.
  bool random = false;
};


std::vector<Kind> Kinds() {
  return {
      {"ActionCamera", {"ActionCamera", Maker::kCamera, "", "", 0, ActionCameraLayout(), {}}, false, 1},
      {"LensPair", {"LensPair", Maker::kFfmpeg, kLensRate16, "960x480", 6, {}, {}}, true, 2},
      {"HevcOpenGroups", {"HevcOpenGroups", Maker::kFfmpeg, kLensRate16Hevc, "960x480", 6, {}, {}}, false, 3},
      {"KeyEvery8", {"KeyEvery8", Maker::kFfmpeg, kCameraRate8, "854x480", 12, {}, {}}, false, 4},
      {"KeyEvery10", {"KeyEvery10", Maker::kFfmpeg, kKeys10, "320x240", 10, {}, {}}, false, 5},
      {"KeyEvery30Pyramids", {"KeyEvery30Pyramids", Maker::kFfmpeg, kAdaptiveBframes, "960x480", 6, {}, {}},
       false, 6},
      {"KeyEvery60", {"KeyEvery60", Maker::kFfmpeg, kKeys60, "960x480", 6, {}, {}}, false, 7},
  };
}

// Each kind with its stretches zeroed, then each with them random.
std::vector<Kind> KindsAndDamage() {
  std::vector<Kind> kinds = Kinds();
  for (Kind kind : Kinds()) {
    kind.name += "RandomBytes";
    kind.random = true;
    kinds.push_back(kind);
  }
  return kinds;
}

int Stretches() {
  const char* value = std::getenv("SALVORA_SURVEY_STRETCHES");
  return value && std::atoi(value) > 0 ? std::atoi(value) : kStretches;
}

int FirstStretch(int count) {
  const char* value = std::getenv("SALVORA_SURVEY_FROM");
  return value ? std::clamp(std::atoi(value), 0, count) : 0;
}

// The survey's stretches over media data of `media` bytes: sizes spread
// evenly on a log scale, starts evenly over the media data's first 90 %.
std::vector<Hole> SurveyStretches(unsigned seed, int count, int64_t media, bool random_bytes) {
  std::mt19937 random(seed);
  const double largest = std::max(double(kSmallest), kLargestShare * double(media));
  std::uniform_real_distribution<double> size(std::log(double(kSmallest)), std::log(largest));
  std::uniform_real_distribution<double> start(0, kLatestStart);
  std::vector<Hole> holes;
  for (int k = 0; k < count; ++k) {
    Hole hole;
    hole.bytes = std::max(kBlock, int64_t(std::exp(size(random))) / kBlock * kBlock);
    const double share = start(random);
    hole.share = k % kAtStart == 0 ? 0 : share;
    hole.random = random_bytes;
    holes.push_back(hole);
  }
  return holes;
}

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

std::string Stem(const Kind& kind, int stretch, int lens) {
  return kind.name + "_" + std::to_string(stretch) + "_" + std::to_string(lens);
}

class TimeLineSurvey : public ::testing::TestWithParam<Kind> {};

TEST_P(TimeLineSurvey, SurvivorsKeepTheirTimes) {
  const testing::QuietLog quiet("SALVORA_TIME_LINE_LOG");
  const Kind& kind = GetParam();
  const int lenses = kind.lens_pair ? 2 : 1;
  std::vector<std::string> originals;
  std::vector<std::string> references;
  for (int lens = 0; lens < lenses; ++lens) {
    originals.push_back(OriginalOf(kind.shape, lens));
    references.push_back(ReferenceOf(kind.shape, lens));
  }
  const auto [begin, end] = MediaData(testing::ReadBytes(originals[0]));
  ASSERT_GT(end, begin);
  const int count = Stretches();
  const int first = FirstStretch(count);
  const std::vector<Hole> holes = SurveyStretches(kind.seed, count, end - begin, kind.random);
  int on_time = 0;
  int out_of_step = 0;
  int within_a_frame = 0;
  int moved = 0;
  int foreign = 0;
  int moved_alike = 0;
  std::ostringstream missed;
  const char* only = std::getenv("SALVORA_SURVEY_ONLY");
  for (int k = first; k < count; ++k) {
    if (only && std::atoi(only) != k) continue;
    const Hole& hole = holes[size_t(k)];
    const int hit = k % lenses;
    std::vector<RepairedFile> files;
    std::string failure;
    std::vector<std::string> damaged;
    try {
      std::vector<PictureTimeLine> counted(static_cast<size_t>(lenses));
      for (int lens = 0; lens < lenses; ++lens) {
        const std::string stem = Stem(kind, k, lens);
        damaged.push_back(testing::ScratchPath(stem + "_damaged", "mp4"));
        const auto zeroed = Damage(originals[size_t(lens)], lens == hit ? std::vector<Hole>{hole} : std::vector<Hole>{},
                                   damaged.back());
        files.push_back({originals[size_t(lens)],
                         Repair(references[size_t(lens)], damaged.back(), stem, std::nullopt, &counted[size_t(lens)]),
                         zeroed});
      }
      // As the repair job does, a lens file whose clocks left its count open
      // is rebuilt with the count of the other, whose clocks fixed it.
      if (lenses == 2 && counted[0].pictures != counted[1].pictures && counted[0].fixed != counted[1].fixed) {
        const size_t open = counted[0].fixed ? 1 : 0;
        std::remove(files[open].repaired.c_str());
        files[open].repaired =
            Repair(references[open], damaged[open], Stem(kind, k, int(open)), counted[1 - open].pictures);
      }
      for (int lens = 0; lens < lenses && only; ++lens) {
        testing::KeepRepaired(damaged[size_t(lens)], Stem(kind, k, lens) + "_damaged.mp4");
        testing::KeepRepaired(files[size_t(lens)].repaired, Stem(kind, k, lens) + "_repaired.mp4");
      }
    } catch (const std::exception& error) {
      failure = error.what();
    }
    for (const std::string& path : damaged) std::remove(path.c_str());
    std::string figures;
    if (failure.empty()) {
      const RecordingTiming timing = TimeRecording(files);
      on_time += timing.AllOnTime();
      out_of_step += timing.sound_out_of_step;
      within_a_frame += timing.sound_within_a_frame && !timing.sound_out_of_step;
      moved += timing.track_moved;
      foreign += timing.foreign > 0;
      moved_alike += !timing.AllOnTime() && timing.MovedAlike();
      if (!timing.AllOnTime() || timing.foreign > 0) figures = Figures(timing);
    } else {
      figures = " " + failure;
    }
    for (const RepairedFile& file : files) std::remove(file.repaired.c_str());
    if (!figures.empty()) {
      // Where the stretch was zeroed, in bytes of the file, to make a test of it.
      std::string zeroed;
      if (size_t(hit) < files.size() && !files[size_t(hit)].zeroed.empty()) {
        zeroed = " (byte " + std::to_string(files[size_t(hit)].zeroed.front().first) + ")";
      }
      missed << "  " << kind.name << " stretch " << k << (lenses > 1 ? " (lens " + std::to_string(hit) + ")" : "")
             << ": " << hole.bytes / kKiB << " KiB at " << std::lround(hole.share * 1000) / 10.0 << " %" << zeroed
             << ":" << figures << "\n";
    }
  }
  std::ostringstream row;
  row << "| " << kind.name << " | " << count - first << " | " << on_time << " | " << out_of_step << " | " << moved
      << " | " << within_a_frame << " | " << foreign << " | " << moved_alike << " |";
  std::cout << row.str() << "\n" << missed.str();
  if (only) return;
  if (const char* table = std::getenv("SALVORA_SURVEY_TABLE")) {
    std::ofstream(table, std::ios::app) << row.str() << "\n" << missed.str();
  }
  EXPECT_GE(100 * on_time, 95 * (count - first)) << row.str();
  EXPECT_EQ(out_of_step, 0) << row.str();
  EXPECT_EQ(moved, 0) << row.str();
  EXPECT_EQ(foreign, 0) << row.str();
}

INSTANTIATE_TEST_SUITE_P(Kinds, TimeLineSurvey, ::testing::ValuesIn(KindsAndDamage()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace cvn::mp4repair
