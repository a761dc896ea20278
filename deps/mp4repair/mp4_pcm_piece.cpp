// Where a PCM piece ends: PCM reads as such anywhere, so its pieces end where
// a sample of another track begins, after one of the reference's chunk sizes
// where they can.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "bufferedatom.h"
#include "mp4.h"
#include "mp4_scan_state.h"
#include "track.h"

namespace cvn::mp4repair {

namespace {

// Frames a PCM piece may be longer or shorter than the reference's chunks.
constexpr int64_t kPcmSlackFrames = 16;
// Frames of PCM judged at a time, and the mean step between neighbouring
// frames' bytes, read as signed, below which a block reads as sound: the
// high byte of a sample moves little from frame to frame, where compressed
// data steps about 85 on every byte.
constexpr int64_t kSoundBlockFrames = 32;
constexpr double kSoundStep = 24.0;
// Samples that must follow one another from where a piece of one of the
// reference's sizes ends, where several sizes end at a sample.
constexpr int kPcmEndChain = 3;
// Frames around the sound of the run pacing a track's pieces where a piece of
// it may end.
constexpr int64_t kPacedEndFrames = 2;

// Whether the frames in [p, p + bytes) read as sound in at least one byte
// of the frame.
bool ReadsAsSound(const uint8_t* p, int64_t bytes, int64_t frame) {
  const int64_t frames = bytes / frame;
  if (frames < 2) return false;
  for (int64_t lane = 0; lane < frame; ++lane) {
    int64_t steps = 0;
    for (int64_t k = 1; k < frames; ++k) {
      steps += std::abs(int(int8_t(p[k * frame + lane])) - int(int8_t(p[(k - 1) * frame + lane])));
    }
    if (double(steps) / double(frames - 1) < kSoundStep) return true;
  }
  return false;
}

// Bytes of one sample of a signed PCM format and which of them is the most
// significant; no sample bytes when the format is none of these.
struct SampleLayout {
  int bytes = 0;
  int high = 0;
  bool floating = false;
};

SampleLayout LayoutOf(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_PCM_S8: return {1, 0};
    case AV_CODEC_ID_PCM_S16LE: return {2, 1};
    case AV_CODEC_ID_PCM_S16BE: return {2, 0};
    case AV_CODEC_ID_PCM_S24LE: return {3, 2};
    case AV_CODEC_ID_PCM_S24BE: return {3, 0};
    case AV_CODEC_ID_PCM_S32LE: return {4, 3};
    case AV_CODEC_ID_PCM_S32BE: return {4, 0};
    case AV_CODEC_ID_PCM_F32LE: return {4, 3, true};
    case AV_CODEC_ID_PCM_F32BE: return {4, 0, true};
    case AV_CODEC_ID_PCM_F64LE: return {8, 7, true};
    case AV_CODEC_ID_PCM_F64BE: return {8, 0, true};
    default: return {};
  }
}

// Whether every floating-point sample in [p, p + bytes) is sound: a number
// within twice full scale, whose sign and exponent byte says so (random
// bytes give half their values far beyond).
bool ReadsAsFloatSound(const uint8_t* p, int64_t bytes, const SampleLayout& layout) {
  // Below 2.0 the biased exponent is under 0x80 (float) or 0x400 (double):
  // the high byte, the sign and the exponent's top seven bits, under 0x40.
  constexpr int kLimit = 0x40;
  const int64_t samples = bytes / layout.bytes;
  if (samples < 2) return false;
  for (int64_t k = 0; k < samples; ++k) {
    if ((p[k * layout.bytes + layout.high] & 0x7f) >= kLimit) return false;
  }
  return true;
}

// Whether every sample's most significant byte in the frames at `p` moves
// as sound does, from the first frame on: frames that begin elsewhere than a
// frame does, or with bytes of something else, do not.
bool BeginsAsSound(const uint8_t* p, int64_t bytes, int64_t frame, const SampleLayout& layout) {
  const int64_t frames = bytes / frame;
  if (frames < 2) return false;
  if (frames < 3) return false;
  for (int64_t lane = layout.high; lane < frame; lane += layout.bytes) {
    int64_t steps = 0;
    for (int64_t k = 2; k < frames; ++k) {
      const int step =
          std::abs(int(int8_t(p[k * frame + lane])) - int(int8_t(p[(k - 1) * frame + lane])));
      if (step >= 2 * kSoundStep) return false;
      steps += step;
    }
    // The first step no larger than the rest make likely.
    const double usual = double(steps) / double(frames - 2);
    const int first = std::abs(int(int8_t(p[frame + lane])) - int(int8_t(p[lane])));
    if (usual >= kSoundStep || first > 2 * usual + 4) return false;
  }
  return true;
}

// The level of sound of a sample is read as the base-2 logarithm of its
// magnitude, of full scale, within these bounds: below the lowest lie zeros
// and the last bits of 16-bit samples, above the highest floats far beyond
// full scale, which sound never holds.
constexpr double kQuietestLevel = -20.0;
constexpr double kLoudestLevel = 1.0;

// The magnitude of the sample at `p`, of full scale.
double SampleMagnitude(const uint8_t* p, const SampleLayout& layout) {
  // Big-endian formats keep their most significant byte first.
  const bool big = layout.high == 0;
  uint64_t bits = 0;
  for (int i = 0; i < layout.bytes; ++i) bits = bits << 8 | p[big ? i : layout.bytes - 1 - i];
  if (layout.floating) {
    double value = 0;
    if (layout.bytes == 4) {
      const uint32_t single = uint32_t(bits);
      float number = 0;
      std::memcpy(&number, &single, sizeof number);
      value = number;
    } else {
      std::memcpy(&value, &bits, sizeof value);
    }
    return std::isfinite(value) ? std::fabs(value) : std::exp2(kLoudestLevel);
  }
  const int unused = 64 - 8 * layout.bytes;
  const int64_t value = int64_t(bits << unused) >> unused;
  return std::fabs(double(value)) / std::exp2(8 * layout.bytes - 1);
}

}  // namespace

// Where sound begins in [pos, end): the first place from which a block of
// frames begins as sound; `end` where none does, `pos` for formats whose
// samples' layout is not known.
int64_t Mp4::SoundStart(BufferedAtom& media, int64_t pos, int64_t end, int track) {
  const Codec* codec = tracks_[size_t(track)]->codec.get();
  const SampleLayout layout = codec && codec->context ? LayoutOf(codec->context->codec_id)
                                                      : SampleLayout();
  const int64_t frame = std::max<int64_t>(tracks_[size_t(track)]->SampleBytes(), 1);
  if (layout.bytes == 0 || layout.floating || frame % layout.bytes != 0) return pos;
  const int64_t block = frame * kSoundBlockFrames;
  for (int64_t q = pos; q + block <= end; ++q) {
    if (BeginsAsSound(media.GetData(q, block), block, frame, layout)) return q;
  }
  return end;
}

// Whether a block of the track's PCM reads as sound: floating-point samples
// by their values, others by how little their high bytes move.
bool Mp4::PcmBlockSounds(const uint8_t* p, int64_t bytes, int track) const {
  const Codec* codec = tracks_[size_t(track)]->codec.get();
  const int64_t frame = std::max<int64_t>(tracks_[size_t(track)]->SampleBytes(), 1);
  const SampleLayout layout = codec && codec->context ? LayoutOf(codec->context->codec_id)
                                                      : SampleLayout();
  if (layout.floating && frame % layout.bytes == 0) return ReadsAsFloatSound(p, bytes, layout);
  return ReadsAsSound(p, bytes, frame);
}

// Whether the track's samples are floating-point numbers.
bool Mp4::PcmFloats(int track) const {
  const Codec* codec = tracks_[size_t(track)]->codec.get();
  return codec && codec->context && LayoutOf(codec->context->codec_id).floating;
}

// How far the most significant byte of every sample moves from frame to
// frame, on average, in the `bytes` at `data` read as the track's PCM; a
// negative value when its format is unknown. Sound read in its own format
// moves least: its high bytes change slowly where other bytes look random.
double Mp4::PcmRoughness(const uint8_t* data, int64_t bytes, int track) const {
  const Codec* codec = tracks_[size_t(track)]->codec.get();
  if (!codec || !codec->context) return -1;
  const SampleLayout layout = LayoutOf(codec->context->codec_id);
  const int64_t frame = std::max<int64_t>(tracks_[size_t(track)]->SampleBytes(), 1);
  const int64_t frames = bytes / frame;
  if (layout.bytes == 0 || frame % layout.bytes != 0 || frames < 2) return -1;
  int64_t steps = 0;
  int64_t count = 0;
  for (int64_t lane = layout.high; lane < frame; lane += layout.bytes) {
    for (int64_t k = 1; k < frames; ++k) {
      steps += std::abs(int(int8_t(data[k * frame + lane])) - int(int8_t(data[(k - 1) * frame + lane])));
      ++count;
    }
  }
  return double(steps) / double(count);
}

// The running sum, frame by frame, of how far the most significant bytes of
// a frame move from the frame before, on average over its samples, in the
// `bytes` at `data` read as the track's PCM from `offset` on: `sums[k]` for
// the frames before frame k. False when its format is unknown.
bool Mp4::PcmStepSums(const uint8_t* data, int64_t bytes, int64_t offset, int track,
                      std::vector<double>* sums) const {
  const Codec* codec = tracks_[size_t(track)]->codec.get();
  if (!codec || !codec->context) return false;
  const SampleLayout layout = LayoutOf(codec->context->codec_id);
  const int64_t frame = std::max<int64_t>(tracks_[size_t(track)]->SampleBytes(), 1);
  if (layout.bytes == 0 || frame % layout.bytes != 0 || offset >= bytes) return false;
  const int64_t frames = (bytes - offset) / frame;
  const double lanes = double(frame / layout.bytes);
  sums->assign(size_t(frames) + 1, 0.0);
  for (int64_t k = 1; k < frames; ++k) {
    const uint8_t* now = data + offset + k * frame;
    int64_t steps = 0;
    for (int64_t lane = layout.high; lane < frame; lane += layout.bytes) {
      steps += std::abs(int(int8_t(now[lane])) - int(int8_t(now[lane - frame])));
    }
    (*sums)[size_t(k) + 1] = (*sums)[size_t(k)] + double(steps) / lanes;
  }
  return true;
}

int64_t Mp4::PcmLevels(const uint8_t* data, int64_t bytes, int64_t offset, int track,
                       std::vector<double>* levels) const {
  const Codec* codec = tracks_[size_t(track)]->codec.get();
  if (!codec || !codec->context) return 0;
  const SampleLayout layout = LayoutOf(codec->context->codec_id);
  if (layout.bytes == 0 || offset >= bytes) return 0;
  const int64_t samples = (bytes - offset) / layout.bytes;
  levels->resize(size_t(samples));
  for (int64_t k = 0; k < samples; ++k) {
    const double magnitude = SampleMagnitude(data + offset + k * layout.bytes, layout);
    (*levels)[size_t(k)] = std::clamp(std::log2(magnitude), kQuietestLevel, kLoudestLevel);
  }
  return layout.bytes;
}

// Where the PCM piece at `pos` ends: `claimed` bytes on when a sample of
// another track (or the end of the data) is there; else the first place, a
// whole number of frames on, where one is: first at the sizes of the
// reference's chunks (the last aside), most common first, then within them,
// then before the shortest (the recording's last piece). -1 when none is.
// `whole`, when given, tells whether the piece has one of those sizes.
int64_t Mp4::PcmPieceEnd(BufferedAtom& media, int64_t pos, int track, int64_t claimed,
                         bool* whole) {
  const Track& pcm = *tracks_[size_t(track)];
  const int64_t frame = std::max<int64_t>(pcm.SampleBytes(), 1);
  const int64_t size = media.ContentSize();
  // The data's end may cut a frame: its last whole frame ends there, and so
  // does a piece that reaches it, cut short with the data.
  const int64_t cut = pos + (size - pos) / frame * frame;
  const auto ends_here = [&](int64_t q, float* chance = nullptr) {
    if (q > pos && q == cut && cut < size) {
      if (chance) *chance = std::numeric_limits<float>::max();
      return true;
    }
    // A sample the data's end cut (a picture) may begin there too.
    return q > pos && q <= size && (q - pos) % frame == 0 &&
           (OtherTrackSampleAt(media, q, track, chance) || CutSampleAt(media, q, track));
  };
  const auto ending = [&](int64_t q) {
    if (q != cut || cut == size) return q;
    if (whole) *whole = false;
    return size;
  };
  if (whole) *whole = true;
  if (claimed > 0 && ends_here(pos + claimed)) return ending(pos + claimed);
  std::map<int64_t, int64_t> counts;
  for (size_t i = 0; i + 1 < pcm.chunks.size(); ++i) ++counts[pcm.chunks[i].size];
  if (pcm.chunks.size() == 1) ++counts[pcm.chunks.front().size];
  std::vector<std::pair<int64_t, int64_t>> common(counts.begin(), counts.end());
  std::stable_sort(common.begin(), common.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  // Of several sizes after which a sample begins, one after which samples
  // go on following one another (a descriptor's size field one frame on
  // reads as a camera-motion packet, which nothing follows), of those the
  // one after which the surest does (a descriptor's size field after a piece
  // one frame longer reads as a picture's unit length).
  std::vector<std::pair<int64_t, float>> ends;
  for (const auto& entry : common) {
    float chance = 0;
    if (ends_here(pos + entry.first, &chance)) ends.emplace_back(pos + entry.first, chance);
  }
  int64_t end = -1;
  float surest = 0;
  bool followed = false;
  for (const auto& [q, chance] : ends) {
    const bool chain = ends.size() > 1 && SamplesFollow(media, q, kPcmEndChain, false);
    if (end < 0 || (chain && !followed) || (chain == followed && chance > surest)) {
      end = q;
      surest = chance;
      followed = chain;
    }
  }
  if (end >= 0) return ending(end);
  if (whole) *whole = false;
  if (counts.empty()) return -1;
  if (pcm_depth_ > 0) {
    // Judged from another piece, which only takes a whole one: of the sizes
    // off the reference's chunks, only the last chunk's at the data's end.
    const int64_t last = pos + pcm.chunks.back().size;
    if (last != size || !ends_here(last)) return -1;
    if (whole) *whole = true;
    return last;
  }
  const int64_t slack = kPcmSlackFrames * frame;
  const int64_t shortest = counts.begin()->first;
  const int64_t longest = counts.rbegin()->first;
  // Off those sizes, a piece that the data's end cuts is whole only with the
  // size of the reference's last chunk (the recording's last piece).
  const auto found = [&](int64_t q) {
    if (whole) *whole = q == size && !pcm.chunks.empty() && q - pos == pcm.chunks.back().size;
    return ending(q);
  };
  // Off those sizes, near silence may read as a picture.
  for (int64_t q = pos + std::max(frame, (shortest - slack) / frame * frame);
       q <= std::min(size, pos + longest + slack); q += frame) {
    if (!ends_here(q) || PictureInSound(media, q, track)) continue;
    // Sound that stops reading as such before that end (pictures within)
    // ends at a sample before: a piece shorter than the reference's.
    const int64_t block = frame * kSoundBlockFrames;
    const int64_t sound = SoundEnd(media, pos, q, track);
    if (sound > pos && sound < q) {
      const int64_t last = std::min(q - frame, sound + block);
      for (int64_t earlier = pos + frame; earlier <= last; earlier += frame) {
        if (ends_here(earlier) && !PictureInSound(media, earlier, track)) return found(earlier);
      }
    }
    // Sound that reads as none (noise) tells nothing of that: near the data's
    // end, a piece shorter than the reference's (the track's last) ends
    // where a run of samples follows before.
    if (pcm_depth_ == 0 && size - pos < kEndZone) {
      for (int64_t earlier = pos + frame; earlier < q; earlier += frame) {
        if (ends_here(earlier) && SamplesFollow(media, earlier, kPcmEndChain, true)) {
          return found(earlier);
        }
      }
    }
    return found(q);
  }
  for (int64_t q = pos + frame; q < pos + shortest - slack && q <= size; q += frame) {
    if (ends_here(q) && !PictureInSound(media, q, track)) return found(q);
  }
  return -1;
}

// A picture is coded data, which never reads as sound: the track's frames
// from `q` on that do are sound, whatever sample their first bytes make.
bool Mp4::PictureInSound(BufferedAtom& media, int64_t q, int track) {
  const int64_t frame = std::max<int64_t>(tracks_[size_t(track)]->SampleBytes(), 1);
  const int64_t bytes =
      std::min(frame * kSoundBlockFrames, (media.ContentSize() - q) / frame * frame);
  if (bytes < frame * kSoundBlockFrames / 4) return false;
  const MatchResult sample = MatchTracks(media, q).back();
  if (sample.chance == 0 || std::strcmp(tracks_[size_t(sample.track)]->type, "vide") != 0) {
    return false;
  }
  return PcmBlockSounds(media.GetData(q, bytes), bytes, track);
}

// Where the PCM piece in [pos, end) that the data's end cuts stops reading
// as sound, in whole blocks of frames: the bytes of a sample the end cut may
// stand there. `pos` when its first block already does not.
int64_t Mp4::SoundEnd(BufferedAtom& media, int64_t pos, int64_t end, int track) {
  const int64_t frame = std::max<int64_t>(tracks_[size_t(track)]->SampleBytes(), 1);
  const int64_t block = frame * kSoundBlockFrames;
  int64_t q = pos;
  while (q < end) {
    const int64_t bytes = std::min(block, (end - q) / frame * frame);
    if (bytes <= 0 || !PcmBlockSounds(media.GetData(q, bytes), bytes, track)) break;
    q += bytes;
  }
  return q;
}

// Whether any block of frames in [pos, end) reads as sound; a piece too
// short to tell does.
bool Mp4::HoldsSound(BufferedAtom& media, int64_t pos, int64_t end, int track) {
  const int64_t frame = std::max<int64_t>(tracks_[size_t(track)]->SampleBytes(), 1);
  const int64_t block = frame * kSoundBlockFrames;
  for (int64_t q = pos; q < end; q += block) {
    const int64_t bytes = std::min(block, (end - q) / frame * frame);
    if (bytes < 2 * frame) return q == pos;
    if (PcmBlockSounds(media.GetData(q, bytes), bytes, track)) return true;
  }
  return false;
}

// Whether the PCM piece from `later` to `later_end` holds the sound of the
// run pacing the track's pieces, and more closely than the piece from `pos`
// to `end` (-1: no end) does.
bool Mp4::PacedCloser(const ScanState& state, int track, int64_t pos, int64_t later, int64_t end,
                      int64_t later_end) const {
  if (later_end <= later || !PieceAsPaced(state, track, later_end - later)) return false;
  return end <= pos ||
         PacedOff(state, track, later_end - later) < PacedOff(state, track, end - pos);
}

// Where PCM read from `pos` (to `end`, -1: nowhere) has none of the
// reference's chunk sizes: a small sample of another track (a timecode,
// which reads as loosely as PCM) at `pos` after which PCM has one, or holds
// the sound of the run pacing its pieces more closely, or another track's
// sample begins.
MatchResult Mp4::SampleBeforePcm(BufferedAtom& media, const ScanState& state, int64_t pos,
                                 int track, int64_t end) {
  const MatchList list = MatchTracks(media, pos);
  for (auto candidate = list.rbegin(); candidate != list.rend(); ++candidate) {
    const int64_t length = uint32_t(candidate->length);
    // The other PCM track's piece is no such sample: PCM reads alike.
    if (candidate->chance == 0 || candidate->track == track || IsPcm(candidate->track) ||
        length == 0 || pos + length >= media.ContentSize()) {
      continue;
    }
    bool whole = false;
    int64_t after = PcmPieceEnd(media, pos + length, track, 0, &whole);
    if (after <= pos + length) after = PacedPieceEnd(media, state, pos + length, track);
    if ((after > pos + length && whole) ||
        PacedCloser(state, track, pos, pos + length, end, after) ||
        OtherTrackSampleAt(media, pos + length, candidate->track)) {
      MatchResult sample = *candidate;
      sample.offset = pos;
      return sample;
    }
  }
  return MatchResult();
}

// Where the PCM piece at `pos` holding about the sound of the run pacing the
// track's pieces ends at another track's sample; -1 where none paces them or
// no sample begins there.
int64_t Mp4::PacedPieceEnd(BufferedAtom& media, const ScanState& state, int64_t pos, int track) {
  const int64_t samples = PacingRun(state, track);
  if (samples <= 0) return -1;
  const int64_t frame = std::max<int64_t>(tracks_[size_t(track)]->SampleBytes(), 1);
  const double paced = state.order.paced_bytes[size_t(track)] * double(samples);
  const int64_t first =
      pos + std::max<int64_t>(frame, (int64_t(paced) / frame - kPacedEndFrames) * frame);
  const int64_t last =
      std::min(media.ContentSize(), pos + int64_t(paced) + kPacedEndFrames * frame);
  for (int64_t q = first; q <= last; q += frame) {
    if (PieceAsPaced(state, track, q - pos) &&
        (OtherTrackSampleAt(media, q, track) || CutSampleAt(media, q, track))) {
      return q;
    }
  }
  return -1;
}

// Of a track the reference holds one sample of (a timecode), that sample at
// `pos` where the reference puts it, after as many runs as the scan has
// taken, when the PCM of `track` after it ends at another track's sample:
// with one of the reference's sizes where the piece at `pos` is `in_step`
// (chunks closed by size leave their pieces off those sizes); where `cut`
// (nothing ends the piece), also when it runs into a zeroed block (damage
// cut the piece: no size tells).
MatchResult Mp4::OnceBeforePcm(BufferedAtom& media, const ScanState& state, int64_t pos,
                               int track, bool in_step, bool cut) {
  const auto due = std::find(state.order.once_after.begin(), state.order.once_after.end(),
                             state.runs);
  if (due == state.order.once_after.end()) return MatchResult();
  const int once = int(due - state.order.once_after.begin());
  if (state.taken[size_t(once)] > 0) return MatchResult();
  const MatchList list = MatchTracks(media, pos);
  for (const MatchResult& candidate : list) {
    const int64_t length = uint32_t(candidate.length);
    if (candidate.track != once || candidate.chance == 0 || length == 0 ||
        pos + length >= media.ContentSize()) {
      continue;
    }
    bool whole = false;
    if ((PcmPieceEnd(media, pos + length, track, 0, &whole) > pos + length &&
         (whole || !in_step)) ||
        (cut && ZeroedWithinPiece(media, pos + length, track))) {
      MatchResult sample = candidate;
      sample.offset = pos;
      return sample;
    }
  }
  return MatchResult();
}

// Whether PCM of `track` from `pos` runs into a zeroed block.
bool Mp4::ZeroedWithinPiece(BufferedAtom& media, int64_t pos, int track) {
  const int64_t frame = std::max<int64_t>(tracks_[size_t(track)]->SampleBytes(), 1);
  const int64_t bytes = std::min(media.ContentSize() - pos, kMaxWindow);
  if (bytes < kZeroedBlock) return false;
  bool zeroed = false;
  BeforeZeroedBlock(media.GetData(pos, bytes), bytes, frame, &zeroed);
  return zeroed;
}

}  // namespace cvn::mp4repair
