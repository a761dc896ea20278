// The scan loop: walks the damaged file's media data from its start and, at
// every position, steps over what a writer puts between samples (filler
// zeros, embedded boxes, hint packets), takes the most confident sample the
// tracks' detectors find, measures it where its codec leaves its length open,
// and jumps over it; where nothing is recognised it looks on for samples.
// Each of those is a file of its own: candidate matching (mp4_match.cpp),
// tracks read alike (mp4_siblings.cpp), the reference's chunk order
// (chunk_order.cpp, mp4_chunk_turn.cpp), PCM pieces (mp4_pcm_*.cpp), samples
// of open length (mp4_open_sample.cpp), damage and resync (mp4_resync.cpp).
// Where a track's samples end at start codes, a thread indexes them ahead of
// the scan (start_code_index.cpp).
#include <algorithm>
#include <climits>
#include <cstring>
#include <system_error>

#include "atom.h"
#include "bufferedatom.h"
#include "endian.h"
#include "llog/llog.h"
#include "mp4.h"
#include "mp4_scan_state.h"
#include "mp4_trailer.h"
#include "refusal_log.h"
#include "start_code_index.h"
#include "track.h"

namespace cvn::mp4repair {

namespace {

// A damaged file above this many bytes gets a media box of 64-bit size.
constexpr int64_t kLargeFile = 2000000000;
// Percent of the scan between two progress lines of the log.
constexpr int kLoggedStep = 10;
// Samples one after another that make the scanned bytes a recording.
constexpr size_t kRecordingRun = 3;
// Weight of a beginning (of 1048576 for all samples) that makes zero words
// sample data.
constexpr float kZeroShare = 1048576.0f / 4;

bool TypeAt(const uint8_t* window, int64_t length, const char* type) {
  return length >= 8 && std::memcmp(window + 4, type, 4) == 0;
}

// A quarter of the reference's samples began with a zero word.
bool BeginsWithZeros(const CodecStats& stats) {
  const auto zero = stats.beginnings4.find(0);
  return zero != stats.beginnings4.end() && zero->second >= kZeroShare;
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

// A track that numbers its samples counts on past the reference in a longer
// file: up to twice the samples the reference's rate gives for its size.
void SetCountLimit(CodecStats& stats, int64_t media_bytes) {
  stats.count_limit = stats.last_count;
  if (!stats.running_count || stats.media_bytes <= 0 || media_bytes <= 0) return;
  const double expected = double(stats.samples) * double(media_bytes) / double(stats.media_bytes);
  stats.count_limit = int64_t(std::min(double(INT32_MAX), double(stats.last_count) + 2 * expected));
}

// The index of the media's start codes, kept for the scan while a track's
// detector reads it; its thread ends with the scan.
class ScanStartCodes {
 public:
  ScanStartCodes(const std::vector<std::shared_ptr<Track>>& tracks, const BufferedAtom& media)
      : tracks_(tracks) {
    const uint8_t* content = media.MappedContent();
    const bool wanted = std::any_of(tracks.begin(), tracks.end(), [](const auto& track) {
      return track->codec && track->codec->EndsAtStartCodes();
    });
    if (!content || !wanted) return;
    try {
      index_ = std::make_unique<StartCodeIndex>(content, media.ContentSize());
    } catch (const std::system_error&) {
      // Without a thread of its own the detectors search the bytes.
      return;
    }
    for (const auto& track : tracks_) {
      if (track->codec) track->codec->start_codes = index_.get();
    }
  }
  ~ScanStartCodes() {
    for (const auto& track : tracks_) {
      if (track->codec) track->codec->start_codes = nullptr;
    }
  }
  ScanStartCodes(const ScanStartCodes&) = delete;
  ScanStartCodes& operator=(const ScanStartCodes&) = delete;

  StartCodeIndex* get() const { return index_.get(); }

 private:
  const std::vector<std::shared_ptr<Track>>& tracks_;
  std::unique_ptr<StartCodeIndex> index_;
};

}  // namespace

bool IsEmbeddedBox(const uint8_t* window, int64_t length) {
  for (const char* type : {"moov", "free", "hoov", "moof", "wide"}) {
    if (TypeAt(window, length, type)) return true;
  }
  return false;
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
  // Bytes of the file's own camera trailer after its media are no damage.
  if (const int64_t trailer = TrailerOffset(path); trailer >= media->begin) {
    state.own_trailer = trailer - media->begin;
  }
  for (const auto& track : tracks_) {
    state.key_interval.push_back(KeyInterval(track->keyframes));
    track->ClearSamples();
    if (track->codec) SetCountLimit(track->codec->stats, media->end - media->begin);
    // Zero words are sample data for PCM and for tracks whose reference
    // samples often begin with one (mono ALAC frames do).
    if (track->codec && (track->codec->pcm || BeginsWithZeros(track->codec->stats))) {
      state.zerosAllowed = true;
    }
  }
  state.order = ChunkOrder::Read(tracks_, {});
  state.last_reference.assign(tracks_.size(), -1);
  state.reference_gaps.assign(tracks_.size(), 0);
  state.since_key.assign(tracks_.size(), -1);
  state.key_gaps.assign(tracks_.size(), 0);
  state.last_count.assign(tracks_.size(), std::nullopt);
  state.count_gaps.assign(tracks_.size(), 0);
  state.count_end.assign(tracks_.size(), 0);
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
    if (state.has_sibling[i]) state.sibling_order[i] = ChunkOrder::Read(tracks_, group);
  }
  state.taken.assign(tracks_.size(), 0);
  state.taken_bytes.assign(tracks_.size(), 0);
  state.pcm_pair = ReadPcmPair();
  spent_.assign(tracks_.size(), false);
  progress_.store(0, std::memory_order_relaxed);
  int result;
  {
    const RefusalLog::Scope bounded_refusals;
    const ScanStartCodes start_codes(tracks_, *media);
    state.start_codes = start_codes.get();
    result = Scan(*media, state);
  }
  state.start_codes = nullptr;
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
    if (state.start_codes) state.start_codes->ReadingAt(pos);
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

    if (w == 0 && !state.zerosAllowed) {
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
    best = SampleAfterZeros(media, state, best);
    if (best.chance != 0 && IsPcm(best.track)) best = PcmTrackInTurn(media, state, best);
    // Out of step, PCM reads as such where a descriptor begins that
    // another track's sample follows (its piece ended there); zeros read as
    // both in a zeroed stretch.
    if (best.chance != 0 && IsPcm(best.track) && state.pcm_out_of_step && w != 0) {
      if (const MatchResult constant = ConstantSampleAt(media, pos); constant.chance != 0) {
        best = constant;
      }
    }
    // PCM reads as such anywhere: its piece is told by where it ends.
    bool silence_in_step = false;
    if (best.chance != 0 && IsPcm(best.track)) {
      if (TakePcmStretch(media, state, best)) continue;
      if (TakeLastPcmPair(media, state, best)) continue;
      if (EndPcmPiece(media, state, w, &best, &silence_in_step) == Step::kStop) break;
      if (SkipSoundlessPcm(media, state, w, best)) continue;
    }
    if (best.chance != 0 && best.length == 0) {
      const Step step = MeasureOpenSample(media, state, &best);
      if (step == Step::kCancel) return 4;
      if (step == Step::kStop) break;
    }
    if (best.chance != 0) {
      int64_t sample = uint32_t(best.length);
      if (IsPcm(best.track)) {
        sample = PcmPieceLength(media, state, w, silence_in_step, &best);
        if (sample < 0) break;
      } else if (media.begin + sample + pos > media.end) {
        break;
      } else {
        state.pcm_out_of_step = false;
        best.overwritten = Overwritten(media, pos, best);
      }
      best.offset = pos;
      pos += sample;
      state.Accept(best);
      if (Spans(*tracks_[size_t(best.track)])) spent_[size_t(best.track)] = true;
      NotePicture(media, state, best);
      NoteCount(media, state, best);
      continue;
    }
    // Nothing recognised here.
    const Step step = PassUnrecognised(media, state, w);
    if (step == Step::kCancel) return 4;
    if (step == Step::kStop) break;
  }
  return 0;
}

}  // namespace cvn::mp4repair
