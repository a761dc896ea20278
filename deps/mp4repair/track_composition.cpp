// Composition offsets of a rebuilt track: pictures coded out of order (B
// frames) are shown in the order of their picture order counts, which the
// codec's parser reads from each sample. Across pictures lost the count may
// wrap unseen: the pictures on either side are shown in the slots their
// counts give among themselves, placed beside their decode times as far as
// pictures of their kind are shown from their decoding elsewhere in the
// track, or, where their count runs on from a key picture before them
// (found, or lost on the key interval; found, where open key pictures carry
// its count on through those lost) or into an open one after them, from
// that key picture's slot. Where the start or the end was lost, the first
// pictures count from their group's lost key picture and the last keep
// their lost partners' slots. A run after pictures lost counts on from its
// own first picture's low bits (a reader carries the count on from the
// pictures before the loss), and where a group holds more pictures than the
// low bits reach, each takes the wrap that shows it nearest where it is
// decoded.
#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "atom.h"
#include "bufferedatom.h"
#include "llog/llog.h"
#include "track.h"

namespace cvn::mp4repair {

namespace {

struct ParserDeleter {
  void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};

struct ContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};

// Coding type of the sample's first VOP (0 I, 1 P, 2 B, 3 S), -1 if none.
int VopCodingType(const uint8_t* data, int64_t size) {
  for (int64_t i = 0; i + 4 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xb6) {
      return data[i + 4] >> 6;
    }
  }
  return -1;
}

// MPEG-4 shows a B-VOP when it is decoded and an I- or P-VOP when the next
// one of them is: the position of every sample in the shown order.
std::vector<int> Mpeg4ShownOrder(const Track& track, BufferedAtom& media) {
  const size_t n = track.offsets.size();
  std::vector<int> order(n, 0);
  int shown = 0;
  long anchor = -1;
  for (size_t i = 0; i < n; ++i) {
    const int type = VopCodingType(media.GetData(track.offsets[i], track.sizes[i]), track.sizes[i]);
    if (type < 0) return {};
    if (type == 2) {
      order[i] = shown++;
      continue;
    }
    if (anchor >= 0) order[size_t(anchor)] = shown++;
    anchor = long(i);
  }
  if (anchor >= 0) order[size_t(anchor)] = shown++;
  return order;
}

// Picture order count of every sample, or nothing when it cannot be read.
std::vector<int> PictureOrder(const Track& track, BufferedAtom& media) {
  const AVCodecContext* source = track.codec->context;
  if (source->codec_id == AV_CODEC_ID_MPEG4) return Mpeg4ShownOrder(track, media);
  if (source->codec_id != AV_CODEC_ID_H264 && source->codec_id != AV_CODEC_ID_HEVC) return {};
  std::unique_ptr<AVCodecParserContext, ParserDeleter> parser(av_parser_init(source->codec_id));
  std::unique_ptr<AVCodecContext, ContextDeleter> context(avcodec_alloc_context3(nullptr));
  AVCodecParameters* parameters = avcodec_parameters_alloc();
  const bool copied = parameters && avcodec_parameters_from_context(parameters, source) >= 0 &&
                      avcodec_parameters_to_context(context.get(), parameters) >= 0;
  avcodec_parameters_free(&parameters);
  if (!parser || !context || !copied) return {};
  parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  std::vector<int> order;
  order.reserve(track.offsets.size());
  for (size_t i = 0; i < track.offsets.size(); ++i) {
    const int64_t size = track.sizes[i];
    const uint8_t* data = media.GetData(track.offsets[i], size);
    uint8_t* out = nullptr;
    int out_size = 0;
    av_parser_parse2(parser.get(), context.get(), &out, &out_size, data, int(size),
                     AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    order.push_back(parser->output_picture_number);
  }
  return order;
}

// The one duration of the track's first `n` samples, of which every sample
// lasts a whole number (those before pictures lost last longer); 0 where
// none does.
int64_t WholeDuration(const Track& track, size_t n) {
  if (track.uniform_time) return track.default_time;
  if (track.times.size() < n || n < 2) return 0;
  // The last may end the stream within a sample.
  const int64_t one = *std::min_element(track.times.begin(), track.times.begin() + long(n - 1));
  if (one <= 0) return 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (track.times[i] % one != 0) return 0;
  }
  return one;
}

// The distance in slots of `one` ticks that the key pictures decoded
// before sample `before` keep, one to the next; 0 where fewer than two were
// found or they stand apart unevenly.
int64_t FoundKeyDistance(const std::vector<int32_t>& keyframes, const std::vector<int64_t>& grid, int64_t one,
                         size_t before) {
  const auto end = std::lower_bound(keyframes.begin(), keyframes.end(), int32_t(before));
  if (one <= 0 || end - keyframes.begin() < 2) return 0;
  int64_t distance = 0;
  for (auto k = keyframes.begin() + 1; k != end; ++k) {
    if (size_t(*k) >= grid.size()) return 0;
    const int64_t apart = (grid[size_t(*k)] - grid[size_t(*(k - 1))]) / one;
    if (apart <= 0 || (distance != 0 && apart != distance)) return 0;
    distance = apart;
  }
  return distance;
}

}  // namespace

// Pictures of one duration count on in steps of their picture order count.
// A run after pictures lost shows its pictures in the slots their counts give
// one to another; where those slots stand beside the decode times follows
// from how far a picture of its kind (one others refer to, or one none does)
// is shown from its decoding in the runs the k-th rule times (the first, at
// a refresh): the one shift that keeps every picture of the run within that
// reach and, where the run ends at a refresh, shows all its pictures before
// it; of several the one that keeps their mean. A run the counts do not
// place so keeps the k-th rule.
void Track::PlaceAfterLoss(const std::vector<int>& poc, const std::vector<ShownRun>& runs,
                           const std::vector<int64_t>& grid, std::vector<int64_t>* presented,
                           const std::function<FrameNumber(size_t)>& shown) const {
  const size_t n = poc.size();
  const int64_t one = WholeDuration(*this, n);
  if (one <= 0) return;
  // The step of the counts: the least between two pictures shown one after
  // another in a run.
  int64_t step = 0;
  for (const ShownRun& run : runs) {
    std::vector<int> counts(poc.begin() + long(run.begin), poc.begin() + long(run.end));
    std::sort(counts.begin(), counts.end());
    for (size_t k = 1; k < counts.size(); ++k) {
      const int64_t d = int64_t(counts[k]) - counts[k - 1];
      if (d <= 0) return;
      if (step == 0 || d < step) step = d;
    }
  }
  if (step <= 0) return;
  // The slot of each picture of a run from the run's first shown.
  const auto slots = [&](const ShownRun& run, std::vector<int64_t>* out) {
    const int lowest = *std::min_element(poc.begin() + long(run.begin), poc.begin() + long(run.end));
    out->clear();
    for (size_t i = run.begin; i < run.end; ++i) {
      const int64_t d = int64_t(poc[i]) - lowest;
      if (d % step != 0 || (grid[i] - grid[run.begin]) % one != 0) return false;
      out->push_back(d / step);
    }
    return true;
  };
  std::vector<int64_t> slot;
  // A run the k-th rule times up to pictures lost shows its first picture
  // when it decodes it (at a refresh) and the last ones, whose pictures
  // shown between them were lost, in their slots.
  for (const ShownRun& run : runs) {
    if (run.after_loss || !run.before_loss || !slots(run, &slot)) continue;
    for (size_t i = run.begin; i < run.end; ++i) (*presented)[i] = grid[run.begin] + slot[i - run.begin] * one;
  }
  // The first run where damage took the recording's start, its group's key
  // picture with it: its counts run from that key picture's, which was shown
  // when decoded, `start_in_group` pictures before the run's first.
  // A reader that starts within the group sees the count's low bits alone
  // (an H.264 count wraps at its stated modulus): the count stands as many
  // wraps on as put the run's first picture nearest its place in the group.
  bool start_placed = false;
  if (lost_at_start && start_in_group >= 0 && !runs.empty() && runs.front().after_loss) {
    const ShownRun& run = runs.front();
    start_placed = std::all_of(poc.begin(), poc.begin() + long(run.end),
                               [step](int count) { return count >= 0 && count % step == 0; });
    int64_t wraps = 0;
    const FrameNumber first = shown ? shown(run.begin) : FrameNumber();
    if (start_placed && first.modulus > 0 && first.modulus % step == 0) {
      const int64_t wrap = first.modulus / step;
      wraps = std::max<int64_t>(0, (start_in_group - poc[run.begin] / step + wrap / 2) / wrap) * wrap;
    }
    for (size_t i = run.begin; start_placed && i < run.end; ++i) {
      (*presented)[i] = grid[0] + (poc[i] / step + wraps - start_in_group) * one;
    }
  }
  // How far, in slots, a picture is shown from its decoding: the reach and
  // the mean; and the reach of each kind, pictures others refer to or not
  // (a picture none refers to is shown before those it refers to, which are
  // decoded before it).
  using Reach = std::optional<std::pair<int64_t, int64_t>>;
  const auto widen = [](Reach* r, int64_t off) {
    *r = *r ? std::make_pair(std::min((*r)->first, off), std::max((*r)->second, off)) : std::make_pair(off, off);
  };
  std::vector<uint8_t> referred(n, 0);
  for (size_t i = 0; shown && i < n; ++i) referred[i] = shown(i).reference ? 1 : 0;
  Reach reach;
  Reach reach_of[2];
  double sum = 0;
  size_t counted = 0;
  for (const ShownRun& run : runs) {
    if (run.after_loss) continue;
    for (size_t i = run.begin; i < run.end; ++i) {
      const int64_t off = ((*presented)[i] - grid[i]) / one;
      widen(&reach, off);
      widen(&reach_of[referred[i]], off);
      sum += double(off);
      ++counted;
    }
  }
  if (!reach) return;
  const double mean = sum / double(counted);
  const auto kind_reach = [&](size_t i) { return reach_of[referred[i]] ? *reach_of[referred[i]] : *reach; };
  for (const ShownRun& run : runs) {
    if (!run.after_loss || (start_placed && run.begin == 0)) continue;
    // Before a key picture whose count runs on from theirs (an open group's,
    // numbered on from the pictures before it), the pictures stand where
    // their counts fall short of its: shown that many slots before it.
    if (run.before_refresh && run.end < n && poc[run.end] != 0) {
      // The key picture's count on from the run's (as they were counted
      // from its low bits), the wrap of its low bits nearest the last's.
      int64_t key_count = poc[run.end];
      const FrameNumber key = shown ? shown(run.end) : FrameNumber();
      if (key.value >= 0 && key.modulus > 0) {
        const int64_t previous = poc[run.end - 1];
        key_count = previous - (previous % key.modulus + key.modulus) % key.modulus + key.value;
        if (key_count - previous > key.modulus / 2) key_count -= key.modulus;
        if (previous - key_count > key.modulus / 2) key_count += key.modulus;
      }
      const bool counted = std::all_of(poc.begin() + long(run.begin), poc.begin() + long(run.end), [&](int count) {
        const int64_t short_of = key_count - count;
        return short_of > 0 && short_of % step == 0;
      });
      if (counted) {
        for (size_t i = run.begin; i < run.end; ++i) {
          (*presented)[i] = (*presented)[run.end] - (key_count - poc[i]) / step * one;
        }
        continue;
      }
    }
    if (shown && PlaceFromRefresh(shown, runs, run, grid, step, one, *reach, presented)) continue;
    if (!slots(run, &slot)) continue;
    int64_t fewest = INT64_MIN;
    int64_t most = INT64_MAX;
    double shown_from = 0;  // the mean of slot less decoding
    for (size_t i = run.begin; i < run.end; ++i) {
      const int64_t decoded = (grid[i] - grid[run.begin]) / one;
      const auto [low, high] = kind_reach(i);
      fewest = std::max(fewest, low - slot[i - run.begin] + decoded);
      most = std::min(most, high - slot[i - run.begin] + decoded);
      shown_from += double(slot[i - run.begin] - decoded);
    }
    // Pictures decoded before a refresh are shown before it: the refresh
    // starts the count again, so nothing after it refers back to them.
    if (run.before_refresh) {
      const int64_t last = *std::max_element(slot.begin(), slot.end());
      most = std::min(most, (grid[run.end] - grid[run.begin]) / one - 1 - last);
    }
    if (fewest > most) continue;
    // Where the reach leaves several shifts (a short run), the one that
    // shows the run's pictures as far from their decoding as the others
    // are on the mean.
    const int64_t shift =
        std::clamp<int64_t>(std::llround(mean - shown_from / double(run.end - run.begin)), fewest, most);
    for (size_t i = run.begin; i < run.end; ++i) {
      (*presented)[i] = grid[run.begin] + (slot[i - run.begin] + shift) * one;
    }
  }
}

bool Track::PlaceFromRefresh(const std::function<FrameNumber(size_t)>& shown, const std::vector<ShownRun>& runs,
                             const ShownRun& run, const std::vector<int64_t>& grid, int64_t step, int64_t one,
                             std::pair<int64_t, int64_t> reach, std::vector<int64_t>* presented) const {
  // The refresh before the run, in a run of its own that no loss began;
  // the last whose run no loss ended either, every picture of it timed.
  const ShownRun* from = nullptr;
  const ShownRun* timed = nullptr;
  for (const ShownRun& r : runs) {
    if (r.begin >= run.begin) break;
    if (!std::binary_search(keyframes.begin(), keyframes.end(), int32_t(r.begin))) continue;
    from = r.after_loss ? nullptr : &r;
    if (!r.after_loss && !r.before_loss) timed = &r;
  }
  if (!from) return false;
  // Where that key picture, or one found after it, carried an earlier
  // count on (open groups, which start no count), or the reference's key
  // pictures after its first all do, the run's pictures count on from it,
  // each count the wrap of its low bits nearest where the picture is
  // decoded. A key picture whose run the loss ended stands where it was
  // decoded, not where it was shown (its leading pictures, shown before it,
  // were lost): the count runs on from the last one timed.
  const bool runs_on = reference_count_runs_on || CountRunsOnFromRefresh(shown, *from, run.begin);
  if (runs_on && from->before_loss && timed && CountRunsOnFromRefresh(shown, *timed, run.begin)) from = timed;
  // The reference's key distance, else (a reference too short to show two
  // key pictures) the one the key pictures found before the run keep.
  const int64_t distance = key_distance > 0 ? key_distance : FoundKeyDistance(keyframes, grid, one, run.begin);
  if (!runs_on && distance <= 0) return false;
  // Key pictures the loss took on that distance, the last of which begins
  // the run's count: shown as far from its decoding as the one found, and
  // counting from 0.
  const int64_t keys_lost = runs_on ? 0 : (grid[run.begin] - grid[from->begin]) / one / distance;
  const int64_t refresh_shown = (*presented)[from->begin] + keys_lost * distance * one;
  std::vector<int64_t> placed;
  for (size_t i = run.begin; i < run.end; ++i) {
    // The counts as written, whole: a reader's count across the loss may have
    // wrapped where the numbers' range is less than the pictures lost.
    const FrameNumber number = shown(i);
    const FrameNumber refresh = shown(from->begin);
    if (number.value < 0 || number.modulus <= 0 || refresh.value < 0 || refresh.modulus != number.modulus ||
        (keys_lost > 0 && refresh.value != 0)) {
      return false;
    }
    int64_t after_refresh =
        ((int64_t(number.value) - refresh.value) % number.modulus + number.modulus) % number.modulus;
    // Where a group holds more pictures than the count's low bits reach,
    // the wrap that shows the picture nearest where it is decoded.
    const int64_t decoded = (grid[i] - grid[from->begin]) / one - keys_lost * distance;
    if (number.modulus % step == 0 && decoded * step > after_refresh) {
      after_refresh += (decoded * step - after_refresh + number.modulus / 2) / number.modulus * number.modulus;
    }
    if (after_refresh <= 0 || after_refresh % step != 0) return false;
    placed.push_back(refresh_shown + after_refresh / step * one);
    const int64_t off = (placed.back() - grid[i]) / one;
    if (off < reach.first || off > reach.second) return false;
  }
  std::copy(placed.begin(), placed.end(), presented->begin() + long(run.begin));
  return true;
}

bool Track::CountRunsOnFromRefresh(const std::function<FrameNumber(size_t)>& shown, const ShownRun& from,
                                   size_t before) const {
  const auto first = std::lower_bound(keyframes.begin(), keyframes.end(), int32_t(from.begin));
  return std::any_of(first, std::lower_bound(first, keyframes.end(), int32_t(before)),
                     [&](int32_t key) { return shown(size_t(key)).value > 0; });
}

// A reader that meets a run after pictures lost carries its count on from
// the pictures before them, which the loss may leave far off (across the
// count's wrap, or from another group): the run counts from its own first
// picture's low bits, each count the wrap of its low bits nearest the one
// decoded before it.
void Track::CountOnFromLowBits(const ShownRun& run, const std::function<FrameNumber(size_t)>& shown,
                               std::vector<int>* poc) {
  std::vector<int> counts;
  for (size_t i = run.begin; i < run.end; ++i) {
    const FrameNumber number = shown(i);
    if (number.value < 0 || number.modulus <= 0) return;
    int64_t count = number.value;
    if (!counts.empty()) {
      const int64_t previous = counts.back();
      count += previous - (previous % number.modulus + number.modulus) % number.modulus;
      if (count - previous > number.modulus / 2) count -= number.modulus;
      if (previous - count > number.modulus / 2) count += number.modulus;
    }
    counts.push_back(int(count));
  }
  // Counts stay at or above 0, as a reader's do.
  const int lowest = counts.empty() ? 0 : *std::min_element(counts.begin(), counts.end());
  const FrameNumber first = shown(run.begin);
  const int lift = lowest < 0 ? (-lowest + first.modulus - 1) / first.modulus * first.modulus : 0;
  for (size_t i = run.begin; i < run.end; ++i) (*poc)[i] = counts[i - run.begin] + lift;
}

void Track::RebuildCompositionOffsets(BufferedAtom& media) {
  composition_offsets.clear();
  composition_delay = 0;
  if (!reordered || !codec || !codec->context || default_size != 0 ||
      sizes.size() != offsets.size() || offsets.empty()) {
    return;
  }
  std::vector<int> poc = PictureOrder(*this, media);
  if (poc.size() != offsets.size()) return;

  // Pictures are shown in picture order within each run that starts at an
  // instantaneous refresh, where the count starts again, or after pictures
  // lost, across which the count may have wrapped unseen.
  const size_t n = offsets.size();
  std::vector<size_t> after_loss;
  if (lost_at_start) after_loss.push_back(0);
  for (const auto& [sample, ticks] : lost_time) {
    if (sample + 1 < int64_t(n)) after_loss.push_back(size_t(sample + 1));
  }
  std::sort(after_loss.begin(), after_loss.end());
  std::vector<size_t> shown(n);
  std::iota(shown.begin(), shown.end(), 0);
  std::vector<ShownRun> runs;
  size_t next_key = 0;
  for (size_t begin = 0; begin < n;) {
    size_t end = begin + 1;
    while (end < n) {
      while (next_key < keyframes.size() && size_t(keyframes[next_key]) < end) ++next_key;
      const bool refresh = next_key < keyframes.size() && size_t(keyframes[next_key]) == end;
      if (refresh || poc[end] == 0 || std::binary_search(after_loss.begin(), after_loss.end(), end)) break;
      ++end;
    }
    const bool before_refresh =
        end < n && std::binary_search(keyframes.begin(), keyframes.end(), static_cast<int32_t>(end));
    runs.push_back({begin, end, std::binary_search(after_loss.begin(), after_loss.end(), begin),
                    std::binary_search(after_loss.begin(), after_loss.end(), end) || (end == n && lost_at_end),
                    before_refresh});
    begin = end;
  }
  // The order count as the codec writes it, where it reads one.
  const auto counted = [this, &media](size_t i) {
    return codec->ShownNumber(media.GetData(offsets[i], sizes[i]), sizes[i]);
  };
  for (const ShownRun& run : runs) {
    if (run.after_loss) CountOnFromLowBits(run, counted, &poc);
    std::stable_sort(shown.begin() + long(run.begin), shown.begin() + long(run.end),
                     [&poc](size_t a, size_t b) { return poc[a] < poc[b]; });
  }

  // Decode times on the track's time grid; the k-th picture shown takes the
  // k-th time, but after pictures lost the slot its count gives.
  std::vector<int64_t> grid(n);
  int64_t t = 0;
  for (size_t i = 0; i < n; ++i) {
    grid[i] = t;
    t += uniform_time ? default_time : (i < times.size() ? uint32_t(times[i]) : 0);
  }
  std::vector<int64_t> presented(n);
  for (size_t k = 0; k < n; ++k) presented[shown[k]] = grid[k];
  if (!after_loss.empty() || lost_at_end) PlaceAfterLoss(poc, runs, grid, &presented, counted);
  std::vector<int64_t> offset(n);
  int64_t delay = 0;
  for (size_t sample = 0; sample < n; ++sample) {
    offset[sample] = presented[sample] - grid[sample];
    delay = std::max(delay, -offset[sample]);
  }
  if (std::all_of(offset.begin(), offset.end(), [](int64_t o) { return o == 0; })) return;
  composition_offsets.reserve(n);
  for (int64_t o : offset) {
    const int64_t shifted = o + delay;
    if (shifted > INT32_MAX) {
      composition_offsets.clear();
      return;
    }
    composition_offsets.push_back(int32_t(shifted));
  }
  composition_delay = delay;
  LLOG(INFO) << "Rebuilt composition offsets of " << n << " samples, delay: " << delay;
}

int64_t Track::FirstShown() const {
  if (composition_offsets.size() != size_t(nsamples)) return 0;
  int64_t decoded = 0;
  int64_t first = INT64_MAX;
  for (size_t i = 0; i < composition_offsets.size(); ++i) {
    first = std::min(first, decoded + composition_offsets[i]);
    decoded += uniform_time ? default_time : (i < times.size() ? uint32_t(times[i]) : 0);
  }
  return composition_offsets.empty() ? 0 : first - composition_delay;
}

void Track::WriteCompositionOffsets() {
  if (composition_offsets.size() != size_t(nsamples) || composition_offsets.empty()) {
    trak->Prune("ctts");
    return;
  }
  auto ctts = trak->Find("ctts");
  if (!ctts) {
    auto stbl = trak->Find("stbl");
    if (!stbl) return;
    ctts = std::make_shared<Atom>();
    ctts->SetName("ctts");
    ctts->content.assign(8, 0);
    stbl->children.push_back(ctts);
  }
  std::vector<std::pair<uint32_t, int32_t>> runs;
  for (int32_t o : composition_offsets) {
    if (!runs.empty() && runs.back().second == o) {
      ++runs.back().first;
    } else {
      runs.emplace_back(1, o);
    }
  }
  ctts->Resize(8 + 8 * int64_t(runs.size()));
  ctts->WriteUInt32(uint32_t(runs.size()), 4);
  for (size_t i = 0; i < runs.size(); ++i) {
    ctts->WriteUInt32(runs[i].first, 8 + 8 * int64_t(i));
    ctts->WriteInt32(runs[i].second, 12 + 8 * int64_t(i));
  }
}

}  // namespace cvn::mp4repair
