// Damage and resync: where nothing is recognised, or zeros stand where
// samples should, the scan looks on for a place where a sample begins that
// further samples follow, and goes on from there. PCM reads as such anywhere,
// so only the samples of other tracks tell where the recording's samples are
// again; a sample the data's end cut counts as one that follows.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>

#include "bufferedatom.h"
#include "codec_mp4a.h"
#include "endian.h"
#include "llog/llog.h"
#include "mp4.h"
#include "mp4_scan_state.h"
#include "scan_filler.h"
#include "track.h"
#include "zero_bytes.h"

namespace cvn::mp4repair {

namespace {

// How far past unrecognised bytes the scan looks for samples again: the
// longest coded unit a detector measures.
constexpr int64_t kResyncDistance = 8 << 20;
// Places where samples follow that the scan tries as the end of a sample of
// unknown length before it takes the first of them.
constexpr int kWholeSampleTries = 8;
// Samples looked at after a candidate inside PCM data for a second sample of
// another track.
constexpr int kOtherSampleLinks = 6;
// How many times the reference's longest PCM piece a piece of whole packets
// may hold: chunks closed by a byte count of pictures hold their time of
// sound, which grows as the pictures shrink.
constexpr int64_t kPacketReach = 4;

}  // namespace

int32_t zeroskip(const uint8_t* window, int64_t length) {
  const int64_t zeros = LeadingZeroBytes(window, length);
  if (zeros < 16) return 0;
  // The last three zeros may begin the length field of a sample.
  const int32_t skip = int32_t(std::min<int64_t>(zeros < length ? zeros - 3 : zeros, INT32_MAX));
  LLOG(INFO) << "Skipping zero bytes: " << skip;
  return skip;
}

void Mp4::ZeroSkip(BufferedAtom& media, ScanState& state, const uint8_t* window, int64_t length) {
  // Zeros may be a writer's filler between samples (the run goes on) or a
  // zeroed stretch that took samples.
  ++state.gaps;
  const int64_t data = LeadingZeroBytes(window, length);
  // Taken before the window moves.
  const int64_t fallback = std::max<int64_t>(zeroskip(window, length), std::min<int64_t>(data, 4));
  if (data < length) {
    // A sample begins where the zeros end, or up to three bytes before (its
    // length field may start with zeros), or, when the zeros cut a sample,
    // where the next whole one begins.
    int64_t next = NextSampleStart(media, state.pos + std::max<int64_t>(data - 4, 0), kResyncDistance);
    if (next > state.pos) next = SoundFrameWithin(media, next);
    if (next > state.pos) {
      LLOG(INFO) << "Skipped: " << next - state.pos;
      state.pos = next;
      return;
    }
  }
  LLOG(INFO) << "Skipped: " << fallback;
  state.pos += std::max<int64_t>(fallback, 1);
}

int64_t Mp4::SoundFrameWithin(BufferedAtom& media, int64_t start) {
  const MatchResult first = MatchTracks(media, start).back();
  if (first.chance < kWeakChance || first.length <= 0) return start;
  Codec* codec = tracks_[size_t(first.track)]->codec.get();
  const int64_t largest = codec ? codec->stats.largest_sample : 0;
  if (!dynamic_cast<MP4ACodec*>(codec) || largest <= 0 || first.length <= largest) return start;
  const int64_t end = start + first.length;
  // Frames of the reference's sizes from `q`, one after another, that end
  // where the long one did.
  const auto ends_with_it = [&](int64_t q) {
    while (q < end) {
      const int32_t window = int32_t(std::min<int64_t>(media.ContentSize() - q, kMaxWindow));
      const MatchResult frame = codec->Match(media.GetData(q, window), window);
      if (frame.chance < kWeakChance || frame.length <= 0 || frame.length > largest) return false;
      q += frame.length;
    }
    return q == end;
  };
  for (int64_t q = start + 1; q < end; ++q) {
    if (ends_with_it(q)) {
      LLOG(INFO) << "The sound frame after the damage begins at " << media.begin + q << ", not at "
                 << media.begin + start << ": the bytes before it are a cut sample's.";
      return q;
    }
  }
  return start;
}

bool Mp4::Overwritten(BufferedAtom& media, int64_t pos, const MatchResult& sample) {
  Codec* codec = tracks_[size_t(sample.track)]->codec.get();
  const int32_t length = sample.length;
  if (!codec || length <= 0 || !codec->Overwritten(media.GetData(pos, length), length)) {
    return false;
  }
  LLOG(INFO) << "Zeros overwrote the sample of track " << sample.track << " at " << pos << ", "
             << length << " bytes: left out of the tables.";
  return true;
}

// Damage comes in whole sectors of the card: bytes that no detector, chunk
// rhythm or sample size of the reference explains, right after a sample and
// up to `until` where samples are recognised again, lie in a stretch that
// began at a sector's boundary within it (cutting it as zeros would) or,
// where it ends on one, maybe at its end; the stretch runs on at least to
// the next boundary. It is whole where samples come again by that boundary
// (a writer's filler up to it), or fewer bytes than a sample of the
// reference's other than a picture end the data (a sample the end cut), or
// after it begins a sure sample the scan did not take (one that runs into
// the damage, too long to take without samples after it), or a sample as
// one of the reference's began or as a picture or sound frame of a track's
// codec begins, its fields sound up to the next boundary (the damage cut it
// there), or a zeroed block before `until` (the bytes before it are the head
// of a sample the zeros cut), or the file's own camera trailer. Of a sample
// that ends on a boundary only a picture is checked, as one before filler;
// a picture, there or before a sample's head, is whole where it decodes
// without errors, and alike with other bytes behind it.
void Mp4::CutByDamage(BufferedAtom& media, ScanState& state, int64_t until) {
  if (state.accepted.empty()) return;
  MatchResult& last = state.accepted.back();
  const int64_t end = last.offset + uint32_t(last.length);
  const int64_t size = media.ContentSize();
  const int64_t boundary = (media.begin + end) / kZeroedBlock * kZeroedBlock + kZeroedBlock - media.begin;
  // A picture that ends on a boundary may be whole, the damage beginning
  // right after it, or hold the damage as its tail: only its decoder tells.
  const bool on_boundary = (media.begin + end) % kZeroedBlock == 0;
  // The damage may begin with bytes passed over as filler or as a lone
  // sample's worth.
  const int64_t from = state.passed_from >= 0 ? state.passed_from : state.pos;
  const bool picture = std::strcmp(tracks_[size_t(last.track)]->type, "vide") == 0;
  if (last.overwritten || IsPcm(last.track) || end != from || end == state.own_trailer ||
      (on_boundary && !picture) || until <= boundary) {
    return;
  }
  if (until >= size) {
    // A picture the end cut is told by its length field (CutSampleAt).
    int64_t largest = 0;
    for (const auto& track : tracks_) {
      if (track->codec && !track->codec->pcm && std::string(track->type) != "vide") {
        largest = std::max(largest, track->codec->stats.largest_sample);
      }
    }
    if (size - end < largest) return;
  }
  const int64_t span = std::min({until, size, end + kResyncDistance}) - end;
  if (span > 0 && HoldsZeroRun(media.GetData(end, span), span, kZeroedBlock)) return;
  if (state.passed_filler) {
    // Filler up to the writers' alignment follows a whole sample, unless
    // it is a picture its decoder finds cut (a zero byte of damage reads as
    // filler as well).
    if (!picture || PictureDecodesWhole(media, state)) return;
  } else {
    const MatchResult after = MatchTracks(media, end).back();
    const bool explained = (after.chance >= kWeakChance && LongClaim(after)) || HeadOfCutSampleAt(media, end);
    // Bytes of damage can read as the head of a sample too (two bytes
    // before the next boundary read as most): a picture they follow is
    // whole where its decoder finds it so.
    if (explained && !picture) return;
    if ((explained || on_boundary) && PictureDecodesWhole(media, state)) return;
  }
  last.overwritten = true;
  LLOG(INFO) << "Damage cut the sample of track " << last.track << " at " << last.offset << ", "
             << uint32_t(last.length) << " bytes, which nothing after it explains: left out of the tables.";
}

// Where nothing is recognised at the scan's position: the known markers of
// a writer, a sample beginning within a few bytes, else the first place
// within reach where samples follow. kStop where none does.
Mp4::Step Mp4::PassUnrecognised(BufferedAtom& media, ScanState& state, uint32_t w) {
  const int64_t size = media.ContentSize();
  int64_t& pos = state.pos;
  if (pos == 0) {
    pos = 8;
    return Step::kNext;
  }
  if (w == 0x82020) {
    pos += 10;
    return Step::kNext;
  }
  // Filler up to a boundary (the window moved while matching).
  const int64_t length = std::min(size - pos, kMaxWindow);
  if (const int64_t filler = ShortFillerLength(media.GetData(pos, length), length, media.begin + pos)) {
    if (state.passed_from < 0) state.passed_from = pos;
    state.passed_filler = true;
    pos += filler;
    return Step::kNext;
  }
  // A sample a few bytes on, where another follows it: bytes of damage can
  // read as a lone one.
  const uint32_t n = SearchNextBeginning(media, pos, 16);
  if (n > 0 && n < 16 && SamplesFollow(media, pos + n, 2, false)) {
    // A numbered sample whose count runs on, that another track's sample
    // follows, may begin before what the detector found (a frame read
    // within it): it comes first.
    uint32_t d = 1;
    while (d < n && !CountedSampleFollowed(media, state, pos + d)) ++d;
    if (state.passed_from < 0) state.passed_from = pos;
    pos += d;
    state.Gap();
    return Step::kNext;
  }
  // A sample the data's end cut holds all the bytes after its start.
  if (CutSampleAt(media, pos, -1)) {
    LLOG(INFO) << "A sample the end of the data cut begins at " << pos << ", nothing follows.";
    return Step::kStop;
  }
  // Samples may follow damage near the end too (a short recording is
  // near its end everywhere).
  const int64_t next = NextSampleStart(media, pos, kResyncDistance);
  if (cancel_.exchange(false, std::memory_order_relaxed)) return Step::kCancel;
  if (next < 0) {
    // A zeroed stretch longer than the reach may lie ahead, samples after
    // it: the scan steps on to it, where the zero skip finds them (zeros
    // are no damage where they may be a track's samples).
    const int64_t reach = std::min(size - pos, kResyncDistance);
    const int64_t zeros = state.zerosAllowed ? -1 : FirstZeroRun(media.GetData(pos, reach), reach, kZeroedBlock);
    if (zeros > 0) {
      LLOG(WARNING) << "Unrecognised data from " << pos << " to the zeroed block at " << pos + zeros;
      pos += zeros;
      state.Gap();
      return Step::kNext;
    }
    // Damage of other bytes than zeros may run on further than the reach,
    // samples after it: the scan looks on from the reach's end.
    if (size - pos > kResyncDistance) {
      LLOG(WARNING) << "Unrecognised data from " << pos << " to " << pos + kResyncDistance
                    << ", no samples within it: looking on.";
      CutByDamage(media, state, pos + kResyncDistance);
      pos += kResyncDistance;
      state.Gap();
      return Step::kNext;
    }
    if (size - pos < kEndZone) {
      LLOG(INFO) << "We are at the end of the file: " << pos;
    } else {
      LLOG(ERROR) << "Backtracked enough!";
    }
    CutByDamage(media, state, size);
    return Step::kStop;
  }
  const int64_t again = SamplesAgainWithin(media, next);
  LLOG(WARNING) << "Unrecognised data from " << pos << " to " << again << ", samples follow.";
  CutByDamage(media, state, again);
  pos = SoundFrameWithin(media, again);
  state.Gap();
  return Step::kNext;
}

// The first position after `pos`, within `limit` bytes, where a sample
// begins that further samples follow, one zeros did not overwrite. It
// measures samples of unknown length and finds samples again after damage
// (such as zeroed blocks) that left the rest of a sample whose start was
// lost. Only positions whose first byte began some reference sample are
// tried.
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
      if (SamplesFollow(media, q, kResyncChain, false) && !BeginsOverwritten(media, q)) return q;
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

// Whether the sample recognised at `q` ends in zeros that overwrote it: bytes
// of damage can read as a sample's head whose length field reaches on into
// the samples after the damage, ending where their bytes hold zeros. Such a
// sample is no place to find the recording's samples again; the samples it
// would have swallowed lie further on.
bool Mp4::BeginsOverwritten(BufferedAtom& media, int64_t q) {
  const MatchResult first = MatchTracks(media, q).back();
  if (first.chance == 0 || first.length <= 0 || IsPcm(first.track)) return false;
  Codec* codec = tracks_[size_t(first.track)]->codec.get();
  const int64_t length = uint32_t(first.length);
  if (!codec || q + length > media.ContentSize() ||
      !codec->Overwritten(media.GetData(q, length), int32_t(length))) {
    return false;
  }
  LLOG(INFO) << "The sample of track " << first.track << " at " << q << ", " << length
             << " bytes, ends in zeros that overwrote it: samples are looked for beyond its start.";
  return true;
}

// The first sample at `q`, where samples follow unrecognised bytes, may be
// bytes of the damage whose length field reached on into the samples after
// it and ended on one of them. Where a chain of samples begins within it
// that ends where it does, the samples are found again at that chain: the
// units of one picture (a parameter set, the slices after its first) read
// as one sample at most, never as a chain.
int64_t Mp4::SamplesAgainWithin(BufferedAtom& media, int64_t q) {
  const MatchResult first = MatchTracks(media, q).back();
  if (first.chance < kWeakChance || first.length <= 0 || IsPcm(first.track)) return q;
  const int64_t size = media.ContentSize();
  const int64_t end = q + uint32_t(first.length);
  if (end > size) return q;
  const std::array<bool, 256> candidate = NonPcmFirstBytes();
  for (int64_t r = q + 1; r + 8 < end; ++r) {
    if (!candidate[*media.GetData(r, std::min(size - r, kMaxWindow))]) continue;
    int64_t link = r;
    int links = 0;
    while (link < end) {
      const MatchResult sample = MatchTracks(media, link).back();
      if (sample.chance < kWeakChance || sample.length <= 0 || IsPcm(sample.track)) break;
      link += uint32_t(sample.length);
      ++links;
    }
    if (link == end && links >= 2) {
      LLOG(INFO) << "The sample of track " << first.track << " at " << q << ", " << end - q
                 << " bytes, holds samples from " << r << " on that end where it does: they begin again there.";
      return r;
    }
  }
  return q;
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
    // A chain that a zeroed block cuts within the next sample ends in damage
    // there, as at filler.
    if (best.chance == 0) return links > 0 && !whole_chain && ZeroedBlockWithin(media, link);
    const int64_t sample = uint32_t(best.length);
    // A sample whose end its codec cannot tell is only trusted when sure,
    // and does not begin a whole chain; it begins one at all only where its
    // codec bounds it (the track's next start code): an open answer of a
    // codec that measures its samples (AAC's marker bytes with no frame
    // after them) is what any bytes can give, those of damage too.
    // PCM, whose pieces no codec ends, ends a chain two sure samples began
    // (a lens's run before the sound of its chunk).
    if (sample == 0) {
      const Codec* codec = tracks_[size_t(best.track)]->codec.get();
      const bool bounded = codec && codec->EndsAtStartCodes();
      return (best.chance > 100 || (links >= 2 && IsPcm(best.track))) &&
             (links > 0 || (!whole_chain && bounded));
    }
    if (link + sample > size) return false;
    link += sample;
  }
  return true;
}

// Whether a zeroed block (a sector's worth of zero bytes) begins within the
// reference's largest sample from `q`, where no track's samples hold zeros.
bool Mp4::ZeroedBlockWithin(BufferedAtom& media, int64_t q) {
  int64_t largest = 0;
  for (const auto& track : tracks_) {
    if (!track->codec) continue;
    if (track->codec->pcm) return false;
    largest = std::max(largest, track->codec->stats.largest_sample);
  }
  const int64_t bytes = std::min({media.ContentSize() - q, largest + kZeroedBlock, kMaxWindow});
  if (bytes < kZeroedBlock) return false;
  return HoldsZeroRun(media.GetData(q, bytes), bytes, kZeroedBlock);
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
// sample of a track other than PCM begins that others follow; 0 when there
// is none. (PCM matches everywhere, so only other tracks' samples tell
// where the recording's samples are.)
int64_t Mp4::OtherSampleWithin(BufferedAtom& media, const ScanState& state, int64_t pos,
                               int64_t length) {
  const std::array<bool, 256> candidate = NonPcmFirstBytes();
  const int64_t size = media.ContentSize();
  const int64_t stop = std::min(size - 8, pos + length);
  // Runs of the writer's packets tell only the end of PCM read across a
  // zeroed stretch: in the recording's own sound they read at any length.
  const bool packets = ZerosAt(media, pos) >= kZeroedBlock;
  for (int64_t q = pos + 1; q < stop; ++q) {
    if (!candidate[*media.GetData(q, std::min(size - q, kMaxWindow))]) continue;
    if (OthersFollow(media, state, q, packets)) return q - pos;
  }
  return 0;
}

// Whether a sample of a track other than PCM begins at `q` and, within a
// few samples after it (a whole PCM piece among them), another; with
// `packets`, a PCM piece of the writer's whole packets is one too where the
// sample after it begins a chain of its own, after a first sample of more
// than zeros (which read as one anywhere in a zeroed stretch).
bool Mp4::OthersFollow(BufferedAtom& media, const ScanState& state, int64_t q, bool packets) {
  const int64_t size = media.ContentSize();
  int others = 0;
  int64_t link = q;
  for (int links = 0; links < kOtherSampleLinks && others < 2; ++links) {
    if (size - link <= 8) {
      // Nothing follows a sample that ends where the data does.
      if (links > 0 && link == size) ++others;
      break;
    }
    // A sample whose count runs on from its track's, which another track's
    // detector may read as a unit's length.
    if (const MatchResult counted = CountedSampleAt(media, state, link); counted.chance != 0) {
      ++others;
      link += uint32_t(counted.length);
      continue;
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
      if ((end <= link || end >= size) && packets && ReadBigEndian32(media.GetData(q, 4)) != 0) {
        end = PacketRunEnd(media, state, link, best.track);
      }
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
  return others >= 2;
}

// Where a PCM piece of `track` at `pos` of the writer's whole packets ends
// at a sample of another track that others follow; -1 where none does
// within the reach of the reference's longest piece.
int64_t Mp4::PacketRunEnd(BufferedAtom& media, const ScanState& state, int64_t pos, int track) {
  const int64_t packet = state.order.packet_bytes[size_t(track)];
  if (packet <= 0) return -1;
  const int64_t last = std::min(media.ContentSize() - 8,
                                pos + kPacketReach * state.order.longest_bytes[size_t(track)]);
  for (int64_t q = pos + packet; q <= last; q += packet) {
    if (OtherTrackSampleAt(media, q, track) && OthersFollow(media, state, q, false)) return q;
  }
  return -1;
}

// Where PCM of zero frames from `pos` (silence, no shorter than a zeroed
// block) ends and a sure sample of a track other than PCM begins, in whole
// frames; -1 where it does not. The sample's length field may begin with up
// to three zeros.
int64_t Mp4::SilenceEnd(BufferedAtom& media, int64_t pos, int track) {
  const int64_t frame = std::max<int64_t>(tracks_[size_t(track)]->SampleBytes(), 1);
  const int64_t size = media.ContentSize();
  const int64_t zeros = ZerosAt(media, pos);
  if (zeros < kZeroedBlock || zeros == std::min(size - pos, kMaxWindow)) return -1;
  for (int64_t end = zeros / frame * frame; end > 0 && end + 3 >= zeros; end -= frame) {
    const MatchResult next = MatchTracks(media, pos + end).back();
    if (next.chance >= kWeakChance && !IsPcm(next.track) && next.length > 0 &&
        pos + end + uint32_t(next.length) <= size && !LongClaim(next)) {
      return pos + end;
    }
  }
  return -1;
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

bool Mp4::HeadOfCutSampleAt(BufferedAtom& media, int64_t q) {
  // Damage that began after `q` left the bytes up to the next boundary (a
  // sound frame's first fields tell it in two bytes).
  const int64_t size = media.ContentSize();
  const int64_t boundary = (media.begin + q) / kZeroedBlock * kZeroedBlock + kZeroedBlock - media.begin;
  const int64_t head = std::min(boundary, size) - q;
  if (head < 2) return false;
  const uint8_t* bytes = media.GetData(q, head);
  const bool word = head >= 4;
  const int32_t beginning = word ? int32_t(ReadBigEndian32(bytes)) : 0;
  for (const auto& track : tracks_) {
    Codec* codec = track->codec.get();
    if (codec && !codec->pcm &&
        ((word && codec->stats.beginnings4.count(beginning) != 0) || codec->BeginsCutPicture(bytes, int32_t(head)) ||
         codec->BeginsCutFrame(bytes, int32_t(head)))) {
      return true;
    }
  }
  return false;
}

bool Mp4::DamageCutsChainAt(BufferedAtom& media, int64_t q) {
  const int64_t size = media.ContentSize();
  int64_t link = q;
  for (int links = 0; links < kResyncChain; ++links) {
    if (size - link <= 8) return false;
    const uint32_t word = ReadBigEndian32(media.GetData(link, 4));
    const MatchResult best = MatchTracks(media, link).back();
    const int64_t sample = uint32_t(best.length);
    const bool sure = best.chance >= kWeakChance && sample > 0 && link + sample <= size;
    if (sure && !LongClaim(best)) {
      link += sample;
      continue;
    }
    // After a sure sample, a picture too long to take without samples after
    // it whose end nothing explains: the damage cut it, as zeros would.
    if (sure && links >= 1 && size - (link + sample) > 8) {
      const int64_t end = link + sample;
      return MatchTracks(media, end).back().chance == 0 && ReadBigEndian32(media.GetData(end, 4)) != 0;
    }
    // One sure sample is enough before the head of one the damage cut.
    return best.chance == 0 && word != 0 && (links >= 2 || (links == 1 && HeadOfCutSampleAt(media, link)));
  }
  return false;
}

// A sample whose first four bytes are those most of the reference's samples
// of its track began with (a sound frame of a steady codec) and that a
// zeroed block begins within, no further than the track's largest sample:
// what follows a sample just before a stretch of damage.
bool Mp4::ZerosCutSampleAt(BufferedAtom& media, int64_t q, int track) {
  const int64_t size = media.ContentSize();
  if (q + 4 > size) return false;
  const int32_t first = int32_t(ReadBigEndian32(media.GetData(q, 4)));
  for (size_t t = 0; t < tracks_.size(); ++t) {
    const Codec* codec = tracks_[t]->codec.get();
    if (int(t) == track || !codec || codec->pcm || codec->stats.largest_sample <= 0) continue;
    float total = 0;
    for (const auto& entry : codec->stats.beginnings4) total += entry.second;
    const auto found = codec->stats.beginnings4.find(first);
    if (found == codec->stats.beginnings4.end() || 2 * found->second <= total) continue;
    const int64_t largest = codec->stats.largest_sample;
    const int64_t bytes = std::min({size - q, largest + kZeroedBlock, kMaxWindow});
    const int64_t zeros = FirstZeroRun(media.GetData(q, bytes), bytes, kZeroedBlock);
    if (zeros > 0 && zeros < largest) return true;
  }
  return false;
}

}  // namespace cvn::mp4repair
