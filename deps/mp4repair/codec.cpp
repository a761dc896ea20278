/*
 * Turns a track's sample description into a detector for its format and supplies the answers a
 * detector gives where its class overrides nothing. Parse checks the entry count, reads the
 * entry's type, lets Make choose the class, then fills in the name, the PCM flag and the frame
 * size. The base answers claim no match, number or bound, so a subclass overrides just what its
 * format can tell. A zero-run test for length-prefixed NAL samples and a helper that runs one
 * packet through an FFmpeg decoder complete it.
 */
#include "codec.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "atom.h"
#include "codec_alac.h"
#include "codec_apch.h"
#include "codec_avc1.h"
#include "codec_hev1.h"
#include "codec_meta.h"
#include "codec_mp4a.h"
#include "codec_mp4v.h"
#include "codec_pcm.h"
#include "codec_rtp.h"
#include "codec_unknown.h"
#include "endian.h"
#include "llog/llog.h"

namespace cvn::mp4repair {

namespace {

// Content bytes of a sample description up to the end of its first entry's
// type: version and flags, the count, the entry's size and type.
constexpr size_t kEntryTypeEnd = 16;

// Read by both Make and Parse: a type added here gets the PCM detector and a frame size taken from
// its sample description. Each entry needs four characters, spaces included, since four bytes are
// compared.
constexpr const char* kPcmFourccs[] = {"raw ", "twos", "sowt", "in24", "in32",
                                       "fl32", "fl64", "alaw", "lpcm", "ulaw"};

bool IsPcm(const char* fourcc) {
  for (const char* pcm : kPcmFourccs) {
    if (std::memcmp(fourcc, pcm, 4) == 0) return true;
  }
  return false;
}

std::unique_ptr<Codec> Make(const char* fourcc) {
  const auto is = [fourcc](const char* type) { return std::memcmp(fourcc, type, 4) == 0; };
  if (is("rtp ")) return std::make_unique<RTPCodec>();
  if (is("avc1")) return std::make_unique<AVC1Codec>();
  if (is("mp4a")) return std::make_unique<MP4ACodec>();
  if (is("mp4v")) return std::make_unique<MP4VCodec>();
  if (is("hev1") || is("hvc1")) return std::make_unique<HEV1Codec>();
  if (is("alac")) return std::make_unique<ALACCodec>();
  if (is("mebx")) return std::make_unique<MBEXCodec>();
  if (is("text")) return std::make_unique<TEXTCodec>();
  if (is("apch")) return std::make_unique<APCHCodec>();
  if (is("tmcd")) return std::make_unique<TMCDCodec>();
  if (is("gpmd")) return std::make_unique<GPMDCodec>();
  if (is("camm")) return std::make_unique<CAMMCodec>();
  if (is("fdsc")) return std::make_unique<FDSCCodec>();
  if (is("priv")) return std::make_unique<MIJDCodec>();
  if (IsPcm(fourcc)) return std::make_unique<PCMCodec>();
  // An unlisted type still gets a detector, so the result is never null.
  return std::make_unique<UnkownCodec>();
}

// Bytes per frame from a sound sample description, by its version.
int32_t PcmBytesPerFrame(Atom& stsd) {
  switch (stsd.ReadUInt16(24)) {
    case 0:
      // Channels times bits per sample: up to 32 bits before the division.
      return int32_t(int64_t(stsd.ReadUInt16(32)) * stsd.ReadUInt16(34) / 8);
    // Versions 1 and 2 state the frame size outright, each at its own offset; version 0 has it
    // worked out, so 2 channels of 16 bits give 2 * 16 / 8 = 4 bytes.
    case 1:
      return stsd.ReadInt32(52);
    case 2:
      return stsd.ReadInt32(72);
    default:
      return 1;
  }
}

}  // namespace

MatchResult Codec::Match(const uint8_t*, int32_t) { return MatchResult(); }

MatchResult Codec::Search(const uint8_t*, int32_t, int32_t) { return MatchResult(); }

// The PCM flag, frame size, statistics and borrowed context stay as they were.
void Codec::Clear() {
  name.clear();
  decoder = nullptr;
}

void Codec::Skip() {}

bool Codec::IsWholeSample(const uint8_t*, int32_t) { return true; }

bool Codec::EndsAtStartCodes() const { return false; }

int64_t Codec::LongestSample() { return 0; }

Codec::OpenSample Codec::OpenSampleAt(const uint8_t*, int32_t) { return OpenSample(); }

FrameNumber Codec::PictureNumber(const uint8_t*, int32_t) { return FrameNumber(); }

FrameNumber Codec::ShownNumber(const uint8_t* data, int32_t length) {
  // The call is virtual, so a codec that overrides PictureNumber alone is answered for here too; a
  // number counted in coding order is dropped.
  const FrameNumber number = PictureNumber(data, length);
  return number.shown_order ? number : FrameNumber();
}

bool Codec::BeginsCutPicture(const uint8_t*, int32_t) { return false; }

bool Codec::BeginsCutFrame(const uint8_t*, int32_t) { return false; }

void Codec::LearnSample(const uint8_t*, int32_t) {}

bool Codec::Overwritten(const uint8_t*, int32_t) { return false; }

bool NalSampleOverwritten(const uint8_t* data, int32_t length, bool padded_units) {
  if (length < 3 || data[length - 1] != 0 || data[length - 2] != 0 || data[length - 3] != 0) {
    return false;
  }
  bool tail = false;
  for (int32_t pos = 0; length - pos >= 4;) {
    const uint32_t n = ReadBigEndian32(data + pos);
    pos += 4;
    // Compared unsigned, so a length word of 2^31 or more is cut to the bytes left instead of
    // turning negative.
    const int32_t end = n > uint32_t(length - pos) ? length : pos + int32_t(n);
    int32_t zeros = 0;
    for (; pos < end; ++pos) {
      if (data[pos] != 0) {
        // A nonzero byte after three zeros puts the run inside the unit, which padding cannot
        // explain, so `padded_units` plays no part.
        if (zeros >= 3) return true;
        zeros = 0;
      } else {
        ++zeros;
      }
    }
    // Bytes 00 00 00 05 65 AA 00 00 00 make one unit of 5 ending in three zeros, so `tail` is set.
    // A zero length word moves on 4 bytes and adds nothing.
    tail = tail || zeros >= 3;
  }
  return tail && !padded_units;
}

std::unique_ptr<Codec> Codec::Parse(Atom& trak) {
  const std::shared_ptr<Atom> stsd = trak.Find("stsd");
  if (!stsd) {
    LLOG(ERROR) << "Missing 'Sample Descriptions' atom (stsd).";
    return nullptr;
  }
  // Thrown as a std::string, which a handler for std::exception does not catch.
  if (stsd->ReadInt32(4) != 1) throw std::string("Multiplexed streams not supported");
  // A writer that knows no entry for a track's format counts one and writes
  // none (the QuickTime muxer's data tracks): the track's samples are still
  // told by the reference's sizes and beginnings alone.
  if (stsd->content.size() < kEntryTypeEnd) {
    LLOG(INFO) << "The sample description of a track holds no entry.";
    return std::make_unique<UnkownCodec>();
  }
  char fourcc[5] = {0, 0, 0, 0, 0};
  stsd->ReadChars(fourcc, 12, 4);
  std::unique_ptr<Codec> codec = Make(fourcc);
  // Copied up to the first zero byte, so a type containing one gives a shorter name.
  codec->name = fourcc;
  codec->pcm = IsPcm(fourcc);
  codec->bytes_per_frame = codec->pcm ? PcmBytesPerFrame(*stsd) : 1;
  return codec;
}

int Codec::decode(AVCodecContext* context, const std::shared_ptr<AVPacket>& packet,
                  const std::shared_ptr<AVFrame>& frame) {
  int ret = avcodec_send_packet(context, packet.get());
  if (ret < 0) {
    std::fputs("Error submitting the packet to the decoder\n", stderr);
    return ret;
  }
  // Receiving clears its frame first, so frames land in a scratch frame and
  // `frame` keeps the last one that came out.
  AVFrame* received = av_frame_alloc();
  if (received == nullptr) return AVERROR(ENOMEM);
  while (true) {
    ret = avcodec_receive_frame(context, received);
    // The decoder wants more input or is drained: the normal end, returned as 0 even if no frame
    // came out and `frame` is unchanged.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) {
      ret = 0;
      break;
    }
    if (ret < 0) {
      LLOG(ERROR) << "Error during decoding";
      break;
    }
    // Moving a reference overwrites the target without releasing it, so the earlier frame's
    // buffers must be dropped first or they leak. The move leaves `received` blank for the next
    // round.
    av_frame_unref(frame.get());
    av_frame_move_ref(frame.get(), received);
  }
  av_frame_free(&received);
  return ret;
}

}  // namespace cvn::mp4repair
