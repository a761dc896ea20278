// Two PCM tracks written beside each other (stereo beside four channels):
// between two samples of other tracks the PCM bytes hold pieces of both, one
// after the other, and nothing in the bytes of one piece ends it. A writer
// lays its samples out in time order, so the piece that begins such a
// stretch belongs to the track that is behind in time, the pieces alternate,
// and the stretch ends where a sample of another track begins (or the data
// ends). The whole stretch is read at once: packet by packet where the
// writer's packets are shown and each packet's bytes read clearly as one
// track's format; else by the reference's piece sizes where they fill it,
// fewest bytes read as the other track's first; else up to the first sample
// of another track, its bytes shared so that both tracks reach the same
// time. Where the bytes of the two tracks read apart (a format, a level of
// sound of their own, the zeros of silence), the split goes where they
// change. Damage breaks the tracks' times: past it they run on from the
// first stretch after a sample of another track, without the pieces taken
// between the damage and that stretch (zeros read as PCM, broken pieces).
// Zeros that took other tracks' samples inside a stretch (a lost picture)
// leave bytes that no pieces of the reference's sizes fill: its pieces are
// read from both ends up to the zeros, and what lies between, there, is
// damage. Zeros that overwrote a stretch and a sample of another track
// within it take no bytes away: where the reference's sizes do not read
// so, the pieces keep their places, in the writer's time order forward up
// to the zeros and back from where the stretch ends, and the tracks' times
// hold.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <tuple>
#include <unordered_map>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "bufferedatom.h"
#include "llog/llog.h"
#include "mp4.h"
#include "mp4_scan_state.h"
#include "track.h"

namespace cvn::mp4repair {

namespace {

// The pieces of a reading, without the bytes it passes over; an empty
// reading counts as the most.
size_t Pieces(const std::vector<std::pair<int, int64_t>>& reading) {
  if (reading.empty()) return SIZE_MAX;
  return size_t(std::count_if(reading.begin(), reading.end(),
                              [](const std::pair<int, int64_t>& piece) { return piece.first >= 0; }));
}

// Pieces a stretch may hold, and the most places the search of the
// reference's sizes for its pieces tries.
constexpr int kStretchPieces = 8;
constexpr int kStretchTries = 4096;
// Non-final pieces of the reference that must show the frames its writer
// puts in a packet for the scan to go by them.
constexpr int kShownPackets = 3;
// Pictures' time within which a packet is short: its writer interleaves
// packets one by one.
constexpr double kPacketPictures = 2;
// Times, in frames of the slower track, within which two tracks stand level,
// and the steps (frames or packets) on either side of the level share of a
// pair's bytes tried for a split of whole frames of both.
constexpr double kLevelFrames = 0.5;
constexpr int64_t kLevelSteps = 64;
// How many times the reference's longest stretch of PCM a stretch may hold.
constexpr int64_t kStretchReach = 2;
// Frames read on either side of a split between two tracks' pieces to judge
// it by their bytes, and how much more (in steps of a sample's most
// significant byte) the bytes must read as each track's sound on its side
// of a split than on the other's to move the split there. Where the times
// only estimate the split, the bytes are read within a share of the pair.
constexpr int64_t kSplitFrames = 64;
constexpr double kSplitMargin = 16.0;
constexpr int64_t kSplitShare = 4;
// Where each track's sound has been read before: how much closer to it (in
// the same steps) both sides must read at a split than at the times' one.
constexpr double kOwnMargin = 2.0;
// Bytes of a track's last piece read for how its sound reads, and samples
// looked back for it.
constexpr int64_t kOwnBytes = 32768;
constexpr int kOwnLookBack = 64;
// Where the tracks' sample formats differ, the share of how far its bytes
// move read as its own track's below which a block of a piece reads as the
// other's, and about the bytes of such a block.
constexpr double kMisreadShare = 0.5;
constexpr int64_t kMisreadBlock = 4096;
// How much nearer (in the same steps, and times) a packet's bytes must read
// to one track's sound than to the other's to be that track's: a packet
// that holds both tracks' bytes reads far from both.
constexpr double kPacketMargin = 4.0;
constexpr double kPacketRatio = 2.0;
// How near a packet that reads as both tracks' sound must read to the one
// it reads smoother as: a packet that holds both reads nearer neither.
constexpr double kPacketNear = 1.0;

// Frames of each side of a split that the level of sound is read over at
// the least, and how far apart (base-2 logarithms of full scale: a factor
// of 32) the sides' mean levels must lie for the split to go by them: two
// tracks' sounds of one kind lie nearer.
constexpr int64_t kLevelSideFrames = 32;
constexpr double kLevelContrast = 5.0;
// The least spread of a side's levels (their variance): silence, of one
// level, spreads no less than a sound of one steady level.
constexpr double kLevelFloor = 0.01;
// How much louder (the same logarithms: a factor of 2) than the quieter
// side's loudest sample away from a split one by it must be to be the
// louder side's.
constexpr double kLevelRise = 1.0;

// The levels of sound of a run of samples: their mean and how far they
// spread about it.
struct LevelSpread {
  int64_t samples = 0;
  double mean = 0;
  double variance = 0;
  // Samples of the run read as one level: the less they spread, the less.
  double Cost() const { return double(samples) * std::log(std::max(variance, kLevelFloor)); }
};

// The levels of sound of the samples of a PCM track's bytes, with their
// running sums and those of their squares.
struct LevelSums {
  std::vector<double> levels;
  std::vector<double> level;
  std::vector<double> square;

  explicit LevelSums(std::vector<double> read = {}) : levels(std::move(read)) {
    level.assign(levels.size() + 1, 0.0);
    square.assign(levels.size() + 1, 0.0);
    for (size_t k = 0; k < levels.size(); ++k) {
      level[k + 1] = level[k] + levels[k];
      square[k + 1] = square[k] + levels[k] * levels[k];
    }
  }

  int64_t Samples() const { return int64_t(levels.size()); }

  LevelSpread Spread(int64_t from, int64_t to) const {
    LevelSpread spread;
    spread.samples = to - from;
    if (spread.samples <= 0) return spread;
    const double n = double(spread.samples);
    spread.mean = (level[size_t(to)] - level[size_t(from)]) / n;
    spread.variance = (square[size_t(to)] - square[size_t(from)]) / n - spread.mean * spread.mean;
    return spread;
  }

  // The loudest of the samples in [from, to), within the samples read.
  double Highest(int64_t from, int64_t to) const {
    double highest = -std::numeric_limits<double>::max();
    for (int64_t k = std::max<int64_t>(from, 0); k < std::min(to, Samples()); ++k) {
      highest = std::max(highest, levels[size_t(k)]);
    }
    return highest;
  }
};

double Seconds(const PcmPair& pair, int side, int64_t frames) {
  return double(frames) / pair.rate[side];
}

struct Stretch {
  // Sides of the pair and bytes, in order, and where they end: the first
  // sample of another track ends a stretch, so a stretch that runs past the
  // end of another is none.
  std::vector<std::pair<int, int64_t>> pieces;
  int64_t end = 0;
  // The first pieces that have the sizes of the reference's first stretch
  // (the recording's first stretch only), the bytes of blocks that read as
  // the other track's sound, pieces begun while their track was ahead in
  // time, how far apart the tracks end up, and how often the reference
  // holds pieces of the sizes, on average.
  size_t as_reference = 0;
  int64_t misread = 0;
  int ahead = 0;
  double apart = 0;
  double common = 0;
  // How clearly the bytes tell the split of the last pair, where they were
  // read: the data's end may cut the recording, which leaves the tracks
  // apart.
  double told = 0;

  bool Better(const Stretch& other) const {
    if (end != other.end) return end < other.end;
    if (as_reference != other.as_reference) return as_reference > other.as_reference;
    if (misread != other.misread) return misread < other.misread;
    if (ahead != other.ahead) return ahead < other.ahead;
    if (std::fabs(told - other.told) >= kOwnMargin) return told > other.told;
    if (apart != other.apart) return apart < other.apart;
    return common > other.common;
  }
};

// The frames of the first piece of a pair of `bytes` after which both tracks
// stand level, given the frames each has; in whole packets of `packet`
// frames where that is given (0: whole frames); -1 where none fits. Where
// the data's end cuts the second piece its last frame may be cut.
int64_t LevelSplit(const PcmPair& pair, int first, const int64_t frames[2], int64_t bytes,
                   int64_t packet, bool cut = false) {
  const int second = 1 - first;
  const double r1 = pair.rate[first];
  const double r2 = pair.rate[second];
  const double f1 = double(pair.frame[first]);
  const double f2 = double(pair.frame[second]);
  const double level =
      ((double(frames[second]) + double(bytes) / f2) / r2 - double(frames[first]) / r1) /
      (1 / r1 + f1 / (f2 * r2));
  const int64_t step = packet > 0 ? packet : 1;
  int64_t best = -1;
  double nearest = 0;
  const int64_t around = int64_t(std::floor(level / double(step)));
  for (int64_t k = around - kLevelSteps; k <= around + kLevelSteps; ++k) {
    const int64_t a = k * step;
    const int64_t rest = bytes - a * pair.frame[first];
    if (a <= 0 || rest <= 0 || (!cut && rest % pair.frame[second] != 0)) continue;
    const int64_t b = rest / pair.frame[second];
    if (packet > 0 && b % packet != 0) continue;
    const double apart = std::fabs((double(frames[first]) + double(a)) / r1 -
                                   (double(frames[second]) + double(b)) / r2);
    if (best < 0 || apart < nearest) {
      best = a;
      nearest = apart;
    }
  }
  return best;
}

// The data's end may cut the recording's last pair of pieces in its second:
// the first is whole and reaches the time the recording ends at, as every
// track of it does, which the pictures before the pair tell to within a
// picture; the level split of the pair's `bytes` leaves it short. The frames
// of the first piece (`first`'s) up to `pictures` seconds, within the bytes,
// where the level split (`level` frames) falls short of them by more than a
// picture; `level` otherwise.
int64_t CutPairSplit(const PcmPair& pair, int first, const int64_t frames[2], int64_t bytes,
                     int64_t level, double pictures) {
  if (level <= 0 || pictures <= 0 || pair.clock_tick <= 0) return level;
  const double reached = double(frames[first] + level) / pair.rate[first];
  if (reached >= pictures - pair.clock_tick) return level;
  const int64_t until = std::llround(pictures * pair.rate[first]) - frames[first];
  return std::min(until, bytes / pair.frame[first]);
}

// Times within which two tracks stand level: half a frame of the slower.
double LevelTime(const PcmPair& pair) {
  return kLevelFrames / std::min(pair.rate[0], pair.rate[1]);
}

// The track behind in time goes first; level, the one the reference began
// with at the recording's start, else the first track.
int FirstSide(const PcmPair& pair, const int64_t frames[2]) {
  const double level = LevelTime(pair);
  const double behind = Seconds(pair, 0, frames[0]) - Seconds(pair, 1, frames[1]);
  if (behind < -level) return 0;
  if (behind > level) return 1;
  return frames[0] == 0 && frames[1] == 0 ? pair.first : 0;
}

// The recording's last pieces of both tracks, `left` frames of each to come
// after `taken` in `bytes` (the data's end may cut a frame, which goes to the
// last piece): packet by packet in time order where the writer interleaves
// its packets one by one (the tracks' order where level), else a piece of
// each, `first` first.
std::vector<std::pair<int, int64_t>> LastPieces(const PcmPair& pair, int first,
                                                const int64_t taken[2], const int64_t left[2],
                                                int64_t bytes) {
  std::vector<std::pair<int, int64_t>> pieces;
  if (!pair.per_packet) {
    for (const int side : {first, 1 - first}) {
      if (left[side] > 0) pieces.emplace_back(side, left[side] * pair.frame[side]);
    }
  } else {
    int64_t at[2] = {taken[0], taken[1]};
    int64_t rest[2] = {left[0], left[1]};
    const double level = LevelTime(pair);
    while (rest[0] > 0 || rest[1] > 0) {
      const double behind = Seconds(pair, 0, at[0]) - Seconds(pair, 1, at[1]);
      const int side = rest[1] == 0 || (rest[0] > 0 && behind <= level) ? 0 : 1;
      const int64_t packet = std::min(pair.packet, rest[side]);
      if (!pieces.empty() && pieces.back().first == side) {
        pieces.back().second += packet * pair.frame[side];
      } else {
        pieces.emplace_back(side, packet * pair.frame[side]);
      }
      at[side] += packet;
      rest[side] -= packet;
    }
  }
  int64_t placed = 0;
  for (const auto& piece : pieces) placed += piece.second;
  if (!pieces.empty()) pieces.back().second += bytes - placed;
  return pieces;
}

// Silence of PCM is zeros throughout. Where a pair's bytes in [from, end)
// open with a run of zeros that ends within a share of the pair from the
// split `split` bytes on, the first piece (`first`'s) is silence and the
// split goes where the run ends; where they close with one that begins
// there, the second piece is, and the split goes where the run begins: in
// whole frames of both (of the first only where the data's end `cut` the
// second). `split` where neither holds.
int64_t SilentSplit(BufferedAtom& media, int64_t from, int64_t end, const PcmPair& pair, int first,
                    int64_t split, bool cut) {
  const int64_t bytes = end - from;
  if (bytes <= 0 || bytes > kMaxWindow) return split;
  const uint8_t* data = media.GetData(from, bytes);
  const int64_t f1 = pair.frame[first];
  const int64_t f2 = pair.frame[1 - first];
  const auto fits = [&](int64_t s) {
    return s > 0 && s < bytes && s % f1 == 0 && (cut || (bytes - s) % f2 == 0);
  };
  const int64_t reach = bytes / kSplitShare;
  // Of both frames, the most a split of whole frames lies from any place.
  const int64_t lcm = f1 / std::gcd(f1, f2) * f2;
  int64_t leading = 0;
  while (leading < bytes && data[leading] == 0) ++leading;
  if (leading >= kZeroedBlock && leading < bytes && std::llabs(leading - split) <= reach) {
    for (int64_t s = leading / f1 * f1; s > leading - lcm - f1; s -= f1) {
      if (fits(s)) return s;
    }
    return split;
  }
  int64_t trailing = 0;
  while (trailing < bytes && data[bytes - 1 - trailing] == 0) ++trailing;
  const int64_t begins = bytes - trailing;
  if (trailing >= kZeroedBlock && begins > 0 && std::llabs(begins - split) <= reach) {
    for (int64_t s = (begins + f1 - 1) / f1 * f1; s < begins + lcm + f1; s += f1) {
      if (fits(s)) return s;
    }
  }
  return split;
}

// The size most of the reference's pieces of a side have; 0 where none.
int64_t CommonPiece(const PcmPair& pair, int side) {
  int64_t size = 0;
  int most = 0;
  for (const auto& [bytes, count] : pair.counts[side]) {
    if (count > most) {
      most = count;
      size = bytes;
    }
  }
  return size;
}

}  // namespace

PcmPair Mp4::ReadPcmPair() const {
  PcmPair pair;
  int found = 0;
  for (size_t t = 0; t < tracks_.size(); ++t) {
    if (!IsPcm(int(t))) continue;
    if (found == 2) return PcmPair();
    pair.track[found++] = int(t);
  }
  if (found != 2 || !Siblings(pair.track[0], pair.track[1])) return PcmPair();
  for (int side = 0; side < 2; ++side) {
    const Track& track = *tracks_[size_t(pair.track[side])];
    pair.frame[side] = std::max<int64_t>(track.SampleBytes(), 1);
    const AVCodecContext* context = track.codec->context;
    pair.rate[side] = context && context->sample_rate > 0 ? context->sample_rate : track.timescale;
    if (pair.rate[side] <= 0) return PcmPair();
  }
  // The reference's pieces: runs of its chunks of one track in file order.
  struct Placed {
    int64_t offset;
    int track;
    int64_t bytes;
  };
  std::vector<Placed> chunks;
  for (size_t t = 0; t < tracks_.size(); ++t) {
    for (const Track::Chunk& chunk : tracks_[t]->chunks) {
      chunks.push_back({chunk.offset, int(t), chunk.size});
    }
  }
  std::sort(chunks.begin(), chunks.end(),
            [](const Placed& a, const Placed& b) { return a.offset < b.offset; });
  std::vector<std::pair<int, int64_t>> pieces;
  for (const Placed& chunk : chunks) {
    if (!pieces.empty() && pieces.back().first == chunk.track) {
      pieces.back().second += chunk.bytes;
    } else {
      pieces.emplace_back(chunk.track, chunk.bytes);
    }
  }
  std::map<int64_t, int> counts[2];
  int64_t packet = 0;
  int shown = 0;
  size_t last[2] = {pieces.size(), pieces.size()};
  for (size_t k = 0; k < pieces.size(); ++k) {
    for (int side = 0; side < 2; ++side) {
      if (pieces[k].first == pair.track[side]) last[side] = k;
    }
  }
  for (size_t k = 0; k < pieces.size(); ++k) {
    const int side = pieces[k].first == pair.track[0]   ? 0
                     : pieces[k].first == pair.track[1] ? 1
                                                        : -1;
    if (side < 0) continue;
    if (pair.first < 0) pair.first = side;
    pair.longest = std::max(pair.longest, Seconds(pair, side, pieces[k].second / pair.frame[side]));
    // The last piece of a track is cut by the recording's end.
    if (k == last[side]) continue;
    ++counts[side][pieces[k].second];
    packet = std::gcd(packet, pieces[k].second / pair.frame[side]);
    ++shown;
  }
  // A packet every piece holds once tells nothing.
  bool several = false;
  for (size_t k = 0; k < pieces.size(); ++k) {
    for (int side = 0; side < 2; ++side) {
      several = several || (pieces[k].first == pair.track[side] && k != last[side] && packet > 0 &&
                            pieces[k].second / pair.frame[side] >= 2 * packet);
    }
  }
  if (shown >= kShownPackets && several) pair.packet = packet;
  for (int side = 0; side < 2; ++side) {
    for (const auto& entry : counts[side]) pair.sizes[side].push_back(entry.first);
    pair.counts[side] = counts[side];
  }
  // Per stretch of the reference, the bytes of PCM it holds; the pieces of
  // its first stretch.
  int64_t stretch = 0;
  bool opened = false;
  for (const auto& [track, bytes] : pieces) {
    if (track == pair.track[0] || track == pair.track[1]) {
      stretch += bytes;
      pair.longest_stretch = std::max(pair.longest_stretch, stretch);
      if (!opened) pair.opening.emplace_back(track == pair.track[0] ? 0 : 1, bytes);
    } else {
      opened = opened || !pair.opening.empty();
      stretch = 0;
    }
  }
  for (size_t t = 0; t < tracks_.size() && pair.clock < 0; ++t) {
    if (std::strcmp(tracks_[t]->type, "vide") == 0 && tracks_[t]->codec &&
        tracks_[t]->codec->stats.samples > 0 && tracks_[t]->timescale > 0) {
      pair.clock = int(t);
      pair.clock_tick = double(tracks_[t]->codec->stats.duration) /
                        double(tracks_[t]->codec->stats.samples) / tracks_[t]->timescale;
    }
  }
  if (pair.packet > 0 && pair.clock >= 0 &&
      double(pair.packet) / std::min(pair.rate[0], pair.rate[1]) <=
          kPacketPictures * pair.clock_tick) {
    int short_pieces = 0;
    for (size_t k = 0; k < pieces.size(); ++k) {
      for (int side = 0; side < 2; ++side) {
        short_pieces += pieces[k].first == pair.track[side] && k != last[side] &&
                        pieces[k].second / pair.frame[side] <= 2 * pair.packet;
      }
    }
    pair.per_packet = short_pieces * 2 > shown;
  }
  return pair;
}

// Whether a stretch of PCM ends at `q`: a sample of a track other than PCM
// begins there (or one the data's end cut), or the data ends.
bool Mp4::StretchEndsAt(BufferedAtom& media, int64_t q, std::unordered_map<int64_t, bool>* known) {
  const int64_t size = media.ContentSize();
  if (q == size) return true;
  if (q > size || q + 8 > size) return false;
  const auto found = known->find(q);
  if (found != known->end()) return found->second;
  // Judged without PCM, which reads as such anywhere.
  const int depth = pcm_depth_;
  pcm_depth_ = kPcmDepth;
  const bool ends = OtherTrackSampleAt(media, q, -1) || CutSampleAt(media, q, -1);
  pcm_depth_ = depth;
  known->emplace(q, ends);
  return ends;
}

int64_t Mp4::SplitByBytes(BufferedAtom& media, int64_t from, int64_t end, const PcmPair& pair,
                          int first, int64_t split, bool anywhere, const double own[2],
                          double* told, bool open_end) {
  *told = 0;
  const int second = 1 - first;
  const int64_t f1 = pair.frame[first];
  const int64_t f2 = pair.frame[second];
  const int64_t size = media.ContentSize();
  const int64_t bytes = end - from;
  if (bytes < kSplitFrames * (f1 + f2) || bytes > kMaxWindow) return split;
  const uint8_t* data = media.GetData(from, bytes);
  // How far the bytes move read as each track's: the first's from `from`,
  // the second's from wherever its piece would begin.
  std::vector<double> as_first;
  std::vector<std::vector<double>> as_second(static_cast<size_t>(f2));
  if (!PcmStepSums(data, bytes, 0, pair.track[first], &as_first)) return split;
  for (int64_t offset = 0; offset < f2; ++offset) {
    if (!PcmStepSums(data, bytes, offset, pair.track[second], &as_second[size_t(offset)])) {
      return split;
    }
  }
  const auto mean = [](const std::vector<double>& sums, int64_t a, int64_t b) {
    return (sums[size_t(b)] - sums[size_t(a + 1)]) / double(b - a - 1);
  };
  // Where the tracks' sound has been read before, how close each side reads
  // to its own track's; else how much better each reads as its own track's
  // than as the other's.
  const bool by_own = own[first] >= 0 && own[second] >= 0;
  const double margin = by_own ? kOwnMargin : kSplitMargin;
  const double none = -std::numeric_limits<double>::max();
  const auto score = [&](int64_t s) {
    const int64_t left = s / f1;
    const int64_t offset = s % f2;
    const std::vector<double>& second_sums = as_second[size_t(offset)];
    const int64_t right_from = (s - offset) / f2;
    const int64_t right_to = int64_t(second_sums.size()) - 1;
    if (left < kSplitFrames || right_to - right_from < kSplitFrames) return none;
    const double own_left = mean(as_first, 0, left);
    const double own_right = mean(second_sums, right_from, right_to);
    if (by_own) return -(std::fabs(own_left - own[first]) + std::fabs(own_right - own[second]));
    const std::vector<double>& second_from_start = as_second[0];
    const double other_left =
        mean(second_from_start, 0, std::min(s / f2, int64_t(second_from_start.size()) - 1));
    const double other_right = mean(as_first, left, int64_t(as_first.size()) - 1);
    return (other_left - own_left) + (other_right - own_right);
  };
  const int64_t estimate = (split - from) / f1 * f1;
  const int64_t reach = anywhere ? bytes : bytes / kSplitShare;
  const double at_estimate = score(estimate);
  int64_t best = -1;
  double most = none;
  for (int64_t s = std::max<int64_t>(f1, (estimate - reach) / f1 * f1);
       s < std::min(bytes, estimate + reach); s += f1) {
    // Short of the data's end the second piece holds whole frames too.
    if (!open_end && end != size && (bytes - s) % f2 != 0) continue;
    const double value = score(s);
    if (value > most) {
      most = value;
      best = s;
    }
  }
  if (best < 0 || (!by_own && most < margin) || most < at_estimate + margin) {
    *told = at_estimate == none ? 0 : at_estimate;
    return split;
  }
  *told = most;
  if (!by_own) return from + best;
  // Read as whole sides, the split is near; the sound breaks off right there
  // where the bytes read better as each track's just before and after.
  const auto local = [&](int64_t s) {
    const int64_t left = s / f1;
    const int64_t offset = s % f2;
    const std::vector<double>& second_sums = as_second[size_t(offset)];
    const int64_t right_from = (s - offset) / f2;
    if (left < kSplitFrames || right_from + kSplitFrames >= int64_t(second_sums.size()))
      return none;
    const int64_t left_as_second = s / f2;
    if (left_as_second < kSplitFrames || left + kSplitFrames >= int64_t(as_first.size()))
      return none;
    return (mean(as_second[0], left_as_second - kSplitFrames, left_as_second) -
            mean(as_first, left - kSplitFrames, left)) +
           (mean(as_first, left, left + kSplitFrames) -
            mean(second_sums, right_from, right_from + kSplitFrames));
  };
  int64_t sharpest = best;
  double sharpness = local(best);
  for (int64_t s = std::max<int64_t>(f1, best - kSplitFrames * f1);
       s <= std::min(bytes - f1, best + kSplitFrames * f1); s += f1) {
    if (!open_end && end != size && (bytes - s) % f2 != 0) continue;
    const double value = local(s);
    if (value > sharpness) {
      sharpness = value;
      sharpest = s;
    }
  }
  return from + sharpest;
}

int64_t Mp4::FloatPieceEnd(BufferedAtom& media, int64_t from, int64_t end, const PcmPair& pair,
                           int first, int64_t split) {
  const int64_t f1 = pair.frame[first];
  if (!PcmFloats(pair.track[first]) || PcmFloats(pair.track[1 - first]) || split <= 2 * f1 || split > end - from ||
      split > kMaxWindow) {
    return split;
  }
  // Floats of sound lie within twice full scale; other samples read as
  // floats give half their values far beyond. Two frames are read at a time
  // (a mono frame holds one value): the first pair that reads as no sound
  // past one that does ends in the first frame of none.
  const uint8_t* data = media.GetData(from, split);
  int64_t none = -1;
  for (int64_t k = 0; (k + 2) * f1 <= split; ++k) {
    if (!PcmBlockSounds(data + k * f1, 2 * f1, pair.track[first])) {
      none = k + 1;
      break;
    }
  }
  if (none <= 1) return split;
  // The second's sound begins at that frame or shortly before, where the
  // first's frames end: values out of range within the first's sound (a
  // glitch) end nothing.
  const int64_t f2 = pair.frame[1 - first];
  for (int64_t s = std::max<int64_t>(1, none - kSplitFrames) * f1; s <= none * f1; s += f1) {
    const int64_t at = from + s;
    const int64_t sounds =
        SoundStart(media, at, std::min(end, at + kSplitFrames * f2), pair.track[1 - first]);
    if (sounds == at) return s;
  }
  return split;
}

int64_t Mp4::SplitByLevel(BufferedAtom& media, int64_t from, int64_t end, const PcmPair& pair,
                          int first, int64_t split) {
  const int second = 1 - first;
  const int64_t f1 = pair.frame[first];
  const int64_t f2 = pair.frame[second];
  const int64_t bytes = end - from;
  if (bytes < kLevelSideFrames * (f1 + f2) || bytes > kMaxWindow) return split;
  const uint8_t* data = media.GetData(from, bytes);
  // The first side's samples read from `from`, the second's from each place
  // its samples may begin.
  std::vector<double> levels;
  const int64_t s1 = PcmLevels(data, bytes, 0, pair.track[first], &levels);
  const LevelSums as_first(levels);
  std::vector<LevelSums> as_second;
  const int64_t s2 = PcmLevels(data, bytes, 0, pair.track[second], &levels);
  if (s1 == 0 || s2 == 0) return split;
  as_second.emplace_back(levels);
  for (int64_t offset = 1; offset < s2; ++offset) {
    PcmLevels(data, bytes, offset, pair.track[second], &levels);
    as_second.emplace_back(levels);
  }
  const auto after_from = [&](int64_t s) -> const LevelSums& { return as_second[size_t(s % s2)]; };
  // Bytes read from elsewhere than a sample's start read as no level of
  // their own; the last frames are the second side's, whose samples begin
  // where they read smoothest, clearly so but in silence.
  int64_t aligned = -1;
  double smoothest = 0;
  double next = 0;
  const int64_t tail = bytes - kLevelSideFrames * f2;
  for (int64_t offset = 0; offset < s2; ++offset) {
    const int64_t at = tail + ((offset - tail) % s2 + s2) % s2;
    const double roughness = PcmRoughness(data + at, bytes - at, pair.track[second]);
    if (roughness < 0) return split;
    if (aligned < 0 || roughness < smoothest) {
      next = aligned < 0 ? std::numeric_limits<double>::max() : smoothest;
      aligned = offset;
      smoothest = roughness;
    } else {
      next = std::min(next, roughness);
    }
  }
  if (s2 > 1 && smoothest >= kMisreadShare * next) aligned = -1;
  // Each side's samples read as one level of sound, spread about its mean:
  // the split is the one under which both sides' samples fit their own
  // levels best. A sample of one side read on the other's spreads it.
  int64_t best = -1;
  double least = 0;
  LevelSpread before;
  LevelSpread after;
  for (int64_t s = kLevelSideFrames * f1; bytes - s >= kLevelSideFrames * f2; s += f1) {
    if (aligned >= 0 && s % s2 != aligned) continue;
    const LevelSpread left = as_first.Spread(0, s / s1);
    const LevelSpread right = after_from(s).Spread(s / s2, after_from(s).Samples());
    const double cost = left.Cost() + right.Cost();
    if (best < 0 || cost < least) {
      best = s;
      least = cost;
      before = left;
      after = right;
    }
  }
  if (best < 0 || std::fabs(before.mean - after.mean) < kLevelContrast) return split;
  // The quieter side's samples rise no higher by the split than away from
  // it; the louder side's fall to any level: samples by the split that rise
  // so are the louder side's, and the split moves past them.
  // It moves by whole frames of the first side that keep the second's
  // samples where they begin.
  const int64_t step = aligned < 0 ? f1 : f1 / std::gcd(f1, s2) * s2;
  const int64_t near = kLevelSideFrames;
  if (before.mean < after.mean) {
    const int64_t away = (best - near * f1) / s1;
    const double highest = as_first.Highest(0, away) + kLevelRise;
    while (away > 0 && best - step >= near * f1 &&
           as_first.Highest((best - step) / s1, best / s1) > highest) {
      best -= step;
    }
  } else {
    const LevelSums& far = after_from(best + near * f2);
    const int64_t away = (best + near * f2) / s2;
    const double highest = far.Highest(away, far.Samples()) + kLevelRise;
    while (away < far.Samples() && bytes - best - step >= near * f2 &&
           after_from(best).Highest(best / s2, (best + step + s2 - 1) / s2) > highest) {
      best += step;
    }
  }
  return best;
}

bool Mp4::TakePcmStretch(BufferedAtom& media, ScanState& state, const MatchResult& best) {
  const PcmPair& pair = state.pcm_pair;
  if (!pair.Known() || best.chance == 0 ||
      (best.track != pair.track[0] && best.track != pair.track[1])) {
    return false;
  }
  // Only where a stretch begins: after a sample of another track, and not
  // where one the data's end cut begins, unless the bytes read as sound.
  if (!state.accepted.empty() && IsPcm(state.accepted.back().track)) return false;
  // Damage may have broken pieces, or zeros read as a piece: past it the
  // tracks' times run on from the first stretch after a sample of another
  // track, without what was taken of them since the damage.
  if (state.gaps != state.pcm_pair_gaps) {
    if (state.accepted.empty() || state.accepted_gaps.back() != state.gaps) return false;
    size_t first = state.accepted.size();
    while (first > 0 && state.accepted_gaps[first - 1] > state.pcm_pair_gaps) --first;
    for (size_t k = first; k < state.accepted.size(); ++k) {
      for (int side = 0; side < 2; ++side) {
        if (state.accepted[k].track == pair.track[side]) {
          state.pcm_pair_base[side] -= uint32_t(state.accepted[k].length) / pair.frame[side];
        }
      }
    }
    state.pcm_pair_broken.emplace_back(first, state.accepted.size());
    state.pcm_pair_gaps = state.gaps;
  }
  const int64_t sniff = std::min(media.ContentSize(), state.pos + kSplitFrames * pair.frame[0]);
  if (CutSampleAt(media, state.pos, -1) && !HoldsSound(media, state.pos, sniff, pair.track[0]) &&
      !HoldsSound(media, state.pos, sniff, pair.track[1])) {
    return false;
  }
  int64_t frames[2];
  for (int side = 0; side < 2; ++side) {
    frames[side] = state.taken_bytes[size_t(pair.track[side])] / pair.frame[side] +
                   state.pcm_pair_base[side];
  }
  // How the tracks' last pieces read, each in its own format: of those
  // taken whole, not between damage and the stretch after it.
  double own[2] = {-1, -1};
  int looked = 0;
  for (size_t k = state.accepted.size(); k-- > 0 && looked < kOwnLookBack; ++looked) {
    const bool broken = std::any_of(state.pcm_pair_broken.begin(), state.pcm_pair_broken.end(),
                                    [k](const std::pair<size_t, size_t>& range) {
                                      return range.first <= k && k < range.second;
                                    });
    if (broken) continue;
    const MatchResult* sample = &state.accepted[k];
    for (int side = 0; side < 2; ++side) {
      if (sample->track != pair.track[side] || own[side] >= 0) continue;
      const int64_t bytes = std::min<int64_t>(uint32_t(sample->length), kOwnBytes);
      own[side] = PcmRoughness(media.GetData(sample->offset, bytes), bytes, pair.track[side]);
    }
  }
  std::unordered_map<int64_t, bool> ends;
  std::vector<std::pair<int, int64_t>> pieces = StretchByPackets(media, state.pos, pair, own, &ends);
  const bool by_packets = !pieces.empty();
  // The time the pictures taken reach, where the recording's times hold: no
  // damage noted, and the pair's tracks, whose writer lays them out in time
  // order, within a piece of each other.
  const bool times_hold =
      state.gaps == 0 &&
      std::fabs(Seconds(pair, 0, frames[0]) - Seconds(pair, 1, frames[1])) <= pair.longest;
  const double pictures = pair.clock >= 0 && times_hold
                              ? double(state.taken[size_t(pair.clock)]) * pair.clock_tick
                              : 0;
  if (pieces.empty()) pieces = StretchBySizes(media, state.pos, pair, frames, own, pictures, &ends);
  if (pieces.empty()) {
    pieces = StretchOverLostSamples(media, state.pos, pair, frames, &ends);
    // Where the zeros also read as overwriting the stretch in place, the
    // reading of fewer pieces (the writer's longest) holds.
    if (!pieces.empty()) {
      const std::vector<std::pair<int, int64_t>> in_place =
          StretchAcrossZeros(media, state.pos, pair, frames, &ends);
      if (Pieces(in_place) < Pieces(pieces)) {
        return TakeStretchAcrossZeros(media, state, best, in_place);
      }
    }
  }
  if (pieces.empty()) pieces = StretchByEnd(media, state.pos, pair, frames, own, &ends);
  if (pieces.empty()) return TakeStretchAcrossZeros(media, state, best, StretchAcrossZeros(media, state.pos, pair, frames, &ends));
  // A piece of silence is zeros throughout: one that begins with a zeroed
  // block and goes on otherwise begins at damage. Read packet by packet, by
  // their bytes, the pieces before it are whole and the stretch ends there;
  // read to fit the stretch's end, which the damage moved, none is, and the
  // stretch is read across the zeros (the pieces after them already are).
  int64_t at = state.pos;
  size_t whole = pieces.size();
  for (size_t k = 0; k < pieces.size() && whole == pieces.size(); ++k) {
    if (pieces[k].first < 0) break;
    const int64_t length = std::min(pieces[k].second, kMaxWindow);
    const uint8_t* data = media.GetData(at, length);
    int64_t zeros = 0;
    while (zeros < length && data[zeros] == 0) ++zeros;
    if (zeros >= kZeroedBlock && zeros < length) whole = k;
    at += pieces[k].second;
  }
  if (whole < pieces.size() && (whole == 0 || !by_packets)) {
    if (TakeStretchAcrossZeros(media, state, best, StretchAcrossZeros(media, state.pos, pair, frames, &ends))) return true;
    pieces = StretchOverLostSamples(media, state.pos, pair, frames, &ends);
    if (pieces.empty()) return false;
    whole = pieces.size();
  }
  const bool damaged = whole < pieces.size();
  pieces.resize(whole);
  TakeStretchPieces(media, state, best, pieces);
  if (damaged) state.Gap();
  return true;
}

void Mp4::TakeStretchPieces(BufferedAtom& media, ScanState& state, const MatchResult& best,
                            const std::vector<std::pair<int, int64_t>>& pieces) {
  const PcmPair& pair = state.pcm_pair;
  MatchResult piece = best;
  for (const auto& [side, bytes] : pieces) {
    if (side < 0) {
      LLOG(INFO) << "Zeros over two PCM tracks' stretch: the samples they hit from "
                 << state.pos << " to " << state.pos + bytes << " passed over.";
      state.pos += bytes;
      state.Gap();
      state.pcm_pair_gaps = state.gaps;
      continue;
    }
    piece.track = pair.track[side];
    piece.offset = state.pos;
    piece.length = int32_t(bytes);
    state.pos += bytes;
    state.Accept(piece);
    NoteCount(media, state, piece);
  }
}

bool Mp4::TakeStretchAcrossZeros(BufferedAtom& media, ScanState& state, const MatchResult& best,
                                 const std::vector<std::pair<int, int64_t>>& pieces) {
  if (pieces.empty()) return false;
  TakeStretchPieces(media, state, best, pieces);
  // Every piece kept its place: the tracks' times run on.
  state.pcm_pair_gaps = state.gaps;
  return true;
}

std::vector<std::pair<int, int64_t>> Mp4::StretchBySizes(BufferedAtom& media, int64_t start,
                                                         const PcmPair& pair,
                                                         const int64_t frames[2],
                                                         const double own[2], double pictures,
                                                         std::unordered_map<int64_t, bool>* ends) {
  const int64_t size = media.ContentSize();
  const double level = LevelTime(pair);
  const bool opening = frames[0] == 0 && frames[1] == 0;
  Stretch chosen;
  bool found = false;
  int tried = 0;
  std::vector<std::pair<int, int64_t>> pieces;
  // The bytes of the piece of `bytes` at `q` in blocks that read clearly
  // smoother as the other track's sound than as its own: told only where
  // their formats differ.
  const bool formats_differ = PcmFormatsDiffer(pair);
  // Blocks of whole frames of both tracks, each read from a frame's start.
  const int64_t both = pair.frame[0] / std::gcd(pair.frame[0], pair.frame[1]) * pair.frame[1];
  const int64_t block = std::max<int64_t>(kMisreadBlock / both, 1) * both;
  std::map<std::tuple<int64_t, int64_t, int>, int64_t> misread_known;
  // The splits the levels of sound tell of the last two pieces, by where
  // they begin and the first's side (-1: none told).
  std::map<std::pair<int64_t, int>, int64_t> level_splits;
  const auto misread = [&](int64_t q, int side, int64_t bytes) -> int64_t {
    if (!formats_differ) return 0;
    const auto key = std::make_tuple(q, bytes, side);
    const auto known = misread_known.find(key);
    if (known != misread_known.end()) return known->second;
    int64_t other = 0;
    for (int64_t at = 0; at + block <= std::min(bytes, kMaxWindow); at += block) {
      const uint8_t* data = media.GetData(q + at, block);
      const double as_own = PcmRoughness(data, block, pair.track[side]);
      const double as_other = PcmRoughness(data, block, pair.track[1 - side]);
      if (as_own >= 0 && as_other >= 0 && as_other < kMisreadShare * as_own) other += block;
    }
    misread_known.emplace(key, other);
    return other;
  };
  const auto consider = [&](const std::vector<std::pair<int, int64_t>>& whole, int ahead,
                            const int64_t* after, double told) {
    Stretch stretch;
    int64_t at = start;
    for (const auto& [side, bytes] : whole) {
      stretch.misread += misread(at, side, bytes);
      at += bytes;
    }
    stretch.told = told;
    stretch.pieces = whole;
    stretch.end = start;
    for (const auto& piece : whole) stretch.end += piece.second;
    stretch.ahead = ahead;
    while (opening && stretch.as_reference < whole.size() &&
           stretch.as_reference < pair.opening.size() &&
           whole[stretch.as_reference] == pair.opening[stretch.as_reference]) {
      ++stretch.as_reference;
    }
    stretch.apart = std::fabs(Seconds(pair, 0, after[0]) - Seconds(pair, 1, after[1]));
    for (const auto& [side, bytes] : whole) {
      const auto count = pair.counts[side].find(bytes);
      if (count != pair.counts[side].end()) stretch.common += count->second;
    }
    stretch.common /= double(whole.size());
    if (!found || stretch.Better(chosen)) chosen = stretch;
    found = true;
  };
  std::function<void(int64_t, int, const int64_t*, int, int64_t)> search =
      [&](int64_t q, int side, const int64_t* taken, int ahead, int64_t misreads) {
    if (Seconds(pair, side, taken[side]) - Seconds(pair, 1 - side, taken[1 - side]) > level) {
      ++ahead;
    }
    // Neither count falls as pieces are added.
    const bool worse = misreads > chosen.misread ||
                       (misreads == chosen.misread && ahead > chosen.ahead);
    if ((found && worse && !opening) || ++tried > kStretchTries) return;
    // Less than a pair of the reference's longest pieces before the data's
    // end: the recording's last pieces, both tracks ending level.
    if (size - q < pair.sizes[side].back() + pair.sizes[1 - side].back() &&
        StretchEnd(media, q, pair, ends) == size) {
      int64_t a = CutPairSplit(pair, side, taken, size - q,
                               LevelSplit(pair, side, taken, size - q, 0, true), pictures);
      // The data's end may cut the recording: where the bytes tell, the
      // split is theirs.
      double told = 0;
      const int64_t rest = size - q - a * pair.frame[side];
      if (a > 0 && !pair.per_packet && rest < kSplitFrames * pair.frame[1 - side]) {
        // Level, the other track would get less than its bytes could tell:
        // the data's end cut the first piece, which takes the rest.
        a = (size - q) / pair.frame[side];
      } else if (a > 0 && !pair.per_packet) {
        const int64_t split =
            SplitByBytes(media, q, size, pair, side, q + a * pair.frame[side], true, own, &told);
        a = (split - q) / pair.frame[side];
        // Where the times hold, the pair's bytes tell where the first piece
        // ends: where the silence's zeros end or begin, where a track's
        // floats stop reading as sound.
        if (pictures > 0) {
          a = SilentSplit(media, q, size, pair, side, split - q, true) / pair.frame[side];
          a = FloatPieceEnd(media, q, size, pair, side, a * pair.frame[side]) / pair.frame[side];
        }
      }
      if (a > 0) {
        const int64_t left[2] = {side == 0 ? a : (size - q - a * pair.frame[side]) / pair.frame[0],
                                 side == 1 ? a : (size - q - a * pair.frame[side]) / pair.frame[1]};
        std::vector<std::pair<int, int64_t>> last = LastPieces(pair, side, taken, left, size - q);
        // Of the last two pieces, which the data's end cut, the split is
        // where their levels of sound tell it.
        if (last.size() >= 2 && last[last.size() - 2].first != last.back().first) {
          auto& [before_side, before_bytes] = last[last.size() - 2];
          int64_t& after_bytes = last.back().second;
          const int64_t from = size - before_bytes - after_bytes;
          const auto key = std::make_pair(from, before_side);
          auto known = level_splits.find(key);
          if (known == level_splits.end()) {
            known = level_splits.emplace(key, SplitByLevel(media, from, size, pair, before_side, -1))
                        .first;
          }
          if (known->second > 0) {
            after_bytes += before_bytes - known->second;
            before_bytes = known->second;
          }
        }
        std::vector<std::pair<int, int64_t>> whole = pieces;
        int64_t after[2] = {taken[0], taken[1]};
        for (const auto& [last_side, bytes] : last) {
          whole.emplace_back(last_side, bytes);
          after[last_side] += bytes / pair.frame[last_side];
        }
        consider(whole, ahead, after, told);
      }
    }
    // The recording's first stretch likely opens as the reference's: its
    // sizes are tried first while the pieces follow them.
    std::vector<int64_t> sizes = pair.sizes[side];
    const size_t k = pieces.size();
    if (opening && k < pair.opening.size() && pair.opening[k].first == side &&
        std::equal(pieces.begin(), pieces.end(), pair.opening.begin())) {
      const auto as_opening = std::find(sizes.begin(), sizes.end(), pair.opening[k].second);
      if (as_opening != sizes.end()) std::rotate(sizes.begin(), as_opening, as_opening + 1);
    }
    for (const int64_t bytes : sizes) {
      const int64_t end = q + bytes;
      if (end > size || end - start > kStretchReach * pair.longest_stretch) continue;
      int64_t after[2] = {taken[0], taken[1]};
      after[side] += bytes / pair.frame[side];
      pieces.emplace_back(side, bytes);
      if (StretchEndsAt(media, end, ends)) {
        consider(pieces, ahead, after, 0);
      } else if (int(pieces.size()) < kStretchPieces) {
        search(end, 1 - side, after, ahead, misreads + misread(q, side, bytes));
      }
      pieces.pop_back();
    }
  };
  if (pair.sizes[0].empty() || pair.sizes[1].empty()) return {};
  const int first = FirstSide(pair, frames);
  search(start, first, frames, 0, 0);
  search(start, 1 - first, frames, 0, 0);
  return found ? chosen.pieces : std::vector<std::pair<int, int64_t>>();
}

bool Mp4::PcmFormatsDiffer(const PcmPair& pair) const {
  const auto format = [&](int side) {
    const Codec* codec = tracks_[size_t(pair.track[side])]->codec.get();
    return codec && codec->context ? codec->context->codec_id : AV_CODEC_ID_NONE;
  };
  return format(0) != AV_CODEC_ID_NONE && format(1) != AV_CODEC_ID_NONE && format(0) != format(1);
}

std::vector<std::pair<int, int64_t>> Mp4::StretchByPackets(BufferedAtom& media, int64_t start,
                                                           const PcmPair& pair,
                                                           const double own[2],
                                                           std::unordered_map<int64_t, bool>* ends) {
  if (pair.packet <= 0 || own[0] < 0 || own[1] < 0 || !PcmFormatsDiffer(pair)) return {};
  // At the data's end a packet may be cut.
  const int64_t end = StretchEnd(media, start, pair, ends);
  if (end < 0 || end == media.ContentSize()) return {};
  const int64_t packet[2] = {pair.packet * pair.frame[0], pair.packet * pair.frame[1]};
  // Both tracks' packets are read over the shorter's bytes.
  const int64_t sniff = std::min(packet[0], packet[1]);
  std::vector<std::pair<int, int64_t>> pieces;
  for (int64_t q = start; q < end;) {
    // Less than a packet of either left: a track's last piece.
    const int64_t left = end - q;
    const bool last = left < packet[0] && left < packet[1];
    const int64_t length = std::min(sniff, left);
    const uint8_t* data = media.GetData(q, length);
    double roughness[2];
    double distance[2];
    for (int side = 0; side < 2; ++side) {
      roughness[side] = PcmRoughness(data, length, pair.track[side]);
      const bool fits = last ? left % pair.frame[side] == 0 : packet[side] <= left;
      distance[side] = !fits || roughness[side] < 0 ? std::numeric_limits<double>::infinity()
                                                    : std::fabs(roughness[side] - own[side]);
    }
    int side = distance[0] <= distance[1] ? 0 : 1;
    // Each packet clearly one track's: it reads as that track's sound and
    // not as the other's, or as both but clearly smoother in one format;
    // else the bytes do not tell, or the packet holds both tracks' bytes.
    if (distance[1 - side] < kPacketRatio * distance[side] + kPacketMargin) {
      const int smoother = roughness[0] <= roughness[1] ? 0 : 1;
      if (!(roughness[smoother] < kMisreadShare * roughness[1 - smoother] &&
            distance[smoother] < kPacketNear)) {
        return {};
      }
      side = smoother;
    }
    if (std::isinf(distance[side])) return {};
    const int64_t bytes = std::min(packet[side], left);
    if (!pieces.empty() && pieces.back().first == side) {
      pieces.back().second += bytes;
    } else {
      pieces.emplace_back(side, bytes);
    }
    q += bytes;
  }
  return pieces;
}

std::vector<std::pair<int, int64_t>> Mp4::StretchAcrossZeros(
    BufferedAtom& media, int64_t start, const PcmPair& pair, const int64_t frames[2],
    std::unordered_map<int64_t, bool>* ends) {
  const int64_t size = media.ContentSize();
  const int64_t reach = std::min(size, start + kStretchReach * pair.longest_stretch);
  // The frames of a packet of each track: the writer's where it interleaves
  // them one by one, else those of the piece most of the reference's have.
  int64_t packet[2];
  for (int side = 0; side < 2; ++side) {
    packet[side] = pair.per_packet ? pair.packet : CommonPiece(pair, side) / pair.frame[side];
    if (packet[side] <= 0 || packet[side] * pair.frame[side] > kMaxWindow) return {};
  }
  // The writer puts the packet of the track behind in time next (at the
  // recording's start the reference's first); one track's packets in a row
  // make one piece.
  const auto next = [&](const int64_t taken[2]) { return FirstSide(pair, taken); };
  const auto add = [](std::vector<std::pair<int, int64_t>>* pieces, int side, int64_t bytes) {
    if (!pieces->empty() && pieces->back().first == side) {
      pieces->back().second += bytes;
    } else {
      pieces->emplace_back(side, bytes);
    }
  };
  // Forward up to the packet the zeros hit: they begin within it, or run
  // on past its end into the next packet's bytes, unlike the zeros of
  // silence, which end with its packet or run on through the next, silent
  // too.
  std::vector<std::pair<int, int64_t>> pieces;
  int64_t taken[2] = {frames[0], frames[1]};
  int64_t q = start;
  int64_t zeros_end = -1;
  while (zeros_end < 0) {
    const int side = next(taken);
    const int64_t bytes = packet[side] * pair.frame[side];
    if (q + bytes > reach) return {};
    const uint8_t* data = media.GetData(q, bytes);
    int64_t run = 0;
    int64_t zeros = -1;
    for (int64_t i = 0; i < bytes && zeros < 0; ++i) {
      run = data[i] == 0 ? run + 1 : 0;
      if (run >= kZeroedBlock) zeros = i + 1 - run;
    }
    add(&pieces, side, bytes);
    taken[side] += packet[side];
    if (zeros >= 0) {
      const int64_t from = q + zeros;
      const int64_t length = std::min(reach - from, kMaxWindow);
      const uint8_t* run_data = media.GetData(from, length);
      int64_t n = 0;
      while (n < length && run_data[n] == 0) ++n;
      const int64_t past = from + n - (q + bytes);
      const int following = next(taken);
      const bool silence = zeros == 0 && past >= 0 &&
                           (past < pair.frame[following] ||
                            past >= packet[following] * pair.frame[following]);
      if (!silence) zeros_end = from + n;
    }
    q += bytes;
    // A stretch read whole holds no damage.
    if (zeros_end < 0 && StretchEndsAt(media, q, ends)) return {};
  }
  // The zeros ran on into a sample of another track.
  const int64_t hit_end = q;
  if (zeros_end <= hit_end) return {};
  // Zeros take no bytes away: past them the stretch ends at the first sample
  // of another track, wherever it lies, and its packets lie back from there,
  // those that come next in time, as many as fit after the packet the zeros
  // hit.
  const int64_t end = FirstSampleAfter(media, zeros_end, reach, pair, ends);
  if (end < 0) return {};
  std::vector<std::pair<int, int64_t>> after;
  int64_t placed = 0;
  for (;;) {
    const int side = next(taken);
    const int64_t bytes = packet[side] * pair.frame[side];
    if (end - placed - bytes < hit_end) break;
    add(&after, side, bytes);
    taken[side] += packet[side];
    placed += bytes;
  }
  const int64_t after_start = end - placed;
  if (after_start <= hit_end) return {};
  // What the zeros left of the samples they hit is coded data, which never
  // reads as sound.
  for (int side = 0; side < 2; ++side) {
    const int64_t block = kSplitFrames * pair.frame[side];
    for (int64_t p = zeros_end; p + block <= after_start; p += block) {
      if (PcmBlockSounds(media.GetData(p, block), block, pair.track[side])) return {};
    }
  }
  pieces.emplace_back(-1, after_start - hit_end);
  pieces.insert(pieces.end(), after.begin(), after.end());
  return pieces;
}

int64_t Mp4::FirstSampleAfter(BufferedAtom& media, int64_t from, int64_t limit,
                              const PcmPair& pair, std::unordered_map<int64_t, bool>* ends) {
  const std::array<bool, 256> candidate = NonPcmFirstBytes();
  for (int64_t p = from; p < limit; ++p) {
    if (!candidate[*media.GetData(p, 1)]) continue;
    if (StretchEndsAt(media, p, ends) && !PictureInSound(media, p, pair.track[0]) &&
        !PictureInSound(media, p, pair.track[1])) {
      return p;
    }
  }
  return -1;
}

int64_t Mp4::StretchEnd(BufferedAtom& media, int64_t start, const PcmPair& pair,
                        std::unordered_map<int64_t, bool>* ends) {
  // Sound goes on where the bytes read as such: a picture read there is the
  // sound's.
  const int64_t size = media.ContentSize();
  const int64_t step = std::gcd(pair.frame[0], pair.frame[1]);
  const int64_t highest =
      std::min(size, start + kStretchReach * std::max<int64_t>(pair.longest_stretch, step));
  const std::array<bool, 256> candidate = NonPcmFirstBytes();
  for (int64_t q = start + step; q <= highest; q += step) {
    if (q < size && !candidate[*media.GetData(q, 1)]) continue;
    if (StretchEndsAt(media, q, ends) &&
        (q == size ||
         (!PictureInSound(media, q, pair.track[0]) && !PictureInSound(media, q, pair.track[1])))) {
      return q;
    }
  }
  // The data's end, which may cut a frame.
  return highest == size ? size : -1;
}

int64_t Mp4::ZerosOfDamage(BufferedAtom& media, int64_t start, int64_t end,
                           const PcmPair& pair) {
  const int64_t bytes = std::min(end - start, kMaxWindow);
  if (bytes <= 0) return -1;
  const uint8_t* data = media.GetData(start, bytes);
  for (int64_t i = 0; i < bytes; ++i) {
    if (data[i] != 0) continue;
    const int64_t begin = i;
    while (i < bytes && data[i] == 0) ++i;
    if (i - begin < kZeroedBlock) continue;
    // Zeros that run to the stretch's end may be silence of its last piece.
    bool sounds = false;
    for (int side = 0; side < 2; ++side) {
      const int64_t block = kSplitFrames * pair.frame[side];
      if (i + block > bytes) return -1;
      sounds = sounds || PcmBlockSounds(data + i, block, pair.track[side]);
    }
    if (!sounds) return start + begin;
  }
  return -1;
}

std::vector<std::pair<int, int64_t>> Mp4::StretchByEnd(BufferedAtom& media, int64_t start,
                                                       const PcmPair& pair, const int64_t frames[2],
                                                       const double own[2],
                                                       std::unordered_map<int64_t, bool>* ends) {
  const int64_t size = media.ContentSize();
  int64_t end = StretchEnd(media, start, pair, ends);
  if (end < 0) return {};
  // Damage within the stretch ends it: its last pieces are cut there as
  // the data's end cuts them.
  const int64_t damage = ZerosOfDamage(media, start, end, pair);
  if (damage > start) end = damage;
  const bool cut = end == size || damage > start;
  // The recording's first stretch may open as the reference's does, with a
  // piece of the size of the reference's first before a piece of each.
  std::vector<std::pair<int, int64_t>> pieces;
  int64_t taken[2] = {frames[0], frames[1]};
  int64_t from = start;
  if (frames[0] == 0 && frames[1] == 0 && pair.opening.size() >= 3 &&
      start + pair.opening.front().second < end) {
    pieces.push_back(pair.opening.front());
    from += pair.opening.front().second;
    taken[pair.opening.front().first] +=
        pair.opening.front().second / pair.frame[pair.opening.front().first];
  }
  // A piece of each, sharing the bytes so that both tracks reach the same
  // time; whole packets but for the tracks' last pieces, which the writer
  // puts in the tracks' order.
  const int64_t bytes = end - from;
  int first = pieces.empty() ? FirstSide(pair, taken) : 1 - pieces.back().first;
  int64_t a = cut ? -1 : LevelSplit(pair, first, taken, bytes, pair.packet);
  if (a < 0) {
    if (pieces.empty()) first = 0;
    a = LevelSplit(pair, first, taken, bytes, 0, cut);
  }
  // Where the times give no packets the bytes tell the split, and where the
  // data's end or damage cut the recording.
  if (a > 0 && (cut || pair.packet == 0)) {
    double told = 0;
    const int64_t split =
        SplitByBytes(media, from, end, pair, first, from + a * pair.frame[first], cut, own, &told);
    a = SilentSplit(media, from, end, pair, first, split - from, cut) / pair.frame[first];
    if (cut) {
      a = SplitByLevel(media, from, end, pair, first, a * pair.frame[first]) / pair.frame[first];
    }
  }
  if (a > 0) {
    pieces.emplace_back(first, a * pair.frame[first]);
    pieces.emplace_back(1 - first, bytes - a * pair.frame[first]);
  } else if (bytes % pair.frame[first] == 0) {
    pieces.emplace_back(first, bytes);
  } else {
    return {};
  }
  // A piece longer than any the reference holds is no piece of it.
  for (const auto& [side, piece] : pieces) {
    if (Seconds(pair, side, piece / pair.frame[side]) > kStretchReach * pair.longest) return {};
  }
  return pieces;
}

namespace {

// Bytes read at a time where a run of zeros is measured.
constexpr int64_t kZeroRunStep = 65536;
// Zeros of a zeroed block at the end of a piece or a sample, or at its
// start, that tell the block began or ended inside it: more than a frame of
// PCM or a picture's closing zeros hold.
constexpr int64_t kZeroedEnd = 16;

// The run of zeros around `q`, [begin, end), where it is a zeroed block at
// least; empty where the byte at `q` is none.
std::pair<int64_t, int64_t> ZerosAround(BufferedAtom& media, int64_t q) {
  const int64_t size = media.ContentSize();
  if (q < 0 || q >= size || *media.GetData(q, 1) != 0) return {q, q};
  int64_t end = q;
  while (end < size) {
    const int64_t length = std::min(kZeroRunStep, size - end);
    const uint8_t* data = media.GetData(end, length);
    int64_t zeros = 0;
    while (zeros < length && data[zeros] == 0) ++zeros;
    end += zeros;
    if (zeros < length) break;
  }
  int64_t begin = q;
  while (begin > 0) {
    const int64_t length = std::min(kZeroRunStep, begin);
    const uint8_t* data = media.GetData(begin - length, length);
    int64_t zeros = 0;
    while (zeros < length && data[length - 1 - zeros] == 0) ++zeros;
    begin -= zeros;
    if (zeros < length) break;
  }
  return end - begin >= kZeroedBlock ? std::make_pair(begin, end) : std::make_pair(q, q);
}

}  // namespace

std::vector<std::pair<int, int64_t>> Mp4::StretchOverLostSamples(
    BufferedAtom& media, int64_t start, const PcmPair& pair, const int64_t frames[2],
    std::unordered_map<int64_t, bool>* ends) {
  const int64_t size = media.ContentSize();
  const int64_t reach = kStretchReach * pair.longest_stretch;
  // The rest of a sample the zeros cut is no longer than the other tracks'
  // largest, and shorter than any chunk of the pair's.
  int64_t rest = 0;
  for (const auto& track : tracks_) {
    if (track->codec && !track->codec->pcm) {
      rest = std::max(rest, track->codec->stats.largest_sample);
    }
  }
  for (const int t : pair.track) {
    for (const Track::Chunk& chunk : tracks_[size_t(t)]->chunks) {
      rest = std::min<int64_t>(rest, chunk.size - 1);
    }
  }
  // Runs of zeros measured, each once: silence may run long.
  std::vector<std::pair<int64_t, int64_t>> runs;
  const auto zeros_around = [&](int64_t q) {
    for (const auto& run : runs) {
      if (run.first <= q && q < run.second) return run;
    }
    const std::pair<int64_t, int64_t> run = ZerosAround(media, q);
    if (run.second > run.first) runs.push_back(run);
    return run;
  };
  // The first sample of another track after the zeros, at any byte; -1
  // where none lies within a stretch's reach (or only the data's end).
  std::map<int64_t, int64_t> sample_after;
  const auto first_sample = [&](int64_t from) {
    const auto known = sample_after.find(from);
    if (known != sample_after.end()) return known->second;
    const int64_t found =
        FirstSampleAfter(media, from, std::min(size - 7, from + reach + 1), pair, ends);
    sample_after.emplace(from, found);
    return found;
  };
  std::vector<std::pair<int, int64_t>> before;
  std::vector<std::pair<int, int64_t>> after;  // from the stretch's end back
  // Of the readings that leave the zeros the fewest bytes, the one of the
  // fewest pieces (the writer's longest), then the one whose pieces' sizes
  // the reference holds most often, on average.
  std::vector<std::pair<int, int64_t>> chosen;
  int64_t least = -1;
  size_t fewest = 0;
  double common = 0;
  const auto commonness = [&]() {
    double sum = 0;
    for (const auto* pieces : {&before, &after}) {
      for (const auto& [side, bytes] : *pieces) {
        const auto count = pair.counts[side].find(bytes);
        if (count != pair.counts[side].end()) sum += count->second;
      }
    }
    const size_t count = before.size() + after.size();
    return count > 0 ? sum / double(count) : 0.0;
  };
  int tried = 0;
  // The pieces before the zeros end at `hole` within them, the tracks then
  // at `taken`: the pieces after them, back from the sample that ends the
  // stretch, begin within the zeros too, with the track behind in time.
  const auto across = [&](int64_t hole, const int64_t taken[2]) {
    // The zeros begin inside the piece before them (or the sample before the
    // stretch): where they begin with the piece, they are its silence.
    const std::pair<int64_t, int64_t> zeros = zeros_around(hole);
    const int64_t zeros_begin = zeros.first;
    const int64_t zeros_end = zeros.second;
    if (zeros_end <= zeros_begin || hole - zeros_begin < kZeroedEnd ||
        (!before.empty() && zeros_begin <= hole - before.back().second)) {
      return;
    }
    const int64_t end = first_sample(zeros_end);
    if (end < 0) return;
    const int next = FirstSide(pair, taken);
    std::function<void(int64_t, int)> back = [&](int64_t q, int side) {
      if (++tried > kStretchTries) return;
      // With no piece after the zeros, what lies between them and the sample
      // is the rest of one they cut, shorter than any piece.
      const bool lands = q > hole && (after.empty() ? end - zeros_end <= rest
                                                    : q <= zeros_end && after.back().first == next);
      const size_t count = before.size() + after.size();
      if (lands && (least < 0 || q - hole < least ||
                    (q - hole == least &&
                     (count < fewest || (count == fewest && commonness() > common))))) {
        // A zeroed block begins or ends inside a piece or a sample; silence
        // begins and ends with its piece.
        std::vector<int64_t> bounds = {start, hole, q, end};
        int64_t at = start;
        for (const auto& piece : before) bounds.push_back(at += piece.second);
        at = end;
        for (const auto& piece : after) bounds.push_back(at -= piece.second);
        const bool inside =
            std::find(bounds.begin(), bounds.end(), zeros_begin) == bounds.end() ||
            std::find(bounds.begin(), bounds.end(), zeros_end) == bounds.end();
        if (inside) {
          least = q - hole;
          fewest = count;
          common = commonness();
          chosen = before;
          chosen.emplace_back(-1, q - hole);
          chosen.insert(chosen.end(), after.rbegin(), after.rend());
        }
      }
      if (q <= hole || int(after.size()) >= kStretchPieces) return;
      for (const int64_t bytes : pair.sizes[side]) {
        if (q - bytes <= hole) continue;
        after.emplace_back(side, bytes);
        back(q - bytes, 1 - side);
        after.pop_back();
      }
    };
    back(end, 0);
    back(end, 1);
  };
  // The pieces before the zeros end short of the first sample of another
  // track the stretch's frames reach, and none begins within a zeroed block
  // (more zeros of it than a sound's first frames hold) and goes on
  // otherwise: begun at damage.
  const int64_t stretch_end = StretchEnd(media, start, pair, ends);
  std::function<void(int64_t, int, const int64_t*)> forward = [&](int64_t q, int side,
                                                                  const int64_t* taken) {
    if (++tried > kStretchTries) return;
    if (q < size && *media.GetData(q, 1) == 0) across(q, taken);
    if (int(before.size()) >= kStretchPieces) return;
    const int64_t zeros = zeros_around(q).second - q;
    // The longest first: the tries may run out.
    for (auto size_it = pair.sizes[side].rbegin(); size_it != pair.sizes[side].rend(); ++size_it) {
      const int64_t bytes = *size_it;
      if (q + bytes > size || q + bytes - start > reach ||
          (stretch_end >= 0 && q + bytes > stretch_end)) {
        continue;
      }
      if (zeros >= kZeroedEnd && zeros < bytes) continue;
      int64_t next[2] = {taken[0], taken[1]};
      next[side] += bytes / pair.frame[side];
      before.emplace_back(side, bytes);
      forward(q + bytes, 1 - side, next);
      before.pop_back();
    }
  };
  forward(start, FirstSide(pair, frames), frames);
  return chosen;
}

}  // namespace cvn::mp4repair
