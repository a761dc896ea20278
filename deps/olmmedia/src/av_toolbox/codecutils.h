// What the codecs read from H.264 and HEVC extradata: colour and reordering.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace cvn {
namespace codecutils {

struct ColorInfo {
  int32_t range;      // AVColorRange
  int32_t colorSpace;  // AVColorSpace: the matrix coefficients
  int32_t primaries;  // AVColorPrimaries
  int32_t transfer;   // AVColorTransferCharacteristic
};

// Fills the record from the SPS's video signal information (H.264 and HEVC
// only); false, with the record as preset, when there is none.
bool RetriveColorInfoFromExtraData(const uint8_t* extradata, int size, AVCodecID codec,
                                   ColorInfo* info);

// The pixel format FFmpeg's software decoder gives the pictures of an H.264
// or HEVC stream, read from the first SPS of its extradata (H.264 gives full
// range 8-bit pictures in the JPEG formats); AV_PIX_FMT_NONE for another
// codec, sets that do not parse, or a chroma format and depth it has none for.
AVPixelFormat PixelFormatFromExtraData(const uint8_t* extradata, int size, AVCodecID codec);

}  // namespace codecutils
}  // namespace cvn

// Whether the stream may reorder pictures, from its first PPS and the SPS it
// names: 0 with the answer, AVERROR(EINVAL) when the sets are missing or
// malformed. H.264: more than one reference frame; HEVC: reordering at the
// highest temporal sub-layer.
int av_h264_extradata_has_bframes(const AVCodecContext* context, const uint8_t* extradata,
                                  int size, int* has_bframes);
int av_hevc_extradata_has_bframes(const AVCodecContext* context, const uint8_t* extradata,
                                  int size, int* has_bframes);
