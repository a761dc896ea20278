/*
 * Builds AVCodecContext objects for software and hardware codecs and ties their cleanup to a
 * shared pointer. The factories look up a codec, allocate a context and pass it through
 * WrapContext, whose deleter also frees what a hardware decoder keeps in `opaque`. For hardware
 * decoding a device or a get_format callback is added; FFmpeg calls the callback during decoding,
 * once the stream's size is known, and the QSV and CUDA frame contexts are made there. Contexts
 * come back unopened. Separately, the level in an H.264 byte stream can be lowered in place.
 */
#include "av_toolbox/codec_util.h"

#include <cstring>

#include "av_toolbox/ffmpeg_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/hwcontext_qsv.h>
}

namespace cvn {
namespace {

constexpr int kQsvDecoderTarget = 0x10;  // MFX_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET

bool NameIs(const std::string& name, const char* a, const char* b) { return name == a || name == b; }

// What a hardware decoder keeps in `opaque` is released by the decoder's
// name: the CUVID record, or the Quick Sync device reference. The name is
// taken now: a failed open clears the context's codec.
std::shared_ptr<AVCodecContext> WrapContext(AVCodecContext* context) {
  const std::string name = context->codec != nullptr ? context->codec->name : "";
  // The Quick Sync encoders share the names h264_qsv and hevc_qsv with the decoders, so the name
  // alone does not tell whether `opaque` holds a device reference.
  const bool decoder = context->codec != nullptr && av_codec_is_decoder(context->codec);
  return std::shared_ptr<AVCodecContext>(context, [name, decoder](AVCodecContext* c) {
    if (c->opaque != nullptr && NameIs(name, "h264_cuvid", "hevc_cuvid")) {
      auto* record = static_cast<CuvidDecodeOpaque*>(c->opaque);
      av_buffer_unref(&record->hwframe_buffer);
      delete record;
      LLOG(VERBOSE) << "unref cuvid decode opaque.";
    } else if (c->opaque != nullptr && NameIs(name, "h264_qsv", "hevc_qsv") && decoder) {
      auto* device = static_cast<AVBufferRef*>(c->opaque);
      av_buffer_unref(&device);
    }
    // What it pointed to may have been released just above, and avcodec_free_context does not free
    // `opaque` itself; clearing it leaves no dangling pointer while the codec closes.
    c->opaque = nullptr;
    avcodec_free_context(&c);
  });
}

// These three get_format callbacks ignore the offered list and give one fixed answer.
AVPixelFormat AlwaysNV12(AVCodecContext*, const AVPixelFormat*) { return AV_PIX_FMT_NV12; }
AVPixelFormat AlwaysDxva2(AVCodecContext*, const AVPixelFormat*) { return AV_PIX_FMT_DXVA2_VLD; }
AVPixelFormat AlwaysD3D11(AVCodecContext*, const AVPixelFormat*) { return AV_PIX_FMT_D3D11; }

bool IsH264OrHevc(AVCodecID codec) { return codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC; }

// The next 00 00 01 at or after `from`, one byte earlier when a zero
// precedes it; `end` when there is none.
const uint8_t* FindStartCode(const uint8_t* from, const uint8_t* begin, const uint8_t* end) {
  for (const uint8_t* p = from; p + 3 <= end; ++p) {
    // Stepping back over the extra zero makes a four-byte start code 00 00 00 01 belong to the
    // unit that follows, not to the tail of the one before.
    if (p[0] == 0 && p[1] == 0 && p[2] == 1) return (p > begin && p[-1] == 0) ? p - 1 : p;
  }
  return end;
}

}  // namespace

std::shared_ptr<AVCodecParameters> NewAVCodecParameters() {
  AVCodecParameters* par = avcodec_parameters_alloc();
  CHECK(par != nullptr);
  return std::shared_ptr<AVCodecParameters>(par, [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
}

std::shared_ptr<AVCodecContext> NewAVCodecContext(const AVCodec* codec) {
  // A null codec is a failed CHECK here, while the factories that look a codec up by id or name
  // log a warning and return an empty pointer.
  CHECK(codec != nullptr);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  CHECK(ctx != nullptr) << "alloc context3 retrun nullptr";
  return WrapContext(ctx);
}

std::shared_ptr<AVCodecContext> NewAVDecodeContextFromID(AVCodecID codec) {
  const AVCodec* decoder = avcodec_find_decoder(codec);
  if (decoder == nullptr) {
    LLOG(WARNING) << "unable to find decoder ID:" << static_cast<int>(codec);
    return nullptr;
  }
  AVCodecContext* ctx = avcodec_alloc_context3(decoder);
  return ctx != nullptr ? WrapContext(ctx) : nullptr;
}

std::shared_ptr<AVCodecContext> NewAVDecodeContextFromName(const std::string& name, void* cudaContext) {
  const AVCodec* decoder = avcodec_find_decoder_by_name(name.c_str());
  if (decoder == nullptr) {
    LLOG(WARNING) << "unable to find decoder:" << name;
    return nullptr;
  }
  AVCodecContext* ctx = avcodec_alloc_context3(decoder);
  if (ctx == nullptr) return nullptr;
  if (name == "h264_cuvid" || name == "hevc_cuvid") {
    // Set before wrapping, so the deleter owns the record from the start. The CUDA context is
    // carried as an integer and is not owned; for other decoder names the argument is ignored.
    ctx->opaque = new CuvidDecodeOpaque{nullptr, reinterpret_cast<intptr_t>(cudaContext)};
  }
  return WrapContext(ctx);
}

std::shared_ptr<AVCodecContext> NewAVHwaccelDecodeContextFromID(AVCodecID codec, bool copyToHost,
                                                               void* cudaContext, int type) {
  // Of the arguments, copyToHost matters for Quick Sync and CUDA alone, and cudaContext for CUDA
  // alone.
  if (!IsH264OrHevc(codec)) return nullptr;
  const bool h264 = codec == AV_CODEC_ID_H264;
  switch (type) {
    case kHwaccelDXVA2:
    case kHwaccelD3D11VA: {
      const bool dxva2 = type == kHwaccelDXVA2;
      AVBufferRef* device = nullptr;
      const int ret = av_hwdevice_ctx_create(
          &device, dxva2 ? AV_HWDEVICE_TYPE_DXVA2 : AV_HWDEVICE_TYPE_D3D11VA, nullptr, nullptr, 0);
      if (ret < 0) {
        LLOG(ERROR) << (dxva2 ? "av_hwdevice_ctx_create(dxva2) failed:"
                              : "av_hwdevice_ctx_create(D3D11) failed:")
                    << AVErrorToString(ret);
        return nullptr;
      }
      std::shared_ptr<AVCodecContext> ctx = NewAVDecodeContextFromID(codec);
      if (ctx) {
        // The context takes a reference of its own, so the local one is dropped below whether or
        // not a context was made.
        ctx->hw_device_ctx = av_buffer_ref(device);
        ctx->pix_fmt = dxva2 ? AV_PIX_FMT_DXVA2_VLD : AV_PIX_FMT_D3D11;
        ctx->get_format = dxva2 ? &AlwaysDxva2 : &AlwaysD3D11;
      }
      av_buffer_unref(&device);
      return ctx;
    }
    case kHwaccelQsv: {
      std::shared_ptr<AVCodecContext> ctx =
          NewAVDecodeContextFromName(h264 ? "h264_qsv" : "hevc_qsv", nullptr);
      if (!ctx) return nullptr;
      ctx->pix_fmt = AV_PIX_FMT_NV12;
      // For output in system memory NV12 is enough: no device is made here and `opaque` stays
      // null.
      if (copyToHost) return ctx;
      AVBufferRef* device = nullptr;
      const int ret = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_QSV, nullptr, nullptr, 0);
      if (ret < 0) {
        LLOG(ERROR) << "av_hwdevice_ctx_create(Qsv) failed: " << AVErrorToString(ret);
        // Returning here destroys the context too; its `opaque` is still null, so the deleter has
        // no device to release.
        return nullptr;
      }
      // QsvUseQsvPixelFormat reads the device from `opaque` to build its frame pool, and
      // WrapContext's deleter drops this reference.
      ctx->opaque = av_buffer_ref(device);
      ctx->pix_fmt = AV_PIX_FMT_QSV;
      ctx->sw_pix_fmt = AV_PIX_FMT_NV12;
      ctx->get_format = &QsvUseQsvPixelFormat;
      av_buffer_unref(&device);
      return ctx;
    }
    case kHwaccelCuda: {
      std::shared_ptr<AVCodecContext> ctx =
          NewAVDecodeContextFromName(h264 ? "h264_cuvid" : "hevc_cuvid", cudaContext);
      if (!ctx) return nullptr;
      if (copyToHost) {
        ctx->pix_fmt = AV_PIX_FMT_NV12;
        ctx->get_format = &AlwaysNV12;
      } else {
        // pix_fmt names the GPU frame and sw_pix_fmt the layout of the pixels inside it.
        ctx->pix_fmt = AV_PIX_FMT_CUDA;
        ctx->sw_pix_fmt = AV_PIX_FMT_NV12;
        ctx->get_format = &CuvidUseCudaPixelFormat;
      }
      return ctx;
    }
    default:
      return nullptr;
  }
}

// Builds a new frame pool on the device kept in `opaque`. It answers AV_PIX_FMT_NONE, which makes
// the negotiation fail, when QSV is not offered, no device was stored, or the pool cannot be made.
AVPixelFormat QsvUseQsvPixelFormat(AVCodecContext* ctx, const AVPixelFormat* formats) {
  bool offered = false;
  for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f) offered |= *f == AV_PIX_FMT_QSV;
  if (!offered || ctx->opaque == nullptr) return AV_PIX_FMT_NONE;
  AVBufferRef* frames = av_hwframe_ctx_alloc(static_cast<AVBufferRef*>(ctx->opaque));
  if (frames == nullptr) return AV_PIX_FMT_NONE;
  auto* framesContext = reinterpret_cast<AVHWFramesContext*>(frames->data);
  framesContext->format = AV_PIX_FMT_QSV;
  framesContext->sw_format = ctx->sw_pix_fmt;
  // Rounds the surface size up to a multiple of 32: a coded size of 1920x1080 gives 1920x1088.
  framesContext->width = FFALIGN(ctx->coded_width, 32);
  framesContext->height = FFALIGN(ctx->coded_height, 32);
  framesContext->initial_pool_size = 32;
  static_cast<AVQSVFramesContext*>(framesContext->hwctx)->frame_type = kQsvDecoderTarget;
  // Negotiation can run again, for example when the stream's size changes, so the previous pool's
  // reference goes before the new one is stored. If the init below fails, the context still owns
  // the new reference and frees it.
  av_buffer_unref(&ctx->hw_frames_ctx);
  ctx->hw_frames_ctx = frames;
  return av_hwframe_ctx_init(frames) >= 0 ? AV_PIX_FMT_QSV : AV_PIX_FMT_NONE;
}

// Makes the CUDA device and frames context at the first call and keeps them in the `opaque`
// record; later calls find hwframe_buffer set and answer at once.
AVPixelFormat CuvidUseCudaPixelFormat(AVCodecContext* ctx, const AVPixelFormat*) {
  // A context that came without a record gets an empty one, which WrapContext's deleter frees by
  // the decoder's name.
  if (ctx->opaque == nullptr) ctx->opaque = new CuvidDecodeOpaque{};
  auto* record = static_cast<CuvidDecodeOpaque*>(ctx->opaque);
  if (record->hwframe_buffer != nullptr) return AV_PIX_FMT_CUDA;
  AVDictionary* options = nullptr;
  // A zero means the caller gave no CUDA context, so the option is left out.
  if (record->cuda_context != 0) av_dict_set_int(&options, "cuda_context", record->cuda_context, 0);
  AVBufferRef* device = nullptr;
  const int ret = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_CUDA, "cuvid", options, 0);
  av_dict_free(&options);
  if (ret < 0) {
    LLOG(ERROR) << "av_hwdevice_ctx_create failed:" << AVErrorToString(ret);
    return AV_PIX_FMT_NONE;
  }
  AVBufferRef* hwframe_buffer = av_hwframe_ctx_alloc(device);
  CHECK(hwframe_buffer != nullptr);
  record->hwframe_buffer = hwframe_buffer;
  // The frames context holds its own reference to the device, so the local one can go.
  av_buffer_unref(&device);
  auto* frames = reinterpret_cast<AVHWFramesContext*>(record->hwframe_buffer->data);
  frames->format = AV_PIX_FMT_CUDA;
  frames->sw_format = AV_PIX_FMT_NV12;
  // A second reference: the record and the codec context each release their own.
  ctx->hw_frames_ctx = av_buffer_ref(record->hwframe_buffer);
  LLOG(INFO) << "init cuda pixel format....";
  return AV_PIX_FMT_CUDA;
}

std::shared_ptr<AVCodecContext> NewAVEncodeContextFromID(AVCodecID codec) {
  const AVCodec* encoder = avcodec_find_encoder(codec);
  if (encoder == nullptr) {
    LLOG(WARNING) << "unable to find encoder, ID:" << static_cast<int>(codec);
    return nullptr;
  }
  AVCodecContext* ctx = avcodec_alloc_context3(encoder);
  return ctx != nullptr ? WrapContext(ctx) : nullptr;
}

std::shared_ptr<AVCodecContext> NewAVEncodeContextFromName(const std::string& name) {
  const AVCodec* encoder = avcodec_find_encoder_by_name(name.c_str());
  if (encoder == nullptr) {
    LLOG(WARNING) << "unable to find encoder name:" << name;
    return nullptr;
  }
  AVCodecContext* ctx = avcodec_alloc_context3(encoder);
  return ctx != nullptr ? WrapContext(ctx) : nullptr;
}

std::shared_ptr<AVCodecContext> NewAVHwaccelEncodeContextFromID(AVCodecID codec, int type) {
  // The chosen type replaces kHwaccelNone before the switch; if the choice is not CUDA, Quick Sync
  // or AMF, the default case returns an empty pointer.
  if (type == kHwaccelNone) type = ChooseHwaccelEncoderImpl(codec);
  if (!IsH264OrHevc(codec)) return nullptr;
  const bool h264 = codec == AV_CODEC_ID_H264;
  const char* name = nullptr;
  switch (type) {
    case kHwaccelCuda: name = h264 ? "h264_nvenc" : "hevc_nvenc"; break;
    case kHwaccelQsv: name = h264 ? "h264_qsv" : "hevc_qsv"; break;
    case kHwaccelAmf: name = h264 ? "h264_amf" : "hevc_amf"; break;
    default: return nullptr;
  }
  return NewAVEncodeContextFromName(name);
}

// Walks the Annex B units up to the first SPS. True means that an SPS was found, even if its level
// was already 50 or lower and nothing was written.
bool ForceChangeLevelIDCTo50(uint8_t* data, int size, bool log) {
  if (data == nullptr || size <= 0) return false;
  const uint8_t* begin = data;
  const uint8_t* end = data + size;
  const uint8_t* at = FindStartCode(begin, begin, end);
  while (at < end) {
    while (at < end && *at == 0) ++at;
    // `at` now stands on the unit's header byte, past the zeros and the 01 of the start code.
    if (at < end) ++at;  // the 01
    const uint8_t* next = FindStartCode(at, begin, end);
    // The low five bits of an H.264 header byte are the unit type, and 7 is an SPS. The length
    // test keeps the level byte inside the unit.
    if (next - at > 4 && (at[0] & 0x1F) == 7) {
      // The header, profile and constraint bytes come first: in 67 64 00 33 the level is 33 hex,
      // 51, and becomes 50.
      uint8_t* level = data + (at - begin) + 3;
      if (*level > 50) {
        if (log) LLOG(INFO) << "force change sps level from " << int(*level) << " to 50";
        *level = 50;
      }
      return true;
    }
    at = next;
  }
  return false;
}

}  // namespace cvn
