// Walking the damaged file's media data and assigning every recognised sample
// to a reference track.
#include <algorithm>
#include <cstring>
#include <iomanip>

#include "atom.h"
#include "atomerror.h"
#include "bufferedatom.h"
#include "endian.h"
#include "llog/llog.h"
#include "mp4.h"
#include "track.h"

namespace cvn::mp4repair {

namespace {

constexpr int64_t kMaxWindow = 20000000;
constexpr int64_t kLargeFile = 2000000000;
constexpr int64_t kEndZone = 65000;
// How far past unrecognised bytes the scan looks for samples again: the
// longest coded unit a detector measures.
constexpr int64_t kResyncDistance = 8 << 20;
// Consecutive samples that must follow a candidate for the scan to trust it.
constexpr int kResyncChain = 3;
// Below this chance a candidate rests on a rule as loose as "a small word"
// (a timecode): it is only taken where samples follow it or the data ends.
constexpr float kWeakChance = 2.0f;
// Places where samples follow that the scan tries as the end of a sample of
// unknown length before it takes the first of them.
constexpr int kWholeSampleTries = 8;
// Samples looked at after a candidate inside PCM data for a second sample of
// another track.
constexpr int kOtherSampleLinks = 6;

bool TypeAt(const uint8_t* window, int64_t length, const char* type) {
  return length >= 8 && std::memcmp(window + 4, type, 4) == 0;
}

bool IsEmbeddedBox(const uint8_t* window, int64_t length) {
  for (const char* type : {"moov", "free", "hoov", "moof", "wide"}) {
    if (TypeAt(window, length, type)) return true;
  }
  return false;
}

}  // namespace

struct Mp4::ScanState {
  int64_t pos = 0;
  bool zeros_allowed = false;
  // PCM pieces may have lost step with the recording's chunks.
  bool pcm_out_of_step = false;
  // Best candidate of every accepted position, in scan order.
  std::vector<MatchResult> accepted;
};

int32_t zeroskip(const uint8_t* window, int64_t length) {
  int64_t zeros = 0;
  while (zeros < length && window[zeros] == 0) ++zeros;
  if (zeros < 16) return 0;
  // The last three zeros may begin the length field of a sample.
  const int32_t skip = int32_t(std::min<int64_t>(zeros < length ? zeros - 3 : zeros, INT32_MAX));
  LLOG(INFO) << "Skipping zero bytes: " << skip << "\n";
  return skip;
}

int64_t Mp4::FirstChunkOffset() const {
  int64_t best = -1;
  for (const auto& track : tracks_) {
    if (track->chunks.empty()) continue;
    const int64_t offset = track->chunks.front().offset;
    if (best < 0 || offset < best) best = offset;
  }
  if (best < 0 || !root_) return best;
  // A recording is written with its index last: an index the reference keeps
  // in front of its media is not in front of the damaged file's.
  int64_t index_before = 0;
  for (const auto& box : root_->children) {
    if (box->Is("moov") && box->start < best) index_before += box->length;
  }
  return best - index_before;
}

int64_t Mp4::FindMdat(BufferedAtom& media, int strategy) {
  int64_t result = -1;
  if (strategy == 1) return FirstChunkOffset();
  if (strategy == 0 || strategy == 2 || strategy == 3) {
    const int64_t length = std::min(media.end - media.begin, kMaxWindow);
    const uint8_t* window = length > 0 ? media.GetData(0, length) : nullptr;
    for (int64_t p = 4; p + 4 < length; ++p) {
      if (strategy == 2) {
        const uint32_t word = ReadBigEndian32(window + p);
        if (word == 0) continue;
        const bool known = std::any_of(tracks_.begin(), tracks_.end(), [word](const auto& t) {
          return t->codec && t->codec->stats.beginnings4.count(int32_t(word)) != 0;
        });
        if (known) {
          result = p;
          break;
        }
        continue;
      }
      if (std::memcmp(window + p, "mdat", 4) != 0) continue;
      result = ReadBigEndian32(window + p - 4) == 1 ? p + 12 : p + 4;
      if (strategy == 0) break;
    }
    media.ReleaseWindow();
  }
  if (result >= 0) {
    media.start = result - 8;
    media.content_start = result;
  } else {
    LLOG(INFO) << "Mdat not found!";
  }
  return result;
}

std::shared_ptr<BufferedAtom> Mp4::OpenMediaData(const std::string& path, int strategy) {
  auto media = std::make_shared<BufferedAtom>(path);
  const int64_t start = FindMdat(*media, strategy);
  if (start < 0) return nullptr;
  media->start = 0;
  media->SetName("mdat");
  media->content_start = start;
  media->begin = start;
  return media;
}

MatchList Mp4::MatchTracks(BufferedAtom& media, int64_t pos) {
  if (MatchList known; TakeMatchedAhead(media, pos, &known)) return known;
  const int64_t length = std::min(media.ContentSize() - pos, kMaxWindow);
  const uint8_t* window = media.GetData(pos, length);
  MatchList list;
  list.reserve(tracks_.size());
  bool sure = false;
  for (size_t i = 0; i < tracks_.size(); ++i) {
    MatchResult result;
    Codec* codec = tracks_[i]->codec.get();
    if (codec && sure) {
      codec->Skip();
    } else if (codec) {
      result = codec->Match(window, int32_t(length));
    }
    result.offset = pos;
    result.track = int32_t(i);
    if (sure) {
      result.length = 0;
      result.duration = 0;
      result.chance = 0;
      result.keyframe = false;
    }
    list.push_back(result);
    if (i == 0 && result.chance > 100) sure = true;
  }
  // By chance, ascending; equal chances keep track order, so the later track
  // wins a tie. A handful of tracks: insertion sort, no allocation.
  for (size_t i = 1; i < list.size(); ++i) {
    for (size_t k = i; k > 0 && list[k - 1].chance > list[k].chance; --k) {
      std::swap(list[k - 1], list[k]);
    }
  }
  return list;
}

uint32_t Mp4::SearchNextBeginning(BufferedAtom& media, int64_t pos, uint32_t limit) {
  const int64_t length = std::min(media.ContentSize() - pos, kMaxWindow);
  const uint8_t* window = media.GetData(pos, length);
  bool chosen = false;
  MatchResult choice;
  for (const auto& track : tracks_) {
    if (!track->codec) continue;
    const MatchResult found = track->codec->Search(window, int32_t(length), int32_t(limit));
    if (found.chance == 0) continue;
    if (!chosen || found.chance > choice.chance || found.offset < choice.offset) {
      choice = found;
      chosen = true;
    }
  }
  return chosen ? uint32_t(choice.offset) : 0;
}

int Mp4::RealRepair(const std::string& path, int strategy, int64_t start) {
  LLOG(INFO) << "Repair: " << path << "\n";
  std::shared_ptr<BufferedAtom> media;
  try {
    media = std::make_shared<BufferedAtom>(path);
  } catch (const std::string&) {
    LLOG(INFO) << "Could not open file: " << path;
    return 6;
  }
  const int64_t file_size = media->FileSize();
  large_ = file_size > kLargeFile;
  if (start < 0) start = FindMdat(*media, strategy);
  if (start < 0) {
    LLOG(INFO) << "Failed finding start";
    return 5;
  }
  media->start = start;
  media->content_start = start;
  media->SetName("mdat");
  media->begin = std::min(start, file_size);
  media->end = file_size;
  LLOG(INFO) << "Mdat start: " << media->begin << " end: " << media->end;

  ScanState state;
  for (const auto& track : tracks_) {
    track->ClearSamples();
    // Zero words are sample data for PCM and for tracks whose reference
    // samples begin with one (mono ALAC frames do).
    if (track->codec && (track->codec->pcm || track->codec->stats.beginnings4.count(0) != 0)) {
      state.zeros_allowed = true;
    }
  }
  progress_.store(0, std::memory_order_relaxed);
  const int result = Scan(*media, state);
  media->ReleaseWindow();
  if (result != 0) return result;
  if (state.accepted.size() < 2) return 5;

  std::vector<int32_t> durations;
  FillTracks(state.accepted, durations);
  media->end = std::min(media->begin + state.pos, file_size);
  media->length = media->end - media->begin;
  LLOG(INFO) << "Found " << state.accepted.size() << " packets.\n";
  FinishTracks(durations);
  for (const auto& track : tracks_) track->RebuildCompositionOffsets(*media);
  media->ReleaseWindow();

  auto mdat = root_ ? root_->Find("mdat") : nullptr;
  if (!mdat) {
    LLOG(ERROR) << "Missing 'Media Data container' atom (mdat).\n";
    return 5;
  }
  media->start = mdat->start;
  LLOG(INFO) << "Replacing 'Media Data content' atom (mdat).\n";
  if (large_) {
    media->content_start = media->start + 16;
    media->length += 16;
    media->large = true;
  }
  root_->Replace(mdat, media);
  return 0;
}

int Mp4::Scan(BufferedAtom& media, ScanState& state) {
  const int64_t size = media.ContentSize();
  while (state.pos < size) {
    if (cancel_.exchange(false, std::memory_order_relaxed)) return 4;
    int64_t& pos = state.pos;
    const int percent = int(pos * 100 / size);
    if (percent > progress_.load(std::memory_order_relaxed)) {
      progress_.store(percent, std::memory_order_relaxed);
      LLOG(INFO) << "Processed: " << percent << "%\n";
    }
    const int64_t length = std::min(size - pos, kMaxWindow);
    const uint8_t* window = media.GetData(pos, length);
    // The window is followed by zeroed padding, so a short tail reads as zeros.
    const uint32_t w = ReadBigEndian32(window);

    if (w == 0 && !state.zeros_allowed) {
      ZeroSkip(media, state, window, length);
      continue;
    }
    if (IsEmbeddedBox(window, length)) {
      LLOG(INFO) << "Skipping containers for all the meta-data atom (moov, free, wide): begin: 0x"
                 << std::hex << w << std::dec << ".\n";
      pos += std::max<int64_t>(w, 8);
      continue;
    }
    if (TypeAt(window, length, "mdat")) {
      LLOG(INFO) << "Mdat encoutered, skipping header\n";
      pos += w == 1 ? 16 : 8;
      continue;
    }
    if (w != 0) {
      const MatchResult rtp = Codec::rtpMatch(window, int32_t(length));
      if (rtp.chance != 0) {
        LLOG(INFO) << "Rtp packets. Lenght: " << uint32_t(rtp.length) << "\n";
        pos += std::max<int64_t>(uint32_t(rtp.length), 1);
        continue;
      }
    }
    if (length >= 8 && std::memcmp(window, "MISOUDAT", 8) == 0) {
      pos += 72;
      continue;
    }

    MatchList list = MatchTracks(media, pos);
    MatchResult best = list.empty() ? MatchResult() : list.back();
    if (best.chance != 0 && best.chance < kWeakChance && best.length > 0 &&
        pos + uint32_t(best.length) != size &&
        !SamplesFollow(media, pos + uint32_t(best.length), kResyncChain, false)) {
      best = MatchResult();
    }
    if (best.chance != 0) {
      int64_t sample = uint32_t(best.length);
      if (media.begin + sample + pos > media.end) break;
      if (sample == 0) {
        int64_t next = OpenSampleEnd(media, pos, best.track);
        if (next <= pos) next = NextSampleStart(media, pos, kMaxWindow, best.track);
        if (cancel_.exchange(false, std::memory_order_relaxed)) return 4;
        sample = next > pos ? next - pos : 0;
        LLOG(INFO) << "Unknown length, search for next beginning, guessed as: " << sample;
        if (sample == 0) {
          LLOG(INFO) << "Could not guess length of best match";
          break;
        }
        best.length = int32_t(sample);
      }
      if (IsPcm(best.track)) {
        // PCM matches everywhere: once out of step (zeros where its piece
        // begins, as after a zeroed block) it would take the other tracks'
        // samples. Until one of them is found again, its pieces end where
        // one of them begins.
        if (w == 0) state.pcm_out_of_step = true;
        const int64_t other =
            state.pcm_out_of_step && sample > 1 ? OtherSampleWithin(media, pos, sample) : 0;
        if (other > 0) {
          sample = other;
          best.length = int32_t(sample);
        }
      } else {
        state.pcm_out_of_step = false;
      }
      best.offset = pos;
      pos += sample;
      state.accepted.push_back(best);
      continue;
    }
    if (pos == 0) {
      pos = 8;
      continue;
    }
    if (w == 0x82020) {
      pos += 10;
      continue;
    }
    const uint32_t n = SearchNextBeginning(media, pos, 16);
    if (n > 0 && n < 16) {
      pos += n;
      continue;
    }
    if (size - pos < kEndZone) {
      LLOG(INFO) << "We are at the end of the file: " << pos;
      break;
    }
    const int64_t next = NextSampleStart(media, pos, kResyncDistance);
    if (cancel_.exchange(false, std::memory_order_relaxed)) return 4;
    if (next < 0) {
      LLOG(ERROR) << "Backtracked enough!";
      break;
    }
    LLOG(WARNING) << "Unrecognised data from " << pos << " to " << next << ", samples follow.";
    pos = next;
  }
  return 0;
}

void Mp4::ZeroSkip(BufferedAtom& media, ScanState& state, const uint8_t* window, int64_t length) {
  int64_t data = 0;
  while (data < length && window[data] == 0) ++data;
  // Taken before the window moves.
  const int64_t fallback = std::max<int64_t>(zeroskip(window, length), std::min<int64_t>(data, 4));
  if (data < length) {
    // A sample begins where the zeros end, or up to three bytes before (its
    // length field may start with zeros), or, when the zeros cut a sample,
    // where the next whole one begins.
    const int64_t next =
        NextSampleStart(media, state.pos + std::max<int64_t>(data - 4, 0), kResyncDistance);
    if (next > state.pos) {
      LLOG(INFO) << "Skipped: " << next - state.pos;
      state.pos = next;
      return;
    }
  }
  LLOG(INFO) << "Skipped: " << fallback;
  state.pos += std::max<int64_t>(fallback, 1);
}

// The first position after `pos`, within `limit` bytes, where a sample
// begins that further samples follow. It measures samples of unknown length
// and finds samples again after damage (such as zeroed blocks) that left the
// rest of a sample whose start was lost. Only positions whose first byte began
// some reference sample are tried.
int64_t Mp4::NextSampleStart(BufferedAtom& media, int64_t pos, int64_t limit, int open_track) {
  bool candidate[256] = {};
  for (const auto& track : tracks_) {
    if (!track->codec) continue;
    for (const auto& entry : track->codec->stats.beginnings4) {
      candidate[uint32_t(entry.first) >> 24] = true;
    }
  }
  Codec* open = open_track >= 0 && size_t(open_track) < tracks_.size()
                    ? tracks_[size_t(open_track)]->codec.get()
                    : nullptr;
  const int64_t size = media.ContentSize();
  const int64_t stop = std::min(size - 8, pos + limit);
  int64_t first_follow = -1;
  int follows = 0;
  for (int64_t q = pos + 1; q < stop; ++q) {
    if ((q & 0xfff) == 0 && cancel_.load(std::memory_order_relaxed)) return -1;
    const uint8_t* byte = media.GetData(q, std::min(size - q, kMaxWindow));
    if (!candidate[*byte]) continue;
    if (!open) {
      if (SamplesFollow(media, q, kResyncChain, false)) return q;
      continue;
    }
    // The open sample ends where its bytes are a whole sample and another
    // sample begins: bytes of it that only look like further samples (audio
    // frames inside a picture) do not end it.
    if (SamplesFollow(media, q, 1, false) &&
        open->IsWholeSample(media.GetData(pos, q - pos), int32_t(q - pos))) {
      return q;
    }
    // A sample damaged inside is never whole: after a few more places where
    // a chain of samples follows, it ends where the first did.
    if (!SamplesFollow(media, q, kResyncChain, true)) continue;
    if (first_follow < 0) first_follow = q;
    if (++follows >= kWholeSampleTries) break;
  }
  return first_follow;
}

bool Mp4::IsPcm(int track) const {
  return track >= 0 && size_t(track) < tracks_.size() && tracks_[size_t(track)]->codec &&
         tracks_[size_t(track)]->codec->pcm;
}

// Distance from `pos` to the first place within `length` bytes where a
// sample of a track other than PCM begins and, within a few samples after
// it, another; 0 when there is none. (PCM matches everywhere, so only other
// tracks' samples tell where the recording's samples are.)
int64_t Mp4::OtherSampleWithin(BufferedAtom& media, int64_t pos, int64_t length) {
  bool candidate[256] = {};
  for (const auto& track : tracks_) {
    if (!track->codec || track->codec->pcm) continue;
    for (const auto& entry : track->codec->stats.beginnings4) {
      candidate[uint32_t(entry.first) >> 24] = true;
    }
  }
  const int64_t size = media.ContentSize();
  const int64_t stop = std::min(size - 8, pos + length);
  for (int64_t q = pos + 1; q < stop; ++q) {
    if (!candidate[*media.GetData(q, std::min(size - q, kMaxWindow))]) continue;
    int others = 0;
    int64_t link = q;
    for (int links = 0; links < kOtherSampleLinks && others < 2; ++links) {
      if (size - link <= 8) break;
      const MatchList list = MatchTracks(media, link);
      const MatchResult& best = list.back();
      const int64_t sample = uint32_t(best.length);
      if (best.chance < kWeakChance || sample == 0 || link + sample > size) break;
      if (links == 0 && IsPcm(best.track)) break;
      if (!IsPcm(best.track)) ++others;
      link += sample;
    }
    if (others >= 2) return q - pos;
  }
  return 0;
}

// Whether samples are recognised one after another from `q`: a chain of
// them, or one that ends where filler or the end of the data begins.
bool Mp4::SamplesFollow(BufferedAtom& media, int64_t q, int chain, bool whole_chain) {
  const int64_t size = media.ContentSize();
  int64_t link = q;
  for (int links = 0; links < chain; ++links) {
    if (size - link <= 8) return links > 0 && !whole_chain;
    const int64_t length = std::min(size - link, kMaxWindow);
    const uint8_t* window = media.GetData(link, length);
    if (links > 0 && (ReadBigEndian32(window) == 0 || IsEmbeddedBox(window, length))) {
      return !whole_chain;
    }
    const MatchList list = MatchTracks(media, link);
    const MatchResult& best = list.back();
    if (best.chance == 0) return false;
    const int64_t sample = uint32_t(best.length);
    // A sample whose end its codec cannot tell is only trusted when sure,
    // and does not begin a whole chain.
    if (sample == 0) return best.chance > 100 && (links > 0 || !whole_chain);
    if (link + sample > size) return false;
    link += sample;
  }
  return true;
}

void Mp4::FillTracks(const std::vector<MatchResult>& accepted, std::vector<int32_t>& durations) {
  for (const auto& track : tracks_) track->chunk_sizes.clear();
  for (const MatchResult& best : accepted) {
    Track& t = *tracks_[size_t(best.track)];
    if (best.keyframe) t.keyframes.push_back(int32_t(t.offsets.size()));
    t.offsets.push_back(best.offset);
    const uint32_t length = uint32_t(best.length);
    if (t.default_size == 0) {
      t.nsamples += 1;
      t.sizes.push_back(int32_t(length));
    } else if (t.samples_per_chunk > 0) {
      t.nsamples += t.samples_per_chunk;
    } else if (t.codec && t.codec->pcm) {
      const int64_t frame = t.SampleBytes();
      if (frame <= 0) Fail("Invalid PCM frame size");
      t.nsamples += int32_t(length / uint64_t(frame));
    } else if (!t.chunks.empty()) {
      t.nsamples += t.chunks.front().nsamples;
    }
    t.chunk_sizes.push_back(int32_t(length));
    if (best.duration != 0) durations.push_back(best.duration);
  }
}

void Mp4::FinishTracks(std::vector<int32_t>& durations) {
  for (const auto& track : tracks_) {
    LLOG(INFO) << "Found " << track->offsets.size() << " chunks for "
               << (track->codec ? track->codec->name : std::string());
    if (track->offsets.size() == durations.size()) track->times.swap(durations);
    if (!track->offsets.empty()) track->FixTimes();
  }
}

}  // namespace cvn::mp4repair
