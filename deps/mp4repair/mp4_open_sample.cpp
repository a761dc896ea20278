// Where a sample whose codec leaves its length open ends, from the bound its
// own bitstream gives (the next start code of its track) and the samples of
// the other tracks that may lie before that bound; nothing is decoded.
#include <algorithm>

#include "bufferedatom.h"
#include "mp4.h"
#include "track.h"

namespace cvn::mp4repair {

namespace {

constexpr int64_t kMaxWindow = 20000000;
// How far before the earliest run of other samples found one more may begin:
// more than the longest audio frame.
constexpr int64_t kRunReach = 8192;
// Samples a run may hold before it must reach the bound.
constexpr int kMaxRun = 256;

}  // namespace

bool Mp4::OtherSamplesReach(BufferedAtom& media, int64_t from, int64_t to, int open_track) {
  int64_t link = from;
  for (int n = 0; n < kMaxRun && link < to; ++n) {
    const MatchList list = MatchTracks(media, link);
    const MatchResult& best = list.back();
    if (best.chance == 0 || best.length <= 0 || best.track == open_track) return false;
    link += uint32_t(best.length);
  }
  return link == to;
}

int64_t Mp4::OpenSampleEnd(BufferedAtom& media, int64_t pos, int open_track) {
  if (open_track < 0 || size_t(open_track) >= tracks_.size()) return -1;
  Codec* open = tracks_[size_t(open_track)]->codec.get();
  const int64_t size = media.ContentSize();
  if (!open || size - pos < 8) return -1;
  const int32_t bound =
      open->SampleBound(media.GetData(pos, std::min(size - pos, kMaxWindow)),
                        int32_t(std::min(size - pos, kMaxWindow)));
  if (bound <= 0) return -1;
  const int64_t end = pos + bound;
  // Bytes that began a reference sample of another track.
  bool candidate[256] = {};
  for (size_t t = 0; t < tracks_.size(); ++t) {
    if (int(t) == open_track || !tracks_[t]->codec) continue;
    for (const auto& entry : tracks_[t]->codec->stats.beginnings4) {
      candidate[uint32_t(entry.first) >> 24] = true;
    }
  }
  // From the bound backwards: the earliest place from where other tracks'
  // samples run exactly to the bound ends the open sample.
  int64_t earliest = end;
  for (int64_t q = end - 1; q > pos && q >= earliest - kRunReach; --q) {
    if (!candidate[*media.GetData(q, 1)]) continue;
    if (OtherSamplesReach(media, q, end, open_track)) earliest = q;
  }
  return earliest;
}

}  // namespace cvn::mp4repair
