// Our own MP4 writer for the engine's tests: samples of any tracks laid out
// in the media data in the order they are written, chunked as asked, with
// the sample tables that describe them; ftyp, mdat, then moov, as cameras
// write their recordings, or in the other forms files take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "box_bytes.h"

namespace cvn::mp4repair::testing {

struct TrackSetup {
  std::string handler;  // "vide", "soun", "tmcd", "meta", "text"
  Bytes stsd;           // sample description box, header included
  uint32_t timescale = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  // One stsz size for every sample (the samples must agree) instead of a list.
  bool constant_size = false;
};

struct WrittenTrack {
  TrackSetup setup;
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> durations;
  // Composition offsets; empty: every sample is shown when decoded.
  std::vector<int32_t> composition;
  std::vector<uint32_t> keys;  // 1-based; empty: every sample is key
  struct Chunk {
    int64_t offset = 0;  // in the media data
    uint32_t samples = 0;
  };
  std::vector<Chunk> chunks;

  uint64_t Duration() const;
};

// How the boxes of the file are laid out around the samples.
struct FileForm {
  // ftyp, moov, mdat: a file made fit for streaming.
  bool index_first = false;
  // The mdat header with its 64-bit size.
  bool large_media = false;
  // 64-bit chunk offsets (co64) instead of stco.
  bool wide_offsets = false;
  // free, skip and uuid boxes inside moov and a free box before mdat.
  bool spare_boxes = false;
  // As action cameras state durations: the movie header the first track's
  // (the pictures'), not the longest track's, and the media header of a
  // track whose samples take no time the first track's too.
  bool camera_durations = false;
};

class LayoutWriter {
 public:
  static constexpr uint32_t kMovieTimescale = 1000;

  explicit LayoutWriter(const FileForm& form = {}) : form_(form) {}

  size_t AddTrack(const TrackSetup& setup);
  // Appends a sample of `track`; it joins the track's open chunk when the
  // last sample written was the track's and no EndChunk came between.
  // `composition`: its presentation time less its decoding time.
  void Write(size_t track, const Bytes& sample, uint32_t duration, bool key = true,
             int32_t composition = 0);
  void EndChunk() { open_ = SIZE_MAX; }
  // Changes the duration of the track's last sample.
  void SetLastDuration(size_t track, uint32_t duration);
  // A box of the movie's user data (vendor boxes of cameras).
  void AddUserData(const Bytes& box) { user_data_.push_back(box); }

  const std::vector<WrittenTrack>& tracks() const { return tracks_; }
  // The track's duration in the movie time scale, rounded up.
  static uint64_t MovieDuration(const WrittenTrack& track);
  Bytes File() const;

 private:
  Bytes Moov(int64_t media_start) const;
  Bytes Trak(const WrittenTrack& track, uint32_t id, int64_t media_start, uint64_t movie_duration) const;

  FileForm form_;
  std::vector<WrittenTrack> tracks_;
  std::vector<Bytes> user_data_;
  Bytes media_;
  size_t open_ = SIZE_MAX;
};

}  // namespace cvn::mp4repair::testing
