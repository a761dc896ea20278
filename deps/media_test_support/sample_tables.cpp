/*
 * Expands the compact sample tables of an MP4 file into one size, duration and file position per
 * sample, then relates those samples to bytes and byte ranges. ReadSampleTables finds the moov box
 * and has ReadTrack expand each trak through a bounds-checked Reader; a standard exception thrown
 * on the way becomes text in the result's error instead of reaching the caller. The comparison
 * helpers walk sizes and positions by one shared index, and the byte vector they cut samples from
 * may be another file than the one the tables came from.
 */
#include "sample_tables.h"

#include <algorithm>
#include <stdexcept>

#include "test_media.h"

namespace cvn::mp4repair::testing {

namespace {

// Turns every read outside the file into an exception, so the parsing code below needs no range
// checks of its own. It keeps only a reference: the vector must outlive the reader.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint64_t U(int64_t p, int n) const {
    // A read may end exactly at the last byte: in 20 bytes, U(16, 4) passes and U(17, 4) throws.
    if (p < 0 || p + n > int64_t(bytes_.size())) throw std::runtime_error("read past the file");
    uint64_t v = 0;
    // Big-endian, so the bytes 00 00 01 02 give 258. Beyond eight bytes the first ones would be
    // shifted out.
    for (int i = 0; i < n; ++i) v = v << 8 | bytes_[size_t(p + i)];
    return v;
  }
  uint32_t U32(int64_t p) const { return uint32_t(U(p, 4)); }
  // The first child of `parent` of `type`; throws when there is none.
  Box Child(const Box& parent, const char* type, int64_t header = 8) const {
    const auto found = ChildBoxes(bytes_, &parent, type, header);
    if (found.empty()) throw std::runtime_error(std::string("no ") + type);
    return found.front();
  }
  bool Has(const Box& parent, const char* type) const {
    return !ChildBoxes(bytes_, &parent, type).empty();
  }

 private:
  const std::vector<uint8_t>& bytes_;
};

// Offsets count from the start of a box: 8 bytes of header, then version and flags in 4, so a
// table's own fields begin at 12. A required box that is missing, or tables that disagree on the
// sample count, throw before the caller receives a track.
TrackTables ReadTrack(const Reader& r, const Box& trak) {
  TrackTables t;
  const Box tkhd = r.Child(trak, "tkhd");
  const bool tkhd1 = r.U(tkhd.offset + 8, 1) == 1;
  // Version 1 widens the two time stamps to 64 bits, which moves the duration from 20 to 28 bytes
  // into the content and makes it 64 bits wide as well.
  t.track_duration = tkhd1 ? r.U(tkhd.offset + 8 + 28, 8) : r.U32(tkhd.offset + 8 + 20);
  const Box mdia = r.Child(trak, "mdia");
  const Box mdhd = r.Child(mdia, "mdhd");
  const bool mdhd1 = r.U(mdhd.offset + 8, 1) == 1;
  t.timescale = r.U32(mdhd.offset + 8 + (mdhd1 ? 20 : 12));
  t.media_duration = mdhd1 ? r.U(mdhd.offset + 8 + 24, 8) : r.U32(mdhd.offset + 8 + 16);
  const Box hdlr = r.Child(mdia, "hdlr");
  for (int i = 0; i < 4; ++i) t.handler.push_back(char(r.U(hdlr.offset + 16 + i, 1)));
  const Box stbl = r.Child(r.Child(mdia, "minf"), "stbl");

  const Box stsz = r.Child(stbl, "stsz");
  const uint32_t constant = r.U32(stsz.offset + 12);
  const uint32_t count = r.U32(stsz.offset + 16);
  for (uint32_t i = 0; i < count; ++i) {
    // A nonzero constant is the size of every sample, and no per-sample list follows it in the
    // box.
    t.sizes.push_back(constant != 0 ? constant : r.U32(stsz.offset + 20 + 4 * int64_t(i)));
  }
  const Box stts = r.Child(stbl, "stts");
  for (uint32_t e = 0, n = r.U32(stts.offset + 12); e < n; ++e) {
    const uint32_t samples = r.U32(stts.offset + 16 + 8 * int64_t(e));
    const uint32_t delta = r.U32(stts.offset + 20 + 8 * int64_t(e));
    // Checked before the insert, so a damaged run length throws instead of growing the vector:
    // with 100 samples and 90 durations so far, a run of 11 is refused.
    if (t.durations.size() + samples > count) throw std::runtime_error("stts beyond stsz");
    t.durations.insert(t.durations.end(), samples, delta);
  }
  if (r.Has(stbl, "ctts")) {
    const Box ctts = r.Child(stbl, "ctts");
    for (uint32_t e = 0, n = r.U32(ctts.offset + 12); e < n; ++e) {
      const uint32_t samples = r.U32(ctts.offset + 16 + 8 * int64_t(e));
      // Taken as signed, so 0xFFFFFFFE is an offset of -2.
      const int32_t offset = int32_t(r.U32(ctts.offset + 20 + 8 * int64_t(e)));
      if (t.composition.size() + samples > count) throw std::runtime_error("ctts beyond stsz");
      t.composition.insert(t.composition.end(), samples, offset);
    }
    // Keeps composition either empty or as long as sizes, which ShownOrder needs to index it by
    // sample.
    if (t.composition.size() != count) throw std::runtime_error("ctts short of stsz");
  }
  std::vector<int64_t> chunks;
  if (r.Has(stbl, "co64")) {
    const Box co64 = r.Child(stbl, "co64");
    for (uint32_t i = 0, n = r.U32(co64.offset + 12); i < n; ++i) {
      chunks.push_back(int64_t(r.U(co64.offset + 16 + 8 * int64_t(i), 8)));
    }
  } else {
    const Box stco = r.Child(stbl, "stco");
    for (uint32_t i = 0, n = r.U32(stco.offset + 12); i < n; ++i) {
      chunks.push_back(r.U32(stco.offset + 16 + 4 * int64_t(i)));
    }
  }
  const Box stsc = r.Child(stbl, "stsc");
  const uint32_t entries = r.U32(stsc.offset + 12);
  size_t sample = 0;
  for (uint32_t e = 0; e < entries; ++e) {
    // Chunk numbers in the table start at 1. An entry holds up to the first chunk of the next one,
    // whose first field lies at 28, and the last entry holds up to the last chunk. With 5 chunks,
    // the entries (first 1, 3 samples) and (first 4, 2 samples) give 3 + 3 + 3 + 2 + 2 = 13
    // samples.
    const int64_t first = int64_t(r.U32(stsc.offset + 16 + 12 * int64_t(e))) - 1;
    const uint32_t per_chunk = r.U32(stsc.offset + 20 + 12 * int64_t(e));
    const int64_t last = e + 1 < entries ? int64_t(r.U32(stsc.offset + 28 + 12 * int64_t(e))) - 1
                                         : int64_t(chunks.size());
    for (int64_t c = first; c < last && c < int64_t(chunks.size()); ++c) {
      // Samples of a chunk lie back to back, so a position is the chunk's offset plus the sizes
      // before it in that chunk.
      int64_t p = chunks[size_t(c)];
      for (uint32_t k = 0; k < per_chunk; ++k, ++sample) {
        if (sample >= t.sizes.size()) throw std::runtime_error("stsc beyond stsz");
        t.positions.push_back(p);
        p += t.sizes[sample];
      }
    }
  }
  // Too many samples threw in the loop, so only a shortfall is left to find. After both checks
  // sizes, positions and durations have the same length.
  if (t.positions.size() != t.sizes.size()) throw std::runtime_error("stsc short of stsz");
  if (t.durations.size() != t.sizes.size()) throw std::runtime_error("stts short of stsz");
  return t;
}

}  // namespace

// Element k of the result is the index, in decoding order, of the sample shown k-th. Durations 10,
// 10, 10 with offsets 10, 20, 0 give the times 10, 30, 20 and so the order 0, 2, 1.
std::vector<size_t> TrackTables::ShownOrder() const {
  std::vector<int64_t> shown(durations.size());
  int64_t decoded = 0;
  for (size_t i = 0; i < durations.size(); ++i) {
    shown[i] = decoded + (composition.empty() ? 0 : composition[i]);
    decoded += durations[i];
  }
  std::vector<size_t> order(shown.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // A stable sort keeps samples with equal times in decoding order.
  std::stable_sort(order.begin(), order.end(),
                   [&shown](size_t a, size_t b) { return shown[a] < shown[b]; });
  return order;
}

// Tracks read before a failure stay in the result, so a nonempty error means that the list may be
// incomplete.
MovieTables ReadSampleTables(const std::vector<uint8_t>& file) {
  MovieTables movie;
  try {
    const Reader r(file);
    const auto moov = ChildBoxes(file, nullptr, "moov");
    if (moov.empty()) throw std::runtime_error("no moov");
    const std::vector<Box> boxes = TopLevelBoxes(file);
    // The pointer refers into `boxes`, which has to stay alive while it is used.
    const Box* mdat = FindBox(boxes, "mdat");
    // A 32-bit size of 1 announces a 64-bit size after the type, which makes the header 16 bytes
    // long. Without an mdat media_start stays 0.
    if (mdat) movie.media_start = mdat->offset + (r.U32(mdat->offset) == 1 ? 16 : 8);
    const Box mvhd = r.Child(moov.front(), "mvhd");
    const bool v1 = r.U(mvhd.offset + 8, 1) == 1;
    movie.timescale = r.U32(mvhd.offset + 8 + (v1 ? 20 : 12));
    movie.duration = v1 ? r.U(mvhd.offset + 8 + 24, 8) : r.U32(mvhd.offset + 8 + 16);
    for (const Box& trak : ChildBoxes(file, &moov.front(), "trak")) {
      movie.tracks.push_back(ReadTrack(r, trak));
    }
  } catch (const std::exception& error) {
    movie.error = error.what();
  }
  return movie;
}

std::string FileBytes(const std::vector<uint8_t>& file, int64_t pos, int64_t size) {
  if (pos < 0 || size < 0 || pos + size > int64_t(file.size())) return "<outside the file>";
  return std::string(file.begin() + pos, file.begin() + pos + size);
}

Survivors SurvivingSamples(const std::vector<uint8_t>& file, const TrackTables& tables, int64_t end,
                           int64_t zero_begin, int64_t zero_end, bool join) {
  Survivors result;
  for (size_t i = 0; i < tables.sizes.size() && i < tables.positions.size(); ++i) {
    const int64_t begin = tables.positions[i];
    const int64_t stop = begin + tables.sizes[i];
    // Both ranges are half-open: with zeroes in [150, 200) a sample at [100, 150) survives and one
    // at [100, 151) is lost.
    if (stop > end || (begin < zero_end && stop > zero_begin)) {
      ++result.lost;
      continue;
    }
    // Stops counting at the first loss: of five samples of 10 ticks with the third lost, this
    // gives 20, although two more survive.
    if (result.lost == 0 && i < tables.durations.size()) result.leading_ticks += tables.durations[i];
    const std::string bytes = FileBytes(file, begin, tables.sizes[i]);
    if (join) {
      result.joined += bytes;
    } else {
      result.samples.push_back(bytes);
    }
  }
  return result;
}

std::vector<std::pair<int64_t, int64_t>> ContiguousRuns(const TrackTables& tables, int64_t shift) {
  std::vector<std::pair<int64_t, int64_t>> runs;
  for (size_t i = 0; i < tables.sizes.size() && i < tables.positions.size(); ++i) {
    const int64_t begin = tables.positions[i] - shift;
    // Only the preceding sample in table order is compared; nothing is sorted. Positions 100, 150,
    // 400 with sizes 50, 50, 30 and a shift of 100 give [0, 100) and [300, 330).
    if (!runs.empty() && runs.back().second == begin) {
      runs.back().second += tables.sizes[i];
    } else {
      runs.emplace_back(begin, begin + tables.sizes[i]);
    }
  }
  return runs;
}

SamplesInOrder MatchInOrder(const std::vector<uint8_t>& file, const TrackTables& tables,
                            const std::vector<std::string>& wanted) {
  SamplesInOrder result;
  for (size_t i = 0; i < tables.sizes.size() && i < tables.positions.size(); ++i) {
    const std::string sample = FileBytes(file, tables.positions[i], tables.sizes[i]);
    // `matched` is also the index of the next wanted sample, and none is skipped: with A, B, C
    // wanted, the samples A, X, C give 1 matched and 2 extra, as C is compared with B.
    if (result.matched < wanted.size() && sample == wanted[result.matched]) {
      ++result.matched;
    } else {
      ++result.extra;
    }
  }
  return result;
}

}  // namespace cvn::mp4repair::testing
