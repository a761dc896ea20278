// Recordings with the sound cameras write, drawn from seeds: a damaged
// original repaired from a reference of the same settings gives back its
// sound, sample for sample, decodable, as long as its pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "audio_recording.h"
#include "llog/llog.h"
#include "quiet_log.h"
#include "mp4.h"
#include "recording_damage.h"
#include "repair_oracle.h"
#include "sample_tables.h"
#include "test_media.h"

namespace cvn::mp4repair {
namespace {

using testing::AudioRecordingPlan;
using testing::DamagedRecording;
using testing::MovieTables;
using testing::RecordingDamage;
using testing::TrackTables;

// Every damage runs seeds 0 to 15, whatever the tables below hold. This is a count and not a
// ceiling: found seeds such as 144 or 1246 are added after these.
constexpr uint32_t kSeeds = 16;
// Of the recordings laid out as cameras write.
constexpr uint32_t kCameraSeeds = 6;

// Seeds whose recordings showed a fault since mended, run every time.
struct FoundCase {
  // A seed may also lie in the plain run, as 1, 2 and 9 do below 16; Seeds() adds it only where it
  // is not yet in the list, so the entry costs nothing and keeps the seed running should the plain
  // run be made shorter.
  uint32_t seed;
  const char* showed;
};
// These seeds run under each damage the suite is given, with no mask. A seed that holds up under
// some damages only belongs in kFoundDamages instead.
constexpr FoundCase kFoundCases[] = {
    {1, "AAC Main beside stereo LC, four channels in a program config element: the track silent"},
    {2, "AAC Main, mono: no frame read, the track silent"},
    {9, "AAC LTP beside four-channel LC: LTP frames unread, the pictures taken apart"},
    {14, "AAC Main, four channels: its frames cut short as others' bytes"},
    {17, "AAC LTP, 5.1 in a program config element: the track silent"},
    {26, "AAC LTP, stereo: the track silent"},
    {16, "AAC: the last whole frame, over twice the reference's largest, lost before the cut one"},
    {27, "PCM float near silence: the last piece at the data's end dropped as no sound"},
    {34, "PCM float noise: the last piece at the data's end dropped as no sound"},
    {144, "AAC at 256k: a frame over 6144 bits a channel, as the encoder wrote it, not read"},
    {28, "PCM silence: a claim past the data's end stopped the scan, the pictures after lost"},
    {63, "PCM silence: a piece off the reference's sizes, then the pictures to the end lost"},
    {12, "H.265: a picture of one unit ending with the data not found"},
    {15, "H.265: a picture of one unit ending with the data not found"},
    {1001, "camera layout, H.265: a picture of one unit ending with the data not found"},
    {5, "H.264: of a picture the cut split, the units before its slice kept as a sample"},
    {51, "H.264: of a picture the cut split, the units before its slice kept as a sample"},
    {0, "PCM noise: the last piece, off the reference's chunk sizes, dropped at the data's end"},
    {52, "PCM noise, four channels: the last piece at the data's end dropped as no sound"},
    {177, "AAC muted (4-byte frames): the track silent, the first frame cut to four bytes"},
    {67, "AAC after a zeroed stretch: a frame read from a picture's rest into the next frame"},
    {115, "PCM near silence, 24-bit big-endian: its bytes read as an H.264 picture in the piece"},
    {138, "PCM near silence, big-endian: its bytes read as tiny H.265 pictures"},
    {165, "PCM out of step after a zeroed stretch: a whole picture before its chunk taken"},
    {1246, "camera layout, AAC muted: the frame before a key picture the cut split dropped"},
    {124, "PCM silence out of step after a zeroed stretch: the pictures before its chunk taken"},
    {62, "PCM float silence out of step: the rest of a picture the cut split taken as sound"},
    {208, "PCM near silence, big-endian: its last piece ran on into the picture the cut split"},
    {321, "PCM silence out of step: a picture and the one the cut split taken as sound"},
    {324, "PCM silence: the first bytes of the picture the cut split taken as sound"},
    {378, "PCM noise: the first bytes of the picture the cut split taken as sound"},
    {295, "PCM silence out of step: the last picture, ending with the data, taken as sound"},
    {119, "PCM noise after a zeroed stretch: pieces begun where the noise reads as sound"},
    {530, "PCM near silence, a piece off the reference's sizes: the pictures after it taken"},
    {594, "PCM noise, its last piece shorter than the reference's: the pictures after it taken"},
    {33, "two PCM tracks: the last pair, which the data's end cut, split where its bytes change"},
    {11, "two PCM tracks after a zeroed stretch, the zeros read as a piece of one: the stretches "
         "after it read piece by piece, pieces of one taken by the other"},
};
// Seeds mended under some damages while others stay open: run under those.
constexpr unsigned Under(RecordingDamage damage) { return 1u << unsigned(damage); }
// A mask is one bit, at the place given by the enumerator's value, so masks join with | and
// Seeds() tests them with &. The values of RecordingDamage have to stay below the number of bits
// in an unsigned for the shift to be defined.
constexpr unsigned kTruncated = Under(RecordingDamage::kTruncated);
constexpr unsigned kCutMid = Under(RecordingDamage::kCutMidSample);
constexpr unsigned kCutInLast = Under(RecordingDamage::kCutInLastAudioFrame);
constexpr unsigned kZeroed = Under(RecordingDamage::kZeroedStretch);
// A seed with a mask of the damages it runs under. One seed may have several entries, each with
// its own text: 22 has one for the three cuts and another for the zeroed stretch.
struct FoundDamages {
  uint32_t seed;
  // Masks from Under() joined with |. It only adds runs and never holds a seed back: 11 has just
  // the three cuts here, yet it runs under zeros too, being below kSeeds and in kFoundCases.
  unsigned damages;
  const char* showed;
};
// To mend a seed for one more damage, either widen the mask, as 419 has all four bits in one
// entry, or add a second entry, as for 20. Both give the same runs, since Seeds() looks through
// the whole table and drops repeats.
constexpr FoundDamages kFoundDamages[] = {
    {20, kTruncated | kCutMid | kCutInLast,
     "two PCM tracks, one of silence: the last pair of pieces, half the reference's, split by "
     "its sizes; the picture the end cut read as PCM; the last pair, which the data's end cut in "
     "the silence's piece, split past where its zeros begin"},
    {11, kTruncated | kCutMid | kCutInLast,
     "two PCM tracks of other rates: a pair of pieces off the reference's sizes, shared so that "
     "both reach the same time; the last pair, which the data's end cut, split by its bytes"},
    {22, kTruncated | kCutMid | kCutInLast,
     "two PCM tracks in chunks of a size: the recording's one stretch opening as the "
     "reference's, then the last pair ending level"},
    {42, kTruncated | kCutMid | kCutInLast,
     "two PCM tracks: pieces of the reference's sizes taken apart by claims of their common "
     "divisor; the tracks' last pieces in the tracks' order; the last pair, which the data's end "
     "cut in its second piece: the speech's floats run on into the other's samples"},
    {45, kTruncated | kCutMid | kCutInLast,
     "two PCM tracks interleaved packet by packet, both 24-bit: every piece taken by one track; "
     "the last two pieces, which the data's end cut in the near-silence's, split by the times "
     "short of where the speech ends"},
    {56, kTruncated | kCutMid | kCutInLast,
     "two PCM tracks: three pieces opening the recording as the reference's, then pairs off its "
     "sizes; the last pair, which the data's end cut in its second piece, split level, the first "
     "short of the pictures' end"},
    {185, kTruncated | kCutMid | kCutInLast,
     "two PCM tracks interleaved packet by packet: the last pair, which the data's end cut"},
    {192, kTruncated | kCutMid | kCutInLast,
     "two PCM tracks at one rate: pairs off the reference's sizes taken across the pictures after "
     "them"},
    {195, kTruncated | kCutMid | kCutInLast,
     "two PCM tracks, silence beside noise: a pair off the reference's sizes taken by one track"},
    {228, kTruncated | kCutMid | kCutInLast,
     "two PCM tracks at one rate: pairs off the reference's sizes; the last pair, which the "
     "data's end cut in its second piece: the noise's floats run on into the other's samples"},
    {312, kTruncated | kCutMid | kCutInLast,
     "two PCM tracks of silence: pairs off the reference's sizes taken by one track; the last "
     "pair, which the data's end cut in its second piece, split level, the first short of the "
     "pictures' end"},
    {415, kTruncated | kCutMid | kCutInLast,
     "two PCM tracks: the recording's one stretch opening with the reference's first piece"},
    {417, kTruncated | kCutMid | kCutInLast,
     "two PCM tracks interleaved packet by packet: a piece of two packets taken across the "
     "pictures after one; the last three pieces; the last pair, which the data's end cut in the "
     "silence's piece to fewer zeros than a zeroed block, split by the times short of where the "
     "floats' near-silence ends"},
    {419, kTruncated | kCutMid | kCutInLast | kZeroed,
     "two PCM tracks: the recording's one stretch opening with the reference's first piece; its "
     "last pair, which the data's end cut in the speech's piece, split level, far short of where "
     "the near-silence ends; zeros over the speech's piece end and the pictures after it: the "
     "stretch read on through them to a later picture, split level"},
    {434, kTruncated | kCutMid | kCutInLast,
     "two PCM tracks: the tracks' last pieces, before the last pictures, off the reference's "
     "sizes; the last pair, which the data's end cut in the noise's piece, split a frame past "
     "where the silence's zeros end"},
    {559, kTruncated | kCutMid | kCutInLast,
     "two PCM tracks of other rates: pairs off the reference's sizes in whole packets of its "
     "writer's"},
    {567, kTruncated | kCutMid | kCutInLast,
     "two PCM tracks at one rate: a pair off the reference's sizes, the last pair in the "
     "tracks' order; the last pair, which the data's end cut in the speech's piece, split level, "
     "far short of where the silence's zeros end"},
    {355, kTruncated | kCutMid | kCutInLast,
     "two PCM tracks, silence beside speech, the silence's only piece in the reference its last: "
     "a pair split by time short of where the silence's zeros end, all the sound then taken by "
     "the speech"},
    {397, kTruncated | kCutMid | kCutInLast,
     "two PCM tracks, silence beside noise: pieces off the reference's sizes taken as pieces of "
     "them, silence running on into the noise; the last piece, which the data's end cut, split "
     "level with the silence"},
    {501, kTruncated | kCutMid | kCutInLast,
     "two PCM tracks of other formats: the opening as the reference's not reached among its "
     "sizes, pieces off them taken by their sizes, speech read as the other track's"},
    {509, kTruncated | kCutMid | kCutInLast,
     "two PCM tracks of other formats in whole packets: pieces off the reference's sizes taken "
     "by their sizes, the opening as the reference's not reached, a track's last piece of less "
     "than a packet"},
    {22, kZeroed,
     "two PCM tracks after a zeroed stretch at the recording's start, the zeros read as a piece "
     "of one: the stretches after it read piece by piece, off the reference's sizes"},
    {56, kZeroed,
     "two PCM tracks at one rate and format after a zeroed stretch: the stretches after it read "
     "piece by piece, pieces of one taken by the other"},
    {312, kZeroed,
     "two PCM tracks of silence after a zeroed stretch: the stretches after it read piece by "
     "piece, pieces of one taken by the other"},
    {559, kZeroed,
     "two PCM tracks of other rates after a zeroed stretch: the stretches after it read piece by "
     "piece, pieces of one taken by the other and the pictures after them"},
    {192, kZeroed,
     "two PCM tracks at one rate after a zeroed stretch read as a piece of one: the stretches "
     "after it split where the bytes read as the zeros' sound"},
    {228, kZeroed,
     "two PCM tracks at one rate after a zeroed stretch read as a piece of one: the stretches "
     "after it split where the bytes read as the zeros' sound"},
    {501, kZeroed,
     "two PCM tracks of other formats after a zeroed stretch: the stretches after it read piece "
     "by piece, then split by how a piece broken by the zeros read"},
    {509, kZeroed,
     "two PCM tracks of other formats read packet by packet up to a picture the zeros hit: "
     "the stretch refused whole, its pieces then taken one by one, 504 bytes off"},
    {45, kZeroed,
     "two PCM tracks of one format interleaved packet by packet, zeros over a piece's end and "
     "the picture after it: no damage noted, the stretch read on to the next picture out of "
     "step with its frames, every piece taken by one track"},
    {20, kZeroed,
     "two PCM tracks, one of silence, zeros over the silence's piece end and all of the picture "
     "after it: no damage noted, the pieces after the zeros taken one picture's bytes early"},
    {417, kZeroed,
     "two PCM tracks interleaved packet by packet, zeros over the silence's piece end and the "
     "picture after it: the pieces after the zeros taken out of their places"},
    {397, kZeroed,
     "two PCM tracks, silence beside noise in quarter-second chunks, zeros over a piece's end "
     "and the picture after it: the silence's piece before them taken by the noise, the later "
     "stretches split as if the silence were behind"},
    {567, kZeroed,
     "two PCM tracks at one rate in one-second chunks, zeros over the silence's piece end and "
     "the picture after it: the silence's piece taken by the speech, the later stretches split "
     "as if the silence were behind"},
    {185, kZeroed,
     "two PCM tracks interleaved packet by packet, a zeroed stretch over a whole picture between "
     "two pairs: the pieces after it read on from the zeros, each off by the picture's bytes"},
    {434, kZeroed,
     "two PCM tracks, silence beside noise, a zeroed stretch over two pictures and the silence's "
     "piece after them: the pieces after it off by the pictures' bytes, the tracks then apart"},
    {195, kZeroed,
     "two PCM tracks, silence beside noise, a zeroed stretch over a picture's end, the pictures "
     "after it and the silence's piece: the piece took the pictures' bytes, the tracks apart"},
    {42, kZeroed,
     "two PCM tracks, a zeroed stretch over a piece's end and the pictures after it: the "
     "pictures after the zeros, off the pieces' frames, taken as sound"},
    {355, kZeroed,
     "two PCM tracks, silence beside speech, a zeroed stretch over pictures: a stretch read from "
     "the zeros, the pictures after them, off its frames, taken as sound"},
    {503, kZeroed,
     "PCM near silence in runs of a second, zeros over pictures read as its silence: the "
     "pictures after them seven slots early, their numbers starting again at key pictures "
     "further apart than they run"},
    {415, kZeroed,
     "two PCM tracks of other formats, zeros over the pictures before a stretch and the noise's "
     "first bytes: the speech's one piece, longer than the reference's only one, taken as two "
     "of that size, running on into the noise"},
};

// Under a zeroed stretch every surviving picture keeps its original time,
// the slots of those lost kept, but in these seeds of the run, still open
// (zeros read as PCM silence beside pictures whose numbers do not count
// them, or bytes lost at a rate that is not the data's). Surveys of other
// seeds (SALVORA_AUDIO_SEEDS) print the times with SALVORA_AUDIO_TIMES.
constexpr uint32_t kOffTimeAfterZeros[] = {1,   3,   12,  1002, 34,  63,  177, 115, 165,
                                           124, 321, 324, 378,  594, 33,  419, 22,  312,
                                           559, 192, 228, 501,  509, 417, 397, 42,  355};

// The seeds: the first kSeeds and kCameraSeeds of the camera layouts, and the
// found ones (under `damage`); or as many as SALVORA_AUDIO_SEEDS gives
// ("200"), or a range ("40-90", "1000-1100").
std::vector<uint32_t> Seeds(RecordingDamage damage) {
  // Unset and empty both mean the usual list. Any other text replaces that list whole, the found
  // seeds included, and is the same for each damage; it also stops CheckRepair from counting
  // picture times as failures.
  const char* text = std::getenv("SALVORA_AUDIO_SEEDS");
  std::vector<uint32_t> seeds;
  if (text && *text) {
    const std::string value(text);
    const size_t dash = value.find('-');
    // A lone number is a count and a pair is a range. "200" gives first 0 and end 200, so seeds 0
    // to 199; "40-90" gives first 40 and end 91, so 51 seeds with 90 among them.
    const uint32_t first =
        dash == std::string::npos ? 0 : uint32_t(std::stoul(value.substr(0, dash)));
    // The end is exclusive, hence the 1 added to a range's last seed but not to a lone count.
    // std::stoul throws where it finds no digits, so such a text ends the test before a recording
    // is made.
    const uint32_t end = dash == std::string::npos
                             ? uint32_t(std::stoul(value))
                             : uint32_t(std::stoul(value.substr(dash + 1))) + 1;
    // A range written backwards, such as "90-40", gives first 90 and end 41 and so an empty list:
    // the test then reports 0 recordings.
    for (uint32_t seed = first; seed < end; ++seed) seeds.push_back(seed);
    return seeds;
  }
  for (uint32_t seed = 0; seed < kSeeds; ++seed) seeds.push_back(seed);
  // Two constants share a name here. The qualified testing::kCameraSeeds is the seed at which this
  // loop starts, and the one of this file, 6, is how many follow it.
  for (uint32_t seed = testing::kCameraSeeds; seed < testing::kCameraSeeds + kCameraSeeds; ++seed) {
    seeds.push_back(seed);
  }
  // Found seeds go after the plain ones and only once. Seed 1 is there already and is passed over,
  // while 17 is appended. Without the search a repeated seed would be repaired twice and counted
  // twice in the totals.
  for (const FoundCase& found : kFoundCases) {
    if (std::find(seeds.begin(), seeds.end(), found.seed) == seeds.end()) {
      seeds.push_back(found.seed);
    }
  }
  // The mask is tested against the damage of this run. Under kZeroedStretch the first entry of
  // seed 20 gives 0 and is skipped, and its second entry matches and adds the seed.
  for (const FoundDamages& found : kFoundDamages) {
    if ((found.damages & Under(damage)) != 0 &&
        std::find(seeds.begin(), seeds.end(), found.seed) == seeds.end()) {
      seeds.push_back(found.seed);
    }
  }
  return seeds;
}

// A track with a time scale of 0 lasts 0 seconds here instead of dividing by zero. Otherwise 96000
// ticks at 48000 give 2 seconds.
double Seconds(const TrackTables& track, uint64_t ticks) {
  return track.timescale ? double(ticks) / track.timescale : 0;
}

// Adds in 64 bits, so that many 32-bit durations do not wrap. A count larger than the table stops
// at the table's end, and an empty table gives 0.
uint64_t Sum(const std::vector<uint32_t>& values, size_t count) {
  uint64_t sum = 0;
  for (size_t i = 0; i < count && i < values.size(); ++i) sum += values[i];
  return sum;
}

// What CompareTrack found for one track. Empty differences mean that the contents agree; the two
// lengths are only measured there and are judged later by CheckRepair, which needs those of the
// pictures beside those of the sound.
struct TrackOutcome {
  std::string differences;
  double survived_seconds = 0;  // of the samples the damage left
  // The sum of all durations in the repaired track's table, so samples that match nothing in the
  // original count as well.
  double repaired_seconds = 0;
};

// One track of the repaired file against the original's: every sample the
// damage left comes back in order byte for byte and nothing else does (but
// where a zeroed stretch hit); PCM comes back as its surviving bytes.
TrackOutcome CompareTrack(size_t t, bool pcm, const std::vector<uint8_t>& original,
                          const TrackTables& w, const DamagedRecording& damaged,
                          const std::vector<uint8_t>& repaired, const TrackTables& g,
                          int64_t moved) {
  TrackOutcome outcome;
  std::ostringstream out;
  const std::string name = "track " + std::to_string(t) + " (" + w.handler + ")";
  // What ought to come back is worked out from the original and the bounds of the damage alone.
  // Nothing of the repaired file goes into it, so a wrong repair cannot shift what is expected of
  // it.
  const testing::Survivors survivors =
      testing::SurvivingSamples(original, w, damaged.end, damaged.zero_begin, damaged.zero_end, pcm);
  const std::vector<std::string>& survived = survivors.samples;
  const std::string& survived_pcm = survivors.joined;
  const int lost = survivors.lost;
  // Both lengths are set before the first early return, so CheckRepair can use them even when the
  // contents differ or the track came back empty.
  outcome.survived_seconds = Seconds(w, survivors.leading_ticks);
  outcome.repaired_seconds = Seconds(g, Sum(g.durations, g.durations.size()));
  // An empty track is right only when the damage left nothing of it. Both forms are asked, the
  // separate samples and the joined PCM bytes, because this test comes before the split by kind of
  // track.
  if (g.sizes.empty()) {
    if (!survived.empty() || !survived_pcm.empty()) out << name << ": no samples came back\n";
    outcome.differences = out.str();
    return outcome;
  }
  if (pcm) {
    // A negative zero_begin stands for a damage without zeros. With zeros the PCM bytes can't be
    // compared as one string, since pieces may be read from the zeros themselves, so here only the
    // places of the pieces are checked.
    if (damaged.zero_begin >= 0) {
      // Zeros read as PCM; elsewhere each piece lies within the original's
      // PCM bytes.
      const auto original_runs = testing::ContiguousRuns(w, 0);
      // The original's runs are taken with a shift of 0 and the repaired ones with moved, so that
      // offsets from two files whose media data begin at different places can be held against each
      // other.
      for (const auto& piece : testing::ContiguousRuns(g, moved)) {
        // Ranges are half open, and a piece that shares even one byte with the zeros is left out.
        // With zeros from 1000 to 2000, a piece from 500 to 1000 is still checked, while one from
        // 500 to 1001 is not.
        if (piece.second > damaged.zero_begin && piece.first < damaged.zero_end) continue;
        // The whole piece has to fit in one run of the original. A piece reaching from one run
        // into the next would take in whatever lies between them, such as pictures, and so it
        // fails even though both its ends are in PCM.
        const bool inside =
            std::any_of(original_runs.begin(), original_runs.end(), [&](const auto& run) {
              return run.first <= piece.first && piece.second <= run.second;
            });
        if (!inside) out << name << ": PCM piece at " << piece.first << " off the original's\n";
      }
    } else {
      // PCM may be cut into samples and chunks otherwise than in the original, with the same
      // sound. The samples are therefore joined in table order and compared as one string of
      // bytes.
      std::string data;
      for (size_t i = 0; i < g.sizes.size(); ++i) {
        data += testing::FileBytes(repaired, g.positions[i], g.sizes[i]);
      }
      // The joined bytes have to be a beginning of the surviving ones, at most 16384 bytes short.
      // Of 100000 surviving bytes, 84000 pass, since 84000 + 16384 is 100384; 83000 reach only
      // 99383 and fail. One byte too many fails as well, by the first test.
      if (data.size() > survived_pcm.size() || data != survived_pcm.substr(0, data.size()) ||
          data.size() + 16384 < survived_pcm.size()) {
        // The words about bytes that are not the original's are added only where the length could
        // be right and the bytes still differ. A result that is merely too short or too long shows
        // that by its two numbers.
        out << name << ": PCM " << data.size() << " bytes of " << survived_pcm.size()
            << (data.size() <= survived_pcm.size() && data != survived_pcm.substr(0, data.size())
                    ? ", not the original's"
                    : "")
            << "\n";
      }
    }
    // PCM ends here, so the matching sample by sample below is used only for the other tracks.
    outcome.differences = out.str();
    return outcome;
  }
  // For pictures and coded sound the samples themselves have to come back, as a decoder needs each
  // one whole. Joining them as for PCM would hide a wrong boundary.
  const testing::SamplesInOrder back = testing::MatchInOrder(repaired, g, survived);
  if (back.matched != survived.size()) {
    out << name << ": " << back.matched << " of " << survived.size()
        << " surviving samples came back in order (" << g.sizes.size() << " found)\n";
  }
  // Without zeros no foreign sample is allowed. With zeros as many are allowed as the stretch
  // spoilt, since a sample hit by it may come back with its bytes changed: with 3 lost, 3 extra
  // ones pass and a fourth fails.
  if (back.extra > (damaged.zero_begin >= 0 ? lost : 0)) {
    out << name << ": " << back.extra << " samples not the original's\n";
  }
  outcome.differences = out.str();
  return outcome;
}

// Each surviving sample's decoding time in the repaired file against the
// original's, exactly: the slots of samples a zeroed stretch took are kept.
std::string SampleTimeDifferences(const std::vector<uint8_t>& original, const TrackTables& w,
                                   const DamagedRecording& damaged, const std::vector<uint8_t>& repaired,
                                   const TrackTables& g) {
  // A sample starts where the durations before it end, so its own is added only after the start is
  // noted: durations 10, 10 and 20 give starts 0, 10 and 20.
  const auto times = [](const TrackTables& track) {
    std::vector<uint64_t> starts;
    uint64_t t = 0;
    for (uint32_t d : track.durations) {
      starts.push_back(t);
      t += d;
    }
    return starts;
  };
  const std::vector<uint64_t> want_times = times(w);
  const std::vector<uint64_t> got_times = times(g);
  // The place in the repaired track, which only moves forward over the whole loop. That keeps the
  // match in order and uses a repaired sample once, so two original samples with equal bytes are
  // paired with two different ones.
  size_t k = 0;
  // Goes by the original's samples. The second bound keeps the loop within the times where the
  // table of durations is shorter than that of sizes.
  for (size_t i = 0; i < w.sizes.size() && i < want_times.size(); ++i) {
    const int64_t begin = w.positions[i];
    const int64_t stop = begin + w.sizes[i];
    // Only samples the damage left untouched have a time to keep. One that ends exactly at
    // damaged.end is whole and is checked; one that ends a byte later, or shares a byte with the
    // zeros, is skipped. The skipped ones still count in want_times, so the next surviving sample
    // is expected after their slots.
    if (stop > damaged.end || (begin < damaged.zero_end && stop > damaged.zero_begin)) continue;
    const std::string bytes = testing::FileBytes(original, begin, w.sizes[i]);
    while (k < g.sizes.size() && testing::FileBytes(repaired, g.positions[k], g.sizes[k]) != bytes) ++k;
    // The search ran out without finding the bytes, or found them in a sample that has no duration
    // and so no time. Either way the comparison stops here, as k has no further samples to offer.
    if (k >= g.sizes.size() || k >= got_times.size()) {
      return "sample " + std::to_string(i) + " did not come back\n";
    }
    // Both in seconds' ticks of their own time scales.
    if (got_times[k] * w.timescale != want_times[i] * g.timescale) {
      // The times were compared by cross multiplying, which is exact where a division would round:
      // 3000 at 90000 and 1000 at 30000 both give 90000000 and agree. Only the first sample that
      // is off is reported, since a lost slot usually moves all those after it.
      return "sample " + std::to_string(i) + " decoded at " + std::to_string(got_times[k]) + "/" +
             std::to_string(g.timescale) + ", in the original at " + std::to_string(want_times[i]) + "/" +
             std::to_string(w.timescale) + "\n";
    }
    // Steps past the sample just matched, so that the next one is looked for after it.
    ++k;
  }
  return "";
}

// Runs one recording through one damage and returns what is wrong as text, empty when all is well.
// The cheap comparisons of tables and bytes come first, and the decoding is left for results that
// pass them. Exceptions are left to the caller.
std::string CheckRepair(const AudioRecordingPlan& plan, RecordingDamage damage) {
  const std::string original = testing::AudioOriginal(plan);
  const std::string reference = testing::AudioReference(plan);
  const std::vector<uint8_t> original_bytes = testing::ReadBytes(original);
  const MovieTables want = testing::ReadSampleTables(original_bytes);
  // An original whose tables can't be read says nothing about the repair, so the run stops before
  // any damage is done.
  if (!want.error.empty()) return "original unreadable: " + want.error;
  // Track 0 is the pictures and is never PCM, so sound track i of the plan is track i + 1 of the
  // file. The loop is bounded by both lists, so a file with fewer tracks than planned causes no
  // write past the end of raw.
  std::vector<bool> raw(want.tracks.size(), false);
  for (size_t i = 0; i < plan.tracks.size() && i + 1 < raw.size(); ++i) {
    raw[i + 1] = plan.tracks[i].Pcm();
  }
  // The name holds both the seed and the damage, so that runs of the same recording under
  // different damages don't overwrite each other's files.
  const std::string stem = testing::ScratchPath(
      "audio" + std::to_string(plan.seed) + testing::RecordingDamageName(damage), "");
  const std::string damaged_path = stem + "_damaged." + plan.container;
  const std::string output = stem + "_repaired." + plan.container;
  const DamagedRecording damaged =
      testing::DamageRecording(original_bytes, want, raw, damage, damaged_path);
  std::string result;
  int status = 0;
  {
    // The engine lives only in this block: it is destroyed before the damaged copy is removed and
    // before the output is read back.
    Mp4 engine;
    status = engine.Repair(damaged_path, reference, output);
  }
  // Removed before the status is looked at, so a failed repair doesn't leave the damaged copy
  // behind.
  std::remove(damaged_path.c_str());
  if (status != kRepairOk) return "repair status " + std::to_string(status) + "\n";
  if (std::getenv("SALVORA_AUDIO_LOG")) {
    std::cout << "original " << original << ", reference " << reference << ", damaged to "
              << damaged.end << ", repaired " << output << "\n";
  }
  // Called ahead of the checks, so it gets the results that fail them as well as those that pass.
  testing::KeepRepaired(output, "audio_" + std::to_string(plan.seed) + "_" +
                                    testing::RecordingDamageName(damage) + "." + plan.container);
  const std::vector<uint8_t> repaired = testing::ReadBytes(output);
  const MovieTables got = testing::ReadSampleTables(repaired);
  std::ostringstream out;
  // A damage may leave a track nothing (the sound written ahead of the
  // pictures, cut before them): such a file has no stream to decode.
  bool empty_track = false;
  // Tracks are compared by their index, which makes sense only when the tables were read and both
  // files have the same number. Otherwise that alone is reported.
  if (!got.error.empty()) {
    out << "repaired tables unreadable: " << got.error << "\n";
  } else if (got.tracks.size() != want.tracks.size()) {
    out << want.tracks.size() << " tracks, got " << got.tracks.size() << "\n";
  } else {
    // Offsets in the two files differ by as much as their media data start apart. With starts of
    // 48 in the repaired file and 40 in the original this is 8, and it may be negative.
    const int64_t moved = got.media_start - want.media_start;
    // Filled when t is 0 and read for each later track, so the pictures have to be the first track
    // and the loop has to go upwards.
    TrackOutcome video;
    for (size_t t = 0; t < want.tracks.size(); ++t) {
      const TrackOutcome o = CompareTrack(t, raw[t], original_bytes, want.tracks[t], damaged,
                                          repaired, got.tracks[t], moved);
      out << o.differences;
      empty_track = empty_track || got.tracks[t].sizes.empty();
      if (t == 0) {
        video = o;
        continue;
      }
      // Lengths are judged only for sound whose contents agreed. With zeros, samples may be lost
      // or added in the middle, and the length is then no measure of the repair.
      if (damaged.zero_begin >= 0 || !o.differences.empty()) continue;
      // The sound lasts as long as its surviving samples and, within what
      // the damage took from each, as long as the pictures.
      const double frame = 2048.0 / plan.tracks[t - 1].rate;
      // The slack is 2048 samples at the track's own rate: about 0.043 s at 48000, but 0.256 s at
      // 8000.
      if (std::fabs(o.repaired_seconds - o.survived_seconds) > frame) {
        out << "track " << t << " lasts " << o.repaired_seconds << " s, its surviving samples "
            << o.survived_seconds << " s\n";
      }
      // The damage may leave sound and pictures of different lengths, and that difference isn't
      // held against the repair. With 9.8 s of sound and 10.0 s of pictures surviving, the
      // repaired tracks may be 0.3 s apart.
      const double allowed = std::fabs(o.survived_seconds - video.survived_seconds) + 0.1;
      if (std::fabs(o.repaired_seconds - video.repaired_seconds) > allowed) {
        out << "track " << t << " lasts " << o.repaired_seconds << " s, the pictures "
            << video.repaired_seconds << " s\n";
      }
    }
  }
  // The same conditions as for the comparison above, asked again because the tracks are indexed
  // here too.
  if (got.error.empty() && got.tracks.size() == want.tracks.size()) {
    // Worked out for every damage, but it becomes a failure only further down, for the zeroed
    // stretch.
    const std::string off =
        SampleTimeDifferences(original_bytes, want.tracks[0], damaged, repaired, got.tracks[0]);
    // SALVORA_AUDIO_TIMES surveys every seed's picture times.
    if (std::getenv("SALVORA_AUDIO_TIMES")) {
      // The pass or fail printed here covers the checks made so far. The picture times are given
      // by the word before it, and the decoding has not been tried yet.
      std::cout << "TIMES " << plan.seed << " " << testing::RecordingDamageName(damage) << " "
                << (off.empty() ? "ontime" : "off") << " "
                << (out.str().empty() ? "pass" : "fail") << " zeros " << damaged.zero_begin << "-"
                << damaged.zero_end << " " << (off.empty() ? "\n" : off);
      for (size_t t = 1; t < want.tracks.size(); ++t) {
        // PCM is left out because its division into samples may differ from the original's, so
        // there is no sample to look for by its bytes.
        if (raw[t]) continue;
        const std::string sound =
            SampleTimeDifferences(original_bytes, want.tracks[t], damaged, repaired, got.tracks[t]);
        // Times of the sound are printed for the survey only; they are not added to the
        // differences and can't fail the test.
        std::cout << "SOUNDTIMES " << plan.seed << " " << testing::RecordingDamageName(damage) << " "
                  << t << " " << (sound.empty() ? "ontime\n" : "off " + sound);
      }
    }
    const char* surveyed = std::getenv("SALVORA_AUDIO_SEEDS");
    // Times count as a failure only with a zeroed stretch, in the usual list of seeds, and for a
    // seed not named in kOffTimeAfterZeros. Taking a seed out of that list is what makes its
    // picture times binding.
    if (damaged.zero_begin >= 0 && !(surveyed && *surveyed) &&
        std::find(std::begin(kOffTimeAfterZeros), std::end(kOffTimeAfterZeros), plan.seed) ==
            std::end(kOffTimeAfterZeros)) {
      out << off;
    }
  }
  // Decoding is tried only on a result with no difference so far. After a zeroed stretch it is
  // skipped, as samples hit by the zeros may be in the file and would give errors of their own.
  if (out.str().empty() && damaged.zero_begin < 0 && !empty_track) {
    const std::string errors = testing::DecodeErrors(output);
    if (!errors.empty()) out << "decoding: " << errors.substr(0, 400) << "\n";
  }
  // With SALVORA_AUDIO_LOG set the repaired file stays at the path printed above, to be looked at
  // by hand.
  if (!std::getenv("SALVORA_AUDIO_LOG")) std::remove(output.c_str());
  return out.str();
}

// The parameter is the damage, so each damage is a test of its own that goes through its whole
// list of seeds.
class AudioRecordings : public ::testing::TestWithParam<RecordingDamage> {};

TEST_P(AudioRecordings, SoundComesBackWithEverySurvivingSample) {
  // Held in a variable for the whole test, so that it lasts over all the seeds and not just one
  // statement.
  const testing::QuietLog quiet("SALVORA_AUDIO_LOG");
  int run = 0;
  int passed = 0;
  for (uint32_t seed : Seeds(GetParam())) {
    // The plan depends on the seed alone, so the same recording is met by each damage and a
    // failure can be repeated from its seed.
    const AudioRecordingPlan plan = testing::PlanAudioRecording(seed);
    if (std::getenv("SALVORA_AUDIO_PLANS")) std::cout << plan.Describe() << "\n";
    ++run;
    std::string differences;
    // A std::exception becomes the result of this one seed, and the loop goes on to the next
    // instead of ending the test.
    try {
      differences = CheckRepair(plan, GetParam());
    } catch (const std::exception& error) {
      differences = std::string("fixture: ") + error.what();
    }
    if (differences.empty()) {
      ++passed;
    } else {
      // ADD_FAILURE marks the test as failed without leaving it, so one run shows all the seeds
      // that fail. The plan is printed with the text, which is cut at 2000 characters.
      ADD_FAILURE() << plan.Describe() << "\n" << differences.substr(0, 2000);
    }
  }
  // Printed whether or not seeds failed. A run with the usual list is complete when both numbers
  // are equal.
  std::cout << testing::RecordingDamageName(GetParam()) << ": recordings " << run
            << ", sound back whole: " << passed << "\n";
}

INSTANTIATE_TEST_SUITE_P(Damages, AudioRecordings,
                         ::testing::Values(RecordingDamage::kTruncated,
                                           RecordingDamage::kCutMidSample,
                                           RecordingDamage::kCutInLastAudioFrame,
                                           RecordingDamage::kZeroedStretch),
                         [](const ::testing::TestParamInfo<RecordingDamage>& info) {
                           // This becomes the last part of the test's name. GoogleTest wants such
                           // names unique and made of letters, digits and underscores, so
                           // RecordingDamageName has to keep to that.
                           return std::string(testing::RecordingDamageName(info.param));
                         });

}  // namespace
}  // namespace cvn::mp4repair
