// Writing a rebuilt track's tables back into its boxes.
#include <algorithm>
#include <map>
#include <string>

#include "atom.h"
#include "atomerror.h"
#include "atomheaders.h"
#include "llog/llog.h"
#include "track.h"

namespace cvn::mp4repair {

namespace {

// Resizes a table box to `header` + `entries` x `entry_size` bytes; the first
// four bytes (version and flags) keep their value.
void ResizeTable(Atom& box, int64_t header, size_t entries, int64_t entry_size) {
  box.Resize(header + int64_t(entries) * entry_size);
  box.WriteUInt32(uint32_t(entries), 4);
}

}  // namespace

void Track::WriteToAtoms(uint32_t movie_timescale) {
  if (!trak) return;
  if (Empty()) {
    WriteEmpty();
    return;
  }
  if (keyframes.empty()) trak->Prune("stss");
  WriteTimes();
  WriteKeyframes();
  WriteSizes();
  SaveSampleToChunk();
  WriteChunkOffsets();
  WriteCompositionOffsets();
  WriteEdits(movie_timescale);
  if (auto mdhd = trak->Find("mdhd")) {
    WriteDuration(*mdhd, uint64_t(duration));
  } else {
    LLOG(ERROR) << "Missing 'Media Header' atom (mdhd).";
  }
}

void Track::WriteTimes() {
  auto stts = trak->Find("stts");
  if (!stts) return;
  // One entry a sample, equal durations not merged; samples of one duration
  // in one entry, but for those lengthened by time lost after them, each an
  // entry of its own between runs of the others.
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  if (uniform_time) {
    std::map<int64_t, int64_t> lost;
    for (const auto& [sample, ticks] : lost_time) {
      if (sample >= 0 && sample < nsamples) lost[sample] += ticks;
    }
    int64_t sample = 0;
    for (const auto& [lost_after, ticks] : lost) {
      if (lost_after > sample) entries.emplace_back(uint32_t(lost_after - sample), uint32_t(default_time));
      entries.emplace_back(1, uint32_t(int64_t(default_time) + ticks));
      sample = lost_after + 1;
    }
    if (nsamples > sample || entries.empty()) {
      entries.emplace_back(uint32_t(std::max<int64_t>(nsamples - sample, 0)), uint32_t(default_time));
    }
  } else {
    for (int32_t t : times) entries.emplace_back(1, uint32_t(t));
  }
  ResizeTable(*stts, 8, entries.size(), 8);
  for (size_t i = 0; i < entries.size(); ++i) {
    stts->WriteUInt32(entries[i].first, 8 + 8 * int64_t(i));
    stts->WriteUInt32(entries[i].second, 12 + 8 * int64_t(i));
  }
}

void Track::WriteKeyframes() {
  auto stss = trak->Find("stss");
  if (!stss || keyframes.empty()) return;
  ResizeTable(*stss, 8, keyframes.size(), 4);
  for (size_t i = 0; i < keyframes.size(); ++i) {
    stss->WriteInt32(keyframes[i] + 1, 8 + 4 * int64_t(i));
  }
}

void Track::WriteSizes() {
  auto stsz = trak->Find("stsz");
  if (!stsz) return;
  stsz->Resize(12 + 4 * int64_t(sizes.size()));
  stsz->WriteInt32(default_size, 4);
  if (default_size != 0) {
    stsz->WriteInt32(nsamples, 8);
    return;
  }
  stsz->WriteUInt32(uint32_t(sizes.size()), 8);
  for (size_t i = 0; i < sizes.size(); ++i) stsz->WriteInt32(sizes[i], 12 + 4 * int64_t(i));
}

void Track::SaveSampleToChunk() {
  auto stsc = trak->Find("stsc");
  if (!stsc) return;
  const bool pcm = codec && codec->pcm;
  if (!pcm && samples_per_chunk == 0) {
    samples_per_chunk = 1;
    LLOG(INFO) << "Don't know how to deal with variable sample size and variable number of "
                  "samples per chunk. Trying with 1.";
  }
  auto write_entry = [&stsc](size_t i, int32_t first, int32_t count) {
    stsc->WriteInt32(first, 8 + 12 * int64_t(i));
    stsc->WriteInt32(count, 12 + 12 * int64_t(i));
    stsc->WriteInt32(1, 16 + 12 * int64_t(i));
  };
  if (default_size == 0 || samples_per_chunk != 0) {
    ResizeTable(*stsc, 8, 1, 12);
    write_entry(0, 1, default_size == 0 ? 1 : samples_per_chunk);
    return;
  }
  const int64_t sample_bytes = SampleBytes();
  ResizeTable(*stsc, 8, chunk_sizes.size(), 12);
  for (size_t i = 0; i < chunk_sizes.size(); ++i) {
    write_entry(i, int32_t(i + 1), int32_t(uint32_t(chunk_sizes[i]) / sample_bytes));
  }
}

void Track::WriteChunkOffsets() {
  if (trak->Find("stco")) {
    trak->Prune("stco");
    if (auto stbl = trak->Find("stbl")) {
      auto co64 = std::make_shared<Atom>();
      co64->SetName("co64");
      co64->content.assign(8, 0);
      stbl->children.push_back(std::move(co64));
    }
  }
  auto co64 = trak->Find("co64");
  if (!co64) return;
  ResizeTable(*co64, 8, offsets.size(), 8);
  for (size_t i = 0; i < offsets.size(); ++i) co64->WriteInt64(offsets[i], 8 + 8 * int64_t(i));
}

void Track::WriteEdits(uint32_t movie_timescale) {
  auto elst = trak->Find("elst");
  if (!elst && start_shift != 0) elst = AddEditList();
  if (!elst) return;
  const std::vector<EditEntry> read = ReadEditList(*elst);
  // The reference's empty edits (a start delay) before its first edit of
  // media stay; edits after it described the reference's media and are
  // dropped, as is a delay an earlier write of this track added.
  size_t media = 0;
  while (media < read.size() && read[media].media_time < 0) ++media;
  size_t first = std::min(media, size_t(reference_delays));
  std::vector<EditEntry> entries(read.begin(), read.begin() + long(first));
  entries.push_back(media < read.size() ? read[media] : EditEntry{});
  const int64_t ts = timescale > 0 ? timescale : 600;
  // A track that begins after the recording's new start waits in an empty
  // edit; one that began before it is cut. Sound is cut within a frame (its
  // decoder drops the samples before the cut), so its wait is of whole movie
  // ticks with the part of a tick beyond its start cut, and it starts to the
  // tick of its own time scale. Other tracks are cut where a sample begins
  // (readers start them at a sample), waiting the rest.
  const bool sound = std::string(type) == "soun";
  int64_t cut = 0;
  int64_t wait = start_shift;
  if (start_shift < 0) {
    cut = sound ? -start_shift : SampleStartFrom(-start_shift);
    wait = start_shift + cut;
  }
  if (wait > 0) {
    EditEntry delay;
    const __int128 scaled = __int128(wait) * movie_timescale;
    delay.segment_duration = uint64_t(sound ? (scaled + ts - 1) / ts : (scaled + ts / 2) / ts);
    delay.media_time = -1;
    if (sound) cut += int64_t((__int128(delay.segment_duration) * ts + movie_timescale / 2) / movie_timescale) - wait;
    if (delay.segment_duration > 0) {
      entries.insert(entries.begin() + long(first), delay);
      ++first;
    }
  }
  EditEntry& edit = entries[first];
  // Pictures shown out of order start at the delay of the first one shown
  // and last the whole duration; otherwise the reference's start (an audio
  // encoder's priming) is cut from the presentation.
  int64_t shown = duration;
  if (!composition_offsets.empty()) {
    // Where the start was lost, from the first picture shown, which may have
    // been decoded after others: readers start such a track at a key picture
    // or its first shown, not between.
    const int64_t first_shown = lost_at_start ? FirstShown() : 0;
    edit.media_time = composition_delay + first_shown + cut;
    shown = duration - first_shown - cut;
  } else if (reordered) {
    edit.media_time = cut;
    shown = duration - cut;
  } else {
    edit.media_time = std::clamp<int64_t>(edit_media_time + cut, 0, duration);
    shown = duration - edit.media_time;
  }
  shown = std::max<int64_t>(shown, 0);
  const __int128 span = __int128(shown) * movie_timescale + ts - 1;
  edit.segment_duration = uint64_t(span / ts);
  WriteEditList(*elst, entries);
}

int64_t Track::SampleStartFrom(int64_t ticks) const {
  if (uniform_time) return default_time > 0 ? (ticks + default_time - 1) / default_time * default_time : ticks;
  int64_t start = 0;
  for (int32_t t : times) {
    if (start >= ticks) return start;
    start += uint32_t(t);
  }
  return start;
}

std::shared_ptr<Atom> Track::AddEditList() {
  auto edts = std::make_shared<Atom>();
  edts->SetName("edts");
  auto elst = std::make_shared<Atom>();
  elst->SetName("elst");
  WriteEditList(*elst, {EditEntry{}});
  edts->children.push_back(elst);
  // After the track header, where a reader looks for it.
  auto at = std::find_if(trak->children.begin(), trak->children.end(),
                         [](const std::shared_ptr<Atom>& box) { return box->Is("tkhd"); });
  trak->children.insert(at == trak->children.end() ? trak->children.begin() : at + 1, edts);
  return elst;
}

void Track::WriteEmpty() {
  trak->Prune("stss");
  trak->Prune("ctts");
  trak->Prune("edts");
  if (auto stts = trak->Find("stts")) ResizeTable(*stts, 8, 0, 8);
  if (auto stsz = trak->Find("stsz")) {
    stsz->Resize(12);
    stsz->WriteInt32(0, 4);
    stsz->WriteInt32(0, 8);
  }
  if (auto stsc = trak->Find("stsc")) ResizeTable(*stsc, 8, 0, 12);
  if (auto stco = trak->Find("stco")) ResizeTable(*stco, 8, 0, 4);
  if (auto co64 = trak->Find("co64")) ResizeTable(*co64, 8, 0, 8);
  if (auto mdhd = trak->Find("mdhd")) WriteDuration(*mdhd, 0);
  duration = 0;
}

}  // namespace cvn::mp4repair
