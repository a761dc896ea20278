// Walking the damaged file's media data and assigning every recognised sample
// to a reference track.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <typeinfo>

#include "atom.h"
#include "atomerror.h"
#include "bufferedatom.h"
#include "endian.h"
#include "llog/llog.h"
#include "mp4.h"
#include "refusal_log.h"
#include "scan_filler.h"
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
// Samples of mostly constant size after one another that KeepToUsualSize
// looks at (a descriptor before PCM, whose piece ends at the next descriptor).
constexpr int kUsualDepth = 2;
// PCM pieces judged one inside another: two PCM tracks' pieces end at each
// other's, which would ask on without end.
constexpr int kPcmDepth = 2;
// Bytes read to tell two PCM tracks' formats apart, and how much smoother
// than the others' the bytes must read in one track's format to decide.
constexpr int64_t kPcmFormatBytes = 4096;
constexpr double kPcmFormatMargin = 0.8;
// Accepted samples ExpectedSibling looks back over.
constexpr int kSiblingLookBack = 256;
// Percent of the scan between two progress lines of the log.
constexpr int kLoggedStep = 10;
// Samples one after another that make the scanned bytes a recording.
constexpr size_t kRecordingRun = 3;
// Weight of a beginning (of 1048576 for all samples) that makes zero words
// sample data.
constexpr float kZeroShare = 1048576.0f / 4;
// Share of a track's chunks the same track's chunk follows in the reference
// for the scan to expect it there.
constexpr double kSuccessorShare = 0.9;
// Runs of a track that must show what closes them for the scan to go by it.
constexpr int kShownRuns = 3;
// Frames a PCM piece may differ from the sound the run pacing it gives (the
// sound of a picture need not be a whole number of frames).
constexpr int64_t kPacedFrames = 2;
// Of tracks that read a sample alike, one whose recent samples are this much
// closer in size (natural logarithm of the ratio: twice) takes it.
// Zero bytes in a row that are a zeroed block (a disk sector) rather than
// silence of PCM within a piece.
constexpr int64_t kZeroedBlock = 512;
constexpr double kSizeDecides = 0.6931471805599453;  // ln 2
// How far past damage a piece read as PCM is searched for where sound begins.
constexpr int64_t kSoundSearch = 65536;
// Samples over which a track's typical size follows its samples, and the
// fewest that make it the track's.
constexpr double kSizeMemory = 8;
constexpr int64_t kSizeSamples = 3;
// A candidate claiming more than this many times the reference's largest
// sample of its track is only taken where samples follow it.
constexpr int64_t kLongClaimFactor = 2;

bool TypeAt(const uint8_t* window, int64_t length, const char* type) {
  return length >= 8 && std::memcmp(window + 4, type, 4) == 0;
}

// A quarter of the reference's samples began with a zero word.
bool BeginsWithZeros(const CodecStats& stats) {
  const auto zero = stats.beginnings4.find(0);
  return zero != stats.beginnings4.end() && zero->second >= kZeroShare;
}

// Bytes of every sample of a track whose reference gives them one size (PCM
// aside, whose pieces hold many); 0 when sizes vary.
int64_t ConstantSize(const Track& track) {
  return track.codec && !track.codec->pcm && track.default_size > 0 ? track.default_size : 0;
}

// A track of (mostly) constant size whose samples the scan may recognise by
// their place alone: the reference holds many of them.
int64_t PlacedSize(const Track& track) {
  return track.codec && track.codec->stats.samples > 1 ? track.codec->stats.usual_size : 0;
}

// Samples from one key picture to the next where the reference keeps one
// distance between all of them; 0 where it does not.
int64_t KeyInterval(const std::vector<int32_t>& keyframes) {
  if (keyframes.size() < 3) return 0;
  const int64_t interval = int64_t(keyframes[1]) - keyframes[0];
  for (size_t i = 2; i < keyframes.size(); ++i) {
    if (int64_t(keyframes[i]) - keyframes[i - 1] != interval) return 0;
  }
  return interval > 1 ? interval : 0;
}

bool IsEmbeddedBox(const uint8_t* window, int64_t length) {
  for (const char* type : {"moov", "free", "hoov", "moof", "wide"}) {
    if (TypeAt(window, length, type)) return true;
  }
  return false;
}

// A track that numbers its samples counts on past the reference in a longer
// file: up to twice the samples the reference's rate gives for its size.
void SetCountLimit(CodecStats& stats, int64_t media_bytes) {
  stats.count_limit = stats.last_count;
  if (!stats.running_count || stats.media_bytes <= 0 || media_bytes <= 0) return;
  const double expected = double(stats.samples) * double(media_bytes) / double(stats.media_bytes);
  stats.count_limit = int64_t(std::min(double(INT32_MAX), double(stats.last_count) + 2 * expected));
}

// The bytes of the PCM piece of `length` bytes at `data` before the first
// zeroed block within it, in whole frames of `frame` bytes: sound that runs
// into the block ends there, what lies past it need not be sound. `length`
// when no block lies within it past its first bytes; `zeroed` tells whether
// one lies within it at all.
int64_t BeforeZeroedBlock(const uint8_t* data, int64_t length, int64_t frame, bool* zeroed) {
  int64_t run = 0;
  for (int64_t i = 0; i < length; ++i) {
    run = data[i] == 0 ? run + 1 : 0;
    if (run < kZeroedBlock) continue;
    *zeroed = true;
    const int64_t end = (i + 1 - run + frame - 1) / frame * frame;
    return end > 0 && end < length ? end : length;
  }
  *zeroed = false;
  return length;
}

// Whether a sample of a track that is placed by its size alone may begin
// with `beginning`: as the reference's samples did where those share their
// beginnings (a descriptor of a tag), and with a zero word only where one of
// them did; a running count, only with a count the file can hold.
bool MayBegin(const CodecStats& stats, int32_t beginning) {
  if (stats.beginnings4.count(beginning) != 0) return true;
  if (stats.running_count) return beginning > stats.last_count && beginning <= stats.count_limit;
  return beginning != 0 && double(stats.beginnings4.size()) * 2 >= double(stats.samples);
}

// Whether every chunk of the reference's track but the last holds as many
// samples.
bool EvenChunks(const Track& track) {
  for (size_t i = 1; i + 1 < track.chunks.size(); ++i) {
    if (track.chunks[i].nsamples != track.chunks.front().nsamples) return false;
  }
  return track.chunks.size() > 1;
}

}  // namespace

struct Mp4::ScanState {
  int64_t pos = 0;
  bool zeros_allowed = false;
  // PCM pieces may have lost step with the recording's chunks.
  bool pcm_out_of_step = false;
  // Best candidate of every accepted position, in scan order.
  std::vector<MatchResult> accepted;
  // The stretches of damage passed when each was accepted.
  std::vector<int64_t> accepted_gaps;
  ChunkOrder order;
  // Per track with siblings, the order among them.
  std::vector<ChunkOrder> sibling_order;
  // Samples of the last accepted sample's track accepted in a row, their
  // bytes, and the samples of the run before theirs.
  int64_t same_run = 0;
  int64_t same_run_bytes = 0;
  int64_t previous_run = -1;
  // Per track: another track reads its samples alike; the frame number of
  // its last reference picture (-1: none yet).
  std::vector<bool> has_sibling;
  std::vector<int32_t> last_reference;
  // Stretches of damage passed so far, and per track how many had been
  // passed when its last reference picture was noted: a count from before
  // damage says nothing of the pictures after it.
  int64_t gaps = 0;
  std::vector<int64_t> reference_gaps;
  // Per track with siblings: the reference's distance between key pictures
  // (0: irregular), pictures taken since its last key picture (-1: none yet)
  // and the stretches of damage passed when that was taken.
  std::vector<int64_t> key_interval;
  std::vector<int64_t> since_key;
  std::vector<int64_t> key_gaps;
  // Per track whose samples begin with a running count: the last count taken
  // (none yet: no value) and the stretches of damage passed then.
  std::vector<std::optional<int64_t>> last_count;
  std::vector<int64_t> count_gaps;
  // Per track, the recent size of its other and of its key samples (0: none
  // yet), and how many samples it rests on.
  std::vector<std::array<double, 2>> typical_size;
  std::vector<std::array<int64_t, 2>> typical_count;
  // Samples accepted per track.
  std::vector<int64_t> taken;
  // The progress the log last showed.
  int logged_progress = 0;
  // Samples accepted one after another since the last unrecognised bytes,
  // and the most of them.
  size_t run = 0;
  size_t longest_run = 0;

  // The last sample came with no damage before it or since.
  bool InStep() const {
    const size_t n = accepted_gaps.size();
    return n < 2 || (accepted_gaps[n - 1] == accepted_gaps[n - 2] && accepted_gaps[n - 1] == gaps);
  }

  // Bytes that hold no sample were passed over.
  void Gap() {
    run = 0;
    ++gaps;
  }

  void Accept(const MatchResult& sample) {
    if (!accepted.empty() && accepted.back().track == sample.track) {
      ++same_run;
      same_run_bytes += uint32_t(sample.length);
    } else {
      previous_run = accepted.empty() ? -1 : same_run;
      same_run = 1;
      same_run_bytes = uint32_t(sample.length);
    }
    accepted.push_back(sample);
    accepted_gaps.push_back(gaps);
    ++taken[size_t(sample.track)];
    longest_run = std::max(longest_run, ++run);
  }
};

int32_t zeroskip(const uint8_t* window, int64_t length) {
  int64_t zeros = 0;
  while (zeros < length && window[zeros] == 0) ++zeros;
  if (zeros < 16) return 0;
  // The last three zeros may begin the length field of a sample.
  const int32_t skip = int32_t(std::min<int64_t>(zeros < length ? zeros - 3 : zeros, INT32_MAX));
  LLOG(INFO) << "Skipping zero bytes: " << skip;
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
  MatchList list;
  list.reserve(tracks_.size());
  bool sure = false;
  for (size_t i = 0; i < tracks_.size(); ++i) {
    MatchResult result;
    Codec* codec = tracks_[i]->codec.get();
    // A track that reads samples as the first does is asked all the same.
    const bool skipped = sure && !Siblings(0, int(i));
    // The one sample of a track that lasts the whole recording was taken.
    const bool spent = i < spent_.size() && spent_[i];
    if (codec && skipped) {
      codec->Skip();
    } else if (codec && !spent) {
      // Fetched for each track: KeepToUsualSize looks further on.
      result = codec->Match(media.GetData(pos, length), int32_t(length));
      const int64_t constant = ConstantSize(*tracks_[i]);
      if (result.chance != 0 && constant > 0) result.length = int32_t(constant);
    }
    result.offset = pos;
    result.track = int32_t(i);
    if (skipped) {
      result.length = 0;
      result.duration = 0;
      result.chance = 0;
      result.keyframe = false;
    }
    KeepToUsualSize(media, pos, &result);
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
  LLOG(INFO) << "Repair: " << path;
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
    state.key_interval.push_back(KeyInterval(track->keyframes));
    track->ClearSamples();
    if (track->codec) SetCountLimit(track->codec->stats, media->end - media->begin);
    // Zero words are sample data for PCM and for tracks whose reference
    // samples often begin with one (mono ALAC frames do).
    if (track->codec && (track->codec->pcm || BeginsWithZeros(track->codec->stats))) {
      state.zeros_allowed = true;
    }
  }
  state.order = ReadChunkOrder({});
  state.last_reference.assign(tracks_.size(), -1);
  state.reference_gaps.assign(tracks_.size(), 0);
  state.since_key.assign(tracks_.size(), -1);
  state.key_gaps.assign(tracks_.size(), 0);
  state.last_count.assign(tracks_.size(), std::nullopt);
  state.count_gaps.assign(tracks_.size(), 0);
  state.typical_size.assign(tracks_.size(), {0.0, 0.0});
  state.typical_count.assign(tracks_.size(), {0, 0});
  state.has_sibling.assign(tracks_.size(), false);
  state.sibling_order.assign(tracks_.size(), ChunkOrder());
  for (size_t i = 0; i < tracks_.size(); ++i) {
    std::vector<bool> group(tracks_.size(), false);
    group[i] = true;
    for (size_t k = 0; k < tracks_.size(); ++k) {
      if (Siblings(int(i), int(k))) state.has_sibling[i] = group[k] = true;
    }
    if (state.has_sibling[i]) state.sibling_order[i] = ReadChunkOrder(group);
  }
  state.taken.assign(tracks_.size(), 0);
  spent_.assign(tracks_.size(), false);
  progress_.store(0, std::memory_order_relaxed);
  int result;
  {
    const RefusalLog::Scope bounded_refusals;
    result = Scan(*media, state);
  }
  spent_.clear();
  media->ReleaseWindow();
  if (result != 0) return result;
  // A recording's samples lie one after another; bytes that only here and
  // there look like a sample are none.
  const bool all_in_one_run =
      state.run == state.accepted.size() && state.pos >= media->ContentSize();
  if (state.accepted.size() < 2 || (state.longest_run < kRecordingRun && !all_in_one_run)) {
    if (!state.accepted.empty()) {
      LLOG(INFO) << "No run of " << kRecordingRun << " samples one after another: not a recording.";
    }
    return 5;
  }

  std::vector<int32_t> durations;
  FillTracks(state.accepted, durations);
  media->end = std::min(media->begin + state.pos, file_size);
  media->length = media->end - media->begin;
  LLOG(INFO) << "Found " << state.accepted.size() << " packets.";
  FinishTracks(durations);
  for (const auto& track : tracks_) track->RebuildCompositionOffsets(*media);
  media->ReleaseWindow();

  auto mdat = root_ ? root_->Find("mdat") : nullptr;
  if (!mdat) {
    LLOG(ERROR) << "Missing 'Media Data container' atom (mdat).";
    return 5;
  }
  media->start = mdat->start;
  LLOG(INFO) << "Replacing 'Media Data content' atom (mdat).";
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
      // The log takes a line per tenth.
      if (percent / kLoggedStep > state.logged_progress / kLoggedStep) {
        state.logged_progress = percent;
        RefusalLog::EndStep();
        LLOG(INFO) << "Processed: " << percent << "%";
      }
    }
    const int64_t length = std::min(size - pos, kMaxWindow);
    const uint8_t* window = media.GetData(pos, length);
    // The window is followed by zeroed padding, so a short tail reads as zeros.
    const uint32_t w = ReadBigEndian32(window);

    if (w == 0 && !state.zeros_allowed) {
      // A sample of a constant-size track may begin with a zero word.
      const MatchResult constant = ConstantSampleAt(media, pos);
      if (constant.chance != 0 && CountFits(media, state, constant)) {
        pos += constant.length;
        state.Accept(constant);
        NoteCount(media, state, constant);
        continue;
      }
      ZeroSkip(media, state, window, length);
      continue;
    }
    if (IsEmbeddedBox(window, length)) {
      LLOG(INFO) << "Skipping containers for all the meta-data atom (moov, free, wide): begin: 0x"
                 << std::hex << w << std::dec << ".";
      pos += std::max<int64_t>(w, 8);
      continue;
    }
    if (TypeAt(window, length, "mdat")) {
      LLOG(INFO) << "Mdat encountered, skipping header";
      pos += w == 1 ? 16 : 8;
      continue;
    }
    if (w != 0) {
      const MatchResult rtp = Codec::rtpMatch(window, int32_t(length));
      if (rtp.chance != 0) {
        LLOG(INFO) << "Rtp packets. Length: " << uint32_t(rtp.length);
        pos += std::max<int64_t>(uint32_t(rtp.length), 1);
        continue;
      }
    }
    if (length >= 8 && std::memcmp(window, "MISOUDAT", 8) == 0) {
      pos += 72;
      continue;
    }

    MatchResult best = BestMatch(media, state);
    if (best.chance == 0) best = ExpectedConstantSample(media, state);
    if (!CountFits(media, state, best)) best = MatchResult();
    if (best.chance != 0 && IsPcm(best.track)) best = PcmTrackInTurn(media, state, best);
    if (best.chance != 0 && IsPcm(best.track) && state.has_sibling[size_t(best.track)] &&
        (!state.pcm_out_of_step || state.InStep())) {
      // The last pair of two PCM tracks' pieces, shorter than the reference's
      // (pieces of silence begin with zeros, no damage came since).
      int leading = best.track;
      int sibling = -1;
      const int64_t first = LastPcmPair(media, pos, &leading, &sibling);
      if (first > 0) {
        MatchResult piece = best;
        for (const auto& [track, bytes] : {std::pair{leading, first},
                                           std::pair{sibling, size - pos - first}}) {
          piece.track = track;
          piece.offset = pos;
          piece.length = int32_t(bytes);
          pos += bytes;
          state.Accept(piece);
          NoteCount(media, state, piece);
        }
        continue;
      }
    }
    // A PCM piece of silence begins with zeros as a zeroed stretch does; one
    // of the reference's chunk sizes that ends at another sample is in step.
    bool silence_in_step = false;
    bool whole = false;
    int64_t end = -1;
    if (best.chance != 0 && IsPcm(best.track) && !state.pcm_out_of_step) {
      end = PcmPieceEnd(media, pos, best.track, uint32_t(best.length), &whole);
      silence_in_step = w == 0 && whole;
    }
    if (best.chance != 0 && IsPcm(best.track) && !state.pcm_out_of_step &&
        (w != 0 || silence_in_step)) {
      // PCM pieces end where another track's sample begins, mostly after one
      // of the reference's chunk sizes (a piece of the common size may be
      // the shorter last one).
      const MatchResult before = whole ? MatchResult() : SampleBeforePcm(media, pos, best.track);
      if (before.chance != 0) {
        best = before;
      } else if (end == size && !whole) {
        // A piece off the reference's sizes that the data's end cuts keeps
        // what reads as sound. Sound as loud as noise reads as none: where
        // no other track's sample begins here, the piece runs on to where
        // a sample the end cut begins, or to the end.
        int64_t sound = SoundEnd(media, pos, end, best.track);
        if (sound <= pos && !OtherCandidateAt(media, pos, best.track) &&
            !CutSampleAt(media, pos, best.track)) {
          const int64_t frame = std::max<int64_t>(tracks_[size_t(best.track)]->SampleBytes(), 1);
          sound = pos + frame;
          while (sound + frame <= end && !CutSampleAt(media, sound, best.track)) sound += frame;
        }
        if (sound <= pos) {
          LLOG(INFO) << "PCM cut short by the end of the data at " << pos << ", dropped.";
          break;
        }
        best.length = int32_t(sound - pos);
      } else if (end > pos) {
        best.length = int32_t(end - pos);
        // A piece off the reference's sizes holds damage, unless it holds the
        // sound of the run pacing the track's pieces: the tracks' counts no
        // longer run on from before it; it ends at a zeroed block.
        if (!whole && !PieceAsPaced(state, best.track, end - pos)) {
          ++state.gaps;
          const int64_t frame = std::max<int64_t>(tracks_[size_t(best.track)]->SampleBytes(), 1);
          const int64_t bytes = std::min(end - pos, kMaxWindow);
          bool zeroed = false;
          const int64_t before =
              BeforeZeroedBlock(media.GetData(pos, bytes), bytes, frame, &zeroed);
          if (before < bytes) best.length = int32_t(before);
        }
      } else if (best.length != 0 && size - pos < kEndZone &&
                 !HoldsSound(media, pos, std::min(size, pos + int64_t(uint32_t(best.length))),
                             best.track)) {
        // Near the data's end, a piece that nothing ends and that does not
        // read as sound is the rest of a sample the end cut.
        LLOG(INFO) << "PCM at " << pos << " that nothing ends reads as no sound near the end.";
        best = MatchResult();
      }
    }
    // Past damage the rest of a sample it cut reads as PCM too: a piece
    // whose first frames read as no sound begins where they first do, if
    // that comes before another track's sample. Of a track whose pieces
    // read as no sound (noise), that tells nothing.
    if (best.chance != 0 && IsPcm(best.track) && w != 0 && state.gaps > 0 &&
        LastPieceSounds(media, state, best.track)) {
      const int64_t frame = std::max<int64_t>(tracks_[size_t(best.track)]->SampleBytes(), 1);
      const int64_t block = std::min(frame * 32, size - pos) / frame * frame;
      if (block >= 2 * frame && !PcmBlockSounds(media.GetData(pos, block), block, best.track)) {
        const int64_t search = std::min(size, pos + kSoundSearch);
        const int64_t reach = SureSampleWithin(media, pos, search);
        const int64_t start = SoundStart(media, pos, reach, best.track);
        // Coded data never reads as sound: where a later block before that
        // start does, the bytes are sound (noise near the bound) all along.
        const bool sounds_before =
            start - pos >= 2 * block && HoldsSound(media, pos + block, start, best.track);
        if (start > pos && start < reach && !sounds_before) {
          LLOG(INFO) << "Bytes read as PCM after damage from " << pos << " to " << start
                     << " are no sound.";
          pos = start;
          state.Gap();
          continue;
        }
      }
    }
    if (best.chance != 0 && best.length == 0) {
      if (media.begin + pos > media.end) break;
      int64_t next = OpenSampleEnd(media, pos, best.track);
      if (next <= pos) next = NextSampleStart(media, pos, kMaxWindow, best.track);
      if (cancel_.exchange(false, std::memory_order_relaxed)) return 4;
      const int64_t guess = next > pos ? next - pos : 0;
      LLOG(INFO) << "Unknown length, search for next beginning, guessed as: " << guess;
      if (guess == 0) {
        LLOG(INFO) << "Could not guess length of best match";
        break;
      }
      best.length = int32_t(guess);
      // PCM that no size of the reference ends, around a zeroed block: the
      // tracks' counts no longer run on from before it. Sound that runs
      // into the block ends there: what lies past it need not be sound.
      const int64_t guessed = std::min(guess, kMaxWindow);
      bool zeroed = false;
      if (IsPcm(best.track)) {
        const int64_t frame = std::max<int64_t>(tracks_[size_t(best.track)]->SampleBytes(), 1);
        const int64_t before =
            BeforeZeroedBlock(media.GetData(pos, guessed), guessed, frame, &zeroed);
        if (before < guessed) best.length = int32_t(before);
      }
      if (zeroed) ++state.gaps;
      // The samples that follow tell where it ends, not that it is one.
      if (LongClaim(best)) {
        LLOG(INFO) << "Guessed length far above the track's samples in the reference.";
        best = MatchResult();
      }
    }
    if (best.chance != 0) {
      int64_t sample = uint32_t(best.length);
      if (IsPcm(best.track) && (w == 0 || state.pcm_out_of_step) && pos + sample > size) {
        // Out of step, PCM claims a chunk of the reference's size: the data's
        // end cuts that claim (zeros of silence may run to it), and another
        // track's sample within it cuts it shorter below. Where a sample
        // that the end cut begins (a picture's first bytes), there is none.
        const int64_t frame = std::max<int64_t>(tracks_[size_t(best.track)]->SampleBytes(), 1);
        sample = (size - pos) / frame * frame;
        if (sample <= 0) break;
        if (w != 0 && CutSampleAt(media, pos, best.track)) {
          LLOG(INFO) << "Out of step, a sample the end of the data cut at " << pos << ", dropped.";
          break;
        }
        best.length = int32_t(sample);
      }
      if (media.begin + sample + pos > media.end) break;
      if (IsPcm(best.track)) {
        // PCM matches everywhere: once out of step (zeros where its piece
        // begins, as after a zeroed block) it would take the other tracks'
        // samples. Until one of them is found again, its pieces end where
        // one of them begins.
        const bool in_step = !state.pcm_out_of_step;
        if (w == 0 && !silence_in_step) state.pcm_out_of_step = true;
        const int64_t other =
            state.pcm_out_of_step && sample > 1 ? OtherSampleWithin(media, pos, sample) : 0;
        if (other > 0) {
          // Zeros that another track's sample cuts short are a zeroed
          // stretch: the tracks' counts no longer run on from before it.
          if (w == 0 && in_step) ++state.gaps;
          sample = other;
          best.length = int32_t(sample);
        }
      } else {
        state.pcm_out_of_step = false;
      }
      best.offset = pos;
      pos += sample;
      state.Accept(best);
      if (Spans(*tracks_[size_t(best.track)])) spent_[size_t(best.track)] = true;
      NotePicture(media, state, best);
      NoteCount(media, state, best);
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
    // Filler up to a boundary (the window moved while matching).
    if (const int64_t filler = ShortFillerLength(media.GetData(pos, length), length, media.begin + pos)) {
      pos += filler;
      continue;
    }
    const uint32_t n = SearchNextBeginning(media, pos, 16);
    if (n > 0 && n < 16) {
      pos += n;
      state.Gap();
      continue;
    }
    // Samples may follow damage near the end too (a short recording is
    // near its end everywhere).
    const int64_t next = NextSampleStart(media, pos, kResyncDistance);
    if (cancel_.exchange(false, std::memory_order_relaxed)) return 4;
    if (next < 0) {
      if (size - pos < kEndZone) {
        LLOG(INFO) << "We are at the end of the file: " << pos;
      } else {
        LLOG(ERROR) << "Backtracked enough!";
      }
      break;
    }
    LLOG(WARNING) << "Unrecognised data from " << pos << " to " << next << ", samples follow.";
    pos = next;
    state.Gap();
  }
  return 0;
}

void Mp4::ZeroSkip(BufferedAtom& media, ScanState& state, const uint8_t* window, int64_t length) {
  // Zeros may be a writer's filler between samples (the run goes on) or a
  // zeroed stretch that took samples.
  ++state.gaps;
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
  // Near the data's end the sample after the open one may be cut: a sure
  // sample of another track, no longer than its track's samples allow,
  // that runs past the end.
  int64_t cut_reach = 0;
  for (const auto& track : tracks_) {
    if (!track->codec) continue;
    cut_reach = std::max(cut_reach, kLongClaimFactor * track->codec->stats.largest_sample);
  }
  const auto cut_by_end = [&](int64_t q) {
    if (size - q >= cut_reach) return false;
    const MatchResult next = MatchTracks(media, q).back();
    return next.chance >= kWeakChance && next.track != open_track && next.length > 0 &&
           q + uint32_t(next.length) > size && !LongClaim(next);
  };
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
    if ((SamplesFollow(media, q, 1, false) || cut_by_end(q)) &&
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

// The most confident candidate at `pos` that the media supports: a weak one
// (a rule as loose as "a small word") or one far longer than any sample of
// its track in the reference only where samples follow it (a weak one also
// where a sample the data's end cuts does). Else a sample of a
// constant-size track that a sample follows.
MatchResult Mp4::BestMatch(BufferedAtom& media, const ScanState& state) {
  const int64_t pos = state.pos;
  const int64_t size = media.ContentSize();
  const MatchList list = MatchTracks(media, pos);
  for (auto candidate = list.rbegin(); candidate != list.rend(); ++candidate) {
    if (candidate->chance == 0) break;
    // A recording holds one sample of a track such as a timecode.
    if (state.taken[size_t(candidate->track)] > 0 && Spans(*tracks_[size_t(candidate->track)])) {
      continue;
    }
    if (!CountFits(media, state, *candidate)) continue;
    const int64_t length = uint32_t(candidate->length);
    const bool weak = candidate->chance < kWeakChance;
    if ((!weak && !LongClaim(*candidate)) || length == 0 || pos + length == size ||
        SamplesFollow(media, pos + length, kResyncChain, false, !weak) ||
        (weak && CutSampleAt(media, pos + length, candidate->track))) {
      const uint8_t* window = media.GetData(pos, std::min(size - pos, kMaxWindow));
      return SiblingInTurn(list, *candidate, state, window);
    }
  }
  return ConstantSampleAt(media, pos);
}

// Of tracks that read a sample alike, the one whose sequence of pictures the
// sample continues takes it; where that does not decide, the one whose turn
// it is in the reference's chunk order.
MatchResult Mp4::SiblingInTurn(const MatchList& list, const MatchResult& chosen,
                               const ScanState& state, const uint8_t* window) const {
  if (!state.has_sibling[size_t(chosen.track)]) return chosen;
  std::vector<const MatchResult*> alike;
  for (const MatchResult& other : list) {
    if (other.chance != 0 && other.length == chosen.length &&
        (other.track == chosen.track || Siblings(chosen.track, other.track))) {
      alike.push_back(&other);
    }
  }
  if (alike.size() < 2) return chosen;
  const FrameNumber number =
      tracks_[size_t(chosen.track)]->codec->PictureNumber(window, chosen.length);
  // Tracks whose count the picture continues, else those it may follow.
  // One whose count damage broke may continue it as well as any.
  std::vector<const MatchResult*> continuing;
  std::vector<const MatchResult*> possible;
  std::vector<const MatchResult*> unknown;
  for (const MatchResult* other : alike) {
    const Sequel sequel = Follows(state, other->track, number);
    if (sequel == Sequel::kNext) continuing.push_back(other);
    if (sequel == Sequel::kUnknown) unknown.push_back(other);
    if (sequel != Sequel::kRepeat) possible.push_back(other);
  }
  // Before any damage every track's count is sure: the picture continues
  // one track's count, whatever its size.
  if (state.gaps == 0 && continuing.size() == 1) return *continuing.front();
  // Nor does it need the sizes while the last lens's run is short of the
  // length the reference's chunks, all of one count, give it (a lens's first
  // pictures of a still scene are tiny).
  if (state.gaps == 0 && continuing.size() > 1) {
    int last = -1;
    for (auto sample = state.accepted.rbegin(); sample != state.accepted.rend(); ++sample) {
      if (sample->track == chosen.track || Siblings(sample->track, chosen.track)) {
        last = sample->track;
        break;
      }
    }
    if (last >= 0 && EvenChunks(*tracks_[size_t(last)]) &&
        ExpectedSibling(state, chosen.track) == last) {
      for (const MatchResult* other : continuing) {
        if (other->track == last) return *other;
      }
    }
  }
  // A size far closer to one track's recent samples of its kind than to the
  // others' decides (two lenses filming different scenes).
  const MatchResult* by_size = nullptr;
  double best = 0;
  double second = 0;
  for (const MatchResult* other : possible) {
    const double typical =
        state.typical_size[size_t(other->track)][chosen.keyframe ? 1 : 0];
    // A size from a sample or two is no track's own yet (the first pictures
    // of a still scene are tiny).
    if (typical <= 0 ||
        state.typical_count[size_t(other->track)][chosen.keyframe ? 1 : 0] < kSizeSamples) {
      by_size = nullptr;
      break;
    }
    const double distance = std::fabs(std::log(double(uint32_t(chosen.length)) / typical));
    if (!by_size || distance < best) {
      second = by_size ? best : std::numeric_limits<double>::max();
      best = distance;
      by_size = other;
    } else {
      second = std::min(second, distance);
    }
  }
  if (by_size && possible.size() >= 2 && second - best > kSizeDecides) return *by_size;
  // Past damage, half that margin where the picture also continues that
  // track's count (pictures in coded order: small B pictures blur the sizes).
  if (state.gaps > 0 && by_size && !tracks_[size_t(by_size->track)]->reordered &&
      possible.size() >= 2 && second - best > kSizeDecides / 2 &&
      std::find(continuing.begin(), continuing.end(), by_size) != continuing.end()) {
    return *by_size;
  }
  if (chosen.keyframe && continuing.empty()) {
    if (const MatchResult* nearest = NearestKeySpacing(possible, chosen, state)) return *nearest;
  }
  if (!continuing.empty()) continuing.insert(continuing.end(), unknown.begin(), unknown.end());
  const std::vector<const MatchResult*>& pool =
      !continuing.empty() ? continuing : !possible.empty() ? possible : alike;
  // The reference's order of all tracks where it names one of these (the
  // lens that follows the sound), else their order among themselves. The
  // former only where the last sample came in step: one taken across
  // damage may be the damage read as a sample (zeros as PCM).
  int expected = state.InStep() ? ExpectedTrack(state, chosen.track) : -1;
  bool broken = false;
  bool sure = false;
  if (expected != chosen.track && !Siblings(expected, chosen.track)) {
    expected = ExpectedSibling(state, chosen.track, &broken, &sure);
  }
  // Where damage hid whether a run closed by size had ended, half that
  // margin of sizes decides.
  if (broken && by_size && possible.size() >= 2 && second - best > kSizeDecides / 2) {
    return *by_size;
  }
  for (const MatchResult* other : pool) {
    if (other->track == expected) return *other;
  }
  // A run that another track's sample ended, as the reference's runs always
  // end, is over whatever counts damage broke before it say.
  if (sure) {
    for (const MatchResult* other : possible) {
      if (other->track == expected) return *other;
    }
  }
  return pool.size() < alike.size() ? *pool.front() : chosen;
}

// Of tracks whose run of pictures damage broke since their last key picture,
// the one whose key spacing the fewest lost pictures complete takes a key
// picture where its key pictures are also the closest in size; none where
// another track is not known, two tie or the sizes say otherwise.
const MatchResult* Mp4::NearestKeySpacing(const std::vector<const MatchResult*>& possible,
                                          const MatchResult& key, const ScanState& state) const {
  const MatchResult* nearest = nullptr;
  const MatchResult* closest = nullptr;
  int64_t fewest = 0;
  double closest_distance = 0;
  bool tie = false;
  for (const MatchResult* other : possible) {
    const size_t t = size_t(other->track);
    const int64_t interval = state.key_interval[t];
    const int64_t since = state.since_key[t];
    const double typical = state.typical_size[t][1];
    if (interval == 0 || since < 0 || state.key_gaps[t] == state.gaps || typical <= 0) {
      return nullptr;
    }
    const int64_t lost = interval - 1 - since % interval;
    if (!nearest || lost < fewest) {
      nearest = other;
      fewest = lost;
      tie = false;
    } else if (lost == fewest) {
      tie = true;
    }
    const double distance = std::fabs(std::log(double(uint32_t(key.length)) / typical));
    if (!closest || distance < closest_distance) {
      closest = other;
      closest_distance = distance;
    }
  }
  return possible.size() >= 2 && !tie && nearest == closest ? nearest : nullptr;
}

// How a picture of this number stands to the track's last reference picture:
// the next in its count, the same number again (no picture of the track),
// neither, or not known (damage came since).
Mp4::Sequel Mp4::Follows(const ScanState& state, int track, const FrameNumber& number) const {
  if (number.refresh) {
    // A key picture comes where the reference's distance between them ends
    // the track's run of pictures since its last one, and not before. Damage
    // since then may have taken pictures of the run: it is not known to be
    // short, but one it ends is still the surest.
    const size_t t = size_t(track);
    // A track's first picture is a key picture.
    if (state.taken[t] == 0) return Sequel::kNext;
    const int64_t interval = state.key_interval[t];
    if (interval == 0 || state.since_key[t] < 0) return Sequel::kOther;
    if (state.since_key[t] + 1 == interval) return Sequel::kNext;
    if (state.key_gaps[t] != state.gaps) return Sequel::kOther;
    return state.since_key[t] + 1 < interval ? Sequel::kRepeat : Sequel::kOther;
  }
  if (number.value < 0 || number.modulus <= 0) return Sequel::kOther;
  // A count of shown pictures tells nothing of a track whose pictures the
  // reference coded out of order (B frames).
  if (number.shown_order && tracks_[size_t(track)]->reordered) return Sequel::kOther;
  const int32_t last = state.last_reference[size_t(track)];
  if (last < 0) return Sequel::kOther;
  if (state.reference_gaps[size_t(track)] != state.gaps) return Sequel::kUnknown;
  if (number.value == (last + 1) % number.modulus) return Sequel::kNext;
  return number.value == last ? Sequel::kRepeat : Sequel::kOther;
}

// Whether a sample of a track that numbers its samples begins with the count
// after the track's last one (above it, where damage came between).
bool Mp4::CountFits(BufferedAtom& media, const ScanState& state, const MatchResult& sample) const {
  if (sample.chance == 0) return true;
  const size_t t = size_t(sample.track);
  const Codec* codec = tracks_[t]->codec.get();
  const std::optional<int64_t>& last = state.last_count[t];
  if (!codec || !codec->stats.running_count || !last) return true;
  const int64_t count = int32_t(ReadBigEndian32(media.GetData(sample.offset, 4)));
  return state.count_gaps[t] == state.gaps ? count == *last + 1 : count > *last;
}

void Mp4::NoteCount(BufferedAtom& media, ScanState& state, const MatchResult& sample) const {
  const size_t t = size_t(sample.track);
  const Codec* codec = tracks_[t]->codec.get();
  if (!codec || !codec->stats.running_count) return;
  state.last_count[t] = int32_t(ReadBigEndian32(media.GetData(sample.offset, 4)));
  state.count_gaps[t] = state.gaps;
}

void Mp4::NotePicture(BufferedAtom& media, ScanState& state, const MatchResult& sample) {
  const Track& track = *tracks_[size_t(sample.track)];
  if (!state.has_sibling[size_t(sample.track)] || !track.codec || sample.length <= 0) return;
  const FrameNumber number =
      track.codec->PictureNumber(media.GetData(sample.offset, sample.length), sample.length);
  if (number.value >= 0 && (number.reference || number.refresh)) {
    state.last_reference[size_t(sample.track)] = number.value;
    state.reference_gaps[size_t(sample.track)] = state.gaps;
  }
  int64_t& since_key = state.since_key[size_t(sample.track)];
  if (sample.keyframe) {
    since_key = 0;
    state.key_gaps[size_t(sample.track)] = state.gaps;
  } else if (since_key >= 0) {
    ++since_key;
  }
  ++state.typical_count[size_t(sample.track)][sample.keyframe ? 1 : 0];
  double& typical = state.typical_size[size_t(sample.track)][sample.keyframe ? 1 : 0];
  const double size = double(uint32_t(sample.length));
  typical = typical > 0 ? typical + (size - typical) / kSizeMemory : size;
}

bool Mp4::LongClaim(const MatchResult& candidate) const {
  const Track& track = *tracks_[size_t(candidate.track)];
  // PCM pieces hold many samples.
  if (!track.codec || track.codec->pcm || track.codec->stats.largest_sample <= 0) return false;
  const int64_t length = uint32_t(candidate.length);
  if (length <= track.codec->LongestSample()) return false;
  return length > kLongClaimFactor * track.codec->stats.largest_sample;
}

// A sample of a track of mostly constant size that claims more than its
// usual size (or leaves its length open) ends there when a sample of another
// track begins there: it never takes in another track's sample.
void Mp4::KeepToUsualSize(BufferedAtom& media, int64_t pos, MatchResult* result) {
  const Codec* codec = tracks_[size_t(result->track)]->codec.get();
  const int64_t usual = codec ? codec->stats.usual_size : 0;
  const int64_t claimed = uint32_t(result->length);
  if (usual <= 0 || result->chance == 0 || (claimed != 0 && claimed <= usual) ||
      usual_depth_ >= kUsualDepth) {
    return;
  }
  // A claim past the end of the data cannot be whole; the usual size can.
  const int64_t size = media.ContentSize();
  if (pos + claimed > size && pos + usual <= size) {
    result->length = int32_t(usual);
    return;
  }
  ++usual_depth_;
  // Nor is it taken longer where no sample follows what it claims (damage
  // after its usual size), nor where a claim beyond the track's largest
  // reference sample spans a PCM piece (the size of the piece a descriptor
  // describes).
  const bool usual_only = OtherTrackSampleAt(media, pos + usual, result->track) ||
                          (claimed != 0 && !OtherTrackSampleAt(media, pos + claimed, -1)) ||
                          (claimed > codec->stats.largest_sample &&
                           PcmPieceBetween(media, pos + usual, pos + claimed));
  --usual_depth_;
  if (usual_only) result->length = int32_t(usual);
}

// Whether the bytes from `begin` to `end` are a PCM piece that another
// track's sample follows (whatever its size: the recording's last piece is
// shorter than its chunks in the reference).
bool Mp4::PcmPieceBetween(BufferedAtom& media, int64_t begin, int64_t end) {
  for (size_t t = 0; t < tracks_.size(); ++t) {
    if (IsPcm(int(t)) && PcmPieceEnd(media, begin, int(t), end - begin, nullptr) == end) return true;
  }
  return false;
}

// Whether a whole sample of a track other than `track` begins at `q`: one its
// detector is sure of, or one that a sure sample follows (a rule as loose as
// a timecode's is not enough alone), whichever candidate it is; or the media
// data ends at `q`.
bool Mp4::OtherTrackSampleAt(BufferedAtom& media, int64_t q, int track, float* chance) {
  float found = std::numeric_limits<float>::max();
  if (!chance) chance = &found;
  const int64_t size = media.ContentSize();
  // The media data ends there.
  if (q == size) {
    *chance = std::numeric_limits<float>::max();
    return true;
  }
  if (q + 8 > size) return false;
  const MatchList list = MatchTracks(media, q);
  for (auto next = list.rbegin(); next != list.rend() && next->chance != 0; ++next) {
    if (next->track == track) continue;
    if (IsPcm(next->track)) {
      // PCM reads as such anywhere: only a piece that ends at another sample
      // after one of the reference's chunk sizes is one.
      if (pcm_depth_ >= kPcmDepth) continue;
      bool whole = false;
      ++pcm_depth_;
      const int64_t end = PcmPieceEnd(media, q, next->track, uint32_t(next->length), &whole);
      --pcm_depth_;
      if (end > q && whole) {
        *chance = next->chance;
        return true;
      }
      continue;
    }
    const int64_t length = uint32_t(next->length);
    // A sample of mostly constant size whose detector knows it begins here,
    // whatever it claims past its usual size.
    const Codec* codec = tracks_[size_t(next->track)]->codec.get();
    const int64_t usual = codec ? codec->stats.usual_size : 0;
    if (usual > 0 && next->chance >= kWeakChance && length > usual && q + usual <= size) {
      *chance = next->chance;
      return true;
    }
    // A sample the end of the data cut begins here: what lies before it is
    // whole.
    *chance = next->chance;
    if (q + length > size && next->chance >= kWeakChance) return true;
    if (length == 0 || LongClaim(*next) || q + length > size) continue;
    if (next->chance >= kWeakChance || q + length == size) return true;
    // A loose candidate takes a sure sample right after it (or one that the
    // data's end or a PCM piece of the reference's size makes whole), and
    // more than zeros (which read as a loose sample and a sure one anywhere
    // in a zeroed stretch).
    if (loose_depth_ == 0 && ReadBigEndian32(media.GetData(q, 4)) != 0) {
      ++loose_depth_;
      const bool followed = OtherTrackSampleAt(media, q + length, next->track);
      --loose_depth_;
      if (followed) return true;
    }
  }
  return false;
}

// A sample of a track whose samples all have one size (a descriptor written
// beside every video and audio sample), recognised by the sample of another
// track that begins right after it and that begins as such a sample may.
MatchResult Mp4::ConstantSampleAt(BufferedAtom& media, int64_t pos) {
  const int64_t size = media.ContentSize();
  if (pos + 8 > size) return MatchResult();
  const int32_t beginning = int32_t(ReadBigEndian32(media.GetData(pos, 4)));
  for (size_t i = 0; i < tracks_.size(); ++i) {
    const int64_t constant = PlacedSize(*tracks_[i]);
    if (constant == 0 || pos + constant + 8 > size) continue;
    if (!MayBegin(tracks_[i]->codec->stats, beginning)) continue;
    if (!OtherTrackSampleAt(media, pos + constant, int(i))) continue;
    MatchResult result;
    result.offset = pos;
    result.track = int32_t(i);
    result.length = int32_t(constant);
    result.chance = kWeakChance;
    return result;
  }
  return MatchResult();
}

// The reference's chunks in file order, consecutive chunks of one track
// taken as one run: for every track the track whose run (nearly always)
// follows its runs, how many samples its runs most often hold and, where
// that count varies, what closes them. Only the tracks `included` marks
// count (an empty list: every track).
Mp4::ChunkOrder Mp4::ReadChunkOrder(const std::vector<bool>& included) const {
  struct Entry {
    int64_t offset;
    int track;
    const Track::Chunk* chunk;
    bool operator<(const Entry& other) const { return offset < other.offset; }
  };
  std::vector<Entry> chunks;
  for (size_t i = 0; i < tracks_.size(); ++i) {
    for (const Track::Chunk& chunk : tracks_[i]->chunks) {
      chunks.push_back({chunk.offset, int(i), &chunk});
    }
  }
  std::sort(chunks.begin(), chunks.end());
  ChunkOrder order;
  order.runs_whole = true;
  order.runs_apart = true;
  std::vector<ChunkRun> runs;
  bool left_out_since = false;
  for (const Entry& entry : chunks) {
    if (!included.empty() && !included[size_t(entry.track)]) {
      left_out_since = true;
      continue;
    }
    const Track::Chunk& chunk = *entry.chunk;
    const int64_t samples = chunk.nsamples;
    if (!runs.empty() && runs.back().track == entry.track) {
      runs.back().samples += samples;
      runs.back().bytes += chunk.size;
      runs.back().last_bytes = chunk.last_size;
      if (left_out_since) order.runs_whole = false;
    } else {
      if (!runs.empty() && !left_out_since) order.runs_apart = false;
      runs.push_back({entry.track, samples, chunk.size, chunk.last_size});
    }
    left_out_since = false;
  }
  const size_t n = tracks_.size();
  std::vector<std::vector<int64_t>> follows(n, std::vector<int64_t>(n));
  std::vector<std::map<int64_t, int64_t>> lengths(n);
  std::vector<int64_t> totals(n);
  for (size_t k = 0; k < runs.size(); ++k) {
    const size_t t = size_t(runs[k].track);
    ++lengths[t][runs[k].samples];
    if (k + 1 == runs.size()) continue;
    ++follows[t][size_t(runs[k + 1].track)];
    ++totals[t];
  }
  order.first = runs.empty() ? -1 : runs.front().track;
  order.successor.assign(n, -1);
  order.run.assign(n, 0);
  order.close_bytes.assign(n, 0);
  order.as_before.assign(n, false);
  for (size_t t = 0; t < n; ++t) {
    for (size_t u = 0; u < n; ++u) {
      if (totals[t] > 0 && double(follows[t][u]) >= kSuccessorShare * double(totals[t])) {
        order.successor[t] = int(u);
      }
    }
    int64_t most = 0;
    for (const auto& [length, count] : lengths[t]) {
      if (count > most) {
        most = count;
        order.run[t] = length;
      }
    }
    if (lengths[t].size() > 1) {
      order.close_bytes[t] = CloseBytes(runs, int(t));
      order.as_before[t] = AsBefore(runs, int(t));
    }
  }
  order.paced_by.assign(n, -1);
  order.paced_bytes.assign(n, 0);
  for (size_t t = 0; t < n; ++t) {
    if (!IsPcm(int(t))) continue;
    const int64_t frame = std::max<int64_t>(tracks_[t]->SampleBytes(), 1);
    order.paced_by[t] = PacedBy(runs, int(t), frame, &order.paced_bytes[t]);
  }
  return order;
}

int Mp4::PacedBy(const std::vector<ChunkRun>& runs, int track, int64_t frame, double* bytes) {
  size_t last = runs.size();
  for (size_t k = runs.size(); k > 0; --k) {
    if (runs[k - 1].track == track) {
      last = k - 1;
      break;
    }
  }
  std::set<int> others;
  for (const ChunkRun& run : runs) others.insert(run.track);
  for (const int other : others) {
    if (other == track) continue;
    // Each piece but the last with the samples of the other track's run
    // since the piece before (a first piece without one aside).
    std::vector<std::pair<int64_t, int64_t>> pieces;
    int64_t since = -1;
    bool fits = true;
    bool first = true;
    for (size_t k = 0; k < last && fits; ++k) {
      if (runs[k].track == other) since = runs[k].samples;
      if (runs[k].track != track) continue;
      if (since > 0) {
        pieces.emplace_back(runs[k].bytes, since);
      } else if (!first) {
        fits = false;
      }
      first = false;
      since = -1;
    }
    std::set<int64_t> counts;
    double total_bytes = 0;
    double total_samples = 0;
    for (const auto& [piece, samples] : pieces) {
      counts.insert(samples);
      total_bytes += double(piece);
      total_samples += double(samples);
    }
    if (!fits || pieces.size() < size_t(kShownRuns) || counts.size() < 2) continue;
    const double per_sample = total_bytes / total_samples;
    fits = std::all_of(pieces.begin(), pieces.end(), [&](const auto& piece) {
      return std::fabs(double(piece.first) - per_sample * double(piece.second)) <=
             double(kPacedFrames * frame);
    });
    if (!fits) continue;
    *bytes = per_sample;
    return other;
  }
  return -1;
}

bool Mp4::PieceAsPaced(const ScanState& state, int track, int64_t bytes) const {
  const size_t t = size_t(track);
  if (t >= state.order.paced_by.size() || state.order.paced_by[t] < 0) return false;
  const int other = state.order.paced_by[t];
  // The other track's last run, since this track's last piece and no damage
  // since it began.
  int64_t samples = 0;
  int looked = 0;
  for (size_t k = state.accepted.size(); k > 0 && looked < kSiblingLookBack; --k, ++looked) {
    const int u = state.accepted[k - 1].track;
    if (u == track) break;
    if (u == other) {
      if (state.accepted_gaps[k - 1] != state.gaps) return false;
      ++samples;
    } else if (samples > 0) {
      break;
    }
  }
  if (samples == 0 || looked >= kSiblingLookBack) return false;
  const int64_t frame = std::max<int64_t>(tracks_[t]->SampleBytes(), 1);
  return std::fabs(double(bytes) - state.order.paced_bytes[t] * double(samples)) <=
         double(kPacedFrames * frame);
}

// The bytes at which every run of `track` closed with the first of its
// samples that reached them, the last run aside (the recording's end may
// cut it): the roundest size above what each held before its last sample
// and within what each held; 0 where no size is, or too few runs show one.
int64_t Mp4::CloseBytes(const std::vector<ChunkRun>& runs, int track) {
  int64_t below = 0;
  int64_t within = std::numeric_limits<int64_t>::max();
  int counted = 0;
  std::set<int64_t> counts;
  const ChunkRun* previous = nullptr;
  for (const ChunkRun& run : runs) {
    if (run.track != track) continue;
    if (previous) {
      below = std::max(below, previous->bytes - previous->last_bytes);
      within = std::min(within, previous->bytes);
      counts.insert(previous->samples);
      ++counted;
    }
    previous = &run;
  }
  // Two runs of different counts that one size closes show it as well (a
  // short reference of large chunks has no more).
  const bool shown = counted >= kShownRuns || (counted >= 2 && counts.size() == size_t(counted));
  if (!shown || below >= within) return 0;
  for (int bit = 31; bit >= 0; --bit) {
    const int64_t size = (below >> bit) + 1 << bit;
    if (size > below && size <= within) return size;
  }
  return within;
}

// Whether every run of `track` but the last holds as many samples as the
// run of another track right before it.
bool Mp4::AsBefore(const std::vector<ChunkRun>& runs, int track) {
  size_t last = runs.size();
  for (size_t k = runs.size(); k > 0; --k) {
    if (runs[k - 1].track == track) {
      last = k - 1;
      break;
    }
  }
  int counted = 0;
  std::set<int64_t> counts;
  for (size_t k = 1; k < last; ++k) {
    if (runs[k].track != track) continue;
    if (runs[k].samples != runs[k - 1].samples) return false;
    counts.insert(runs[k].samples);
    ++counted;
  }
  return counted >= kShownRuns || (counted >= 2 && counts.size() == size_t(counted));
}

// Whether the run of `track` so far is as long as the reference's runs of
// the track: by the run before it where that gives their count, by its
// bytes where a size closes them, else by their usual count.
bool Mp4::RunWhole(const ChunkOrder& order, int track, const RunSoFar& run) {
  const size_t t = size_t(track);
  if (t < order.as_before.size() && order.as_before[t] && run.before > 0) {
    return run.samples >= run.before;
  }
  if (t < order.close_bytes.size() && order.close_bytes[t] > 0) {
    return run.bytes >= order.close_bytes[t];
  }
  return run.samples >= order.run[t];
}

// The track the reference's chunk order puts at a sample `candidate` reads:
// first the track of its first chunk, then the last sample's track until its
// run is whole, then the track that follows it; -1 when the order does not
// tell.
int Mp4::ExpectedTrack(const ScanState& state, int candidate) const {
  if (state.accepted.empty()) return state.order.first;
  const int last = state.accepted.back().track;
  if (size_t(last) >= state.order.run.size()) return -1;
  // A sample that the last track cannot have written ends its run.
  const bool may_continue = candidate == last || Siblings(candidate, last);
  if (may_continue &&
      !RunWhole(state.order, last, {state.same_run, state.same_run_bytes, state.previous_run})) {
    return last;
  }
  return state.order.successor[size_t(last)];
}

// The same among the tracks that read `candidate`'s sample alike (two
// lenses), the others' samples left out.
int Mp4::ExpectedSibling(const ScanState& state, int candidate, bool* broken,
                         bool* sure) const {
  const ChunkOrder& order = state.sibling_order[size_t(candidate)];
  int last = -1;
  RunSoFar run;
  int looked = 0;
  // Another track's sample came since the last of these; the stretches of
  // damage passed when the last run began.
  bool ended = false;
  int64_t run_gaps = -1;
  // Of those, one came after another with no damage between them (not the
  // damage read as a sample).
  bool ended_in_step = false;
  // The track of the run before the last, counted where its count tells
  // when the last run is whole.
  int prior = -1;
  size_t k = state.accepted.size();
  for (; k > 0 && looked < kSiblingLookBack; --k, ++looked) {
    const MatchResult& sample = state.accepted[k - 1];
    const int t = sample.track;
    if (t != candidate && !Siblings(t, candidate)) {
      if (last < 0) {
        ended = true;
        ended_in_step = ended_in_step ||
                        (k >= 2 && state.accepted_gaps[k - 1] == state.accepted_gaps[k - 2]);
      }
      continue;
    }
    if (last < 0) last = t;
    if (prior < 0 && t == last) {
      ++run.samples;
      run.bytes += uint32_t(sample.length);
      run_gaps = state.accepted_gaps[k - 1];
      continue;
    }
    if (size_t(last) >= order.as_before.size() || !order.as_before[size_t(last)]) break;
    if (prior < 0) {
      prior = t;
      run.before = 0;
    }
    if (t != prior) break;
    ++run.before;
  }
  // The look back ended within the run before.
  if (prior >= 0 && k > 0 && looked >= kSiblingLookBack) run.before = -1;
  if (last < 0) return order.first;
  // Where the reference's runs never take in another track's sample, one
  // that came since ends the last run, whatever its length; where besides
  // another track's sample always comes between them, only such a sample
  // ends it. Both while no damage came since the run began.
  if (order.runs_whole && order.successor[size_t(last)] >= 0 && run_gaps == state.gaps) {
    if (ended) {
      if (sure) *sure = true;
      return order.successor[size_t(last)];
    }
    if (order.runs_apart) return last;
  }
  // Past damage within the run, such a sample in step still ends it.
  if (order.runs_whole && order.successor[size_t(last)] >= 0 && ended_in_step) {
    return order.successor[size_t(last)];
  }
  const bool whole = RunWhole(order, last, run);
  const bool by_bytes = order.close_bytes[size_t(last)] > 0 &&
                        !(order.as_before[size_t(last)] && run.before > 0);
  if (!whole && run_gaps != state.gaps && by_bytes) {
    if (broken) *broken = true;
    return -1;
  }
  if (!whole) return last;
  return order.successor[size_t(last)];
}

// Whether a track other than `track` and PCM has a candidate at `pos`,
// however unsure or however far past the data's end it claims.
bool Mp4::OtherCandidateAt(BufferedAtom& media, int64_t pos, int track) {
  const MatchList list = MatchTracks(media, pos);
  return std::any_of(list.begin(), list.end(), [&](const MatchResult& candidate) {
    return candidate.chance != 0 && candidate.track != track && !IsPcm(candidate.track);
  });
}

// Whether a sample that the data's end cuts may begin at `q`: its length
// field runs past the end, but not far beyond the track's largest sample,
// and the bytes after it begin as those of one of the reference's samples
// of a track other than `track` and PCM do, or as a picture of one.
bool Mp4::CutSampleAt(BufferedAtom& media, int64_t q, int track) {
  const int64_t size = media.ContentSize();
  if (q + 8 > size) return false;
  // Enough for the first fields of a slice header.
  const int64_t readable = std::min<int64_t>(size - q, 64);
  const uint8_t* bytes = media.GetData(q, readable);
  const int64_t length = ReadBigEndian32(bytes);
  if (q + 4 + length <= size) return false;
  const uint64_t head = ReadBigEndian64(bytes) >> 16 & 0xffff;
  for (size_t t = 0; t < tracks_.size(); ++t) {
    const Codec* codec = tracks_[t]->codec.get();
    if (int(t) == track || !codec || codec->pcm ||
        length > kLongClaimFactor * codec->stats.largest_sample) {
      continue;
    }
    for (const auto& entry : codec->stats.beginnings8) {
      if ((uint64_t(entry.first) >> 16 & 0xffff) == head) return true;
    }
    if (tracks_[t]->codec->BeginsCutPicture(bytes, int32_t(readable))) return true;
  }
  return false;
}

// Of PCM tracks, which read any bytes alike, the one whose piece from here
// has one of its reference chunk sizes and ends at another track's sample;
// where several or none do, after another track's sample the one the
// reference's chunk order puts there, else the one in whose format the
// bytes read clearly smoothest, else the one whose turn it is in the
// reference's chunk order among them.
MatchResult Mp4::PcmTrackInTurn(BufferedAtom& media, const ScanState& state,
                                const MatchResult& chosen) {
  if (!state.has_sibling[size_t(chosen.track)]) return chosen;
  const MatchList list = MatchTracks(media, state.pos);
  std::vector<const MatchResult*> pcm;
  std::vector<const MatchResult*> whole;
  for (const MatchResult& other : list) {
    if (other.chance == 0 || !(other.track == chosen.track || Siblings(chosen.track, other.track))) {
      continue;
    }
    pcm.push_back(&other);
    bool piece_whole = false;
    if (PcmPieceEnd(media, state.pos, other.track, uint32_t(other.length), &piece_whole) >
            state.pos &&
        piece_whole) {
      whole.push_back(&other);
    }
  }
  if (whole.size() == 1) return *whole.front();
  const std::vector<const MatchResult*>& alike = whole.empty() ? pcm : whole;
  // After another track's sample, in step with the reference's chunks, the
  // one the order of all tracks puts next (the sound that follows the
  // pictures).
  const int last = state.accepted.empty() ? -1 : state.accepted.back().track;
  if (last >= 0 && last != chosen.track && !Siblings(last, chosen.track) && state.InStep()) {
    const int expected = ExpectedTrack(state, chosen.track);
    for (const MatchResult* other : alike) {
      if (other->track == expected) return *other;
    }
  }
  const int64_t bytes = std::min<int64_t>(kPcmFormatBytes, media.ContentSize() - state.pos);
  const uint8_t* data = media.GetData(state.pos, bytes);
  std::vector<std::pair<double, const MatchResult*>> read;
  for (const MatchResult* other : alike) {
    const double roughness = PcmRoughness(data, bytes, other->track);
    if (roughness < 0) {
      read.clear();
      break;
    }
    read.emplace_back(roughness, other);
  }
  std::sort(read.begin(), read.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  if (read.size() > 1 && read[0].first < kPcmFormatMargin * read[1].first) return *read[0].second;
  const int expected = ExpectedSibling(state, chosen.track);
  for (const MatchResult* other : alike) {
    if (other->track == expected) return *other;
  }
  return whole.empty() ? chosen : *whole.back();
}

// Tracks whose detectors cannot tell their samples apart: one codec, one
// kind of media (two lenses of one camera).
bool Mp4::Siblings(int a, int b) const {
  if (a == b || a < 0 || b < 0 || size_t(a) >= tracks_.size() || size_t(b) >= tracks_.size()) {
    return false;
  }
  const Track& x = *tracks_[size_t(a)];
  const Track& y = *tracks_[size_t(b)];
  if (!x.codec || !y.codec || std::strcmp(x.type, y.type) != 0) return false;
  const Codec& cx = *x.codec;
  const Codec& cy = *y.codec;
  return typeid(cx) == typeid(cy);
}

// Where nothing is recognised, a sample of the constant-size track that in
// the reference follows the track of the last sample (a descriptor before a
// sample that the damage cut).
MatchResult Mp4::ExpectedConstantSample(BufferedAtom& media, const ScanState& state) {
  if (state.accepted.empty()) return MatchResult();
  const int last = state.accepted.back().track;
  const int next =
      size_t(last) < state.order.successor.size() ? state.order.successor[size_t(last)] : -1;
  if (next < 0 || next == last) return MatchResult();
  const int64_t constant = PlacedSize(*tracks_[size_t(next)]);
  if (constant == 0 || state.pos + constant > media.ContentSize()) return MatchResult();
  // Bytes that begin unlike the reference's samples of the track (a cut
  // picture after a descriptor of a tag) are none.
  const int32_t beginning = int32_t(ReadBigEndian32(media.GetData(state.pos, 4)));
  if (!MayBegin(tracks_[size_t(next)]->codec->stats, beginning)) return MatchResult();
  MatchResult result;
  result.offset = state.pos;
  result.track = next;
  result.length = int32_t(constant);
  result.chance = kWeakChance;
  return result;
}

bool Mp4::IsPcm(int track) const {
  return track >= 0 && size_t(track) < tracks_.size() && tracks_[size_t(track)]->codec &&
         tracks_[size_t(track)]->codec->pcm;
}

// Whether the first frames of the track's last piece taken read as sound;
// true before any.
bool Mp4::LastPieceSounds(BufferedAtom& media, const ScanState& state, int track) {
  const auto last =
      std::find_if(state.accepted.rbegin(), state.accepted.rend(),
                   [track](const MatchResult& sample) { return sample.track == track; });
  if (last == state.accepted.rend()) return true;
  const int64_t frame = std::max<int64_t>(tracks_[size_t(track)]->SampleBytes(), 1);
  const int64_t block = std::min<int64_t>(frame * 32, uint32_t(last->length)) / frame * frame;
  return block < 2 * frame || PcmBlockSounds(media.GetData(last->offset, block), block, track);
}

// The first place in (pos, end) where a sure sample of a track other than
// PCM begins that lies whole in the data; `end` where none does.
int64_t Mp4::SureSampleWithin(BufferedAtom& media, int64_t pos, int64_t end) {
  for (int64_t q = pos + 1; q < end; ++q) {
    const MatchList list = MatchTracks(media, q);
    if (list.empty()) continue;
    const MatchResult& sample = list.back();
    if (sample.chance >= kWeakChance && !IsPcm(sample.track) && sample.length > 0 &&
        q + uint32_t(sample.length) <= media.ContentSize() && !LongClaim(sample)) {
      return q;
    }
  }
  return end;
}

// The first bytes with which the reference's samples of the tracks other
// than PCM begin.
std::array<bool, 256> Mp4::NonPcmFirstBytes() const {
  std::array<bool, 256> first{};
  for (const auto& track : tracks_) {
    if (!track->codec || track->codec->pcm) continue;
    for (const auto& entry : track->codec->stats.beginnings4) {
      first[uint32_t(entry.first) >> 24] = true;
    }
  }
  return first;
}

// Distance from `pos` to the first place within `length` bytes where a
// sample of a track other than PCM begins and, within a few samples after
// it (a whole PCM piece among them), another; 0 when there is none. (PCM
// matches everywhere, so only other tracks' samples tell where the
// recording's samples are.)
int64_t Mp4::OtherSampleWithin(BufferedAtom& media, int64_t pos, int64_t length) {
  const std::array<bool, 256> candidate = NonPcmFirstBytes();
  const int64_t size = media.ContentSize();
  const int64_t stop = std::min(size - 8, pos + length);
  for (int64_t q = pos + 1; q < stop; ++q) {
    if (!candidate[*media.GetData(q, std::min(size - q, kMaxWindow))]) continue;
    int others = 0;
    int64_t link = q;
    for (int links = 0; links < kOtherSampleLinks && others < 2; ++links) {
      if (size - link <= 8) {
        // Nothing follows a sample that ends where the data does.
        if (links > 0 && link == size) ++others;
        break;
      }
      const MatchList list = MatchTracks(media, link);
      const MatchResult& best = list.back();
      const int64_t sample = uint32_t(best.length);
      if (best.chance < kWeakChance || sample == 0 || link + sample > size) {
        // A sample the data's end cut counts as well as a whole one.
        if (links > 0 && CutSampleAt(media, link, -1)) ++others;
        break;
      }
      if (links == 0 && IsPcm(best.track)) break;
      if (IsPcm(best.track)) {
        // A piece of one of the reference's chunk sizes, or of silence of
        // any size, that ends at another track's sample brings that sample:
        // the chain holds.
        // Judged as from another piece: only a whole one, no search
        // frame by frame.
        bool whole = false;
        ++pcm_depth_;
        int64_t end = PcmPieceEnd(media, link, best.track, sample, &whole);
        --pcm_depth_;
        if (!whole || end <= link || end >= size) end = SilenceEnd(media, link, best.track);
        if (end > link && end < size) {
          ++others;
          link = end;
          continue;
        }
      } else {
        ++others;
      }
      link += sample;
    }
    if (others >= 2) return q - pos;
  }
  return 0;
}

// Where PCM of zero frames from `pos` (silence, no shorter than a zeroed
// block) ends and a sure sample of a track other than PCM begins, in whole
// frames; -1 where it does not. The sample's length field may begin with up
// to three zeros.
int64_t Mp4::SilenceEnd(BufferedAtom& media, int64_t pos, int track) {
  const int64_t frame = std::max<int64_t>(tracks_[size_t(track)]->SampleBytes(), 1);
  const int64_t size = media.ContentSize();
  const int64_t bytes = std::min(size - pos, kMaxWindow);
  const uint8_t* data = media.GetData(pos, bytes);
  int64_t zeros = 0;
  while (zeros < bytes && data[zeros] == 0) ++zeros;
  if (zeros < kZeroedBlock || zeros == bytes) return -1;
  for (int64_t end = zeros / frame * frame; end > 0 && end + 3 >= zeros; end -= frame) {
    const MatchResult next = MatchTracks(media, pos + end).back();
    if (next.chance >= kWeakChance && !IsPcm(next.track) && next.length > 0 &&
        pos + end + uint32_t(next.length) <= size && !LongClaim(next)) {
      return pos + end;
    }
  }
  return -1;
}

// Whether samples are recognised one after another from `q`: a chain of
// them, or one that ends where filler or the end of the data begins.
bool Mp4::SamplesFollow(BufferedAtom& media, int64_t q, int chain, bool whole_chain,
                        bool pass_loose) {
  const int64_t size = media.ContentSize();
  int64_t link = q;
  bool passed = false;
  for (int links = 0; links < chain; ++links) {
    if (size - link <= 8) return links > 0 && !whole_chain;
    const int64_t length = std::min(size - link, kMaxWindow);
    const uint8_t* window = media.GetData(link, length);
    if (links > 0 && (ReadBigEndian32(window) == 0 || IsEmbeddedBox(window, length) ||
                      ShortFillerLength(window, length, media.begin + link) > 0)) {
      return !whole_chain;
    }
    const MatchList list = MatchTracks(media, link);
    MatchResult best = list.back();
    // Loose rules do not make a chain; after a sure sample far longer than
    // the reference's, one loose sample of more than zeros (the recording's
    // timecode after its first picture) is passed over uncounted.
    if (best.chance < kWeakChance) {
      const MatchResult loose = best;
      best = ConstantSampleAt(media, link);
      if (best.chance == 0 && pass_loose && !passed && links == 0 && loose.chance != 0 &&
          loose.length > 0 && ReadBigEndian32(window) != 0) {
        best = loose;
        passed = true;
        ++chain;
      }
    }
    if (best.chance == 0) return false;
    const int64_t sample = uint32_t(best.length);
    // A sample whose end its codec cannot tell is only trusted when sure,
    // and does not begin a whole chain.
    // PCM, whose pieces no codec ends, ends a chain two sure samples began
    // (a lens's run before the sound of its chunk).
    if (sample == 0) {
      return (best.chance > 100 || (links >= 2 && IsPcm(best.track))) &&
             (links > 0 || !whole_chain);
    }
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
    } else if (ConstantSize(t) > 0) {
      // Every piece found is one sample.
      t.nsamples += 1;
      t.samples_per_chunk = 1;
    } else if (t.codec && t.codec->pcm) {
      const int64_t frame = t.SampleBytes();
      if (frame <= 0) Fail("Invalid PCM frame size");
      const int32_t frames = int32_t(length / uint64_t(frame));
      // A piece off the reference's one count (the last, one the data's end
      // cut) gives every chunk its own count.
      if (t.samples_per_chunk > 0 && frames != t.samples_per_chunk) t.samples_per_chunk = 0;
      t.nsamples += frames;
    } else if (t.samples_per_chunk > 0) {
      t.nsamples += t.samples_per_chunk;
    } else if (!t.chunks.empty()) {
      t.nsamples += t.chunks.front().nsamples;
    }
    t.chunk_sizes.push_back(int32_t(length));
    if (best.duration != 0) durations.push_back(best.duration);
  }
}

void Mp4::FinishTracks(std::vector<int32_t>& durations) {
  for (size_t i = 0; i < tracks_.size(); ++i) {
    const auto& track = tracks_[i];
    LLOG(INFO) << "Found " << track->offsets.size() << " chunks for track " << i << " ("
               << track->type << ")";
    if (track->offsets.size() == durations.size()) track->times.swap(durations);
    if (!track->offsets.empty()) track->FixTimes();
  }
  // A track whose one sample lasted the whole reference (a timecode) lasts
  // the whole repaired recording: as long, against the track it lasted about
  // as long as in the reference, as that track now does.
  for (const auto& track : tracks_) {
    if (!Spans(*track) || track->offsets.size() != 1) continue;
    const double spanned = double(track->codec->stats.duration) / track->timescale;
    const Track* measure = nullptr;
    double nearest = 0;
    for (const auto& other : tracks_) {
      if (Spans(*other) || other->offsets.empty() || other->timescale <= 0 || !other->codec ||
          other->codec->stats.duration <= 0 || other->duration <= 0) {
        continue;
      }
      const double distance =
          std::fabs(double(other->codec->stats.duration) / other->timescale - spanned);
      if (!measure || distance < nearest) {
        measure = other.get();
        nearest = distance;
      }
    }
    if (!measure) continue;
    const __int128 scaled = __int128(track->codec->stats.duration) * measure->duration;
    const int64_t whole = int64_t((scaled + measure->codec->stats.duration / 2) /
                                  measure->codec->stats.duration);
    if (whole <= 0 || whole > INT32_MAX) continue;
    track->times.clear();
    track->default_time = int32_t(whole);
    track->uniform_time = true;
    track->nsamples = 1;
    track->duration = whole;
  }
}

bool Mp4::Spans(const Track& track) const {
  if (!track.codec || track.codec->stats.samples != 1) return false;
  if (track.timescale <= 0 || timescale_ <= 0 || duration_ <= 0) return false;
  const double reference = double(track.codec->stats.duration) / track.timescale;
  return reference * 10 >= double(duration_) / timescale_ * 9;
}

}  // namespace cvn::mp4repair
