#include "av_toolbox/codecutils.h"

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
  if (!signal.present || !signal.colour_description_present) {
    LLOG(WARNING) << "sps does not contain color info";
    return false;
  }
  info->range = signal.full_range ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  info->matrix = static_cast<int32_t>(signal.matrix_coefficients);
  info->primaries = static_cast<int32_t>(signal.colour_primaries);
  info->transfer = static_cast<int32_t>(signal.transfer_characteristics);
  return true;
}

}  // namespace

bool RetriveColorInfoFromExtraData(const uint8_t* extradata, int size, AVCodecID codec,
                                   ColorInfo* info) {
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
    if (!sets.ParseExtradata(extradata, length) || sets.sps().empty()) {
      LLOG(ERROR) << "parse extradata failed, " << AVErrorToString(AVERROR_INVALIDDATA);
      return false;
    }
    return Fill(sets.First(&pps, &sps) ? sps->signal : sets.sps().begin()->second.signal, info);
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

}  // namespace codecutils
}  // namespace cvn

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
