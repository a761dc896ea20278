#include "sample_rhythm.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include "codec.h"
#include "track.h"

namespace cvn::mp4repair {

namespace {

// Samples of a track beside the anchor's, before the damage and after it,
// that tell its rhythm; how many pieces before it are looked at.
constexpr size_t kLearnt = 16;
constexpr size_t kPlaced = 4;
constexpr size_t kLookedBack = 4096;
constexpr size_t kPlacedMost = 256;
// The most samples of one repeat of a rhythm that the data before a stretch
// must hold for its spread to be read there rather than in the reference.
constexpr size_t kRepeatMost = 256;

// The most counts of a track's own samples a rhythm weighs beside one count
// of the anchor's.
constexpr int64_t kCountsWeighed = 4;

double Seconds(const Track& track, int64_t ticks) { return double(ticks) / track.timescale; }

// A sample in file order: its track (the anchor's, the placed track's or
// another) and when it is decoded.
struct Placed {
  bool anchor = false;
  bool placed = false;
  bool broken = false;  // damage comes before it
  double seconds = 0;
};

// The time of each placed sample after the anchor's before it in the file,
// of those with one of the anchor's after them too: a writer's last samples,
// after the anchor's last, keep no rhythm; none is read across damage.
std::vector<double> Places(const std::vector<Placed>& samples, size_t limit) {
  std::vector<double> found;
  std::vector<double> pending;
  std::optional<double> last_anchor;
  for (const Placed& sample : samples) {
    if (found.size() >= limit) break;
    if (sample.broken) {
      last_anchor.reset();
      pending.clear();
    }
    if (sample.anchor) {
      found.insert(found.end(), pending.begin(), pending.end());
      pending.clear();
      last_anchor = sample.seconds;
    } else if (sample.placed && last_anchor) {
      pending.push_back(sample.seconds - *last_anchor);
    }
  }
  return found;
}

// The duration every sample of the reference track has, 0 where they differ.
int64_t ReferenceDuration(const Track& track) {
  if (track.uniform_time) return track.default_time;
  if (track.times.empty()) return 0;
  const bool one = std::all_of(track.times.begin(), track.times.end() - 1,
                               [&track](int32_t t) { return t == track.times.front(); });
  return one ? track.times.front() : 0;
}

// A reference track's samples, one entry of `offsets` each, with their times.
bool ReferenceSamples(const Track& track, std::vector<std::pair<int64_t, double>>* out) {
  if (track.default_size != 0 || track.timescale <= 0 || track.offsets.size() != size_t(track.nsamples)) {
    return false;
  }
  int64_t ticks = 0;
  for (size_t i = 0; i < track.offsets.size(); ++i) {
    out->emplace_back(track.offsets[i], Seconds(track, ticks));
    ticks += track.uniform_time ? track.default_time : (i < track.times.size() ? uint32_t(track.times[i]) : 0);
  }
  return true;
}

// The samples of `track` (each `duration` ticks) in one repeat of its
// rhythm beside the anchor's samples (each `anchor_delta` ticks): the least
// common multiple of the two durations, up to kRepeatMost.
size_t RepeatSamples(const Track& track, int64_t duration, const Track& anchor, int64_t anchor_delta) {
  if (duration <= 0 || anchor_delta <= 0 || track.timescale <= 0 || anchor.timescale <= 0) return 0;
  // Both in ticks of the two time scales' product.
  const __int128 own = __int128(duration) * anchor.timescale;
  const __int128 other = __int128(anchor_delta) * track.timescale;
  __int128 a = own, b = other;
  while (b != 0) {
    const __int128 r = a % b;
    a = b;
    b = r;
  }
  const __int128 repeat = own / a * other;
  return size_t(std::min<__int128>(repeat / own, kRepeatMost));
}

}  // namespace

void LearnReferencePlaces(const std::vector<std::shared_ptr<Track>>& tracks) {
  for (size_t t = 0; t < tracks.size(); ++t) {
    Track& track = *tracks[t];
    track.reference_places.clear();
    if ((track.codec && track.codec->pcm) || ReferenceDuration(track) <= 0) continue;
    std::vector<std::pair<int64_t, double>> own;
    if (!ReferenceSamples(track, &own)) continue;
    for (size_t a = 0; a < tracks.size(); ++a) {
      if (a == t || std::string(tracks[a]->type) != "vide") continue;
      std::vector<std::pair<int64_t, double>> anchor;
      if (!ReferenceSamples(*tracks[a], &anchor)) continue;
      std::vector<std::pair<int64_t, Placed>> merged;
      for (const auto& [offset, seconds] : own) merged.push_back({offset, {false, true, false, seconds}});
      for (const auto& [offset, seconds] : anchor) merged.push_back({offset, {true, false, false, seconds}});
      std::stable_sort(merged.begin(), merged.end(),
                       [](const auto& x, const auto& y) { return x.first < y.first; });
      std::vector<Placed> samples;
      for (const auto& m : merged) samples.push_back(m.second);
      std::vector<double> places = Places(samples, SIZE_MAX);
      if (places.empty()) continue;
      std::sort(places.begin(), places.end());
      track.reference_places.emplace_back(a, std::move(places));
    }
  }
}

SampleRhythm::SampleRhythm(const std::vector<DamagePiece>& pieces, const std::vector<std::shared_ptr<Track>>& tracks,
                           size_t anchor, int64_t anchor_delta, size_t after, size_t end,
                           const std::vector<size_t>& damage, const std::vector<size_t>& kept, const std::vector<int64_t>& one_duration,
                           const std::vector<int64_t>& most) {
  const Track& anchor_track = *tracks[anchor];
  anchor_seconds_ = Seconds(anchor_track, anchor_delta);
  for (size_t t : kept) {
    const Track& track = *tracks[t];
    if (t == anchor || one_duration[t] <= 0 || (track.codec && track.codec->pcm)) continue;
    const auto places = [&](size_t from, size_t to, size_t limit) {
      std::vector<Placed> samples;
      for (size_t i = from; i < to; ++i) {
        const Track& of = *tracks[pieces[i].track];
        samples.push_back({pieces[i].track == anchor, pieces[i].track == t,
                           std::binary_search(damage.begin(), damage.end(), i), Seconds(of, pieces[i].start)});
      }
      return Places(samples, limit);
    };
    std::vector<double> learnt = places(after > kLookedBack ? after - kLookedBack : 0, after, SIZE_MAX);
    const std::vector<double> placed = places(after, end, kPlacedMost);
    // Fewer places than the rhythm's repeat holds may miss some of its
    // spread, which a bound too narrow would count the truth out by.
    if (learnt.size() < std::max(kLearnt, RepeatSamples(track, one_duration[t], anchor_track, anchor_delta))) {
      // Those the reference holds, where the few before the damage stand
      // among them.
      for (const auto& [beside, reference] : track.reference_places) {
        if (beside != anchor) continue;
        double gap = 0;
        for (size_t k = 1; k < reference.size(); ++k) gap = std::max(gap, reference[k] - reference[k - 1]);
        const double low = reference.front() - gap, high = reference.back() + gap;
        const bool agree =
            std::all_of(learnt.begin(), learnt.end(), [low, high](double r) { return r >= low && r <= high; });
        if (agree) learnt = reference;
      }
    }
    // A track whose samples last a whole number of the anchor's keeps one
    // place beside them: a few tell it.
    const double ratio = one_duration[t] > 0 ? Seconds(track, one_duration[t]) / anchor_seconds_ : 0;
    const bool steady = ratio >= 1 && std::fabs(ratio - std::round(ratio)) * anchor_seconds_ <
                                          0.5 / std::max(track.timescale, anchor_track.timescale);
    const auto one_place = [&](const std::vector<double>& values) {
      if (values.empty()) return false;
      const auto [low, high] = std::minmax_element(values.begin(), values.end());
      return *high - *low <= 1.0 / std::min(track.timescale, anchor_track.timescale);
    };
    const bool few_tell = steady && one_place(learnt) && one_place(placed);
    if (!few_tell && (learnt.size() < kLearnt || placed.size() < kPlaced)) continue;
    // The spread of the places on each side, and the widest gap between
    // two: the places seen on one side may miss some the rhythm has.
    const auto spread = [](std::vector<double> values) {
      std::sort(values.begin(), values.end());
      double gap = 0;
      for (size_t k = 1; k < values.size(); ++k) gap = std::max(gap, values[k] - values[k - 1]);
      return std::make_tuple(values.front(), values.back(), gap);
    };
    const auto [before_low, before_high, before_gap] = spread(learnt);
    const auto [after_low, after_high, after_gap] = spread(placed);
    Bound bound;
    bound.track = t;
    bound.delta = one_duration[t];
    bound.seconds = Seconds(track, one_duration[t]);
    // Half a tick of the finer time scale.
    bound.slack = 0.5 / std::max(track.timescale, anchor_track.timescale);
    bound.most = most[t];
    const double gap = std::max(before_gap, after_gap);
    // A rhythm of another spread after the damage is not the one before it.
    if (std::fabs((after_high - after_low) - (before_high - before_low)) > gap + 2 * bound.slack) continue;
    // The places of both sides, those after shifted by m x d - n x delta,
    // lie within the rhythm's spread.
    // The rhythm spans what the side that shows more of it spans, give or
    // take half the widest gap between that side's places.
    const bool before_shows_more = before_high - before_low >= after_high - after_low;
    const double width = std::max(before_high - before_low, after_high - after_low) +
                         (before_shows_more ? before_gap : after_gap) / 2;
    bound.low = before_high - after_low - width;
    bound.high = before_low - after_high + width;
    const auto mean = [](const std::vector<double>& values) {
      double sum = 0;
      for (double v : values) sum += v;
      return sum / double(values.size());
    };
    bound.learnt_mean = mean(learnt);
    bound.placed_mean = mean(placed);
    bounds_.push_back(bound);
  }
}

std::pair<int64_t, int64_t> SampleRhythm::Counts(const Bound& bound, int64_t n) const {
  const double shift = double(n) * anchor_seconds_;
  // Counts kept within the most the damage holds: no bound leaves the
  // integers however far apart the samples' durations are.
  const auto count = [&bound](double samples) { return std::clamp(samples, -1.0, double(bound.most) + 1); };
  const double low = count((bound.low + shift - bound.slack) / bound.seconds);
  const double high = count((bound.high + shift + bound.slack) / bound.seconds);
  const int64_t fewest = std::max<int64_t>(0, int64_t(std::ceil(low)));
  const int64_t most = std::min<int64_t>(bound.most, int64_t(std::floor(high)));
  return {fewest, most};
}

bool SampleRhythm::Allows(int64_t n) const {
  return std::all_of(bounds_.begin(), bounds_.end(), [&](const Bound& bound) {
    const auto [fewest, most] = Counts(bound, n);
    return fewest <= most;
  });
}

std::optional<int64_t> SampleRhythm::Lost(size_t t, int64_t n) const {
  for (const Bound& bound : bounds_) {
    if (bound.track != t) continue;
    const auto [fewest, most] = Counts(bound, n);
    if (fewest > most) continue;
    // Of several counts (few samples after the damage, whose places span
    // less of the rhythm), the one whose places keep the mean of those
    // before it: a rhythm's places, a few in a row, spread over its span.
    int64_t best = fewest;
    const auto off = [&](int64_t m) {
      return std::fabs(bound.placed_mean + double(m) * bound.seconds - double(n) * anchor_seconds_ - bound.learnt_mean);
    };
    for (int64_t m = fewest + 1; m <= most && m - fewest < kCountsWeighed; ++m) {
      if (off(m) < off(best)) best = m;
    }
    return best * bound.delta;
  }
  return std::nullopt;
}

}  // namespace cvn::mp4repair
