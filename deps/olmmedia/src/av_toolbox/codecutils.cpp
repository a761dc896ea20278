/*
 * Answers questions about an H.264 or HEVC stream from its extradata alone, without opening a
 * decoder: its colours, its pixel format and whether frames may be reordered. Each function parses
 * the extradata into a parameter set collection of its own, picks an SPS, usually the one the
 * first PPS names, and derives the answer from its fields. Nothing is kept between calls, so every
 * call parses again.
 */
#include "av_toolbox/codecutils.h"

#include <algorithm>
#include <sstream>

#include "av_toolbox/codec_h264params.h"
#include "av_toolbox/codec_hevcparams.h"
#include "av_toolbox/ffmpeg_util.h"
#include "llog/llog.h"

namespace cvn {
namespace codecutils {
namespace {

// Colour only with a colour description: a video signal type that gives the
// range alone says nothing of the colours.
bool Fill(const VideoSignal& signal, ColorInfo* info) {
  // On failure `info` is left untouched, so a caller's defaults survive.
  if (!signal.present || !signal.colour_description_present) {
    LLOG(WARNING) << "sps does not contain color info";
    return false;
  }
  info->range = signal.full_range ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  // FFmpeg's colour enums use the same numbers as the bitstream, so the codes carry over with a
  // plain cast: 1 is BT.709 in all three fields.
  info->colorSpace = static_cast<int32_t>(signal.matrix_coefficients);
  info->primaries = static_cast<int32_t>(signal.colour_primaries);
  info->transfer = static_cast<int32_t>(signal.transfer_characteristics);
  return true;
}

}  // namespace

bool RetriveColorInfoFromExtraData(const uint8_t* extradata, int size, AVCodecID codec,
                                   ColorInfo* info) {
  // Other codecs fail without a log line, unlike bad arguments or extradata that does not parse.
  if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC) return false;
  if (extradata == nullptr || size <= 0) {
    std::ostringstream pointer;
    if (extradata != nullptr) {
      pointer << static_cast<const void*>(extradata);
    } else {
      pointer << "null";
    }
    LLOG(ERROR) << "invalid args, ptr: " << pointer.str() << " size: " << size
                << " codec: " << static_cast<int>(codec);
    return false;
  }
  const size_t length = static_cast<size_t>(size);
  if (codec == AV_CODEC_ID_H264) {
    H264ParamSets sets;
    const H264pps* pps = nullptr;
    const H264sps* sps = nullptr;
    // The colour is that of the SPS the first PPS names; without such a pair
    // there is nothing to read.
    if (!sets.ParseExtradata(extradata, length) || !sets.First(&pps, &sps)) {
      LLOG(ERROR) << "parse extradata failed, " << AVErrorToString(AVERROR_INVALIDDATA);
      return false;
    }
    return Fill(sps->signal, info);
  }
  HevcParamSets sets;
  const HevcPps* pps = nullptr;
  const HevcSps* sps = nullptr;
  if (!sets.ParseExtradata(extradata, length) || !sets.First(&pps, &sps)) {
    LLOG(ERROR) << "parse extradata failed, " << AVErrorToString(AVERROR_INVALIDDATA);
    return false;
  }
  return Fill(sps->signal, info);
}

AVPixelFormat PixelFormatFromExtraData(const uint8_t* extradata, int size, AVCodecID codec) {
  if ((codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC) || extradata == nullptr || size <= 0) {
    return AV_PIX_FMT_NONE;
  }
  const size_t length = static_cast<size_t>(size);
  int chroma = 0;
  int depth = 0;
  bool jpeg = false;
  const VideoSignal* signal = nullptr;
  if (codec == AV_CODEC_ID_H264) {
    H264ParamSets sets;
    const H264pps* pps = nullptr;
    const H264sps* sps = nullptr;
    if (!sets.ParseExtradata(extradata, length) || sets.sps().empty()) return AV_PIX_FMT_NONE;
    // One SPS is enough here: if no PPS leads to one, the first entry of the SPS map is used. The
    // HEVC branch does need a PPS and its SPS.
    const H264sps& first = sets.First(&pps, &sps) ? *sps : sets.sps().begin()->second;
    // Monochrome H.264 is decoded as 4:2:0.
    chroma = std::max(first.chroma_format_idc, 1);
    depth = first.bit_depth_luma;
    // Full range picks a separate YUVJ format for 8-bit H.264 alone; HEVC leaves `jpeg` false, so
    // full-range 8-bit 4:2:0 gives YUVJ420P for H.264 and YUV420P for HEVC.
    jpeg = depth == 8 && first.signal.present && first.signal.full_range;
    signal = &first.signal;
  } else {
    HevcParamSets sets;
    const HevcPps* pps = nullptr;
    const HevcSps* sps = nullptr;
    if (!sets.ParseExtradata(extradata, length) || !sets.First(&pps, &sps)) return AV_PIX_FMT_NONE;
    chroma = sps->chroma_format_idc;
    depth = sps->bit_depth_luma;
    // The formats below have a single depth for all planes, so unequal luma and chroma depths have
    // no match. Monochrome has no chroma planes, so its chroma depth is not compared.
    if (chroma > 0 && sps->bit_depth_chroma != depth) return AV_PIX_FMT_NONE;
    signal = &sps->signal;
  }
  // 4:4:4 with the identity matrix is decoded into planar RGB.
  const bool rgb = chroma == 3 && signal->colour_description_present && signal->matrix_coefficients == 0;
  // Rows: bit depth; columns: monochrome, 4:2:0, 4:2:2, 4:4:4, planar RGB.
  struct Row {
    int depth;
    AVPixelFormat formats[5];
  };
  static constexpr Row kFormats[] = {
      {8, {AV_PIX_FMT_GRAY8, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_GBRP}},
      {9, {AV_PIX_FMT_GRAY9, AV_PIX_FMT_YUV420P9, AV_PIX_FMT_YUV422P9, AV_PIX_FMT_YUV444P9, AV_PIX_FMT_GBRP9}},
      {10,
       {AV_PIX_FMT_GRAY10, AV_PIX_FMT_YUV420P10, AV_PIX_FMT_YUV422P10, AV_PIX_FMT_YUV444P10, AV_PIX_FMT_GBRP10}},
      {12,
       {AV_PIX_FMT_GRAY12, AV_PIX_FMT_YUV420P12, AV_PIX_FMT_YUV422P12, AV_PIX_FMT_YUV444P12, AV_PIX_FMT_GBRP12}},
      {14, {AV_PIX_FMT_NONE, AV_PIX_FMT_YUV420P14, AV_PIX_FMT_YUV422P14, AV_PIX_FMT_YUV444P14, AV_PIX_FMT_GBRP14}},
  };
  static constexpr AVPixelFormat kJpeg[4] = {AV_PIX_FMT_NONE, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P,
                                             AV_PIX_FMT_YUVJ444P};
  // chroma indexes both tables, so it must be within 0 to 3 before either is read.
  if (chroma < 0 || chroma > 3) return AV_PIX_FMT_NONE;
  // `jpeg` implies H.264, where chroma was raised to at least 1, so the empty first entry is not
  // reached.
  if (jpeg && !rgb) return kJpeg[chroma];
  // Depth 10 with 4:2:0 finds the third row and its column 1, YUV420P10. Depths without a row,
  // such as 11, fall through to AV_PIX_FMT_NONE.
  for (const Row& row : kFormats) {
    if (row.depth == depth) return row.formats[rgb ? 4 : chroma];
  }
  return AV_PIX_FMT_NONE;
}

}  // namespace codecutils
}  // namespace cvn

// Infers the answer from the SPS's reference frame limit, without looking at any slice: a limit of
// 4 gives 1, a limit of 1 gives 0. On an error `has_bframes` is not written.
int av_h264_extradata_has_bframes(const AVCodecContext*, const uint8_t* extradata, int size,
                                  int* has_bframes) {
  cvn::H264ParamSets sets;
  const cvn::H264pps* pps = nullptr;
  const cvn::H264sps* sps = nullptr;
  if (size <= 0 || !sets.ParseExtradata(extradata, static_cast<size_t>(size)) || !sets.First(&pps, &sps)) {
    return AVERROR(EINVAL);
  }
  *has_bframes = sps->max_num_ref_frames > 1 ? 1 : 0;
  return 0;
}

// Uses the SPS's reorder limit for the highest temporal sub-layer, the last entry: limits of 0 and
// 2 give 1, a single 0 gives 0. An empty list is an error, which also keeps back() valid.
int av_hevc_extradata_has_bframes(const AVCodecContext*, const uint8_t* extradata, int size,
                                  int* has_bframes) {
  cvn::HevcParamSets sets;
  const cvn::HevcPps* pps = nullptr;
  const cvn::HevcSps* sps = nullptr;
  if (size <= 0 || !sets.ParseExtradata(extradata, static_cast<size_t>(size)) || !sets.First(&pps, &sps) ||
      sps->max_num_reorder_pics.empty()) {
    return AVERROR(EINVAL);
  }
  *has_bframes = sps->max_num_reorder_pics.back() != 0 ? 1 : 0;
  return 0;
}
