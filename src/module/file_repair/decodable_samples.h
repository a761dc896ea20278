// How much of a file plays: every video and audio sample its own index
// gives, decoded in software, counted as decoding or not.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace repair {

struct DecodableSamples {
  int64_t video = 0;   // video frames that decoded without error
  int64_t audio = 0;   // audio frames that decoded without error
  int64_t failed = 0;  // samples of those tracks that could not be read or decoded
};

// What a count of the file will decode, as its own index lists it.
struct IndexedSamples {
  int64_t video = 0;
  int64_t audio = 0;
  double video_pixels = 0;  // pixels of all video samples (1080p where the index gives no size)
  double video_bytes = 0;
};

// Null when the file does not open as MP4/MOV through its own index.
std::optional<IndexedSamples> ReadIndexedSamples(const std::string& utf8_path);

// Answers whether to go on, given the fraction of the samples counted so far.
using CountProgress = std::function<bool(double done)>;

// Null when the file does not open as MP4/MOV through its own index, or when
// keep_going answered false. keep_going is asked on the calling thread at
// least every 50 ms. Each video track is decoded in stretches between key
// pictures on all cores, each stretch by a single-threaded decoder that
// treats every error as fatal and starts early enough to hold the state a
// decoder of the whole track would have there, and goes on past it while it
// holds pictures of the stretch back: the count is that of one such decoder
// over the whole file, but where a decoder's concealment carries what it
// learnt before the key picture a stretch starts at (MPEG-4 part 2: a few
// pictures in a hundred, on heavily damaged files). A track has as many
// stretches as key pictures at most.
std::optional<DecodableSamples> CountDecodableSamples(const std::string& utf8_path, const CountProgress& keep_going);

}  // namespace repair
