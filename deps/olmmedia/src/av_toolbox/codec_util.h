// Codec-context factories: software and hardware decoders and encoders by
// codec id or name, with their hardware devices and format negotiation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "av_toolbox/hwaccel_util.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace cvn {

// Carried in the `opaque` of CUVID decoder contexts.
struct CuvidDecodeOpaque {
  AVBufferRef* hwframe_buffer = nullptr;
  intptr_t cuda_context = 0;
};

std::shared_ptr<AVCodecParameters> NewAVCodecParameters();
std::shared_ptr<AVCodecContext> NewAVCodecContext(const AVCodec* codec);
std::shared_ptr<AVCodecContext> NewAVDecodeContextFromID(AVCodecID codec);
std::shared_ptr<AVCodecContext> NewAVDecodeContextFromName(const std::string& name, void* cudaContext);
// H.264 and HEVC only: CUDA (cuvid), D3D11VA, DXVA2 or Quick Sync; empty for
// any other type or codec, or when the device cannot be made.
std::shared_ptr<AVCodecContext> NewAVHwaccelDecodeContextFromID(AVCodecID codec, bool copyToHost,
                                                               void* cudaContext, int type);
std::shared_ptr<AVCodecContext> NewAVEncodeContextFromID(AVCodecID codec);
std::shared_ptr<AVCodecContext> NewAVEncodeContextFromName(const std::string& name);
// Type 0 takes ChooseHwaccelEncoderImpl's answer.
std::shared_ptr<AVCodecContext> NewAVHwaccelEncodeContextFromID(AVCodecID codec, int type);

// Lowers the first SPS's level above 5.0 to 5.0 in place; false when the
// Annex B data holds no SPS.
bool ForceChangeLevelIDCTo50(uint8_t* data, int size, bool log);

// get_format of CUVID decoders that output CUDA frames.
AVPixelFormat CuvidUseCudaPixelFormat(AVCodecContext* context, const AVPixelFormat* formats);
// get_format of Quick Sync decoders that output QSV frames.
AVPixelFormat QsvUseQsvPixelFormat(AVCodecContext* context, const AVPixelFormat* formats);

}  // namespace cvn
