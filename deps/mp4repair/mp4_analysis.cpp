// Developer dumps of an opened reference: media information, the box tree and
// a sample-by-sample check of the detectors against the reference's tables.

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>

extern "C" {
#include <libavformat/avformat.h>
}

#include "atom.h"
#include "bufferedatom.h"
#include "llog/llog.h"
#include "mp4.h"
#include "mp4_avlog.h"
#include "terminal.h"
#include "track.h"

namespace cvn::mp4repair {

namespace {

// Discards input up to and including the next newline, so text typed before Enter is dropped too.
// The prompt ends in a carriage return rather than a newline, so the next output starts over it.
void Pause() {
  std::cout << "  <Press [Enter] for next match>\r" << std::flush;
  std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

// Formats the eight bytes at `offset` as two hex words. It does no bounds check, so callers first
// confirm that eight bytes lie inside the content. `width` pads only the first word, because setw
// lasts for a single output.
std::string Words(BufferedAtom& media, int64_t offset, int width) {
  std::ostringstream text;
  text << std::hex << std::setw(width) << uint32_t(media.ReadInt32(offset)) << " " << std::setw(8)
       << uint32_t(media.ReadInt32(offset + 4)) << std::dec;
  return text.str();
}

// One reference chunk as Analyze walked it. `position` is an absolute file offset, and `duration`
// is in the track's own timescale units, so durations of different tracks compare only after
// division by their timescales.
struct ChunkRecord {
  int64_t position = 0;
  int64_t nsamples = 0;
  int track = 0;
  int64_t duration = 0;
};

}  // namespace

void Mp4::PrintMediaInfo() {
  if (!probe_) return;
  // FFmpeg's default log callback writes to stderr through C stdio, so the C++ streams are flushed
  // first to keep the heading ahead of the dump.
  std::cout.flush();
  std::clog.flush();
  LLOG(INFO) << "Media Info:";
  LLOG(INFO) << "  Default stream: " << av_find_default_stream_index(probe_);
  AvLogState saved;
  // av_dump_format logs at info level and would print nothing under a quieter setting. A more
  // verbose level is left as it is, and `saved` restores both level and flags on return.
  if (saved.level() < AV_LOG_INFO) av_log_set_level(AV_LOG_INFO);
  av_log_set_flags(AV_LOG_PRINT_LEVEL);
  std::fflush(stdout);
  av_dump_format(probe_, 0, path_.c_str(), 0);
  std::fflush(stdout);
  std::fflush(stderr);
}

void Mp4::PrintAtoms() {
  if (!root_) return;
  LLOG(INFO) << "Atoms:";
  root_->Print(0);
}

// Checks the reference's own samples against the detectors. A negative `track_index` takes in all
// tracks that have a codec; `interactive` pauses after each length mismatch, and is dropped unless
// both input and output are terminals.
void Mp4::Analyze(int track_index, bool interactive) {
  LLOG(INFO) << "Analyze:";
  if (!root_) {
    LLOG(INFO) << "No file opened.";
    return;
  }
  auto mdat = root_->Find("mdat");
  if (!mdat) {
    LLOG(INFO) << "Missing 'Media Data container' atom (mdat).";
    return;
  }
  std::shared_ptr<BufferedAtom> media = ReferenceMediaData(*mdat);
  if (interactive) {
    if (!IsTerminal(std::cin)) {
      LLOG(INFO) << "Cannot analyze interactively as input doesn't come directly from a "
                    "terminal.";
      interactive = false;
    } else if (!IsTerminal(std::cout)) {
      LLOG(INFO) << "Cannot analyze interactively as output doesn't go directly to a terminal.";
      interactive = false;
    } else {
      // An earlier end of file or failed read would make Pause return at once, so the stream state
      // is reset here.
      std::cin.clear();
    }
  }
  const int64_t size = media->ContentSize();
  // Subtracting `count` from `size` avoids overflow in `offset + count`. With size 100 and count
  // 8, offset 92 passes and 93 fails; a count above the size fails for any offset.
  auto inside = [&](int64_t offset, int64_t count) {
    return offset >= 0 && count >= 0 && offset <= size - count;
  };

  std::vector<ChunkRecord> records;
  size_t summary_chunks = 0;
  size_t summary_times = 0;
  for (size_t j = 0; j < tracks_.size(); ++j) {
    if (track_index >= 0 && size_t(track_index) != j) continue;
    Track& track = *tracks_[j];
    if (!track.codec) continue;
    summary_chunks = track.chunks.size();
    summary_times = track.times.size();
    LLOG(INFO) << "Track " << j;
    if (track.hint) {
      LLOG(INFO) << "Hint track for track: " << track.hinted_id;
    } else {
      LLOG(INFO) << "Track codec: " << track.codec->name;
    }
    LLOG(INFO) << "Keyframes  : " << track.keyframes.size();
    if (track.codec->pcm) {
      LLOG(INFO) << "PCM codec, skipping keyframes";
    } else if (track.default_size != 0) {
      LLOG(INFO) << "Default size packets, skipping keyframes";
    } else {
      for (int32_t s : track.keyframes) {
        // A keyframe index outside either table ends the listing rather than being skipped.
        if (s < 0 || size_t(s) >= track.sizes.size() || size_t(s) >= track.offsets.size()) break;
        // Table offsets count from the start of the file, while reads through `media` count from
        // the start of its content.
        const int64_t at = track.offsets[size_t(s)] - media->begin;
        if (!inside(at, 8)) break;
        LLOG(INFO) << std::setw(8) << s << " Size: " << std::setw(6) << track.sizes[size_t(s)]
                   << " offset " << std::setw(10) << track.offsets[size_t(s)]
                   << "  begin: " << Words(*media, at, 5) << " time: "
                   << (track.default_time ? track.default_time
                                          : size_t(s) < track.times.size() ? track.times[size_t(s)]
                                                                           : 0);
      }
    }
    if (track.default_size != 0) {
      LLOG(INFO) << "Constant size for samples: " << track.default_size;
    } else {
      LLOG(INFO) << "Sizes for samples: ";
      for (size_t i = 0; i < std::min<size_t>(10, track.sizes.size()); ++i) {
        LLOG(INFO) << track.sizes[i] << " ";
      }
      LLOG(INFO);
    }
    if (track.default_time != 0) LLOG(INFO) << "Constant time for packet: " << track.default_time;
    if (track.default_size != 0) {
      if (!track.codec->pcm) {
        LLOG(INFO) << "Not a PCM codec, default size though..  we have hope.";
      }
      for (size_t c = 0; c < track.chunks.size(); ++c) {
        const Track::Chunk& chunk = track.chunks[c];
        const int64_t at = chunk.offset - media->begin;
        // Start of the last four bytes of the chunk's first `default_size` bytes: with `at` 5000
        // and a size of 1024 it is 6020.
        const int64_t end_word = at + track.default_size - 4;
        if (!inside(at, 8) || !inside(end_word, 4)) break;
        LLOG(INFO) << " Size: " << std::setw(6) << chunk.size << " offset " << std::setw(10)
                   << chunk.offset << "  begin: " << Words(*media, at, 8) << " end: " << std::hex
                   << std::setw(8) << uint32_t(media->ReadInt32(end_word)) << std::dec
                   << " time: "
                   << (track.default_time ? track.default_time
                                          : c < track.times.size() ? track.times[c] : 0);
      }
    }

    for (const Track::Chunk& chunk : track.chunks) {
      ChunkRecord record{chunk.offset, chunk.nsamples, int(j), 0};
      int64_t position = chunk.offset;
      // A PCM chunk is checked as one piece of `chunk.size` bytes; other chunks are walked sample
      // by sample.
      const int32_t count = track.codec->pcm ? 1 : chunk.nsamples;
      for (int32_t k = 0; k < count; ++k) {
        const int64_t sample = int64_t(chunk.first_sample) + k;
        int64_t sample_size = track.codec->pcm         ? chunk.size
                              : track.default_size != 0 ? track.default_size
                              : sample < int64_t(track.sizes.size()) ? track.sizes[size_t(sample)]
                                                                     : -1;
        const int64_t at = position - media->begin;
        // Leaves only this chunk: its record is still kept, with the duration summed so far.
        if (sample_size < 0 || !inside(at, 8)) break;
        LLOG(INFO) << " Size: " << std::setw(6) << sample_size << " offset " << std::setw(10)
                   << position << "  begin: " << Words(*media, at, 8);
        // The detector sees up to 200000 bytes beyond the expected end, so it can report a length
        // that is too long. A 1000-byte sample gets 201000 bytes, or 5000 if only that much
        // content remains.
        const int64_t available = std::min(sample_size + 200000, size - at);
        const MatchResult own =
            track.codec->Match(media->GetData(at, available), int32_t(std::min<int64_t>(
                                                                    available, INT32_MAX)));
        const MatchList list = MatchTracks(*media, at);
        if (!list.empty() && size_t(list.back().track) != j) {
          LLOG(ERROR) << "Wrong track matches with higher score";
        }
        if (track.codec->pcm) break;
        // Read as unsigned, a length of -1 becomes 4294967295 and is reported as invalid, not as a
        // mismatch.
        const int64_t length = uint32_t(own.length);
        if (length != sample_size) {
          if (length == 0) {
            LLOG(ERROR) << "- Match failed!";
          } else if (length > 20000000) {
            LLOG(ERROR) << "- Invalid length!";
          } else {
            LLOG(ERROR) << "- Length mismatch: got " << length << " expected: " << sample_size;
          }
          if (interactive) Pause();
        }
        record.duration += track.default_time ? track.default_time
                           : sample < int64_t(track.times.size())
                               ? track.times[size_t(sample)]
                               : 0;
        // Advances by the table's size, not the detected length, so one mismatch does not shift
        // the samples after it.
        position += sample_size;
      }
      records.push_back(record);
    }
  }

  std::cout << "Chunks " << summary_chunks << " times: " << summary_times << std::endl;
  // Records were gathered track by track; sorting by position shows how the tracks' chunks
  // interleave in the file.
  std::stable_sort(records.begin(), records.end(),
                   [](const ChunkRecord& a, const ChunkRecord& b) { return a.position < b.position; });
  std::map<int, double> totals;
  int lines = 0;
  for (const ChunkRecord& record : records) {
    if (lines++ >= 202) break;
    const Track& track = *tracks_[size_t(record.track)];
    // Running total in seconds: at timescale 90000, a chunk of duration 45000 adds 0.5. A zero
    // timescale divides by 1 instead.
    totals[record.track] += double(record.duration) / (track.timescale ? track.timescale : 1);
    std::cout << "Track: " << record.track << " time: " << record.duration
              << " nsamples: " << record.nsamples << " tot: " << totals[record.track] << std::endl;
  }
}

}  // namespace cvn::mp4repair
