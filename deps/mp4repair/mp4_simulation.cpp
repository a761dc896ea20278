// Walking the reference's own media data as the scan would and reporting
// where the matching of samples to tracks goes wrong.
#include <algorithm>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>

#include "atom.h"
#include "bufferedatom.h"
#include "llog/llog.h"
#include "mp4.h"
#include "track.h"

namespace cvn::mp4repair {

namespace {

// One stretch of media data that the reference's tables assign to a track. The position is an
// offset in the file, not in the media data, so the walk subtracts the start of the media data
// before it reads.
struct Expected {
  int64_t position = 0;
  int64_t length = 0;
  int track = 0;
};

// Blocks until a line ends; at the end of input it returns at once, so a run without a terminal
// goes on.
void Pause() {
  std::cout << "  <Press [Enter] for next match>\r" << std::flush;
  std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

}  // namespace

void Mp4::Simulate(int strategy) {
  LLOG(INFO) << "Simulate:";
  LLOG(INFO) << "Analyze:";
  if (!root_) {
    LLOG(ERROR) << "No file opened.";
    return;
  }
  auto mdat = root_->Find("mdat");
  if (!mdat) {
    LLOG(ERROR) << "Missing 'Media Data container' atom (mdat).";
    return;
  }
  std::shared_ptr<BufferedAtom> media;
  try {
    // A failure thrown as a string leaves the pointer null, so the check below ends the run after
    // the cause has been logged.
    media = OpenMediaData(path_, strategy);
  } catch (const std::string& error) {
    LLOG(ERROR) << error;
  }
  if (!media) {
    LLOG(ERROR) << "MDAT not found.";
    return;
  }

  std::vector<Expected> expected;
  for (size_t k = 0; k < tracks_.size(); ++k) {
    const Track& track = *tracks_[k];
    // A track with a default sample size is listed chunk by chunk, so its expected length is that
    // of a whole chunk; other tracks get one entry per sample.
    if (track.default_size != 0) {
      LLOG(INFO) << "Track " << k << " packets: " << track.chunks.size();
      for (const Track::Chunk& chunk : track.chunks) {
        expected.push_back({chunk.offset, chunk.size, int(k)});
      }
    } else {
      LLOG(INFO) << "Track " << k << " packets: " << track.offsets.size();
      const size_t n = std::min(track.offsets.size(), track.chunk_sizes.size());
      for (size_t i = 0; i < n; ++i) {
        expected.push_back({track.offsets[i], uint32_t(track.chunk_sizes[i]), int(k)});
      }
    }
  }
  // Entries were gathered track by track, while the walk needs them in file order, with the tracks
  // interleaved.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const Expected& a, const Expected& b) { return a.position < b.position; });
  if (expected.empty()) return;
  if (expected.front().position != mdat->content_start) {
    LLOG(ERROR) << "First packet does not start with mdat, finding the start of the packets "
                   "might be problematic";
  }
  if (media->begin != mdat->content_start) {
    LLOG(ERROR) << "Wrong start of mdat: " << media->begin << " should be "
                << mdat->content_start;
    media->begin = expected.front().position;
    media->content_start = media->begin;
  }

  int64_t p = media->begin;
  for (const Expected& entry : expected) {
    // Entries must touch: one at 1000 of length 200 needs the next at 1200. A gap or an overlap
    // ends the walk.
    if (p != entry.position) {
      LLOG(ERROR) << "Some empty space to be skipped! Real start = " << entry.position
                  << " mdat start guessed at: " << p;
      return;
    }
    const int64_t at = p - media->begin;
    if (at < 0 || at + 8 > media->ContentSize()) return;
    const std::string& name =
        tracks_[size_t(entry.track)]->codec ? tracks_[size_t(entry.track)]->codec->name : "";
    const uint8_t* head = media->GetData(at, 8);
    std::ostringstream words;
    for (int w = 0; w < 2; ++w) {
      // Big-endian, padded with blanks: the bytes 00 00 01 65 print as 165 after five blanks.
      const uint32_t word = (uint32_t(head[4 * w]) << 24) | (uint32_t(head[4 * w + 1]) << 16) |
                            (uint32_t(head[4 * w + 2]) << 8) | head[4 * w + 3];
      words << std::hex << std::setw(8) << word << (w == 0 ? " " : "");
    }
    LLOG(INFO) << name << " offset: " << std::setw(10) << entry.position
               << " Length: " << entry.length << "  begin: " << words.str();
    const MatchList list = MatchTracks(*media, at);
    for (const MatchResult& match : list) {
      const auto& codec = tracks_[size_t(match.track)]->codec;
      LLOG(INFO) << "Match for: " << match.track << " (" << (codec ? codec->name : "")
                 << ") chances: " << match.chance << " length: " << uint32_t(match.length);
    }
    // The last candidate counts as the chosen one; a chance of 0 there means that no track
    // recognised the bytes.
    const MatchResult& best = list.back();
    auto name_of = [this](int track) {
      const auto& codec = tracks_[size_t(track)]->codec;
      return codec ? codec->name : std::string();
    };
    if (best.chance == 0) {
      LLOG(ERROR) << "Could not match packet for track " << entry.track;
      Pause();
    }
    if (best.track != entry.track) {
      LLOG(ERROR) << "Mismatch! Packet track should be on track: " << entry.track << " ("
                  << name_of(entry.track) << ") it is: " << best.track << " ("
                  << name_of(best.track) << ")";
      Pause();
    }
    // The match's length is read as unsigned, as the table's sizes were above, so that both sides
    // compare alike.
    if (uint32_t(best.length) != entry.length) {
      LLOG(ERROR) << "Packet length is wrong.";
      Pause();
    }
    // Steps by the reference's length, not the matched one, so a wrong match does not throw off
    // the entries after it.
    p += entry.length;
  }
}

}  // namespace cvn::mp4repair
