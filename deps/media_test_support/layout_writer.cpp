/*
 * Collects samples in memory and serializes them as an MP4 file. Write appends sample bytes to one
 * shared media buffer and records sizes, durations, keys and composition offsets per track, while
 * open_ remembers which track's chunk may still grow. File wraps the buffer in mdat and has Moov
 * build the index; Moov calls Trak for each track, and Trak calls SampleTable to turn the recorded
 * vectors into boxes. Chunk offsets stay relative to the buffer until File has worked out where
 * the media data starts, which depends on the box order and the header sizes.
 */
#include "layout_writer.h"

#include <algorithm>
#include <stdexcept>

namespace cvn::mp4repair::testing {

namespace {

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Matrix() { return Words({0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000}); }

// Runs of equal values as (count, value) pairs.
template <typename T>
std::vector<std::pair<uint32_t, T>> Runs(const std::vector<T>& values) {
  std::vector<std::pair<uint32_t, T>> runs;
  for (const T& v : values) {
    // The runs keep the order of the values: 3600, 3600, 3600, 1800 gives (3, 3600), (1, 1800). A
    // value that returns after another one starts a new run.
    if (!runs.empty() && runs.back().second == v) {
      ++runs.back().first;
    } else {
      runs.emplace_back(1, v);
    }
  }
  return runs;
}

// Boxes no reader needs: what writers leave for later edits.
Bytes SpareBoxes() {
  // The text is exactly 16 bytes long, the length of the extended type that opens a uuid box; the
  // 12 bytes after it are payload.
  Bytes uuid = Text("salvora-spare-01");
  uuid.insert(uuid.end(), 12, 0x33);
  return Concat({MakeBox("free", Bytes(24, 0)), MakeBox("skip", Bytes(9, 0x5c)),
                 MakeBox("uuid", uuid)});
}

// The sample table box of a track whose media data begins at file offset
// `media_start`.
Bytes SampleTable(const WrittenTrack& track, int64_t media_start, bool wide_offsets);

}  // namespace

uint64_t WrittenTrack::Duration() const {
  uint64_t d = 0;
  for (uint32_t t : durations) d += t;
  return d;
}

size_t LayoutWriter::AddTrack(const TrackSetup& setup) {
  tracks_.push_back({});
  tracks_.back().setup = setup;
  return tracks_.size() - 1;
}

void LayoutWriter::Write(size_t t, const Bytes& sample, uint32_t duration, bool key,
                         int32_t composition) {
  WrittenTrack& track = tracks_.at(t);
  const int64_t offset = int64_t(media_.size());
  // A write to another track or EndChunk leaves open_ different from t, so this sample starts a
  // chunk at the current end of the media data. Its count starts at 0 and is raised at once.
  if (open_ != t || track.chunks.empty()) track.chunks.push_back({offset, 0});
  ++track.chunks.back().samples;
  if (track.setup.constant_size && !track.sizes.empty() && track.sizes.front() != sample.size()) {
    throw std::logic_error("a constant-size track got a sample of another size");
  }
  // Offsets are stored from the first nonzero one on. Earlier samples then get zeros, which keeps
  // the list parallel to sizes: if the third sample is the first with 3600, the list becomes 0, 0,
  // 3600. This must run before sizes grows.
  if (composition != 0 && track.composition.size() < track.sizes.size()) {
    track.composition.resize(track.sizes.size(), 0);
  }
  track.sizes.push_back(uint32_t(sample.size()));
  track.durations.push_back(duration);
  if (composition != 0 || !track.composition.empty()) track.composition.push_back(composition);
  if (key) track.keys.push_back(uint32_t(track.sizes.size()));
  media_.insert(media_.end(), sample.begin(), sample.end());
  open_ = t;
}

void LayoutWriter::SetLastDuration(size_t t, uint32_t duration) {
  WrittenTrack& track = tracks_.at(t);
  if (!track.durations.empty()) track.durations.back() = duration;
}

// Adding timescale - 1 before dividing rounds up: 3003 ticks at 90000 are about 33.4 ms and give
// 34. The track's timescale must not be zero, even for a track without samples.
uint64_t LayoutWriter::MovieDuration(const WrittenTrack& t) {
  return (t.Duration() * kMovieTimescale + t.setup.timescale - 1) / t.setup.timescale;
}

Bytes LayoutWriter::File() const {
  const Bytes ftyp = MakeBox("ftyp", Concat({Text("mp41"), Words({0}), Text("mp41isom")}));
  const Bytes spare = form_.spare_boxes ? MakeBox("free", Bytes(40, 0)) : Bytes();
  const Bytes mdat = form_.large_media ? MakeLargeBox("mdat", media_) : MakeBox("mdat", media_);
  // Measured on the built box, so the chunk offsets fit both the usual header and the one with a
  // 64-bit size.
  const int64_t header = int64_t(mdat.size() - media_.size());
  if (!form_.index_first) {
    const int64_t media_start = int64_t(ftyp.size() + spare.size()) + header;
    return Concat({ftyp, spare, mdat, Moov(media_start)});
  }
  // The index's size does not depend on the offsets it holds.
  const int64_t moov_size = int64_t(Moov(0).size());
  // The Moov built with offset 0 serves to measure the index; the one below holds the real
  // offsets. The spare box lies between moov and mdat here, so it counts too.
  const int64_t media_start = int64_t(ftyp.size()) + moov_size + int64_t(spare.size()) + header;
  return Concat({ftyp, Moov(media_start), spare, mdat});
}

Bytes LayoutWriter::Moov(int64_t media_start) const {
  uint64_t duration = 0;
  for (const WrittenTrack& t : tracks_) duration = std::max(duration, MovieDuration(t));
  if (form_.camera_durations && !tracks_.empty()) duration = MovieDuration(tracks_.front());
  Bytes moov = MakeBox("mvhd", Concat({Words({0, 0, 0, kMovieTimescale, uint32_t(duration),
                                              0x10000}),
                                       Bytes{1, 0}, Bytes(10, 0), Matrix(), Bytes(24, 0),
                                       Words({uint32_t(tracks_.size() + 1)})}));
  if (form_.spare_boxes) moov = Concat({moov, SpareBoxes()});
  for (size_t i = 0; i < tracks_.size(); ++i) {
    moov = Concat({moov, Trak(tracks_[i], uint32_t(i + 1), media_start, duration)});
  }
  if (!user_data_.empty()) {
    Bytes udta;
    for (const Bytes& box : user_data_) udta = Concat({udta, box});
    moov = Concat({moov, MakeBox("udta", udta)});
  }
  return MakeBox("moov", moov);
}

Bytes LayoutWriter::Trak(const WrittenTrack& t, uint32_t id, int64_t media_start,
                         uint64_t movie_duration) const {
  const bool sound = t.setup.handler == "soun";
  const Bytes volume{uint8_t(sound ? 1 : 0), 0};
  // Samples that take no time (descriptors) last the whole recording in the
  // track header, as cameras write it.
  const uint64_t shown = !t.sizes.empty() && t.Duration() == 0 ? movie_duration : MovieDuration(t);
  const Bytes tkhd = MakeBox(
      "tkhd", Concat({Words({3, 0, 0, id, 0, uint32_t(shown), 0, 0, 0}), volume,
                      Bytes(2, 0), Matrix(), Words({t.setup.width << 16, t.setup.height << 16})}));
  uint64_t media_duration = t.Duration();
  if (form_.camera_durations && !t.sizes.empty() && media_duration == 0) {
    const WrittenTrack& first = tracks_.front();
    // Rescaled from the first track's ticks to this track's, rounding down: 270000 at 90000
    // becomes 3000 at a timescale of 1000.
    media_duration = first.Duration() * t.setup.timescale / first.setup.timescale;
  }
  const Bytes mdhd = MakeBox("mdhd", Concat({Words({0, 0, 0, t.setup.timescale,
                                                    uint32_t(media_duration)}),
                                             Bytes{0x55, 0xc4, 0, 0}}));
  const Bytes hdlr = MakeBox("hdlr", Concat({Words({0, 0}), Text(t.setup.handler),
                                              Words({0, 0, 0}), Text("Camera"), Bytes{0}}));
  Bytes header;
  if (t.setup.handler == "vide") {
    header = MakeBox("vmhd", Words({1, 0, 0}));
  } else if (sound) {
    header = MakeBox("smhd", Words({0, 0}));
  } else if (t.setup.handler == "tmcd" || t.setup.handler == "text") {
    header = MakeBox("gmhd", MakeBox("gmin", Concat({Words({0}), Bytes{0, 0x40, 0x80, 0, 0x80, 0,
                                                                      0x80, 0, 0, 0, 0, 0}})));
  } else {
    header = MakeBox("nmhd", Words({0}));
  }
  const Bytes dinf =
      MakeBox("dinf", MakeBox("dref", Concat({Words({0, 1}), MakeBox("url ", Words({1}))})));
  const Bytes minf =
      MakeBox("minf", Concat({header, dinf, SampleTable(t, media_start, form_.wide_offsets)}));
  // An edit that shows the first picture at time 0 when pictures are
  // shown later than decoded.
  Bytes edts;
  if (!t.composition.empty()) {
    // The smallest offset is the delay to skip: offsets 3600, 14400, 7200 start the edit at media
    // time 3600. A smallest offset below zero starts it at 0.
    const int32_t shift = *std::min_element(t.composition.begin(), t.composition.end());
    edts = MakeBox("edts", MakeBox("elst", Words({0, 1, uint32_t(MovieDuration(t)),
                                                  uint32_t(std::max(shift, 0)), 0x10000})));
  }
  return MakeBox("trak", Concat({tkhd, edts, MakeBox("mdia", Concat({mdhd, hdlr, minf}))}));
}

namespace {

Bytes SampleTable(const WrittenTrack& t, int64_t media_start, bool wide_offsets) {
  Bytes stts = Words({0, uint32_t(Runs(t.durations).size())});
  for (const auto& run : Runs(t.durations)) stts = Concat({stts, Words({run.first, run.second})});
  Bytes ctts;
  if (!t.composition.empty()) {
    const auto runs = Runs(t.composition);
    Bytes content = Words({0, uint32_t(runs.size())});
    for (const auto& run : runs) content = Concat({content, Words({run.first, uint32_t(run.second)})});
    ctts = MakeBox("ctts", content);
  }
  Bytes stss;
  // Without an stss box readers take every sample as a key sample, so the box is written when some
  // sample is not one. A track with samples but no keys gets a box with no entries.
  if (t.keys.size() != t.sizes.size()) {
    Bytes content = Words({0, uint32_t(t.keys.size())});
    for (uint32_t k : t.keys) Put32(content, k);
    stss = MakeBox("stss", content);
  }
  Bytes stsz;
  if (t.setup.constant_size) {
    stsz = Words({0, t.sizes.empty() ? 0 : t.sizes.front(), uint32_t(t.sizes.size())});
  } else {
    stsz = Words({0, 0, uint32_t(t.sizes.size())});
    for (uint32_t s : t.sizes) Put32(stsz, s);
  }
  Bytes stsc;
  uint32_t entries = 0;
  uint32_t previous = 0;
  for (size_t i = 0; i < t.chunks.size(); ++i) {
    // An entry holds for the chunks up to the next entry's first, so one is written where the
    // sample count changes: chunks of 2, 2 and 1 samples give entries for chunk 1 (2 samples) and
    // chunk 3 (1 sample). Since previous starts at 0, the first chunk gets an entry.
    if (t.chunks[i].samples == previous) continue;
    previous = t.chunks[i].samples;
    stsc = Concat({stsc, Words({uint32_t(i + 1), previous, 1})});
    ++entries;
  }
  Bytes offsets = Words({0, uint32_t(t.chunks.size())});
  for (const WrittenTrack::Chunk& c : t.chunks) {
    // The width follows the flag, not the value, which keeps the index the same size when File
    // builds it twice.
    if (wide_offsets) {
      Put64(offsets, uint64_t(media_start + c.offset));
    } else {
      Put32(offsets, uint32_t(media_start + c.offset));
    }
  }
  return MakeBox("stbl", Concat({t.setup.stsd, MakeBox("stts", stts), ctts, stss,
                                 MakeBox("stsz", stsz),
                                 MakeBox("stsc", Concat({Words({0, entries}), stsc})),
                                 MakeBox(wide_offsets ? "co64" : "stco", offsets)}));
}

}  // namespace

}  // namespace cvn::mp4repair::testing
