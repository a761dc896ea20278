// Sample detector interface of the repair engine: every reference track gets
// one Codec, chosen by the fourcc of its sample description, that tells
// whether a sample of the track starts at a position of the damaged media data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "codecstats.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace cvn::mp4repair {

class Atom;
class StartCodeIndex;

// A detector's answer; all zero means no match.
struct MatchResult {
  // From Search: where in the window a sample starts. The engine stores a
  // found sample's position here.
  int64_t offset = 0;
  // Index of the track whose codec answered (filled by the engine).
  int32_t track = 0;
  // Sample length in bytes; 0 with a non-zero chance: a sample starts here
  // but its length is unknown.
  int32_t length = 0;
  // Sample duration when the detector can tell it, else 0.
  int32_t duration = 0;
  // Confidence: 0 = no match, larger is surer.
  float chance = 0;
  bool keyframe = false;
  // Zeros overwrote part of the sample (filled by the engine): the scan
  // steps over it and times the samples around it, the saved tables leave
  // it out.
  bool overwritten = false;
};

// Where a picture stands in its track's sequence of reference pictures.
struct FrameNumber {
  int32_t value = -1;  // -1: the codec does not tell
  int32_t modulus = 0;
  bool reference = false;  // a later picture counts on from this one
  bool refresh = false;    // the count starts again here
  // The count runs in presentation order (a picture order count): pictures
  // coded out of order do not continue it one by one.
  bool shown_order = false;
};

// Whether zeros overwrote the sample of NAL units with 4-byte lengths in the
// `length` bytes at `data` from within it: zeros run to its end, and three
// zero bytes in a row lie inside a unit, which start-code emulation
// prevention rules out in H.264 and H.265, or at a unit's end, unless the
// writer pads its units (`padded_units`). Zeros wholly inside a picture are
// left to the decoder to conceal.
bool NalSampleOverwritten(const uint8_t* data, int32_t length, bool padded_units);

// Detectors never throw for bad data (a refusal is a chance of 0) and read
// only the bytes they are given.
class Codec {
 public:
  Codec() = default;
  virtual ~Codec() = default;
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  // Does a sample of this track start at `data`? `max_length` bytes are
  // readable from there.
  virtual MatchResult Match(const uint8_t* data, int32_t max_length);
  // The first plausible sample start after `data` (offset 1 up to
  // `limit` - 1), within `window_length` readable bytes; `offset` holds it.
  // Offset 0 is never answered: the current position is not a next start.
  virtual MatchResult Search(const uint8_t* data, int32_t window_length, int32_t limit);
  // Empties `name` and drops `decoder`.
  virtual void Clear();
  // This position went to another track.
  virtual void Skip();
  // For a sample Match left open (length 0): whether its first `length`
  // bytes can be the whole sample. The base has no way to tell and agrees.
  virtual bool IsWholeSample(const uint8_t* data, int32_t length);
  // For a sample Match left open, what its bytes tell of its end.
  struct OpenSample {
    // Where the track's next sample begins, 0 when the bytes do not tell.
    int32_t bound = 0;
    // How far the sample can reach by its bytes' own structure.
    int32_t reach = 0;
    // Nothing but the sample can lie before the bound.
    bool alone = false;
  };
  virtual OpenSample OpenSampleAt(const uint8_t* data, int32_t length);
  // The frame number of the picture the `length` bytes of a sample hold;
  // tells apart the samples of two tracks that read them alike.
  virtual FrameNumber PictureNumber(const uint8_t* data, int32_t length);
  // The number that counts the picture in the order shown (a picture order
  // count), where the codec writes one; else the default record.
  virtual FrameNumber ShownNumber(const uint8_t* data, int32_t length);
  // Whether the `length` bytes at `data` begin a picture, as one the data's
  // end cut does, where no reference sample began alike: by its first
  // unit's header and what the codec reads of its slice header. False where
  // the codec cannot tell.
  virtual bool BeginsCutPicture(const uint8_t* data, int32_t length);
  // Whether the `length` bytes at `data` begin a sound frame, whole or one
  // whose tail lies past them: every field its syntax reads within them
  // holds a value the syntax allows. False where the codec cannot tell.
  virtual bool BeginsCutFrame(const uint8_t* data, int32_t length);
  // Whether zeros overwrote part of the `length` bytes of a sample the
  // detector measured: its format rules out the zeros found within it.
  // False where the codec cannot tell.
  virtual bool Overwritten(const uint8_t* data, int32_t length);
  // The longest sample the format allows, 0 when it sets no bound: a sample
  // the detector measured within it is no long claim, however short the
  // reference's samples are.
  virtual int64_t LongestSample();
  // Whether the track's samples end at start codes, which the scan then
  // indexes ahead of it for the detector (`start_codes`).
  virtual bool EndsAtStartCodes() const;
  // Whether the detector knows no format and measures samples by the sizes
  // of the reference's that began alike (`stats.sizes8`).
  virtual bool MeasuresByReference() const { return false; }
  // Told each of the reference's samples in turn (its first `length`
  // bytes), for a detector that learns how they begin. The base ignores it.
  virtual void LearnSample(const uint8_t* data, int32_t length);

  // Makes the codec for the single sample entry of `trak`'s stsd; none (with
  // an error line) when there is no stsd. Throws "Multiplexed streams not
  // supported" unless there is exactly one entry.
  static std::unique_ptr<Codec> Parse(Atom& trak);

  // Sends `packet` to the decoder of `context` and drains the frames into
  // `frame` (which ends holding the last one). 0, or a negative FFmpeg error.
  static int decode(AVCodecContext* context, const std::shared_ptr<AVPacket>& packet,
                    const std::shared_ptr<AVFrame>& frame);

  // Recognises an RTP hint sample; `length` is the bytes it occupies.
  static MatchResult rtpMatch(const uint8_t* data, int32_t max_length);

  // Fourcc of the sample description; emptied by Clear.
  std::string name;
  // The stream's decoder context, borrowed from the engine.
  AVCodecContext* context = nullptr;
  const AVCodec* decoder = nullptr;
  // Bytes per PCM frame; 1 for other codecs made by Parse.
  int32_t bytes_per_frame = 0;
  bool pcm = false;
  CodecStats stats;
  // Where start codes lie in the media the scan reads, while it reads it;
  // null where no index is kept.
  const StartCodeIndex* start_codes = nullptr;
};

}  // namespace cvn::mp4repair
