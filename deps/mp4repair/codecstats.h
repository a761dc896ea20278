// What the detectors learn from the reference track's own samples.
#pragma once

#include <cstdint>
#include <map>

namespace cvn::mp4repair {

class BufferedAtom;
class Track;

class CodecStats {
 public:
  // Fills the statistics of `track`'s codec from its chunk table and sample
  // sizes; `mdat_buffer` spans the reference from its first mdat header to the
  // end of the file. Chunks outside it end the walk with the buffer's text.
  static void init(Track& track, BufferedAtom& mdat_buffer);

  // Byte size shared by the reference's chunks (for PCM their greatest common
  // divisor, when at least 128); 0 when there is none.
  int32_t chunk_size = 0;
  // The size nearly every sample of the reference has, whether its table
  // gives one size or lists them (a track of mostly constant size); 0 when
  // sizes vary or the samples are PCM.
  int32_t usual_size = 0;
  // Bytes of the reference's largest sample (0 when it has none).
  int64_t largest_sample = 0;
  // Samples of the reference track and their duration in its time scale.
  int64_t samples = 0;
  int64_t duration = 0;
  // Every sample begins with a count one above the sample's before it (a
  // descriptor numbering what it describes).
  bool running_count = false;
  // Of a track that numbers its samples: the reference's last count, and the
  // highest count a sample of the file being repaired may carry (set for that
  // file's size; the last count until then).
  int64_t last_count = 0;
  int64_t count_limit = 0;
  // A unit of some reference sample, read as NAL units with 4-byte lengths,
  // ends with three zero bytes: the writer pads units, and zeros at a unit's
  // end tell no damage (H.264 and H.265 tracks).
  bool nal_zero_tails = false;
  // Bytes of the reference's media data.
  int64_t media_bytes = 0;
  // Weight of each first-4-bytes / first-8-bytes value (big-endian) seen at
  // the start of a reference sample.
  std::map<int32_t, float> beginnings4;
  std::map<int64_t, float> beginnings8;
  // For a detector that measures by the reference (of a track of listed
  // sizes): the size of the reference's samples that begin with each 8-byte
  // value, where they share one; 0 where they do not.
  std::map<int64_t, int32_t> sizes8;
};

}  // namespace cvn::mp4repair
