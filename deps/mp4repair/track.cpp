/*
 * Expands the sample tables of a reference track into one value per sample and chunk, then adjusts
 * those tables to the samples a scan recovered. Parse fills everything from one trak box, and its
 * helpers run in a fixed order because chunk mapping needs the sizes and chunk offsets read before
 * it. ClearSamples then empties the found samples while keeping the reference's durations, which
 * FixTimes repeats over the new ones. AddLostTime and DropOverwritten edit the result afterwards,
 * keeping times, sizes, offsets, keyframes and lost_time aligned by sample index and duration in
 * step with them.
 */
#include "track.h"

#include <algorithm>
#include <limits>
#include <numeric>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "atom.h"
#include "atomerror.h"
#include "atomheaders.h"
#include "llog/llog.h"

namespace cvn::mp4repair {

namespace {

// Entries a table box can hold after its `header` bytes.
uint64_t Capacity(const Atom& box, int64_t header, int64_t entry_size) {
  // Signed on purpose: a box shorter than its header gives a negative room and so a capacity of 0,
  // not a huge unsigned count. With 24 content bytes, a header of 8 and entries of 8, two fit.
  const int64_t room = box.ContentSize() - header;
  return room > 0 ? uint64_t(room / entry_size) : 0;
}

// Callers run this before they reserve or resize for a declared count, so a corrupt count fails
// here and not as a giant allocation or a read past the box.
void CheckCount(const Atom& box, uint64_t count, int64_t header, int64_t entry_size) {
  if (count > Capacity(box, header, entry_size)) {
    Fail("Table holds fewer entries than it declares: " + box.NameText());
  }
}

}  // namespace

Track::Track() = default;
Track::~Track() = default;

// Resets reference data and found samples alike, but leaves file_bytes_ alone; Parse sets that
// right after calling this.
void Track::Clear() {
  trak.reset();
  std::fill(std::begin(type), std::end(type), 0);
  timescale = 0;
  duration = 0;
  id = 0;
  header_duration = 0;
  reference_duration = 0;
  reference_end = 0;
  reference_samples = 0;
  hint = false;
  hinted_id = -1;
  default_time = 0;
  uniform_time = false;
  lost_time.clear();
  nsamples = 0;
  samples_per_chunk = 0;
  default_size = 0;
  times.clear();
  sizes.clear();
  chunk_sizes.clear();
  offsets.clear();
  keyframes.clear();
  key_distance = 0;
  overwritten.clear();
  chunks.clear();
  described = Described::kNot;
  described_by = -1;
  described_last = 0;
  reference_places.clear();
  reference_size_shares.clear();
  reference_count_runs_on = false;
  reference_count_restarts = false;
  reordered = false;
  edit_media_time = 0;
  reference_delays = 0;
  start_shift = 0;
  lost_at_start = false;
  lost_at_end = false;
  start_in_group = -1;
  composition_offsets.clear();
  composition_delay = 0;
  if (codec) codec->Clear();
}

// Leaves times, default_time, key_distance and the reference_ values in place, because the rebuild
// still needs the reference's pattern after the scan has refilled the samples.
void Track::ClearSamples() {
  nsamples = 0;
  lost_time.clear();
  sizes.clear();
  offsets.clear();
  keyframes.clear();
  overwritten.clear();
  start_shift = 0;
  lost_at_start = false;
  lost_at_end = false;
  start_in_group = -1;
  composition_offsets.clear();
  composition_delay = 0;
}

// With default_size 1 and bytes_per_frame 4 a sample is 4 bytes; with default_size 4 the table's
// own number already is the frame size.
int64_t Track::SampleBytes() const {
  if (default_size == 1 && codec && codec->bytes_per_frame > 0) return codec->bytes_per_frame;
  return default_size;
}

// Fails in two ways: a missing trak or hdlr returns false, while a broken table or codec goes
// through Fail. When hdlr is missing, the tables have already been filled.
bool Track::Parse(std::shared_ptr<Atom> box, int64_t file_bytes) {
  Clear();
  file_bytes_ = file_bytes;
  if (!box) {
    LLOG(ERROR) << "Missing 'Container for an individual Track or stream' atom (trak).";
    return false;
  }
  trak = std::move(box);
  if (auto tkhd = trak->Find("tkhd")) {
    id = int32_t(ReadTrackId(*tkhd));
    header_duration = ReadTrackDuration(*tkhd);
  } else {
    LLOG(INFO) << "Missing 'Track Header' atom (tkhd).";
  }

  auto mdhd = trak->Find("mdhd");
  if (!mdhd) Fail("Missing 'Media Header' atom (mdhd): Unknown duration and timescale");
  const uint32_t scale = ReadTimescale(*mdhd);
  // timescale is a signed 32-bit field and later a divisor, so zero and values above its range are
  // refused.
  if (scale == 0 || scale > uint32_t(std::numeric_limits<int32_t>::max())) {
    Fail("Invalid media time scale: " + std::to_string(scale));
  }
  timescale = int32_t(scale);
  duration = int64_t(ReadDuration(*mdhd));
  // Kept apart because duration is rewritten by FixTimes, AddLostTime and DropOverwritten, while
  // this stays the reference's value.
  reference_duration = duration;

  // Comes before the tables are read, since SampleLimit and SampleBytes both work with
  // bytes_per_frame.
  if (codec && codec->pcm && codec->bytes_per_frame <= 0) Fail("Invalid PCM frame size");

  ParseTimes(*trak);
  ParseKeyframes(*trak);
  ParseSizes(*trak);
  if (default_size != 0) LLOG(INFO) << "Default size: " << default_size;
  // Copied now, as nsamples will be reset and counted again for the found samples.
  reference_samples = nsamples;
  // A uniform track has an empty times, so its end is a product. Otherwise the entries are summed
  // as unsigned, since stts durations are unsigned 32-bit values held in int32_t.
  reference_end = uniform_time ? int64_t(nsamples) * default_time
                               : std::accumulate(times.begin(), times.end(), int64_t(0),
                                                 [](int64_t sum, int32_t t) { return sum + int64_t(uint32_t(t)); });
  // Must precede ParseSampleToChunk, which only fills in chunks that exist already and takes their
  // offsets as its starting points.
  GetChunkOffsets(*trak);
  ParseSampleToChunk(*trak);
  ParseEdits(*trak);

  // A mismatch is only logged, and parsing goes on with tables of different lengths, so later code
  // checks an index against times before using it.
  if (!uniform_time && default_size == 0 && times.size() != sizes.size()) {
    LLOG(INFO) << "Mismatch between time offsets and size offsets.";
    LLOG(INFO) << "Time offsets: " << times.size() << " Size offsets: " << sizes.size();
  }

  auto hdlr = trak->Find("hdlr");
  if (!hdlr) {
    LLOG(ERROR) << "Missing 'Handler' atom (hdlr).";
    return false;
  }
  // Four characters go into a five-byte array that Clear zeroed, so the last byte still ends the
  // string.
  hdlr->ReadChars(type, 8, 4);
  LLOG(INFO) << "Track type: " << type;
  const std::string handler = type;
  if (handler != "soun" && handler != "vide") {
    LLOG(INFO) << "Found '" << handler << "' track. Might be not supported.";
  }
  if (handler == "hint") {
    hint = true;
    if (auto reference = trak->Find("hint"); reference && reference->ContentSize() >= 4) {
      hinted_id = reference->ReadInt32(0);
    }
    LLOG(INFO) << "Found a hint track for track: " << hinted_id;
  }

  if (!codec || !codec->context) Fail("No codec context.");
  AVCodecContext* context = codec->context;
  // A codec without a decoder is no failure: the track is still parsed, with codec->decoder left
  // null.
  codec->decoder = avcodec_find_decoder(context->codec_id);
  if (codec->decoder) {
    if (!avcodec_is_open(context) && avcodec_open2(context, codec->decoder, nullptr) < 0) {
      Fail(std::string("Could not open codec: ") +
           (codec->decoder->name ? codec->decoder->name : "???"));
    }
  } else {
    LLOG(INFO) << "No codec found for track of type: " << handler;
  }
  return true;
}

void Track::ParseTimes(Atom& box) {
  times.clear();
  default_time = 0;
  uniform_time = false;
  auto stts = box.Find("stts");
  if (!stts) Fail("Missing 'Sync Sample Table' atom (stts)");
  const uint32_t n = stts->ReadUInt32(4);
  CheckCount(*stts, n, 8, 8);
  // A single entry covers the whole track, so its count is not read and nothing is expanded,
  // however many samples it declares.
  if (n == 1) {
    default_time = stts->ReadInt32(12);
    uniform_time = true;
    return;
  }
  // Never more durations than samples: stsz bounds the expansion.
  const uint64_t limit = SampleLimit(box);
  for (uint32_t i = 0; i < n && times.size() < limit; ++i) {
    // With a limit of 10 and entries counting 8 and 5, the first adds 8 durations and the second
    // only 2.
    const uint64_t count = std::min<uint64_t>(stts->ReadUInt32(8 + 8 * int64_t(i)),
                                              limit - times.size());
    times.insert(times.end(), size_t(count), stts->ReadInt32(12 + 8 * int64_t(i)));
  }
  // Several entries of equal duration collapse into the uniform form too, so the other methods can
  // take an empty times with uniform_time set as the one sign of a constant duration.
  if (!times.empty() &&
      std::all_of(times.begin(), times.end(), [this](int32_t t) { return t == times.front(); })) {
    default_time = times.front();
    uniform_time = true;
    times.clear();
  }
}

// Reads stsz directly because ParseTimes needs the bound before ParseSizes has run. Returns 0 for
// a missing or short box, so no durations are expanded.
uint64_t Track::SampleLimit(Atom& box) const {
  auto stsz = box.Find("stsz");
  if (!stsz || stsz->ContentSize() < 12) return 0;
  const uint64_t declared = stsz->ReadUInt32(8);
  const uint32_t size = stsz->ReadUInt32(4);
  // Per-sample sizes: no more samples than the box has sizes for.
  if (size == 0) return std::min(declared, Capacity(*stsz, 12, 4));
  // A size no sample has makes the table invalid (ParseSizes says so).
  if (size > uint32_t(std::numeric_limits<int32_t>::max())) return 0;
  if (file_bytes_ < 0) return declared;
  // PCM tables may count frames of `bytes_per_frame` with a size of 1.
  const uint64_t bytes =
      size == 1 && codec && codec->bytes_per_frame > 0 ? uint64_t(codec->bytes_per_frame) : size;
  // The samples cannot take more bytes than the file has: with 1,000,000 bytes and samples of 4,
  // at most 250,000 count.
  return std::min(declared, uint64_t(file_bytes_) / bytes);
}

void Track::ParseKeyframes(Atom& box) {
  keyframes.clear();
  auto stss = box.Find("stss");
  if (!stss) return;
  const uint32_t n = stss->ReadUInt32(4);
  CheckCount(*stss, n, 8, 4);
  keyframes.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    // Sample numbers count from 1; others name no sample.
    const uint32_t number = stss->ReadUInt32(8 + 4 * int64_t(i));
    if (number == 0 || number > uint32_t(std::numeric_limits<int32_t>::max())) continue;
    keyframes.push_back(int32_t(number) - 1);
  }
  // Key samples 0, 30, 60 give 30, while 0, 30, 50 give 0. A repeated or descending number also
  // gives 0, as does a lone key sample, which shows no distance.
  key_distance = 0;
  for (size_t k = 1; k < keyframes.size(); ++k) {
    const int32_t distance = keyframes[k] - keyframes[k - 1];
    if (distance <= 0 || (key_distance != 0 && distance != key_distance)) {
      key_distance = 0;
      break;
    }
    key_distance = distance;
  }
}

void Track::ParseSizes(Atom& box) {
  sizes.clear();
  auto stsz = box.Find("stsz");
  if (!stsz) Fail("Missing 'Sample Sizes' atom (stsz)");
  default_size = stsz->ReadInt32(4);
  nsamples = stsz->ReadInt32(8);
  // Both fields are read as signed, so a value above INT32_MAX shows up as negative here.
  if (default_size < 0 || nsamples < 0) Fail("Invalid sample size table");
  // A constant-size track leaves sizes empty; other methods tell the two layouts apart by
  // default_size.
  if (default_size != 0) {
    if (uint64_t(nsamples) > SampleLimit(box)) Fail("Table holds more samples than the file: stsz");
    return;
  }
  CheckCount(*stsz, uint32_t(nsamples), 12, 4);
  sizes.reserve(size_t(nsamples));
  for (int32_t i = 0; i < nsamples; ++i) {
    const int32_t size = stsz->ReadInt32(12 + 4 * int64_t(i));
    if (size < 0) Fail("Invalid sample size table");
    sizes.push_back(size);
  }
}

void Track::GetChunkOffsets(Atom& box) {
  chunks.clear();
  auto stco = box.Find("stco");
  auto co64 = box.Find("co64");
  uint64_t count = stco ? stco->ReadUInt32(4) : 0;
  if (co64) count = co64->ReadUInt32(4);
  if (count == 0) {
    LLOG(INFO) << "Missing both 'Chunk Offset' atoms (stco & co64) or no chunks!";
    return;
  }
  if (stco) {
    CheckCount(*stco, count, 8, 4);
  } else {
    CheckCount(*co64, count, 8, 8);
  }
  // Only the offsets are set here; counts, sizes and first samples stay 0 until ParseSampleToChunk
  // fills them.
  chunks.resize(size_t(count));
  for (uint64_t i = 0; i < count; ++i) {
    // The 32-bit offsets are read as unsigned, so chunks beyond 2 GiB keep positive positions.
    chunks[i].offset = stco ? int64_t(stco->ReadUInt32(8 + 4 * int64_t(i)))
                            : co64->ReadInt64(8 + 8 * int64_t(i));
  }
}

// Each entry holds from its first chunk up to the next entry's, the last one to the end of chunks.
// Entries (1, 3) and (5, 2) over six chunks give chunks 0 to 3 three samples and chunks 4 and 5
// two, with first samples 0, 3, 6, 9, 12 and 14.
void Track::ParseSampleToChunk(Atom& box) {
  auto stsc = box.Find("stsc");
  if (!stsc) Fail("Missing 'Sample to Chunk' atom (stsc)");
  const uint32_t n = stsc->ReadUInt32(4);
  CheckCount(*stsc, n, 8, 12);
  // -1 means no chunk seen yet; it becomes the common count, or 0 for good once two chunks differ,
  // as in the example above.
  samples_per_chunk = -1;
  int64_t s = 0;
  const int64_t sample_bytes = SampleBytes();
  for (uint32_t i = 0; i < n; ++i) {
    const int64_t first = int64_t(stsc->ReadUInt32(8 + 12 * int64_t(i))) - 1;
    const int32_t per_chunk = stsc->ReadInt32(12 + 12 * int64_t(i));
    const int64_t last = i + 1 < n ? int64_t(stsc->ReadUInt32(8 + 12 * int64_t(i + 1))) - 1
                                   : int64_t(chunks.size());
    if (per_chunk < 0) Fail("Invalid sample to chunk table");
    // Both ends are clamped to chunks, so an entry naming chunk 0 or one past the table cannot
    // index outside it.
    for (int64_t c = std::max<int64_t>(first, 0); c < std::min<int64_t>(last, chunks.size()); ++c) {
      Chunk& chunk = chunks[size_t(c)];
      chunk.first_sample = int32_t(std::min<int64_t>(s, std::numeric_limits<int32_t>::max()));
      chunk.nsamples = per_chunk;
      if (samples_per_chunk == -1) {
        samples_per_chunk = per_chunk;
      } else if (samples_per_chunk != per_chunk) {
        samples_per_chunk = 0;
      }
      // Constant-size chunks are described as a whole: nothing goes into offsets or chunk_sizes,
      // which for PCM would mean an entry for each frame.
      if (default_size != 0) {
        const int64_t bytes = int64_t(per_chunk) * sample_bytes;
        const bool fits = file_bytes_ < 0 || bytes <= file_bytes_;
        if (bytes > std::numeric_limits<int32_t>::max() || !fits) Fail("Chunk too large");
        chunk.size = int32_t(bytes);
        chunk.last_size = per_chunk > 0 ? int32_t(sample_bytes) : 0;
        s += per_chunk;
        continue;
      }
      int64_t p = chunk.offset;
      int64_t total = 0;
      // Samples lie back to back in a chunk: offset 1000 with sizes 100 and 50 puts them at 1000
      // and 1100. The walk stops when sizes runs out, even if the table asks for more.
      for (int32_t k = 0; k < per_chunk && s < int64_t(sizes.size()); ++k, ++s) {
        const int32_t size = sizes[size_t(s)];
        total += size;
        chunk.last_size = size;
        offsets.push_back(p);
        chunk_sizes.push_back(size);
        p += size;
      }
      chunk.size = int32_t(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
    }
  }
}

void Track::ParseEdits(Atom& box) {
  // Set before the early return below, since a track can have ctts without an edit list.
  reordered = box.Find("ctts") != nullptr;
  edit_media_time = 0;
  reference_delays = 0;
  auto elst = box.Find("elst");
  if (!elst) return;
  for (const EditEntry& entry : ReadEditList(*elst)) {
    // A negative media time marks an empty edit. Media times -1 and 1024 give one delay and an
    // edit_media_time of 1024; entries after the first real edit are not looked at.
    if (entry.media_time >= 0) {
      edit_media_time = entry.media_time;
      break;
    }
    ++reference_delays;
  }
}

// Run this before AddLostTime: for a uniform track it recomputes duration from default_time alone,
// without the ticks in lost_time.
void Track::FixTimes() {
  if (uniform_time) {
    duration = int64_t(nsamples) * default_time;
    return;
  }
  if (times.empty()) {
    duration = 0;
    return;
  }
  const size_t wanted = offsets.size();
  // A last duration below all others is the reference's stream ending within
  // a frame (a telemetry sample of less than its second): no part of the
  // pattern that repeats, it ends the rebuilt track as it ended the
  // reference's.
  int32_t stream_end = 0;
  // Times 3000, 3003, 3000, 1000 set 1000 aside. Five found samples then get 3000, 3003, 3000,
  // 3000, 3003, and the last is replaced by 1000, for a duration of 13003.
  if (times.size() >= 2 && times.back() < *std::min_element(times.begin(), times.end() - 1)) {
    stream_end = times.back();
    times.pop_back();
  }
  // The reference's pattern repeats over the rebuilt samples. Copied by
  // index: inserting a vector's own range into it is undefined.
  const size_t pattern = times.size();
  times.reserve(wanted);
  for (size_t i = pattern; i < wanted; ++i) times.push_back(times[i % pattern]);
  // Also cuts the pattern when fewer samples were found than the reference held.
  times.resize(wanted);
  if (stream_end > 0 && !times.empty()) times.back() = stream_end;
  duration = 0;
  for (int32_t t : times) duration += uint32_t(t);
}

// With durations of 512, 1536 ticks lost after sample 10 make times[10] 2048, add the entry (10,
// 1536) and lengthen duration by 1536. Input out of range, or a sum too large for its field,
// changes no duration.
void Track::AddLostTime(int64_t sample, int64_t ticks) {
  if (ticks <= 0 || sample < 0 || sample >= nsamples) return;
  // One duration per sample but for PCM, whose frames are too many.
  if (uniform_time && !(codec && codec->pcm)) {
    times.assign(size_t(nsamples), default_time);
    uniform_time = false;
  }
  // Such a track records the loss twice: in times for the duration, and in lost_time, which tells
  // RebuildCompositionOffsets where pictures are missing.
  if (!uniform_time) {
    if (size_t(sample) >= times.size()) return;
    const int64_t grown = int64_t(uint32_t(times[size_t(sample)])) + ticks;
    if (grown > INT32_MAX) return;
    times[size_t(sample)] = int32_t(grown);
  }
  // One entry a sample, in the order of the samples; a sample's duration
  // stays within the table's 32 bits.
  const auto at = std::lower_bound(lost_time.begin(), lost_time.end(), std::make_pair(sample, int64_t(0)));
  const bool again = at != lost_time.end() && at->first == sample;
  if (uniform_time && int64_t(uint32_t(default_time)) + (again ? at->second : 0) + ticks > UINT32_MAX) return;
  if (again) {
    at->second += ticks;
  } else {
    lost_time.insert(at, {sample, ticks});
  }
  duration += ticks;
}

void Track::DropOverwritten() {
  const size_t count = size_t(nsamples);
  // The erasing below removes one index from every table, which only works while each has exactly
  // one entry per sample.
  const bool one_per_chunk = default_size == 0 && sizes.size() == count &&
                             offsets.size() == count && chunk_sizes.size() == count;
  if (overwritten.empty() || !one_per_chunk || (codec && codec->pcm)) return;
  // Merging needs a duration per sample. While the track is uniform its lost ticks are only in
  // lost_time, so they are added to the expanded times here.
  if (uniform_time) {
    times.assign(count, default_time);
    for (const auto& [sample, ticks] : lost_time) times[size_t(sample)] += int32_t(ticks);
    uniform_time = false;
  }
  if (times.size() != count) return;
  // Going from the highest index down keeps the remaining indices valid and lets neighbours chain:
  // with durations of 512, dropping 5 and then 4 leaves sample 3 with 1536.
  for (auto drop = overwritten.rbegin(); drop != overwritten.rend(); ++drop) {
    const int32_t s = *drop;
    if (s < 0 || s >= nsamples || nsamples < 2) continue;
    // The first sample's time (with the time damage took after it) becomes
    // a wait before the track, so that every sample after it is still shown
    // when it was.
    int64_t wait = 0;
    int64_t shown_before = 0;
    if (s == 0) {
      wait = uint32_t(times[0]);
      shown_before = lost_at_start ? FirstShown() : 0;
      const auto first = [](const auto& lost) { return lost.first == 0; };
      lost_time.erase(std::remove_if(lost_time.begin(), lost_time.end(), first), lost_time.end());
    } else {
      const int64_t merged = int64_t(uint32_t(times[size_t(s) - 1])) + uint32_t(times[size_t(s)]);
      // A sum that does not fit leaves the sample in the track.
      if (merged > INT32_MAX) continue;
      times[size_t(s) - 1] = int32_t(merged);
    }
    for (auto* table : {&times, &sizes, &chunk_sizes}) table->erase(table->begin() + s);
    offsets.erase(offsets.begin() + s);
    // nsamples still holds the count before this removal, so it matches composition offsets that
    // were rebuilt and skips an empty table.
    if (composition_offsets.size() == size_t(nsamples)) {
      composition_offsets.erase(composition_offsets.begin() + s);
    }
    keyframes.erase(std::remove(keyframes.begin(), keyframes.end(), s), keyframes.end());
    for (int32_t& key : keyframes) key -= key > s ? 1 : 0;
    // An entry of the dropped sample moves to the one before it, along with the time merged there.
    for (auto& lost : lost_time) lost.first -= lost.first >= s ? 1 : 0;
    --nsamples;
    // Only here does duration shrink, as a merge keeps the total. FirstShown is read after
    // nsamples went down, because it returns 0 unless composition_offsets has that many entries.
    // With times 1000 and 500 and no composition offsets, start_shift grows by 1000 and duration
    // falls by 1000.
    if (s == 0) {
      duration -= wait;
      start_shift += wait + FirstShown() - shown_before;
      lost_at_start = true;
    }
  }
  overwritten.clear();
}

int64_t Track::MovieDuration(uint32_t movie_timescale) const {
  const int64_t ts = timescale > 0 ? timescale : 600;
  // The product of a 32-bit scale and a 64-bit duration can exceed 64 bits, hence the wider type.
  // 48001 ticks at 48000 in a movie scale of 1000 come to 1000.02 and give 1001.
  const __int128 scaled = __int128(movie_timescale) * duration + ts - 1;
  return int64_t(scaled / ts);
}

}  // namespace cvn::mp4repair
