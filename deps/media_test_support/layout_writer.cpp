#include "layout_writer.h"

#include <algorithm>
#include <stdexcept>

namespace cvn::mp4repair::testing {

namespace {

// ftyp, then the mdat header.
constexpr int64_t kFtypSize = 24;
constexpr int64_t kMediaStart = kFtypSize + 8;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Matrix() { return Words({0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000}); }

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

int64_t LayoutWriter::Offset() const { return kMediaStart + int64_t(media_.size()); }

void LayoutWriter::Write(size_t t, const Bytes& sample, uint32_t duration, bool key) {
  WrittenTrack& track = tracks_.at(t);
  if (open_ != t || track.chunks.empty()) track.chunks.push_back({Offset(), 0});
  ++track.chunks.back().samples;
  if (track.setup.constant_size && !track.sizes.empty() && track.sizes.front() != sample.size()) {
    throw std::logic_error("a constant-size track got a sample of another size");
  }
  track.sizes.push_back(uint32_t(sample.size()));
  track.durations.push_back(duration);
  track.positions.push_back(Offset());
  if (key) track.keys.push_back(uint32_t(track.sizes.size()));
  media_.insert(media_.end(), sample.begin(), sample.end());
  open_ = t;
}

void LayoutWriter::SetLastDuration(size_t t, uint32_t duration) {
  WrittenTrack& track = tracks_.at(t);
  if (!track.durations.empty()) track.durations.back() = duration;
}

uint64_t LayoutWriter::MovieDuration(const WrittenTrack& t) {
  return (t.Duration() * kMovieTimescale + t.setup.timescale - 1) / t.setup.timescale;
}

Bytes LayoutWriter::File() const {
  const Bytes ftyp = MakeBox("ftyp", Concat({Text("mp41"), Words({0}), Text("mp41isom")}));
  uint64_t duration = 0;
  for (const WrittenTrack& t : tracks_) duration = std::max(duration, MovieDuration(t));
  Bytes moov = MakeBox("mvhd", Concat({Words({0, 0, 0, kMovieTimescale, uint32_t(duration),
                                              0x10000}),
                                       Bytes{1, 0}, Bytes(10, 0), Matrix(), Bytes(24, 0),
                                       Words({uint32_t(tracks_.size() + 1)})}));
  for (size_t i = 0; i < tracks_.size(); ++i) moov = Concat({moov, Trak(tracks_[i], uint32_t(i + 1))});
  if (!user_data_.empty()) {
    Bytes udta;
    for (const Bytes& box : user_data_) udta = Concat({udta, box});
    moov = Concat({moov, MakeBox("udta", udta)});
  }
  return Concat({ftyp, MakeBox("mdat", media_), MakeBox("moov", moov)});
}

Bytes LayoutWriter::Trak(const WrittenTrack& t, uint32_t id) const {
  const bool sound = t.setup.handler == "soun";
  const Bytes volume{uint8_t(sound ? 1 : 0), 0};
  const Bytes tkhd = MakeBox(
      "tkhd", Concat({Words({3, 0, 0, id, 0, uint32_t(MovieDuration(t)), 0, 0, 0}), volume,
                      Bytes(2, 0), Matrix(), Words({t.setup.width << 16, t.setup.height << 16})}));
  const Bytes mdhd = MakeBox("mdhd", Concat({Words({0, 0, 0, t.setup.timescale,
                                                    uint32_t(t.Duration())}),
                                             Bytes{0x55, 0xc4, 0, 0}}));
  const Bytes hdlr = MakeBox("hdlr", Concat({Words({0, 0}), Text(t.setup.handler),
                                              Words({0, 0, 0}), Text("Camera"), Bytes{0}}));
  Bytes header;
  if (t.setup.handler == "vide") {
    header = MakeBox("vmhd", Words({1, 0, 0}));
  } else if (sound) {
    header = MakeBox("smhd", Words({0, 0}));
  } else if (t.setup.handler == "tmcd") {
    header = MakeBox("gmhd", MakeBox("gmin", Concat({Words({0}), Bytes{0, 0x40, 0x80, 0, 0x80, 0,
                                                                      0x80, 0, 0, 0, 0, 0}})));
  } else {
    header = MakeBox("nmhd", Words({0}));
  }
  const Bytes dinf =
      MakeBox("dinf", MakeBox("dref", Concat({Words({0, 1}), MakeBox("url ", Words({1}))})));
  const Bytes minf = MakeBox("minf", Concat({header, dinf, Stbl(t)}));
  return MakeBox("trak", Concat({tkhd, MakeBox("mdia", Concat({mdhd, hdlr, minf}))}));
}

Bytes LayoutWriter::Stbl(const WrittenTrack& t) {
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  for (uint32_t d : t.durations) {
    if (!runs.empty() && runs.back().second == d) {
      ++runs.back().first;
    } else {
      runs.emplace_back(1, d);
    }
  }
  Bytes stts = Words({0, uint32_t(runs.size())});
  for (const auto& run : runs) stts = Concat({stts, Words({run.first, run.second})});
  Bytes stss;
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
    if (t.chunks[i].samples == previous) continue;
    previous = t.chunks[i].samples;
    stsc = Concat({stsc, Words({uint32_t(i + 1), previous, 1})});
    ++entries;
  }
  Bytes stco = Words({0, uint32_t(t.chunks.size())});
  for (const WrittenTrack::Chunk& c : t.chunks) Put32(stco, uint32_t(c.offset));
  return MakeBox("stbl", Concat({t.setup.stsd, MakeBox("stts", stts), stss, MakeBox("stsz", stsz),
                                 MakeBox("stsc", Concat({Words({0, entries}), stsc})),
                                 MakeBox("stco", stco)}));
}

}  // namespace cvn::mp4repair::testing
