#include "damage_timing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "bufferedatom.h"
#include "codec.h"
#include "damage_piece.h"
#include "endian.h"
#include "llog/llog.h"
#include "sample_rhythm.h"
#include "track.h"
#include "zero_bytes.h"

namespace cvn::mp4repair {

namespace {

// Zeros up to a boundary of this many bytes are a writer's filler, not
// damage (the scan's zero skip steps to the same boundaries).
constexpr int64_t kFillerAlignment = 256;
// Zero bytes in a row that are a zeroed block (a disk sector) rather than
// silence of PCM within a piece.
constexpr int64_t kZeroedBlock = 512;
// Seconds of the data before a stretch of damage whose bytes a second give
// the time the stretch took.
constexpr double kRateSeconds = 2.0;
// Each of those seconds' steps whose rates the median is taken of.
constexpr double kRateStep = 1.0;
// Places beside the anchor's samples learnt from the data before a stretch,
// the fewest a line is fitted through, and how far from one to one its slope
// must be for a track to keep time otherwise than the anchor.
constexpr size_t kLearntPlaces = 64;
constexpr size_t kFittedPlaces = 8;
constexpr double kOneToOne = 0.1;
// Nearer one, a slope off it by more than this and by this many of its
// standard errors is a steady drift rather than the scatter of chunks.
constexpr double kSteadyDrift = 0.02;
constexpr double kSlopeErrors = 4.0;
// Share of a track's samples that must last alike for its samples to be
// lost whole.
constexpr double kSameDuration = 0.9;
// Pictures before a stretch whose numbers must count on one by one for the
// numbers to count the pictures it took.
constexpr size_t kCountedPictures = 3;
// Pictures after a stretch whose numbers a count of pictures lost must give
// where the numbers repeat from each key picture.
constexpr size_t kGroupChecked = 8;
// Pictures after a stretch whose places in the order shown are checked
// against those before it, where the numbers count that order.
constexpr size_t kShownAfter = 64;
// The most pictures decoded before one that are shown after it.
constexpr size_t kShownReorder = 8;
// Wraps of an order count's low bits that a count running on through key
// pictures is tried with, after a stretch few pictures follow.
constexpr int64_t kRunningWraps = 64;
// Seconds of an encoder's start whose pictures' sizes the reference tells:
// its rate control settles after them. A share of its kind's size below
// this tells nothing (a picture that repeats the one before).
constexpr double kFirstSeconds = 1.0;
constexpr double kSmallestShare = 0.05;
// The share of a stretch's bytes that pictures' sizes by their kind tell
// its content to: counts whose bytes lie nearer together they do not part.
constexpr double kKindBytesMargin = 0.05;
// A track whose samples last this many of the anchor's at least, and of
// whose samples before a stretch this many each came after the anchor's
// sample that covers its end, counts the anchor's samples lost where only
// the bytes did.
constexpr double kLongSamples = 16;
constexpr size_t kCoveredLearnt = 3;
// Counts of samples lost a log line names.
constexpr size_t kLoggedCounts = 8;
// Counts of pictures coded out of order that the tracks' ends are tried
// with (each rebuilds the order the pictures are shown in).
constexpr size_t kEndsTried = 8;
// A sample the damage took may be smaller than any found (an encoder's
// first pictures, a still scene): by this much at most.
constexpr int64_t kSmallerLost = 2;
// Counts of pictures lost that the pictures' numbers allow, tried against
// the sound's place.
constexpr size_t kSoundedCounts = 4;
// Refreshes after a stretch whose distance tells where the count of
// pictures starts again, where the data before holds one key picture.
constexpr size_t kCountedRefreshes = 3;
// Counts of pictures lost beyond twice the bytes' count that a rhythm is
// tried with where the pictures' numbers do not tell.
constexpr int64_t kRhythmReach = 64;
// The most counts a rhythm is tried with.
constexpr int64_t kRhythmCounts = 1 << 20;

using Piece = DamagePiece;

bool StepsOverBox(const uint8_t* bytes, int64_t length) {
  if (length < 8) return false;
  for (const char* type : {"free", "skip", "wide", "moov", "mdat", "hoov", "moof", "uuid"}) {
    if (std::memcmp(bytes + 4, type, 4) == 0) return true;
  }
  return length >= 8 && std::memcmp(bytes, "MISOUDAT", 8) == 0;
}

}  // namespace

bool HeldSamples(BufferedAtom& media, int64_t from, int64_t to) {
  const int64_t length = to - from;
  if (length <= 0) return false;
  // Only bytes short of a boundary can be filler: a long stretch is not
  // read through.
  const uint8_t* bytes = media.GetData(from, std::min<int64_t>(length, kFillerAlignment));
  if (length < kFillerAlignment && (media.begin + to) % kFillerAlignment == 0 && AllZeroBytes(bytes, length)) {
    return false;
  }
  if (StepsOverBox(bytes, length)) return false;
  if (length < 4 || ReadBigEndian32(bytes) == 0) return true;
  return Codec::rtpMatch(media.GetData(from, length), int32_t(length)).chance == 0;
}

void LearnReferenceSizes(const std::vector<std::shared_ptr<Track>>& tracks) {
  for (const auto& shared : tracks) {
    Track& track = *shared;
    track.reference_size_shares.clear();
    if (std::string(track.type) != "vide" || track.default_size != 0 || track.timescale <= 0 || track.sizes.empty()) {
      continue;
    }
    const auto is_key = [&track](size_t k) {
      return std::binary_search(track.keyframes.begin(), track.keyframes.end(), int32_t(k));
    };
    // Each sample's time, and the mean of each kind after the first seconds.
    std::vector<double> at(track.sizes.size());
    int64_t ticks = 0;
    for (size_t k = 0; k < track.sizes.size(); ++k) {
      at[k] = double(ticks) / track.timescale;
      ticks += track.uniform_time ? track.default_time : (k < track.times.size() ? uint32_t(track.times[k]) : 0);
    }
    double sum[2] = {0, 0};
    int64_t count[2] = {0, 0};
    for (size_t k = 0; k < track.sizes.size(); ++k) {
      if (at[k] < kFirstSeconds) continue;
      sum[is_key(k)] += double(uint32_t(track.sizes[k]));
      ++count[is_key(k)];
    }
    if (count[0] == 0) continue;
    // Key pictures with none after the first seconds keep their sizes.
    for (size_t k = 0; k < track.sizes.size() && at[k] < kFirstSeconds; ++k) {
      const bool key = is_key(k);
      const double size = double(uint32_t(track.sizes[k]));
      track.reference_size_shares.push_back(count[key] > 0 ? size * double(count[key]) / sum[key] : 1.0);
    }
  }
}

void LearnReferenceCounts(const std::vector<std::shared_ptr<Track>>& tracks, BufferedAtom& media) {
  for (const auto& shared : tracks) {
    Track& track = *shared;
    track.reference_count_runs_on = false;
    track.reference_count_restarts = false;
    if (std::string(track.type) != "vide" || !track.codec || track.default_size != 0 || track.keyframes.size() < 2) {
      continue;
    }
    // Every key picture after the first keeps the order count on (none
    // starts it again), or starts the count of pictures decoded again; each
    // is read.
    size_t checked = 0;
    bool runs_on = true;
    bool restarts = true;
    for (const Track::Chunk& chunk : track.chunks) {
      int64_t at = chunk.offset - media.content_start;
      for (int32_t i = 0; i < chunk.nsamples && (runs_on || restarts); ++i) {
        const int64_t sample = int64_t(chunk.first_sample) + i;
        if (sample < 0 || sample >= int64_t(track.sizes.size())) break;
        const int64_t size = uint32_t(track.sizes[size_t(sample)]);
        if (sample > track.keyframes.front() &&
            std::binary_search(track.keyframes.begin(), track.keyframes.end(), int32_t(sample))) {
          const bool readable = at >= 0 && size > 0 && at + size <= media.ContentSize();
          const uint8_t* data = readable ? media.GetData(at, size) : nullptr;
          const FrameNumber shown = data ? track.codec->ShownNumber(data, int32_t(size)) : FrameNumber();
          const FrameNumber decoded = data ? track.codec->PictureNumber(data, int32_t(size)) : FrameNumber();
          runs_on = runs_on && shown.value > 0 && shown.shown_order && !shown.refresh;
          restarts = restarts && decoded.value >= 0 && !decoded.shown_order && decoded.refresh;
          ++checked;
        }
        at += size;
      }
      if (!runs_on && !restarts) break;
    }
    track.reference_count_runs_on = runs_on && checked > 0;
    track.reference_count_restarts = restarts && checked > 0;
  }
}

namespace {

// The first run of at least `shortest` zero bytes in whole frames of
// `frame` bytes within `length` bytes at `data`: its begin and end, or
// begin == end. Such a run holds whole zero words of 8 bytes, which are
// looked for first.
std::pair<int64_t, int64_t> ZeroedFrames(const uint8_t* data, int64_t length, int64_t frame,
                                         int64_t shortest) {
  constexpr int64_t kWord = 8;
  const auto zero_word = [data](int64_t at) {
    uint64_t word;
    std::memcpy(&word, data + at, kWord);
    return word == 0;
  };
  for (int64_t w = 0; w + kWord <= length;) {
    if (!zero_word(w)) {
      w += kWord;
      continue;
    }
    int64_t i = w;
    while (i > 0 && data[i - 1] == 0) --i;
    int64_t j = w;
    while (j + kWord <= length && zero_word(j)) j += kWord;
    while (j < length && data[j] == 0) ++j;
    const int64_t begin = (i + frame - 1) / frame * frame;
    const int64_t end = j / frame * frame;
    if (end - begin >= shortest) return {begin, end};
    w = (j / kWord + 1) * kWord;
  }
  return {0, 0};
}

double Seconds(const Track& track, int64_t ticks) { return double(ticks) / track.timescale; }

// One sample's duration of the track about `piece`.
int64_t Delta(const Piece& piece) { return piece.samples > 0 ? piece.duration / piece.samples : 0; }

int64_t Nearest(const std::vector<int64_t>& candidates, double wanted) {
  int64_t best = candidates.front();
  for (int64_t c : candidates) {
    if (std::fabs(double(c) - wanted) < std::fabs(double(best) - wanted)) best = c;
  }
  return best;
}

class DamageTiming {
 public:
  DamageTiming(const std::vector<std::shared_ptr<Track>>& tracks, BufferedAtom& media,
               std::optional<int64_t> other_lens_pictures)
      : tracks_(tracks), media_(media), other_lens_pictures_(other_lens_pictures) {}

  PictureTimeLine Run() {
    for (size_t t = 0; t < tracks_.size(); ++t) {
      const Track& track = *tracks_[t];
      if (track.Empty() || track.timescale <= 0) continue;
      if (!pictures_ && std::string(track.type) == "vide") pictures_ = t;
      for (const Piece& p : TrackPieces(t)) pieces_.push_back(p);
    }
    std::stable_sort(pieces_.begin(), pieces_.end(),
                     [](const Piece& a, const Piece& b) { return a.offset < b.offset; });
    std::vector<size_t> damage;
    // Damage may have taken the start of the media data: nothing found
    // stands before it, and the count across it gives the first surviving
    // samples their times.
    if (!pieces_.empty() && pieces_[0].offset > 0 && HeldSamples(media_, 0, pieces_[0].offset)) damage.push_back(0);
    for (size_t b = 1; b < pieces_.size(); ++b) {
      const Piece& a = pieces_[b - 1];
      if (pieces_[b].offset > a.End() && HeldSamples(media_, a.End(), pieces_[b].offset)) {
        damage.push_back(b);
      }
    }
    damage_ = damage;
    const int64_t length = media_.end - media_.begin;
    const bool end_lost =
        !pieces_.empty() && length > pieces_.back().End() && HeldSamples(media_, pieces_.back().End(), length);
    for (size_t k = 0; k < damage.size(); ++k) {
      const size_t after = damage[k];
      const size_t end = k + 1 < damage.size() ? damage[k + 1] : pieces_.size();
      // Zeros where the recording has PCM may be its silence the scan passed.
      const int64_t from = after > 0 ? pieces_[after - 1].End() : 0;
      const int64_t to = pieces_[after].offset;
      const bool silence = (after > 0 && pieces_[after - 1].silence_follows) || pieces_[after].silence_precedes ||
                           (HasPcm() && AllZeroBytes(media_.GetData(from, to - from), to - from));
      // The other lens's pictures choose at the last stretch, where no
      // later one takes pictures of its own.
      last_stretch_ = k + 1 == damage.size() && !end_lost;
      KeepTimeAcross(after, end, to - from, silence);
    }
    // Damage may have taken the end: the last found samples' partners in the
    // order shown went with it.
    if (end_lost) {
      for (const auto& track : tracks_) {
        if (track->Empty()) continue;
        track->lost_at_end = true;
        changed_.insert(size_t(&track - tracks_.data()));
      }
    }
    // Pictures shown out of order take the times of the new grid.
    for (size_t t = 0; t < tracks_.size(); ++t) {
      if (changed_.count(t) && (!tracks_[t]->composition_offsets.empty() || tracks_[t]->lost_at_start)) {
        tracks_[t]->RebuildCompositionOffsets(media_);
      }
    }
    StartWhereFound();
    PictureTimeLine time_line;
    if (pictures_) {
      time_line.pictures = tracks_[*pictures_]->nsamples + pictures_lost_;
      time_line.fixed = told_ == damage.size() && !end_lost;
    }
    return time_line;
  }

 private:
  // The samples of every found piece of the track, as the scan counted them;
  // empty when they do not add up to the track's samples. A piece of PCM that
  // holds a zeroed block is two, apart by the block: the block may stand for
  // the damage rather than for silence (only pictures' numbers tell).
  std::vector<Piece> TrackPieces(size_t t) const {
    const Track& track = *tracks_[t];
    std::vector<Piece> pieces;
    if (track.offsets.size() != track.chunk_sizes.size()) return {};
    const bool pcm = track.codec && track.codec->pcm;
    const int64_t frame = track.SampleBytes();
    int64_t first = 0;
    int64_t time = 0;
    const auto add = [&](int64_t offset, int64_t length, int64_t samples) {
      Piece p;
      p.track = t;
      p.offset = offset;
      p.length = length;
      p.first = first;
      p.samples = samples;
      p.start = time;
      if (track.uniform_time) {
        p.duration = p.samples * track.default_time;
      } else {
        for (int64_t s = first; s < first + p.samples && s < int64_t(track.times.size()); ++s) {
          p.duration += uint32_t(track.times[size_t(s)]);
        }
      }
      time += p.duration;
      first += p.samples;
      if (samples > 0 && length > 0) pieces.push_back(p);
    };
    for (size_t i = 0; i < track.offsets.size(); ++i) {
      const int64_t offset = track.offsets[i];
      const int64_t length = uint32_t(track.chunk_sizes[i]);
      if (track.default_size == 0) {
        add(offset, length, 1);
      } else if (pcm && frame > 0) {
        const std::pair<int64_t, int64_t> zeroed =
            ZeroedFrames(media_.GetData(offset, length), length, frame, kZeroedBlock);
        if (zeroed.second > zeroed.first) {
          add(offset, zeroed.first, zeroed.first / frame);
          if (!pieces.empty() && pieces.back().offset == offset) pieces.back().silence_follows = true;
          const int64_t zeros = (zeroed.second - zeroed.first) / frame;
          first += zeros;
          time += zeros * track.default_time;
          add(offset + zeroed.second, length - zeroed.second, (length - zeroed.second) / frame);
          if (!pieces.empty() && pieces.back().offset == offset + zeroed.second) {
            pieces.back().silence_precedes = true;
          }
        } else {
          add(offset, length, length / frame);
        }
      } else {
        add(offset, length, std::max<int64_t>(track.samples_per_chunk, 1));
      }
    }
    if (first != track.nsamples) return {};
    return pieces;
  }

  bool HasPcm() const {
    return std::any_of(tracks_.begin(), tracks_.end(),
                       [](const auto& t) { return t->codec && t->codec->pcm && !t->Empty(); });
  }

  // A track whose samples take time and come one after another in it (not a
  // timecode whose one sample spans the recording): more than one found, or
  // one where the reference's track held more (a second's telemetry whose
  // others the damage took).
  bool Timed(size_t t) const {
    const Track& track = *tracks_[t];
    return (track.nsamples > 1 || (track.nsamples == 1 && track.reference_samples > 1)) && track.duration > 0;
  }

  // The damage ends before piece `after`, the next damage before `end`;
  // `bytes` lay in it. Where they may be silence of PCM, only pictures'
  // numbers tell that samples were lost.
  void KeepTimeAcross(size_t after, size_t end, int64_t bytes, bool silence) {
    rhythm_.reset();
    // Damage that took the start has no samples before it: every track's
    // count runs from the recording's start.
    const bool at_start = after == 0;
    std::vector<std::optional<size_t>> last(tracks_.size());
    std::vector<std::optional<size_t>> next(tracks_.size());
    for (size_t i = 0; i < after; ++i) last[pieces_[i].track] = i;
    for (size_t i = end; i-- > after;) next[pieces_[i].track] = i;
    // A track whose first samples come after the damage counts its loss
    // from the recording's start too.
    std::vector<size_t> kept;
    std::vector<size_t> counted_before;
    for (size_t t = 0; t < tracks_.size(); ++t) {
      if (!next[t] || !Timed(t)) continue;
      kept.push_back(t);
      if (last[t]) counted_before.push_back(t);
    }
    if (kept.empty() || (!at_start && counted_before.empty())) return;
    const size_t anchor = at_start ? StartAnchor(kept, after, end) : Anchor(counted_before, last, after);
    const Track& anchor_track = *tracks_[anchor];
    const int64_t delta = Delta(pieces_[at_start ? *next[anchor] : *last[anchor]]);
    if (delta <= 0) return;
    // Damage inside a run of one track's samples (two at least on either
    // side, of a run the reference's could hold) took that track's bytes.
    const size_t run = pieces_[at_start ? 0 : after - 1].track;
    const bool inside_run = after >= 2 && after + 1 < end && Timed(run) && pieces_[after - 2].track == run &&
                            pieces_[after].track == run && pieces_[after + 1].track == run &&
                            OneRun(run, after, end);
    double rate = inside_run ? TrackBytesPerSecond(run, after)
                  : at_start ? BytesPerSecondAfter(after, end)
                             : BytesPerSecond(pieces_[*last[anchor]], after, end, kRateSeconds);
    // A stretch longer than those seconds lasted as long as the data its
    // own length spans on either side.
    if (!inside_run && !at_start && rate > 0 && double(bytes) / rate > kRateSeconds) {
      rate = BytesPerSecond(pieces_[*last[anchor]], after, end, double(bytes) / rate);
    }
    const double by_bytes = rate > 0 ? double(bytes) / rate * anchor_track.timescale / delta : 0;
    // Where damage took the start, the key pictures' distance that counts
    // the pictures lost from it.
    int64_t start_group = 0;
    std::vector<int64_t> lost_samples = at_start ? PicturesLostAtStart(anchor, *next[anchor], end, &start_group)
                                                 : PicturesLost(anchor, *last[anchor], *next[anchor], end, silence);
    // Zeros within PCM are silence but where pictures' numbers say pictures
    // were lost: of the counts they allow, the one that leaves the sound
    // read through the zeros where its place beside the pictures puts it,
    // else the fewest (silence may last long, and its bytes tell no time but
    // the sound's).
    if (silence) {
      if (lost_samples.empty() || lost_samples.front() == 0) return;
      lost_samples = {CountBySound(anchor, kept, lost_samples, delta, next, after, end)};
    }
    // No more samples than the bytes of the damage hold; zeros within a
    // piece of PCM may have cut samples the scan read on as its sound.
    int64_t room = bytes;
    if (!at_start && pieces_[after - 1].silence_follows) room += pieces_[after - 1].length;
    if (pieces_[after].silence_precedes) room += pieces_[after].length;
    const int64_t most = MostSamples(anchor, room);
    lost_samples.erase(std::remove_if(lost_samples.begin(), lost_samples.end(),
                                      [most](int64_t n) { return n > most; }),
                       lost_samples.end());
    // The rhythm of samples of one duration beside the anchor's keeps the
    // counts that leave them where they stand, the numbers' or, where those
    // do not tell, any.
    if (!silence) {
      std::vector<int64_t> one_duration(tracks_.size(), 0);
      std::vector<int64_t> track_most(tracks_.size(), 0);
      for (size_t t : kept) {
        one_duration[t] = OneDuration(*tracks_[t]);
        track_most[t] = MostSamples(t, room);
      }
      const SampleRhythm rhythm(pieces_, tracks_, anchor, delta, after, end, damage_, kept, one_duration,
                                track_most);
      if (rhythm.Tells()) {
        std::vector<int64_t> allowed;
        if (lost_samples.empty()) {
          const int64_t guess = std::llround(std::min(by_bytes, double(kRhythmCounts)));
          const int64_t reach = std::min<int64_t>({most, 2 * guess + kRhythmReach, kRhythmCounts});
          for (int64_t n = 0; n <= reach; ++n) {
            if (rhythm.Allows(n)) allowed.push_back(n);
          }
        } else {
          std::copy_if(lost_samples.begin(), lost_samples.end(), std::back_inserter(allowed),
                       [&rhythm](int64_t n) { return rhythm.Allows(n); });
        }
        if (!allowed.empty()) {
          lost_samples = allowed;
          rhythm_ = rhythm;
        }
      }
    }
    // After the last stretch the tracks end as the writer ended them: of the
    // counts the clocks leave open, those that end the sound where the
    // reference's ends it beside its pictures.
    if (!silence && !at_start && lost_samples.size() >= 2) {
      const std::vector<int64_t> ending = CountsByEnds(anchor, kept, lost_samples, by_bytes, last, next, after, end, room);
      if (!ending.empty() && ending.size() < lost_samples.size()) {
        std::string counts;
        for (size_t i = 0; i < ending.size() && i < kLoggedCounts; ++i) counts += " " + std::to_string(ending[i]);
        LLOG(INFO) << "The tracks' ends keep" << counts << (ending.size() > kLoggedCounts ? " ..." : "")
                   << " of the counts";
        lost_samples = ending;
      }
    }
    const bool clocks_tell = !lost_samples.empty();
    if (lost_samples.empty()) {
      // Nothing in this file tells the count but the bytes: the other lens's
      // pictures, where they leave a count the bytes can hold.
      const int64_t needed = other_lens_pictures_ && last_stretch_ && pictures_ && anchor == *pictures_
                                 ? *other_lens_pictures_ - tracks_[anchor]->nsamples - pictures_lost_
                                 : -1;
      lost_samples.push_back(needed >= 0 && needed <= most ? needed
                                                           : std::clamp<int64_t>(std::llround(by_bytes), 0, most));
      if (needed >= 0 && needed <= most) {
        LLOG(INFO) << "The other lens's " << *other_lens_pictures_ << " pictures give the count: " << needed;
      }
    }
    // Damage inside the anchor's run took its pictures alone: their bytes
    // tell the count, key pictures among them.
    std::optional<int64_t> by_pictures;
    if (inside_run && run == anchor) by_pictures = CountByPictureBytes(anchor, *last[anchor], lost_samples, bytes);
    // Of counts the clocks leave apart, the bytes of the pictures' kinds
    // (the encoder's first ones as large as the reference's were) choose
    // where they tell plainly against the count the rate gives.
    if (!by_pictures && !silence && lost_samples.size() >= 2 && std::string(anchor_track.type) == "vide") {
      by_pictures = CountByKindBytes(anchor, at_start ? std::nullopt : last[anchor], *next[anchor], after, end,
                                     lost_samples, bytes, by_bytes);
    }
    int64_t count = by_pictures ? *by_pictures : Nearest(lost_samples, by_bytes);
    if (clocks_tell && !by_pictures && lost_samples.size() == 1) ++told_;
    // Where this file's clocks leave the count open, the other lens of the
    // unit, written picture for picture beside it, holds as many pictures:
    // the count that gives this file as many.
    if (other_lens_pictures_ && last_stretch_ && pictures_ && lost_samples.size() > 1) {
      for (int64_t n : lost_samples) {
        if (tracks_[*pictures_]->nsamples + pictures_lost_ + PicturesLostBeside(anchor, n * delta, kept, last, next, after, end, room) ==
            *other_lens_pictures_) {
          LLOG(INFO) << "The other lens's " << *other_lens_pictures_ << " pictures choose " << n << " of the counts";
          count = n;
          break;
        }
      }
    }
    const int64_t anchor_lost = count * delta;
    {
      std::string counts;
      for (size_t i = 0; i < lost_samples.size() && i < kLoggedCounts; ++i) counts += " " + std::to_string(lost_samples[i]);
      LLOG(INFO) << "Counts of track " << anchor << "'s samples lost before offset " << pieces_[after].offset
                 << " the clocks allow:" << counts << (lost_samples.size() > kLoggedCounts ? " ..." : "")
                 << "; the bytes give " << by_bytes;
    }
    std::vector<int64_t> lost(tracks_.size(), 0);
    const auto lose = [&](int64_t anchor_loss) {
      lost[anchor] = anchor_loss;
      for (size_t t : kept) {
        if (t != anchor) lost[t] = LossBeside(t, anchor, anchor_loss, last, next, after, end, room);
      }
    };
    lose(anchor_lost);
    // Where only the bytes counted the anchor's samples, a track of long
    // samples, each written after the anchor's sample that covers its end (a
    // second's telemetry after the second's last sound frame or picture),
    // counts them: its own count its long samples leave plain.
    if (!clocks_tell && !by_pictures) {
      const std::optional<std::pair<size_t, int64_t>> covered =
          CountByCoveredEnd(anchor, delta, kept, lost, next, after);
      if (covered && covered->second != count && covered->second >= 0 && covered->second <= most) {
        LLOG(INFO) << "The samples of track " << covered->first << ", each after track " << anchor
                   << "'s that covers its end, give the count: " << covered->second;
        count = covered->second;
        lose(count * delta);
        ++told_;
      }
    }
    for (size_t t : kept) {
      if (t != anchor && lost[t] < 0 && last[t]) DropZerosOfDamage(t, *last[t], *next[t], -lost[t]);
    }
    if (pictures_ && std::find(kept.begin(), kept.end(), *pictures_) != kept.end()) {
      const int64_t one = Delta(pieces_[*next[*pictures_]]);
      if (one > 0) pictures_lost_ += std::max<int64_t>(lost[*pictures_], 0) / one;
    }
    for (size_t t : kept) {
      if (!last[t]) start_lost_[t] = std::max<int64_t>(lost[t], 0);
    }
    if (at_start && start_group > 0 && tracks_[anchor]->reordered) {
      tracks_[anchor]->start_in_group = lost[anchor] / delta % start_group;
    }
    for (size_t t : kept) {
      if (lost[t] <= 0) continue;
      if (!last[t]) {
        tracks_[t]->lost_at_start = true;
      } else {
        const Piece& p = pieces_[*last[t]];
        tracks_[t]->AddLostTime(p.first + p.samples - 1, lost[t]);
      }
      changed_.insert(t);
      for (size_t i = after; i < pieces_.size(); ++i) {
        if (pieces_[i].track == t) pieces_[i].start += lost[t];
      }
      LLOG(INFO) << "Samples of track " << t << " lost before offset " << pieces_[after].offset
                 << " keep their time: " << Seconds(*tracks_[t], lost[t]) << " s";
    }
  }

  // The count of the anchor's samples (`delta` each) lost across the damage
  // that a kept track's long samples give: where each of its samples before
  // the damage (a few at least) came in the file after the anchor's sample
  // whose time covers the sample's end, as the writer of a second's
  // telemetry puts it after the second's data, the count that puts the
  // anchor's sample before its first one after the damage over that
  // sample's end, its own loss (`lost`) as its place beside the anchor's
  // gave it; and that track. None where no track tells.
  std::optional<std::pair<size_t, int64_t>> CountByCoveredEnd(size_t anchor, int64_t delta,
                                                              const std::vector<size_t>& kept,
                                                              const std::vector<int64_t>& lost,
                                                              const std::vector<std::optional<size_t>>& next,
                                                              size_t after) const {
    const Track& anchor_track = *tracks_[anchor];
    const double one = Seconds(anchor_track, delta);
    if (one <= 0 || (anchor_track.codec && anchor_track.codec->pcm)) return std::nullopt;
    // The anchor's piece before piece `i` of another track, with no other
    // of that track's between; the start of its last sample.
    const auto anchor_before = [&](size_t i, size_t from) -> std::optional<double> {
      for (size_t k = i; k-- > from;) {
        if (pieces_[k].track == pieces_[i].track) return std::nullopt;
        if (pieces_[k].track == anchor) return Seconds(anchor_track, pieces_[k].start + pieces_[k].duration - delta);
      }
      return std::nullopt;
    };
    for (size_t t : kept) {
      const Track& track = *tracks_[t];
      const int64_t own = OneDuration(track);
      if (t == anchor || !next[t] || (track.codec && track.codec->pcm) || own <= 0 ||
          Seconds(track, own) < kLongSamples * one || lost[t] % own != 0) {
        continue;
      }
      const double slack = 0.5 / std::max(track.timescale, anchor_track.timescale);
      const auto covers = [&](double end, double start) { return end - start > slack && end - start <= one + slack; };
      size_t learnt = 0;
      bool each = true;
      for (size_t i = after; i-- > 0 && each && learnt < kLearntPlaces;) {
        if (pieces_[i].track != t) continue;
        const std::optional<double> start = anchor_before(i, 0);
        if (!start) continue;
        each = covers(Seconds(track, pieces_[i].start + own), *start);
        ++learnt;
      }
      if (!each || learnt < kCoveredLearnt) continue;
      const std::optional<double> start = anchor_before(*next[t], after);
      if (!start) continue;
      const double end = Seconds(track, pieces_[*next[t]].start + own + lost[t]);
      const int64_t n = int64_t(std::ceil((end - *start - one - slack) / one));
      if (covers(end, *start + double(n) * one)) return std::make_pair(t, n);
    }
    return std::nullopt;
  }

  // A writer ends a recording's sound within a frame of the same place
  // beside its pictures' end each time (the sound's frame that covers the
  // pictures' last one, or the frames of an encoder's delay after it), as
  // the reference's ends show. Where the pictures (the anchor) and a sound
  // of frames both come through the last stretch to their ends: the sound,
  // the frames of its end after the pictures' end in the reference, and
  // its end as found (seconds).
  struct Ends {
    size_t sound = 0;
    double frame = 0;
    double in_reference = 0;
    double sound_end = 0;
    // The whole frames from the pictures' end to the sound's `gap` after it.
    double FramesAfter(double gap) const { return std::floor(gap / frame + 1e-9); }
  };
  std::optional<Ends> EndsAfterStretch(size_t anchor, const std::vector<size_t>& kept,
                                       const std::vector<std::optional<size_t>>& last, size_t after) const {
    const Track& pictures = *tracks_[anchor];
    if (!last_stretch_ || !last[anchor] || std::string(pictures.type) != "vide" || pictures.reference_end <= 0) {
      return std::nullopt;
    }
    const auto ends_after = [&](size_t t) {
      for (size_t i = pieces_.size(); i-- > 0;) {
        if (pieces_[i].track == t) return i >= after ? std::optional<size_t>(i) : std::nullopt;
      }
      return std::optional<size_t>();
    };
    if (!ends_after(anchor)) return std::nullopt;
    for (size_t t : kept) {
      const Track& track = *tracks_[t];
      if (std::string(track.type) != "soun" || !last[t] || !track.codec || track.codec->pcm ||
          OneDuration(track) <= 0 || track.reference_end <= 0 || !ends_after(t)) {
        continue;
      }
      Ends ends;
      ends.sound = t;
      ends.frame = Seconds(track, OneDuration(track));
      ends.in_reference =
          ends.FramesAfter(Seconds(track, track.reference_end) - Seconds(pictures, pictures.reference_end));
      const Piece& closing = pieces_[*ends_after(t)];
      ends.sound_end = Seconds(track, closing.start + closing.duration);
      return ends;
    }
    return std::nullopt;
  }

  // Of the `counts` of the anchor's pictures lost across the last stretch,
  // those after which the sound, where its place beside the pictures puts
  // it, ends in the reference's frame after the pictures' last shown one.
  // Of pictures shown out of order, those nearest the bytes' count
  // (`by_bytes`) alone are tried. None where the ends tell nothing.
  std::vector<int64_t> CountsByEnds(size_t anchor, const std::vector<size_t>& kept, std::vector<int64_t> counts,
                                    double by_bytes, const std::vector<std::optional<size_t>>& last,
                                    const std::vector<std::optional<size_t>>& next, size_t after, size_t end,
                                    int64_t room) {
    const std::optional<Ends> ends = EndsAfterStretch(anchor, kept, last, after);
    if (!ends) return {};
    const Track& track = *tracks_[ends->sound];
    const int64_t delta = Delta(pieces_[*last[anchor]]);
    if (!tracks_[anchor]->composition_offsets.empty() && counts.size() > kEndsTried) {
      std::stable_sort(counts.begin(), counts.end(), [by_bytes](int64_t a, int64_t b) {
        return std::fabs(double(a) - by_bytes) < std::fabs(double(b) - by_bytes);
      });
      counts.resize(kEndsTried);
      std::sort(counts.begin(), counts.end());
    }
    std::vector<int64_t> ending;
    for (int64_t n : counts) {
      const int64_t lost = LossBeside(ends->sound, anchor, n * delta, last, next, after, end, room);
      const double gap = ends->sound_end + Seconds(track, lost) - ShownEndWith(anchor, *last[anchor], n * delta);
      if (ends->FramesAfter(gap) == ends->in_reference) ending.push_back(n);
    }
    return ending;
  }

  // The end of the last picture of track `t` shown, in seconds from the
  // first one shown, were `lost` ticks lost after piece `last`: pictures
  // coded out of order are shown where their composition offsets, rebuilt
  // with that loss, put them; the track is left as it was.
  double ShownEndWith(size_t t, size_t last, int64_t lost) {
    Track& track = *tracks_[t];
    const std::vector<int32_t> times = track.times;
    const bool uniform = track.uniform_time;
    const auto lost_time = track.lost_time;
    const int64_t duration = track.duration;
    const std::vector<int32_t> offsets = track.composition_offsets;
    const int64_t delay = track.composition_delay;
    const Piece& p = pieces_[last];
    track.AddLostTime(p.first + p.samples - 1, lost);
    if (!offsets.empty()) track.RebuildCompositionOffsets(media_);
    // Every picture is shown once, one a slot: the last slot is at least
    // as far as the pictures' count (the last shown may be one of those
    // lost), and as far as the last found one's.
    int64_t decoded = 0;
    const int64_t one = Delta(p);
    int64_t shown_end = 0;
    for (size_t i = 0; i < size_t(track.nsamples); ++i) {
      const int64_t shown = decoded + (i < track.composition_offsets.size()
                                           ? int64_t(track.composition_offsets[i]) - track.composition_delay
                                           : 0);
      shown_end = std::max(shown_end, shown + one);
      decoded += track.uniform_time ? track.default_time : (i < track.times.size() ? uint32_t(track.times[i]) : 0);
    }
    shown_end = std::max(shown_end, decoded);
    track.times = times;
    track.uniform_time = uniform;
    track.lost_time = lost_time;
    track.duration = duration;
    track.composition_offsets = offsets;
    track.composition_delay = delay;
    return Seconds(track, shown_end);
  }

  // The ticks track `t` lost beside the anchor's `anchor_lost`: its rhythm's
  // count, else its place beside the anchor's samples, else (its first
  // samples after the damage) the reference's.
  int64_t LossBeside(size_t t, size_t anchor, int64_t anchor_lost, const std::vector<std::optional<size_t>>& last,
                     const std::vector<std::optional<size_t>>& next, size_t after, size_t end, int64_t room) const {
    const int64_t delta = Delta(pieces_[last[anchor] ? *last[anchor] : *next[anchor]]);
    const std::optional<int64_t> kept_rhythm = rhythm_ && delta > 0 ? rhythm_->Lost(t, anchor_lost / delta)
                                                                    : std::nullopt;
    if (kept_rhythm) return *kept_rhythm;
    if (last[t]) return TimeLost(t, anchor, anchor_lost, *next[t], after, end, MostSamples(t, room));
    return EnteringLoss(t, anchor, anchor_lost, *next[t], after);
  }

  // The pictures the picture track lost beside the anchor's `anchor_lost`.
  int64_t PicturesLostBeside(size_t anchor, int64_t anchor_lost, const std::vector<size_t>& kept,
                             const std::vector<std::optional<size_t>>& last,
                             const std::vector<std::optional<size_t>>& next, size_t after, size_t end,
                             int64_t room) const {
    const size_t p = *pictures_;
    if (std::find(kept.begin(), kept.end(), p) == kept.end()) return 0;
    const int64_t ticks = p == anchor ? anchor_lost : LossBeside(p, anchor, anchor_lost, last, next, after, end, room);
    const int64_t one = Delta(pieces_[*next[p]]);
    return one > 0 ? std::max<int64_t>(ticks, 0) / one : 0;
  }

  // Where damage took the start, every track whose first samples it took
  // keeps the time the count across it gave them: its first sample shown
  // (pictures coded out of order may show one decoded later first) stands
  // that far from the recording's start, after an empty edit.
  void StartWhereFound() {
    for (const auto& [t, lost] : start_lost_) tracks_[t]->start_shift = lost + tracks_[t]->FirstShown();
  }


  // The time before the first sample of track `t` (piece `next`, after the
  // damage before piece `after`) where damage took every earlier one, with no
  // rhythm of its own to tell: the time of the anchor's sample it follows in
  // the file (the anchor lost `anchor_lost` ticks in the damage), as far from
  // it as the reference's samples of the track stood from the anchor's.
  int64_t EnteringLoss(size_t t, size_t anchor, int64_t anchor_lost, size_t next, size_t after) const {
    const Track& track = *tracks_[t];
    const Track& anchor_track = *tracks_[anchor];
    std::optional<size_t> beside;
    for (size_t i = next; i-- > after;) {
      if (pieces_[i].track == anchor) {
        beside = i;
        break;
      }
    }
    double seconds = Seconds(anchor_track, anchor_lost);
    if (beside) {
      seconds += Seconds(anchor_track, pieces_[*beside].start);
    } else {
      for (size_t i = next; i < pieces_.size(); ++i) {
        if (pieces_[i].track != anchor) continue;
        seconds += Seconds(anchor_track, pieces_[i].start);
        break;
      }
    }
    for (const auto& [a, places] : track.reference_places) {
      if (a == anchor && !places.empty()) seconds += places[places.size() / 2];
    }
    const int64_t one = OneDuration(track);
    const int64_t ticks = std::llround(seconds * track.timescale) - pieces_[next].start;
    return one > 0 ? (ticks + one / 2) / one * one : ticks;
  }

  // Of the tracks kept in time across damage that took the start, one of
  // pictures, else the one with the most bytes after it.
  size_t StartAnchor(const std::vector<size_t>& kept, size_t after, size_t end) const {
    std::vector<int64_t> bytes(tracks_.size(), 0);
    for (size_t i = after; i < end; ++i) bytes[pieces_[i].track] += pieces_[i].length;
    const auto rank = [&](size_t t) { return std::make_pair(std::string(tracks_[t]->type) == "vide", bytes[t]); };
    size_t best = kept.front();
    for (size_t t : kept) {
      if (rank(t) > rank(best)) best = t;
    }
    return best;
  }

  // The counts of pictures damage that took the recording's start may have
  // taken: those that put the first key picture after it (from piece `next`,
  // before `end`) on the grid of the key pictures' distance (`group`),
  // counted from the recording's first picture, a key one. The distance is
  // the reference's, else the one kCountedRefreshes key pictures after the
  // damage keep; none where neither tells or the key pictures after the
  // damage keep another.
  std::vector<int64_t> PicturesLostAtStart(size_t t, size_t next, size_t end, int64_t* group) const {
    const Track& track = *tracks_[t];
    const int64_t delta = Delta(pieces_[next]);
    if (delta <= 0) return {};
    std::vector<int64_t> keys;
    for (size_t i = next; i < end; ++i) {
      const Piece& p = pieces_[i];
      if (p.track != t || !std::binary_search(track.keyframes.begin(), track.keyframes.end(), int32_t(p.first))) {
        continue;
      }
      keys.push_back((p.start - pieces_[next].start) / delta);
    }
    if (keys.empty()) return {};
    int64_t distance = track.key_distance;
    for (size_t k = 1; k < keys.size(); ++k) {
      const int64_t apart = keys[k] - keys[k - 1];
      if (distance > 0 && apart != distance) return {};
      if (track.key_distance <= 0 && keys.size() >= kCountedRefreshes) distance = apart;
    }
    if (distance <= 0) return {};
    *group = distance;
    std::vector<int64_t> counts;
    for (int64_t n = 0; counts.size() < 64 && n < 64 * distance; ++n) {
      if ((n + keys.front()) % distance == 0) counts.push_back(n);
    }
    return counts;
  }

  // Bytes a second of all tracks over the first seconds after damage that
  // took the start, up to the next damage (before piece `end`).
  double BytesPerSecondAfter(size_t after, size_t end) const {
    const double first = Seconds(*tracks_[pieces_[after].track], pieces_[after].start);
    double begin = first;
    double finish = first;
    int64_t bytes = 0;
    for (size_t i = after; i < end; ++i) {
      const Piece& p = pieces_[i];
      if (!Timed(p.track)) {
        bytes += p.length;
        continue;
      }
      const double start = Seconds(*tracks_[p.track], p.start);
      if (start > first + kRateSeconds) break;
      bytes += p.length;
      begin = std::min(begin, start);
      finish = std::max(finish, Seconds(*tracks_[p.track], p.start + p.duration));
    }
    return finish > begin ? double(bytes) / (finish - begin) : 0;
  }

  // Of the `counts` of the anchor's samples lost (each `delta` long), the
  // one after which the PCM tracks' samples after the damage stand nearest
  // their places beside the anchor's; the first where no place is known.
  int64_t CountBySound(size_t anchor, const std::vector<size_t>& kept, const std::vector<int64_t>& counts,
                       int64_t delta, const std::vector<std::optional<size_t>>& next, size_t after,
                       size_t end) const {
    int64_t best = counts.front();
    std::optional<double> nearest;
    for (size_t c = 0; c < counts.size() && c < kSoundedCounts; ++c) {
      const double anchor_seconds = Seconds(*tracks_[anchor], counts[c] * delta);
      std::optional<double> off;
      for (size_t t : kept) {
        const Track& track = *tracks_[t];
        if (t == anchor || !track.codec || !track.codec->pcm) continue;
        if (const auto loss = PlacedLoss(t, anchor, anchor_seconds, *next[t], after, end)) {
          off = std::max(off.value_or(0), std::fabs(*loss));
        }
      }
      if (!off) return best;
      if (!nearest || *off < *nearest) {
        nearest = off;
        best = counts[c];
      }
    }
    return best;
  }

  // Whether the pieces of track `t` on both sides of the damage before piece
  // `after` may be one run with the samples lost between them: the track's
  // runs held more samples than they do, in the reference's chunks (any
  // number where it held one, which its end may have cut) or before the
  // damage with no other track's sample among them.
  bool OneRun(size_t t, size_t after, size_t end) const {
    int64_t found = 0;
    for (size_t i = after; i-- > 0 && pieces_[i].track == t;) found += pieces_[i].samples;
    for (size_t i = after; i < end && pieces_[i].track == t; ++i) found += pieces_[i].samples;
    const std::vector<Track::Chunk>& chunks = tracks_[t]->chunks;
    if (chunks.size() == 1) return true;
    int64_t longest = 0;
    for (const Track::Chunk& chunk : chunks) longest = std::max<int64_t>(longest, chunk.nsamples);
    int64_t run = 0;
    for (size_t i = 0; i < after; ++i) {
      run = pieces_[i].track == t ? run + pieces_[i].samples : 0;
      longest = std::max(longest, run);
    }
    return found < longest;
  }

  // Of the tracks kept in time, one whose pictures' numbers count those
  // lost, else one of pictures, else the one with the most bytes before the
  // damage.
  size_t Anchor(const std::vector<size_t>& kept, const std::vector<std::optional<size_t>>& last,
                size_t after) const {
    std::vector<int64_t> bytes(tracks_.size(), 0);
    for (size_t i = 0; i < after; ++i) bytes[pieces_[i].track] += pieces_[i].length;
    // Counted pictures, then pictures, then the most bytes.
    const auto rank = [&](size_t t) {
      return std::make_tuple(Counted(t, *last[t]), std::string(tracks_[t]->type) == "vide", bytes[t]);
    };
    size_t best = kept.front();
    for (size_t t : kept) {
      if (rank(t) > rank(best)) best = t;
    }
    return best;
  }

  FrameNumber Shown(size_t piece) const {
    const Piece& p = pieces_[piece];
    Codec* codec = tracks_[p.track]->codec.get();
    if (!codec || p.samples != 1) return FrameNumber();
    return codec->ShownNumber(media_.GetData(p.offset, p.length), int32_t(p.length));
  }

  FrameNumber Number(size_t piece) const {
    const Piece& p = pieces_[piece];
    Codec* codec = tracks_[p.track]->codec.get();
    if (!codec || p.samples != 1) return FrameNumber();
    return codec->PictureNumber(media_.GetData(p.offset, p.length), int32_t(p.length));
  }

  // The track's pictures, decoded in the order shown, are numbered one by
  // one up to the damage (starting again at a refresh).
  bool Counted(size_t t, size_t last) const {
    const Track& track = *tracks_[t];
    if (track.reordered || !track.composition_offsets.empty() || !track.codec) return false;
    std::vector<FrameNumber> numbers;
    for (size_t i = last + 1; i-- > 0 && numbers.size() < kCountedPictures;) {
      if (pieces_[i].track == t) numbers.push_back(Number(i));
    }
    if (numbers.size() < kCountedPictures) return false;
    for (size_t k = 0; k + 1 < numbers.size(); ++k) {
      const FrameNumber& later = numbers[k];
      const FrameNumber& earlier = numbers[k + 1];
      if (later.value < 0 || earlier.value < 0 || later.modulus <= 0) return false;
      if (later.refresh) continue;
      if (later.value != (earlier.value + 1) % later.modulus) return false;
    }
    return true;
  }

  // The counts of pictures the damage may have taken by the numbers of the
  // pictures around it: the count mod the numbers' period (the distance of
  // the key pictures where the count starts again at each), plus periods.
  // `sound_places`: the sound's place beside the pictures will choose among
  // counts the numbers leave open within one key distance.
  std::vector<int64_t> PicturesLost(size_t t, size_t last, size_t next, size_t end,
                                    bool sound_places) const {
    if (!Counted(t, last)) {
      // A count of the order shown that runs on through key pictures tells
      // best; one that key pictures start again is weighed after the
      // numbers' groups and the key pictures' places.
      bool resets = false;
      const std::vector<int64_t> shown = CountsByShownOrder(t, last, next, end, &resets);
      if (!shown.empty() && !resets) return shown;
      const std::vector<int64_t> groups = CountsByGroups(t, last, next, end, sound_places);
      return groups.empty() ? shown : groups;
    }
    const FrameNumber a = Number(last);
    const FrameNumber b = Number(next);
    if (b.value < 0 || b.modulus != a.modulus) return {};
    int64_t period = a.modulus;
    bool resets = false;
    int64_t since_key = -1;
    int64_t keys = KeyDistance(t, last, &resets, &since_key);
    // Before the second key picture the pictures after the damage tell
    // whether the count starts again at key pictures, and how far apart.
    if (!resets && since_key >= 0) {
      if (const int64_t after_keys = RefreshDistanceAfter(t, next, end); after_keys > 0) {
        resets = true;
        keys = after_keys;
      } else if (keys == 0 && tracks_[t]->key_distance > 0 &&
                 (RefreshAfter(t, next, end) || tracks_[t]->reference_count_restarts)) {
        // Too few key pictures on either side to tell their distance: the
        // reference's, where the count starts again at one after the damage
        // or at the reference's own key pictures.
        resets = true;
        keys = tracks_[t]->key_distance;
      }
    }
    if (resets && keys > period) return CountsAcrossKeys(a, b, keys, since_key);
    if (resets) {
      // The count starts again at key pictures of one distance.
      if (keys <= 0) return {};
      period = keys;
    } else if (b.refresh) {
      return {};
    }
    const int64_t base = ((int64_t(b.value) - a.value - 1) % period + period) % period;
    std::vector<int64_t> counts;
    for (int64_t m = 0; m < 64; ++m) counts.push_back(base + m * period);
    return counts;
  }

  // Where the count starts again at key pictures `keys` apart, further apart
  // than the numbers' period: the counts of pictures lost after picture `a`,
  // `since_key` pictures after a key one, that give the picture after them
  // the number of `b` and its refresh. Two may lie within one key distance
  // (the numbers wrap within it): the sound's rhythm and the bytes choose.
  static std::vector<int64_t> CountsAcrossKeys(const FrameNumber& a, const FrameNumber& b, int64_t keys,
                                               int64_t since_key) {
    const int64_t period = a.modulus;
    if (since_key < 0 || since_key % period != a.value) return {};
    std::vector<int64_t> counts;
    for (int64_t n = 0; counts.size() < 64 && n < 64 * keys; ++n) {
      const int64_t place = (since_key + 1 + n) % keys;
      if ((place == 0) == b.refresh && place % period == b.value) counts.push_back(n);
    }
    return counts;
  }

  // The places above `lowest` that neither `held` nor the pictures after a
  // stretch (`places`, in decoding order) take, up to the furthest place no
  // picture decoded after them can come before (at most kShownReorder
  // pictures decoded before one are shown after it). None where a place is
  // taken twice or that furthest place lies at or below `lowest`.
  static std::optional<int64_t> EmptyPlaces(std::set<int64_t> held, const std::vector<int64_t>& places,
                                            int64_t lowest) {
    if (places.size() <= kShownReorder) return std::nullopt;
    std::vector<int64_t> by_place = places;
    std::nth_element(by_place.begin(), by_place.begin() + long(kShownReorder), by_place.end(), std::greater<>());
    const int64_t furthest = by_place[kShownReorder];
    for (int64_t place : places) {
      if (!held.insert(place).second) return std::nullopt;
    }
    if (furthest <= lowest) return std::nullopt;
    return furthest - lowest - int64_t(std::distance(held.upper_bound(lowest), held.upper_bound(furthest)));
  }

  // Where the pictures' numbers count them in the order they are shown
  // (a picture order count that starts again only at a refresh), the counts
  // of pictures lost that leave every place in that order taken once: the
  // places the pictures before and after the damage hold not, up to a place
  // no picture decoded after those found can come before (at most
  // kShownReorder pictures decoded before one are shown after it), one
  // count for each wrap of the numbers the damage may have passed. Where
  // key pictures start the count again (`resets`), those counts stop short
  // of the next key picture, and the stretch may instead have held key
  // pictures: for each, the pictures up to it and the places of its count
  // that the pictures after the stretch hold not.
  std::vector<int64_t> CountsByShownOrder(size_t t, size_t last, size_t next, size_t end, bool* resets) const {
    std::vector<size_t> before;
    for (size_t i = last + 1; i-- > 0;) {
      if (pieces_[i].track != t) continue;
      before.push_back(i);
      const FrameNumber number = Shown(i);
      if (number.value < 0 || !number.shown_order) return {};
      if (number.refresh) break;
    }
    if (before.empty() || !Shown(before.back()).refresh) return {};
    std::reverse(before.begin(), before.end());
    const int64_t modulus = Shown(before.front()).modulus;
    if (modulus <= 1) return {};
    // Each number as the nearest of its wraps to the one decoded before it.
    const auto unwrap = [modulus](int64_t lsb, int64_t previous) {
      int64_t value = previous - (previous % modulus + modulus) % modulus + lsb;
      if (value - previous > modulus / 2) value -= modulus;
      if (previous - value > modulus / 2) value += modulus;
      return value;
    };
    std::vector<int64_t> shown;
    for (size_t i : before) {
      const FrameNumber number = Shown(i);
      if (number.modulus != modulus) return {};
      shown.push_back(shown.empty() ? number.value : unwrap(number.value, shown.back()));
    }
    // The step of the count between pictures shown one after another.
    std::vector<int64_t> sorted = shown;
    std::sort(sorted.begin(), sorted.end());
    int64_t step = 0;
    for (size_t k = 1; k < sorted.size(); ++k) step = std::gcd(step, sorted[k] - sorted[k - 1]);
    // The key picture alone before the stretch tells no step: the pictures
    // after it, or the group before it, do.
    if ((step <= 0 && sorted.size() > 1) || sorted.front() < 0 ||
        std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
      return {};
    }
    // Places below the pictures decoded since an earlier stretch in the same
    // count may be that stretch's: only those above them are this one's.
    int64_t lowest = -1;
    const auto earlier = std::upper_bound(damage_.begin(), damage_.end(), last);
    if (earlier != damage_.begin() && *std::prev(earlier) > before.front()) {
      if (step <= 0) return {};
      std::vector<int64_t> since;
      for (size_t k = 0; k < before.size(); ++k) {
        if (before[k] >= *std::prev(earlier)) since.push_back(shown[k] / step);
      }
      if (since.size() < 2 * kShownReorder + 1) return {};
      std::nth_element(since.begin(), since.begin() + long(kShownReorder), since.end());
      lowest = since[kShownReorder];
    }
    // Where key pictures start the count again, the stretch holds none: the
    // count ends before the next key picture's place.
    const std::optional<KeyGrid> grid = KeyGridAround(t, last, next, end);
    // With no key picture but the first around the stretch, the reference
    // tells whether the count runs on through those it took.
    if (!grid || (grid->seen == 0 && !tracks_[t]->reference_count_runs_on) || (grid->resets && grid->distance <= 0)) {
      return {};
    }
    *resets = grid->resets;
    const std::optional<int64_t> room =
        grid->resets ? std::optional<int64_t>(grid->distance - grid->since_key) : std::nullopt;
    std::vector<int64_t> lsbs;
    std::optional<size_t> last_after;
    for (size_t i = next; i < end && lsbs.size() < kShownAfter; ++i) {
      if (pieces_[i].track != t) continue;
      const FrameNumber number = Shown(i);
      if (number.value < 0 || number.modulus != modulus || number.refresh) break;
      lsbs.push_back(number.value);
      last_after = i;
    }
    // A few pictures before the stretch (an encoder's first, which it
    // writes large) may show the count in coarser steps than it takes: the
    // pictures after it tell its step too.
    if (before.size() < 2 * kShownReorder + 1 && lowest < 0) {
      for (size_t k = 1; k < lsbs.size(); ++k) step = std::gcd(step, std::llabs(unwrap(lsbs[k], lsbs[k - 1]) - lsbs[k - 1]));
    }
    if (lsbs.size() < 2 * kShownReorder + 1) {
      std::vector<int64_t> decoded;
      const int64_t delta = Delta(pieces_[last]);
      for (size_t i : before) decoded.push_back(delta > 0 ? (pieces_[i].start - pieces_[before.front()].start) / delta : 0);
      // Where the stretch followed the key picture at once or within a few
      // pictures, too few to show the encoder's pattern, the group before
      // the key picture shows it (each group repeats it).
      std::vector<int64_t> earlier_shown;
      std::vector<int64_t> earlier_decoded;
      if (before.size() <= kShownReorder && grid->resets) {
        std::vector<size_t> earlier;
        for (size_t i = before.front(); i-- > 0;) {
          if (pieces_[i].track != t) continue;
          const FrameNumber number = Shown(i);
          if (number.value < 0 || !number.shown_order || number.modulus != modulus) break;
          earlier.push_back(i);
          if (number.refresh) break;
        }
        if (!earlier.empty() && Shown(earlier.back()).refresh) {
          std::reverse(earlier.begin(), earlier.end());
          for (size_t i : earlier) {
            const int64_t value = Shown(i).value;
            earlier_shown.push_back(earlier_shown.empty() ? value : unwrap(value, earlier_shown.back()));
            earlier_decoded.push_back(delta > 0 ? (pieces_[i].start - pieces_[earlier.front()].start) / delta : 0);
          }
          std::vector<int64_t> places = earlier_shown;
          std::sort(places.begin(), places.end());
          for (size_t k = 1; k < places.size(); ++k) step = std::gcd(step, places[k] - places[k - 1]);
        }
      }
      if (step <= 0) return {};
      const bool own_pattern = earlier_shown.empty();
      const ShownPattern pattern{own_pattern ? shown : earlier_shown, own_pattern ? decoded : earlier_decoded};
      FrameNumber first_decoding;
      for (size_t i = next; i < end; ++i) {
        if (pieces_[i].track != t) continue;
        first_decoding = Number(i);
        break;
      }
      // The encoder's last picture, which it codes without those it would
      // have shown after it, keeps no distance of the others.
      const bool ends_track = last_after && std::none_of(pieces_.begin() + long(*last_after) + 1, pieces_.end(),
                                                         [t](const Piece& p) { return p.track == t; });
      return CountsByFewShown(shown, decoded, pattern, step, modulus, lsbs, first_decoding, *grid, grid->resets,
                              ends_track);
    }
    if (step <= 0) return {};
    std::set<int64_t> held_before;
    for (int64_t value : shown) held_before.insert(value / step);
    std::vector<int64_t> counts;
    for (int64_t wraps = 0; wraps < 64 && counts.size() < 64; ++wraps) {
      std::vector<int64_t> after{unwrap(lsbs.front(), sorted.back()) + wraps * modulus};
      for (size_t k = 1; k < lsbs.size(); ++k) after.push_back(unwrap(lsbs[k], after.back()));
      std::vector<int64_t> places;
      bool whole = true;
      for (int64_t value : after) {
        whole = whole && value % step == 0 && value >= 0;
        places.push_back(value / step);
      }
      if (!whole) continue;
      const std::optional<int64_t> lost = EmptyPlaces(held_before, places, lowest);
      if (!lost) continue;
      if (room && *lost >= *room) break;
      if (*lost >= 0 && (counts.empty() || *lost > counts.back())) counts.push_back(*lost);
    }
    if (!room) return counts;
    // Or the stretch held key pictures, the last of which began the count
    // the pictures after it follow: the pictures up to that key picture's
    // place and the places of its count the pictures after hold not.
    std::vector<int64_t> places;
    for (int64_t lsb : lsbs) {
      const int64_t value = places.empty() ? unwrap(lsb, 0) : unwrap(lsb, places.back() * step);
      if (value < 0 || value % step != 0) return counts;
      places.push_back(value / step);
    }
    // The key picture itself (place 0) lies in the stretch.
    if (std::find(places.begin(), places.end(), 0) != places.end()) return counts;
    const std::optional<int64_t> lost_since_key = EmptyPlaces({}, places, -1);
    if (!lost_since_key) return counts;
    for (int64_t keys = 1; counts.size() < 64 && keys <= 64; ++keys) {
      counts.push_back(keys * grid->distance - grid->since_key - 1 + *lost_since_key);
    }
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
  }

  // The key pictures' places where the track's key pictures keep one
  // distance (learnt before the damage, else from kCountedRefreshes after it
  // where one key picture lies before it): the counts of pictures lost that put the
  // first key picture after the damage (from piece `next`, before `end`)
  // that distance from the one before. None where no key picture lies on
  // either side or the distances disagree.
  std::vector<int64_t> CountsByKeyPlaces(size_t t, size_t last, size_t next, size_t end) const {
    const std::optional<KeyGrid> grid = KeyGridAround(t, last, next, end);
    if (!grid || grid->distance <= 0 || grid->after.empty() || grid->after.front() >= grid->distance) return {};
    std::vector<int64_t> counts;
    for (int64_t n = 0; counts.size() < 64 && n < 64 * grid->distance; ++n) {
      if ((grid->since_key + 1 + n + grid->after.front()) % grid->distance == 0) counts.push_back(n);
    }
    return counts;
  }

  // The track's key pictures about a stretch of damage: their distance
  // (kept before it, else by kCountedRefreshes after it; 0 where neither
  // tells), how many pictures after the last key picture before it the
  // picture before it lies, the places of those after it (counted from
  // the first picture after it), and whether one after the first starts
  // the pictures' order count again.
  struct KeyGrid {
    int64_t distance = 0;
    int64_t since_key = 0;
    std::vector<int64_t> after;
    size_t seen = 0;  // key pictures besides the first before the stretch
    bool resets = false;
  };
  std::optional<KeyGrid> KeyGridAround(size_t t, size_t last, size_t next, size_t end) const {
    const Track& track = *tracks_[t];
    const auto is_key = [&track](const Piece& p) {
      return std::binary_search(track.keyframes.begin(), track.keyframes.end(), int32_t(p.first));
    };
    // Places by the pictures' decoding times, which count those lost to
    // earlier stretches.
    const int64_t delta = Delta(pieces_[last]);
    if (delta <= 0) return std::nullopt;
    const auto place_of = [&](size_t i, int64_t from) { return (pieces_[i].start - from) / delta; };
    KeyGrid grid;
    std::vector<int64_t> before;  // places of key pictures among the track's pictures up to `last`
    for (size_t i = 0; i <= last; ++i) {
      if (pieces_[i].track != t || !is_key(pieces_[i])) continue;
      if (!before.empty()) grid.resets = grid.resets || Shown(i).refresh;
      before.push_back(place_of(i, 0));
    }
    for (size_t i = next; i < end; ++i) {
      if (pieces_[i].track != t || !is_key(pieces_[i])) continue;
      grid.resets = grid.resets || Shown(i).refresh;
      grid.after.push_back(place_of(i, pieces_[next].start));
    }
    if (before.empty()) return std::nullopt;
    grid.seen = before.size() - 1 + grid.after.size();
    const auto one_distance = [](const std::vector<int64_t>& keys) -> int64_t {
      if (keys.size() < 2) return 0;
      for (size_t k = 2; k < keys.size(); ++k) {
        if (keys[k] - keys[k - 1] != keys[1] - keys[0]) return -1;
      }
      return keys[1] - keys[0];
    };
    const int64_t distance_before = one_distance(before);
    const int64_t distance_after = grid.after.size() < kCountedRefreshes && before.size() < 2
                                       ? 0 : one_distance(grid.after);
    grid.since_key = place_of(last, 0) - before.back();
    if (distance_before >= 0 && distance_after >= 0 &&
        !(distance_before > 0 && distance_after > 0 && distance_before != distance_after)) {
      grid.distance = distance_before > 0 ? distance_before : distance_after;
    }
    // Too few key pictures on either side to tell their distance: the
    // reference's (the camera's key interval), where those seen keep it.
    if (grid.distance == 0 && track.key_distance > 0 && (distance_before == 0 || distance_before == track.key_distance)) {
      const int64_t seen_after = one_distance(grid.after);
      if (seen_after == 0 || seen_after == track.key_distance) grid.distance = track.key_distance;
    }
    if (grid.since_key >= grid.distance) grid.distance = 0;
    return grid;
  }

  // Too few pictures after a stretch (one that ran almost to the end) for
  // the places they leave empty to tell: the pictures after it stand where
  // their places shown put them, each as far from its decoding as one of
  // the pictures since the key picture before the stretch (`shown`, decoded
  // at `decoded` from it) stood (an encoder's groups repeat their pattern of
  // pictures coded ahead and behind), else anywhere within those distances
  // (where no count keeps the pattern). The last picture of the track
  // (`ends_track`) may stand otherwise. The counts that put the first of
  // them there: where key pictures start the count again (`resets`), in the
  // group of the pictures before or after key pictures the stretch held;
  // else on the count that runs on from the key picture before, for each
  // wrap of its low bits. `first_decoding`: the first one's number in
  // decoding order. The pattern is learnt from `pattern` (a group's places
  // shown and decoded, as `shown` and `decoded` are): the pictures since the
  // key picture, or the group before it where the stretch followed the key
  // picture at once.
  struct ShownPattern {
    const std::vector<int64_t>& shown;
    const std::vector<int64_t>& decoded;
  };
  static std::vector<int64_t> CountsByFewShown(const std::vector<int64_t>& shown, const std::vector<int64_t>& decoded,
                                               const ShownPattern& pattern, int64_t step, int64_t modulus,
                                               const std::vector<int64_t>& lsbs, const FrameNumber& first_decoding,
                                               const KeyGrid& grid, bool resets, bool ends_track) {
    if (lsbs.empty() || shown.empty() || shown.size() != decoded.size() || shown.front() != 0 ||
        pattern.shown.size() <= kShownReorder || pattern.shown.size() != pattern.decoded.size() ||
        pattern.shown.front() != 0 || modulus % step != 0 || (resets && grid.distance <= 0)) {
      return {};
    }
    int64_t nearest = INT64_MAX;
    int64_t farthest = INT64_MIN;
    std::set<int64_t> held;
    std::set<int64_t> distances;
    for (size_t k = 0; k < pattern.shown.size(); ++k) {
      nearest = std::min(nearest, pattern.shown[k] / step - pattern.decoded[k]);
      farthest = std::max(farthest, pattern.shown[k] / step - pattern.decoded[k]);
      distances.insert(pattern.shown[k] / step - pattern.decoded[k]);
    }
    for (int64_t value : shown) held.insert(value / step);
    const size_t patterned = ends_track ? lsbs.size() - 1 : lsbs.size();
    // The count of the first picture after, each wrap of its low bits the
    // group can hold (from its key picture), or from a wrap below the last
    // count before on (the count runs on).
    const int64_t first = resets ? lsbs.front() : shown.back() - shown.back() % modulus - modulus + lsbs.front();
    const int64_t wraps = resets ? ((grid.distance + farthest) * step - lsbs.front() + modulus - 1) / modulus
                                 : int64_t(kRunningWraps);
    std::vector<int64_t> counts;
    std::vector<int64_t> kept_pattern;
    std::vector<int64_t> ends_filling;
    for (int64_t w = 0; w < wraps; ++w) {
      std::vector<int64_t> values{first + w * modulus};
      for (size_t j = 1; j < lsbs.size(); ++j) {
        const int64_t previous = values.back();
        int64_t value = previous - (previous % modulus + modulus) % modulus + lsbs[j];
        if (value - previous > modulus / 2) value -= modulus;
        if (previous - value > modulus / 2) value += modulus;
        values.push_back(value);
      }
      if (values.front() < 0) continue;
      // The first picture's place of decoding (in its group, or from the
      // key picture before), [fewest, most].
      int64_t fewest = resets ? 1 : decoded.back() + 1;
      int64_t most = resets ? grid.distance - int64_t(lsbs.size()) : INT64_MAX;
      for (size_t j = 0; j < values.size(); ++j) {
        if (values[j] % step != 0 || values[j] < 0) return {};
        fewest = std::max(fewest, values[j] / step - int64_t(j) - farthest);
        most = std::min(most, values[j] / step - int64_t(j) - nearest);
      }
      // Where the count of pictures decoded (H.264's frame_num) starts again
      // at each key picture too, it counts the group's reference pictures
      // decoded before the first picture after, to its low bits. A picture
      // no other refers to is decoded after every picture shown before it,
      // so those decoded before the first one after and not counted were
      // shown between the key picture and it.
      const bool decoding_counted = resets && first_decoding.value >= 0 && !first_decoding.shown_order &&
                                    first_decoding.modulus > 0;
      const int64_t uncounted = std::max<int64_t>(values.front() / step - 1, 0);
      const auto decoded_there = [&](int64_t place) {
        if (!decoding_counted) return true;
        const int64_t beyond = ((place - first_decoding.value) % first_decoding.modulus + first_decoding.modulus) %
                               first_decoding.modulus;
        return beyond <= uncounted;
      };
      const bool clear_of_before =
          std::none_of(values.begin(), values.end(), [&](int64_t v) { return held.count(v / step) != 0; });
      const auto keeps_pattern = [&](int64_t place) {
        for (size_t j = 0; j < patterned; ++j) {
          if (distances.count(values[j] / step - place - int64_t(j)) == 0) return false;
        }
        return true;
      };
      const auto placed_at = [&](int64_t place) {
        std::vector<int64_t> placed;
        if (!resets) {
          if (clear_of_before) placed.push_back(place - decoded.back() - 1);
        } else {
          // In the group of the pictures before, after them and in places of
          // their group they hold not.
          const bool same_group = place > grid.since_key && clear_of_before;
          for (int64_t keys = same_group ? 0 : 1; keys <= 64; ++keys) {
            placed.push_back(keys * grid.distance - grid.since_key - 1 + place);
          }
        }
        return placed;
      };
      for (int64_t place = fewest; place <= most; ++place) {
        if (!decoded_there(place)) continue;
        const std::vector<int64_t> placed = placed_at(place);
        counts.insert(counts.end(), placed.begin(), placed.end());
        if (keeps_pattern(place)) kept_pattern.insert(kept_pattern.end(), placed.begin(), placed.end());
      }
      // The encoder's last pictures may be coded in an order of their own:
      // as few pictures lost as fill every place up to the last one shown,
      // the last decoded no further than that place (none lost is shown
      // after those found), which the tracks' ends may choose.
      if (ends_track) {
        const int64_t filling = *std::max_element(values.begin(), values.end()) / step - int64_t(values.size()) + 1;
        if (filling >= (resets ? 1 : decoded.back() + 1) && (!resets || filling <= grid.distance - int64_t(lsbs.size())) &&
            decoded_there(filling)) {
          const std::vector<int64_t> placed = placed_at(filling);
          ends_filling.insert(ends_filling.end(), placed.begin(), placed.end());
        }
      }
    }
    if (!kept_pattern.empty()) counts = std::move(kept_pattern);
    counts.insert(counts.end(), ends_filling.begin(), ends_filling.end());
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
  }

  // Pictures coded out of order (or counted only among reference pictures)
  // repeat one sequence of numbers from each key picture where the key
  // pictures keep one distance: learnt from the groups before the damage,
  // the counts of pictures lost that give the pictures after it (up to
  // kGroupChecked of them, before the next damage) their numbers. An
  // encoder may code a picture of one group as a reference and the same
  // picture of the next as none, which shifts the numbers after it by one:
  // where a key picture after the damage places the pictures, of the counts
  // that do, those the numbers give, else all of them.
  std::vector<int64_t> CountsByGroups(size_t t, size_t last, size_t next, size_t end,
                                      bool sound_places) const {
    const std::vector<int64_t> keyed = CountsByKeyPlaces(t, last, next, end);
    std::vector<int64_t> numbered = CountsByNumbers(t, last, next, end, sound_places);
    if (!keyed.empty()) {
      numbered.erase(std::remove_if(numbered.begin(), numbered.end(),
                                    [&keyed](int64_t n) {
                                      return !std::binary_search(keyed.begin(), keyed.end(), n);
                                    }),
                     numbered.end());
      if (numbered.empty()) return keyed;
    }
    return numbered;
  }

  // The counts the pictures' numbers give, where they repeat one sequence
  // from each key picture (CountsByGroups).
  std::vector<int64_t> CountsByNumbers(size_t t, size_t last, size_t next, size_t end,
                                       bool sound_places) const {
    const Track& track = *tracks_[t];
    if (!track.codec) return {};
    std::vector<size_t> before;
    for (size_t i = 0; i <= last; ++i) {
      if (pieces_[i].track == t) before.push_back(i);
    }
    std::vector<size_t> keys;
    for (size_t k = 0; k < before.size(); ++k) {
      const int32_t sample = int32_t(pieces_[before[k]].first);
      if (std::binary_search(track.keyframes.begin(), track.keyframes.end(), sample)) {
        keys.push_back(k);
      }
    }
    if (keys.size() < 2) return {};
    const size_t distance = keys[1] - keys[0];
    for (size_t k = 2; k < keys.size(); ++k) {
      if (keys[k] - keys[k - 1] != distance) return {};
    }
    std::vector<int64_t> values;
    int32_t modulus = 0;
    for (size_t k = keys[0]; k < before.size(); ++k) {
      const FrameNumber number = Number(before[k]);
      if (number.value < 0 || number.modulus <= 0 || (modulus != 0 && number.modulus != modulus)) {
        return {};
      }
      modulus = number.modulus;
      values.push_back(number.value);
    }
    const auto wrap = [modulus](int64_t v) { return (v % modulus + modulus) % modulus; };
    const int64_t advance = wrap(values[distance] - values[0]);
    std::vector<int64_t> group(distance);
    for (size_t p = 0; p < distance; ++p) group[p] = wrap(values[p] - values[0]);
    // The number of the picture `place` pictures after the first key one.
    const auto predicted = [&](int64_t place) {
      const int64_t groups = place / int64_t(distance);
      return wrap(values[0] + groups * advance + group[size_t(place % int64_t(distance))]);
    };
    for (size_t k = 0; k < values.size(); ++k) {
      if (predicted(int64_t(k)) != values[k]) return {};
    }
    std::vector<int64_t> after;
    for (size_t i = next; i < end && after.size() < kGroupChecked; ++i) {
      if (pieces_[i].track != t) continue;
      const FrameNumber number = Number(i);
      if (number.value < 0 || number.modulus != modulus) break;
      after.push_back(number.value);
    }
    if (after.size() < kGroupChecked) return {};
    const int64_t last_place = int64_t(values.size()) - 1;
    std::vector<int64_t> counts;
    for (int64_t n = 0; counts.size() < 64 && n < 64 * int64_t(distance); ++n) {
      bool fits = true;
      for (size_t m = 0; m < after.size() && fits; ++m) {
        fits = predicted(last_place + 1 + n + int64_t(m)) == after[m];
      }
      if (fits) counts.push_back(n);
    }
    // Two counts within one group: the numbers alone do not tell.
    if (!sound_places && counts.size() >= 2 && counts[1] - counts[0] < int64_t(distance)) return {};
    return counts;
  }

  // The distance of the track's key pictures before the damage when they
  // keep one distance, else 0; `resets`: the count of pictures starts again
  // at a key picture after the first; `since_key`: how many pictures after
  // the last key one up to `last` the piece `last` lies.
  int64_t KeyDistance(size_t t, size_t last, bool* resets, int64_t* since_key = nullptr) const {
    std::vector<int64_t> keys;
    int64_t index = 0;
    const Track& track = *tracks_[t];
    for (size_t i = 0; i <= last; ++i) {
      if (pieces_[i].track != t) continue;
      const int32_t sample = int32_t(pieces_[i].first);
      if (std::binary_search(track.keyframes.begin(), track.keyframes.end(), sample)) {
        if (!keys.empty() && Number(i).refresh) *resets = true;
        keys.push_back(index);
      }
      ++index;
    }
    if (since_key && !keys.empty()) *since_key = index - 1 - keys.back();
    if (keys.size() < 2) return 0;
    const int64_t distance = keys[1] - keys[0];
    for (size_t k = 2; k < keys.size(); ++k) {
      if (keys[k] - keys[k - 1] != distance) return 0;
    }
    return distance;
  }

  // Whether a picture of the track from piece `next` on, before `end`, starts
  // the count again.
  bool RefreshAfter(size_t t, size_t next, size_t end) const {
    for (size_t i = next; i < end; ++i) {
      if (pieces_[i].track == t && Number(i).refresh) return true;
    }
    return false;
  }

  // The distance of the refreshes among the track's pictures from piece
  // `next` on, before `end`, where kCountedRefreshes of them keep one; else 0.
  int64_t RefreshDistanceAfter(size_t t, size_t next, size_t end) const {
    std::vector<int64_t> refreshes;
    int64_t index = 0;
    for (size_t i = next; i < end && refreshes.size() < kCountedRefreshes; ++i) {
      if (pieces_[i].track != t) continue;
      const FrameNumber number = Number(i);
      if (number.value < 0) return 0;
      if (number.refresh) refreshes.push_back(index);
      ++index;
    }
    if (refreshes.size() < kCountedRefreshes) return 0;
    const int64_t distance = refreshes[1] - refreshes[0];
    for (size_t k = 2; k < refreshes.size(); ++k) {
      if (refreshes[k] - refreshes[k - 1] != distance) return 0;
    }
    return distance;
  }

  // Of the `counts` of pictures lost after piece `last`, the one whose
  // bytes come nearest `bytes`: key pictures, at the distance of those before
  // the damage, as large as they were on average, the others as the others.
  // None where the key pictures keep no distance or the numbers allow one count.
  std::optional<int64_t> CountByPictureBytes(size_t t, size_t last, const std::vector<int64_t>& counts,
                                             int64_t bytes) const {
    bool resets = false;
    const int64_t distance = KeyDistance(t, last, &resets);
    if (distance <= 0 || counts.size() < 2) return std::nullopt;
    const Track& track = *tracks_[t];
    double key_bytes = 0;
    double other_bytes = 0;
    int64_t keys = 0;
    int64_t others = 0;
    int64_t last_key = 0;
    for (size_t i = 0; i <= last; ++i) {
      const Piece& p = pieces_[i];
      if (p.track != t) continue;
      if (std::binary_search(track.keyframes.begin(), track.keyframes.end(), int32_t(p.first))) {
        key_bytes += double(p.length);
        ++keys;
        last_key = p.first;
      } else {
        other_bytes += double(p.length);
        ++others;
      }
    }
    if (keys == 0 || others == 0) return std::nullopt;
    key_bytes /= double(keys);
    other_bytes /= double(others);
    const int64_t from = pieces_[last].first + 1;
    const auto held = [&](int64_t count) {
      const int64_t lost_keys = (from + count - 1 - last_key) / distance - (from - 1 - last_key) / distance;
      return double(lost_keys) * key_bytes + double(count - lost_keys) * other_bytes;
    };
    int64_t best = counts.front();
    for (int64_t c : counts) {
      if (std::fabs(held(c) - double(bytes)) < std::fabs(held(best) - double(bytes))) best = c;
    }
    return best;
  }

  // Of the `counts` of track `t`'s pictures lost after piece `last` (none:
  // from the recording's start, a key picture first) before piece `after`
  // (its first picture after it `next`), the one whose bytes come nearest
  // `bytes`: key pictures on the key grid around the stretch, as large as
  // the key pictures within kRateSeconds on either side, the others as the
  // others, and the other tracks' bytes a second as in those seconds, of
  // those no further from `by_bytes`, the rate's, than twice it. None where
  // no key distance or too few pictures of either kind tell, or where that
  // count does not tell plainly against the one nearest the rate's.
  std::optional<int64_t> CountByKindBytes(size_t t, std::optional<size_t> last, size_t next, size_t after, size_t end,
                                          const std::vector<int64_t>& counts, int64_t bytes, double by_bytes) const {
    const Track& track = *tracks_[t];
    int64_t distance = 0;
    int64_t since_key = -1;
    if (last) {
      const std::optional<KeyGrid> grid = KeyGridAround(t, *last, next, end);
      if (!grid || grid->distance <= 0) return std::nullopt;
      distance = grid->distance;
      since_key = grid->since_key;
    } else {
      distance = track.key_distance;
    }
    if (distance <= 0) return std::nullopt;
    const auto is_key = [&track](const Piece& p) {
      return std::binary_search(track.keyframes.begin(), track.keyframes.end(), int32_t(p.first));
    };
    // A picture of the encoder's first seconds is as large beside the later
    // ones of its kind as the reference's picture of its place was.
    const int64_t one_ticks = Delta(pieces_[next]);
    if (one_ticks <= 0) return std::nullopt;
    const auto share_of = [&track](int64_t place) {
      return place >= 0 && size_t(place) < track.reference_size_shares.size()
                 ? std::max(track.reference_size_shares[size_t(place)], kSmallestShare)
                 : 1.0;
    };
    const auto share_at = [&](int64_t ticks) { return share_of((ticks + one_ticks / 2) / one_ticks); };
    // The pieces within the seconds on either side.
    double key_bytes = 0, other_bytes = 0, beside_bytes = 0, seconds = 0;
    int64_t keys = 0, others = 0;
    const auto take = [&](size_t from, size_t to, bool forward) {
      std::optional<double> first;
      double last_seen = 0;
      for (size_t k = 0; k < to - from; ++k) {
        const size_t i = forward ? from + k : to - 1 - k;
        const Piece& p = pieces_[i];
        if (p.track != t) {
          if (first) beside_bytes += double(p.length);
          continue;
        }
        const double at = Seconds(track, p.start);
        if (!first) first = at;
        if (std::fabs(at - *first) > kRateSeconds) break;
        last_seen = at;
        (is_key(p) ? key_bytes : other_bytes) += double(p.length) / share_at(p.start);
        ++(is_key(p) ? keys : others);
      }
      if (first) seconds += std::fabs(last_seen - *first) + Seconds(track, one_ticks);
    };
    if (after > 0) take(0, after, false);
    take(after, end, true);
    if (keys == 0 || others == 0 || seconds <= 0) return std::nullopt;
    key_bytes /= double(keys);
    other_bytes /= double(others);
    const double beside_rate = beside_bytes / seconds;
    const double one = Seconds(track, one_ticks);
    // The place of the first picture lost, from the recording's start.
    const int64_t first_place = last ? (pieces_[*last].start + one_ticks / 2) / one_ticks + 1 : 0;
    const auto held = [&](int64_t n) {
      double total = beside_rate * double(n) * one;
      for (int64_t i = 0; i < n; ++i) {
        // Key pictures on the grid: `since_key` pictures after one before the
        // stretch, or from the recording's start, a key one first.
        const bool key = since_key < 0 ? i % distance == 0 : (since_key + 1 + i) % distance == 0;
        total += (key ? key_bytes : other_bytes) * share_of(first_place + i);
      }
      return total;
    };
    // Of the counts no further from the rate's than it lies from none, the
    // one the sizes give, where they tell plainly: its bytes and those of
    // the count nearest the rate's lie further apart than the sizes can be
    // trusted to, and the bytes lie at most half as far from its.
    std::optional<int64_t> best;
    for (int64_t c : counts) {
      if (std::fabs(double(c) - by_bytes) > by_bytes) continue;
      if (!best || std::fabs(held(c) - double(bytes)) < std::fabs(held(*best) - double(bytes))) best = c;
    }
    if (!best) return std::nullopt;
    const int64_t by_rate = Nearest(counts, by_bytes);
    if (std::fabs(held(*best) - held(by_rate)) < kKindBytesMargin * double(bytes) ||
        2 * std::fabs(held(*best) - double(bytes)) > std::fabs(held(by_rate) - double(bytes))) {
      return std::nullopt;
    }
    return best;
  }

  // The most samples of the track `bytes` can hold: as many as its
  // smallest found sample fits, where samples are of one size, else as many
  // as a kSmallerLost part of it does.
  int64_t MostSamples(size_t t, int64_t bytes) const {
    const Track& track = *tracks_[t];
    int64_t smallest = track.SampleBytes();
    if (track.default_size == 0) {
      smallest = 0;
      for (int32_t size : track.sizes) {
        if (size > 0 && (smallest == 0 || size < smallest)) smallest = size;
      }
      smallest /= kSmallerLost;
    }
    return smallest > 0 ? bytes / smallest : bytes;
  }

  // Bytes a second of one track over the last seconds before the damage.
  double TrackBytesPerSecond(size_t t, size_t after) const {
    const Track& track = *tracks_[t];
    std::optional<double> end;
    double from = 0;
    int64_t bytes = 0;
    for (size_t i = after; i-- > 0;) {
      const Piece& p = pieces_[i];
      if (p.track != t) continue;
      if (!end) end = Seconds(track, p.start + p.duration);
      const double start = Seconds(track, p.start);
      if (start < *end - kRateSeconds) break;
      bytes += p.length;
      from = start;
    }
    return end && *end > from ? double(bytes) / (*end - from) : 0;
  }

  // Bytes a second of all tracks over `seconds` before the damage and as
  // many after it (up to the next damage, before piece `end`): the median of
  // the rates of each kRateStep of them, so that a rate that drifts (an
  // encoder's first second, a scene) drifts across the damage as it does
  // across them, and one step far off it (an encoder's first frames) weighs
  // no more than any other.
  double BytesPerSecond(const Piece& anchor_before, size_t after, size_t end, double seconds) const {
    struct Step {
      int64_t bytes = 0;
      double begin = 0;
      double finish = 0;
      bool timed = false;
      // Of a piece of [start, stop), the part within the step's [from, to).
      void Add(const Piece& p, double start, double stop, double from, double to) {
        bytes += p.length;
        start = std::clamp(start, from, to);
        stop = std::clamp(stop, from, to);
        begin = timed ? std::min(begin, start) : start;
        finish = timed ? std::max(finish, stop) : stop;
        timed = true;
      }
    };
    std::map<int64_t, Step> steps;  // by step: before the damage negative
    const Track& anchor = *tracks_[anchor_before.track];
    const double last = Seconds(anchor, anchor_before.start + anchor_before.duration);
    std::optional<int64_t> step_of_last;
    for (size_t i = after; i-- > 0;) {
      const Piece& p = pieces_[i];
      const Track& track = *tracks_[p.track];
      const double start = Seconds(track, p.start);
      if (!Timed(p.track)) {
        if (step_of_last) steps[*step_of_last].bytes += p.length;
        continue;
      }
      // The anchor's samples end the walk: another track's may stand far
      // from their time (a second's telemetry after its last picture).
      if (start < last - seconds) {
        if (p.track == anchor_before.track) break;
        continue;
      }
      const int64_t k = int64_t((last - start) / kRateStep);
      step_of_last = -1 - k;
      steps[*step_of_last].Add(p, start, Seconds(track, p.start + p.duration), last - double(k + 1) * kRateStep,
                               last - double(k) * kRateStep);
    }
    // The pieces after the damage have their times before its loss, alike
    // across tracks.
    const double first = after < end ? Seconds(*tracks_[pieces_[after].track], pieces_[after].start) : 0;
    step_of_last.reset();
    for (size_t i = after; i < end; ++i) {
      const Piece& p = pieces_[i];
      const Track& track = *tracks_[p.track];
      if (!Timed(p.track)) {
        if (step_of_last) steps[*step_of_last].bytes += p.length;
        continue;
      }
      const double start = Seconds(track, p.start);
      if (start > first + seconds) {
        if (p.track == anchor_before.track) break;
        continue;
      }
      const int64_t k = int64_t((start - first) / kRateStep);
      step_of_last = k;
      steps[*step_of_last].Add(p, start, Seconds(track, p.start + p.duration), first + double(k) * kRateStep,
                               first + double(k + 1) * kRateStep);
    }
    std::vector<double> rates;
    int64_t bytes = 0;
    double span = 0;
    for (const auto& [k, step] : steps) {
      bytes += step.bytes;
      span += step.finish - step.begin;
      // A step the data spans but in part tells its rate poorly.
      if (step.finish - step.begin >= kRateStep / 2) rates.push_back(double(step.bytes) / (step.finish - step.begin));
    }
    if (rates.empty()) return span > 0 ? double(bytes) / span : 0;
    std::sort(rates.begin(), rates.end());
    const size_t middle = rates.size() / 2;
    return rates.size() % 2 ? rates[middle] : (rates[middle - 1] + rates[middle]) / 2;
  }



  // Where the track's samples lay beside the anchor's before the damage: the
  // time of the last of them before an anchor's sample (or the first after
  // one) as a line of that sample's time (seconds), one to one with a
  // constant distance where the two tracks keep time alike, else the line
  // the places fit (a track whose samples count what they describe rather
  // than time).
  struct Place {
    double offset = 0;
    double slope = 1;
  };
  std::optional<Place> LearntPlace(size_t t, size_t anchor, size_t after, bool before_anchor) const {
    std::vector<std::pair<double, double>> places;  // anchor's time, the track's
    for (size_t i = after; i-- > 0 && places.size() < kLearntPlaces;) {
      if (pieces_[i].track != anchor) continue;
      const std::optional<size_t> beside = before_anchor ? TrackPieceBefore(t, anchor, i, 0)
                                                         : TrackPieceAfter(t, anchor, i, after);
      if (beside) {
        places.emplace_back(Seconds(*tracks_[anchor], pieces_[i].start), PlaceTime(*beside, before_anchor));
      }
    }
    if (places.empty()) return std::nullopt;
    Place place;
    if (places.size() >= kFittedPlaces) {
      double mx = 0, my = 0;
      for (const auto& [x, y] : places) {
        mx += x;
        my += y;
      }
      mx /= double(places.size());
      my /= double(places.size());
      double sxx = 0, sxy = 0;
      for (const auto& [x, y] : places) {
        sxx += (x - mx) * (x - mx);
        sxy += (x - mx) * (y - my);
      }
      if (sxx > 0 && OffOneToOne(places, mx, my, sxx, sxy / sxx)) {
        place.slope = sxy / sxx;
        place.offset = my - place.slope * mx;
        return place;
      }
    }
    std::vector<double> distances;
    for (const auto& [x, y] : places) distances.push_back(y - x);
    // Samples of one duration whose distances, enough to span the range,
    // span less than it: each of the anchor's stood beside the one that
    // covered its time and a constant, which the middle of the span places
    // to within half a sample.
    const Track& track = *tracks_[t];
    const double one = Seconds(track, OneDuration(track));
    const auto [nearest, farthest] = std::minmax_element(distances.begin(), distances.end());
    if (one > 0 && places.size() >= kFittedPlaces && *farthest - *nearest < one) {
      place.offset = (*nearest + *farthest) / 2;
      return place;
    }
    std::nth_element(distances.begin(), distances.begin() + long(distances.size() / 2), distances.end());
    place.offset = distances[distances.size() / 2];
    return place;
  }

  // Whether the line of `slope` through the places' mean (`mx`, `my`; `sxx`
  // their spread in x) is off one to one: far off, or off beyond its scatter
  // (a track whose samples count chunks drifts steadily from the anchor's time).
  static bool OffOneToOne(const std::vector<std::pair<double, double>>& places, double mx, double my,
                          double sxx, double slope) {
    const double off = std::fabs(slope - 1);
    if (off > kOneToOne) return true;
    if (off <= kSteadyDrift) return false;
    double residuals = 0;
    for (const auto& [x, y] : places) {
      const double r = y - my - slope * (x - mx);
      residuals += r * r;
    }
    const double error = std::sqrt(residuals / double(places.size() - 2) / sxx);
    return off > kSlopeErrors * error;
  }

  // The time that places a piece beside the anchor's: its start, but where
  // a piece of PCM comes before the anchor's, its end (the writer closes the
  // sound at the picture's time; zeros of damage may cut the piece's start).
  double PlaceTime(size_t i, bool before_anchor) const {
    const Piece& p = pieces_[i];
    const Track& track = *tracks_[p.track];
    const bool pcm = track.codec && track.codec->pcm;
    return Seconds(track, before_anchor && pcm ? p.start + p.duration : p.start);
  }

  // The last piece of track `t` before the anchor's piece `i` with none of
  // the anchor's between, from `from` on.
  std::optional<size_t> TrackPieceBefore(size_t t, size_t anchor, size_t i, size_t from) const {
    for (size_t k = i; k-- > from;) {
      if (pieces_[k].track == anchor) break;
      if (pieces_[k].track == t) return k;
    }
    return std::nullopt;
  }

  // The first piece of track `t` after the anchor's piece `i` with none of
  // the anchor's between, before `end`.
  std::optional<size_t> TrackPieceAfter(size_t t, size_t anchor, size_t i, size_t end) const {
    for (size_t k = i + 1; k < end; ++k) {
      if (pieces_[k].track == anchor) break;
      if (pieces_[k].track == t) return k;
    }
    return std::nullopt;
  }

  // The duration most of the track's samples have, when nine in ten do (the
  // last aside, which may end the stream within a sample); 0 for a track of
  // durations of their own.
  int64_t OneDuration(const Track& track) const {
    if (track.uniform_time) return track.default_time;
    std::map<int32_t, size_t> counts;
    for (size_t i = 0; i + 1 < track.times.size(); ++i) ++counts[track.times[i]];
    if (counts.empty()) return 0;
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return double(most->second) >= kSameDuration * double(track.times.size() - 1) ? most->first : 0;
  }

  // The longest time one track's samples run in a row before the damage.
  double LongestRun(size_t after) const {
    double longest = 0;
    size_t begin = 0;
    for (size_t i = 1; i <= after; ++i) {
      if (i == after || pieces_[i].track != pieces_[begin].track) {
        const Piece& first = pieces_[begin];
        const Piece& last = pieces_[i - 1];
        const Track& track = *tracks_[first.track];
        if (Timed(first.track)) longest = std::max(longest, Seconds(track, last.start + last.duration - first.start));
        begin = i;
      }
    }
    return longest;
  }

  // Seconds from where the samples of track `t` after the damage (from its
  // piece `next`) stand to where their place beside the anchor's puts them,
  // the anchor's having lost `anchor_seconds`: by the place before the
  // anchor's next sample, else after its previous one; none where no place
  // was learnt within a run of samples of the anchor's.
  std::optional<double> PlacedLoss(size_t t, size_t anchor, double anchor_seconds, size_t next, size_t after,
                                   size_t end) const {
    const Track& track = *tracks_[t];
    const int64_t one = OneDuration(track);
    const int64_t delta = one > 0 ? one : 1;
    // A distance to the anchor's samples beyond a run of samples ties
    // nothing (a track of one chunk in all).
    const double reach = LongestRun(after) + Seconds(track, delta);
    const auto near = [reach](std::optional<Place> place) {
      if (place && place->slope == 1 && std::fabs(place->offset) > reach) place.reset();
      return place;
    };
    std::optional<size_t> anchor_after;
    for (size_t i = next + 1; i < end && !anchor_after; ++i) {
      if (pieces_[i].track == anchor) anchor_after = i;
    }
    if (anchor_after) {
      if (const std::optional<Place> place = near(LearntPlace(t, anchor, after, true))) {
        const size_t piece = *TrackPieceBefore(t, anchor, *anchor_after, next);
        const double anchor_start = Seconds(*tracks_[anchor], pieces_[*anchor_after].start) + anchor_seconds;
        return place->offset + place->slope * anchor_start - PlaceTime(piece, true);
      }
    }
    std::optional<size_t> anchor_before;
    for (size_t i = next; i-- > after && !anchor_before;) {
      if (pieces_[i].track == anchor) anchor_before = i;
    }
    if (anchor_before) {
      if (const std::optional<Place> place = near(LearntPlace(t, anchor, after, false))) {
        const double anchor_start = Seconds(*tracks_[anchor], pieces_[*anchor_before].start) + anchor_seconds;
        return place->offset + place->slope * anchor_start - PlaceTime(next, false);
      }
    }
    return std::nullopt;
  }

  // The time the damage took of track `t`, by the place its samples take
  // beside the anchor's; the anchor's loss where no place was learnt, or
  // where the place gives a loss above the anchor's by more than a run of
  // samples (a track may be late already: zeros of the damage read as PCM).
  // Negative where the track comes back later than its place.
  int64_t TimeLost(size_t t, size_t anchor, int64_t anchor_lost, size_t next, size_t after, size_t end,
                   int64_t most) const {
    const Track& track = *tracks_[t];
    // Samples of one duration are lost whole; of durations of their own (a
    // descriptor timed by what it describes), to the tick.
    const int64_t one = OneDuration(track);
    const int64_t delta = one > 0 ? one : 1;
    const double anchor_seconds = Seconds(*tracks_[anchor], anchor_lost);
    const double reach = LongestRun(after) + Seconds(track, delta);
    std::optional<double> lost_seconds = PlacedLoss(t, anchor, anchor_seconds, next, after, end);
    // Judged by the whole samples the place gives.
    const auto whole = [&](double seconds) { return std::llround(seconds * track.timescale / double(delta)); };
    if (!lost_seconds || Seconds(track, whole(*lost_seconds) * delta) > anchor_seconds + reach) {
      lost_seconds = anchor_seconds;
    }
    const int64_t samples = whole(*lost_seconds);
    // A track of durations of its own loses time, not samples; one that
    // comes back later than its place, by as much as it is late.
    return std::min<int64_t>(samples, one > 0 ? most : samples) * delta;
  }

  // Where PCM after the damage comes back `ticks` later than its place
  // beside the anchor's samples, the zeros of the damage the scan read as
  // its sound, at the end of its piece before the damage (`last`) or the
  // start of the one after (`next`), are no sound of it: they leave its
  // chunks, as many frames as it is late.
  void DropZerosOfDamage(size_t t, size_t last, size_t next, int64_t ticks) {
    Track& track = *tracks_[t];
    const int64_t frame = track.SampleBytes();
    if (!track.codec || !track.codec->pcm || !track.uniform_time || track.default_time <= 0 || frame <= 0) return;
    int64_t frames = ticks / track.default_time;
    const auto chunk_of = [&track](int64_t offset) -> std::optional<size_t> {
      const auto at = std::upper_bound(track.offsets.begin(), track.offsets.end(), offset);
      if (at == track.offsets.begin()) return std::nullopt;
      const size_t i = size_t(at - track.offsets.begin()) - 1;
      if (offset >= track.offsets[i] + int64_t(uint32_t(track.chunk_sizes[i]))) return std::nullopt;
      return i;
    };
    int64_t dropped = 0;
    const Piece& before = pieces_[last];
    if (const auto i = chunk_of(before.offset); i && before.silence_follows && frames > 0) {
      const int64_t chunk_end = track.offsets[*i] + int64_t(uint32_t(track.chunk_sizes[*i]));
      const int64_t zeros = ZeroTail(before.End(), chunk_end) / frame;
      const int64_t n = std::min(frames, zeros);
      track.chunk_sizes[*i] -= int32_t(n * frame);
      dropped += n;
      frames -= n;
    }
    const Piece& after = pieces_[next];
    // Chunks of zeros alone between the two.
    for (size_t k = track.offsets.size(); k-- > 0 && frames > 0;) {
      const int64_t offset = track.offsets[k];
      const int64_t length = uint32_t(track.chunk_sizes[k]);
      if (offset <= before.offset || offset + length > after.offset) continue;
      if (ZeroTail(offset, offset + length) != length) continue;
      const int64_t n = std::min(frames, length / frame);
      track.chunk_sizes[k] -= int32_t(n * frame);
      if (track.chunk_sizes[k] == 0) {
        track.offsets.erase(track.offsets.begin() + long(k));
        track.chunk_sizes.erase(track.chunk_sizes.begin() + long(k));
      }
      dropped += n;
      frames -= n;
    }
    // Leading zeros only where the piece's place falls within them: the
    // sound's first frames after the damage, which zeros overwrote, stay.
    if (const auto j = chunk_of(after.offset); j && after.silence_precedes && frames > 0) {
      const int64_t zeros = (after.offset - track.offsets[*j]) / frame;
      if (frames < zeros && ZeroTail(track.offsets[*j], after.offset) == after.offset - track.offsets[*j]) {
        track.offsets[*j] += frames * frame;
        track.chunk_sizes[*j] -= int32_t(frames * frame);
        dropped += frames;
      }
    }
    if (dropped == 0) return;
    track.nsamples -= int32_t(dropped);
    track.duration -= dropped * track.default_time;
    for (size_t k = next; k < pieces_.size(); ++k) {
      if (pieces_[k].track != t) continue;
      pieces_[k].first -= dropped;
      pieces_[k].start -= dropped * track.default_time;
    }
    changed_.insert(t);
    LLOG(INFO) << "Zeros of the damage before offset " << after.offset << " read as track " << t
               << "'s sound leave it: " << Seconds(track, dropped * track.default_time) << " s";
  }

  // The zero bytes that end [from, to).
  int64_t ZeroTail(int64_t from, int64_t to) const {
    if (to <= from) return 0;
    const uint8_t* bytes = media_.GetData(from, to - from);
    int64_t n = 0;
    while (n < to - from && bytes[to - from - 1 - n] == 0) ++n;
    return n;
  }

  const std::vector<std::shared_ptr<Track>>& tracks_;
  BufferedAtom& media_;
  // The pictures the other lens file of a unit holds; the picture track.
  const std::optional<int64_t> other_lens_pictures_;
  std::optional<size_t> pictures_;
  // Pictures the counts gave the damage; stretches whose count the clocks
  // told alone; whether the stretch in hand is the last before the end.
  int64_t pictures_lost_ = 0;
  size_t told_ = 0;
  bool last_stretch_ = false;
  std::vector<Piece> pieces_;
  std::set<size_t> changed_;
  // The pieces that damage comes before, ascending.
  std::vector<size_t> damage_;
  // The rhythm that chose the count across the damage in hand.
  std::optional<SampleRhythm> rhythm_;
  // The ticks each track whose first samples damage took lost before its
  // first surviving one.
  std::map<size_t, int64_t> start_lost_;

};

}  // namespace

PictureTimeLine KeepTimeAcrossDamage(const std::vector<std::shared_ptr<Track>>& tracks, BufferedAtom& media,
                                     std::optional<int64_t> other_lens_pictures) {
  return DamageTiming(tracks, media, other_lens_pictures).Run();
}

}  // namespace cvn::mp4repair
