/*
 * Creates, copies and classifies FFmpeg frames held by shared pointers whose deleter releases the
 * frame. Functions that touch pixels split on the pixel format: software planes are copied by
 * FFmpeg, CUDA planes by driver functions in the shared table g_cuda. LoadCuda fills that table
 * once per process, so a path that uses it has to call LoadCuda first and stop when it returns
 * false.
 */
#include "av_toolbox/frame_util.h"

#include <mutex>

#include "llog/llog.h"

// The loader's types must come before FFmpeg's CUDA header, which needs them.
#include <ffnvcodec/dynlink_loader.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_cuda.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace cvn {
namespace {

std::once_flag g_cudaOnce;
// Stays null unless LoadCuda succeeds. It is written inside the call_once alone, so a thread that
// has returned from LoadCuda reads a settled value without a lock.
CudaFunctions* g_cuda = nullptr;

std::shared_ptr<AVFrame> Wrap(AVFrame* frame) {
  return std::shared_ptr<AVFrame>(frame, [](AVFrame* f) { av_frame_free(&f); });
}

// A format number without a descriptor counts as software here, so callers still need to cope with
// an unknown format.
bool IsHwFormat(int format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  return desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_HWACCEL);
}

// Bytes per row and rows of a plane of a picture in `format`.
bool PlaneGeometry(AVPixelFormat format, int width, int height, int plane, int* rowBytes,
                   int* rows) {
  // Chroma rows are rounded up: a 4:2:0 picture 1081 rows high has (1081 + 1) >> 1 = 541 rows in
  // plane 1. For a plane the format lacks, the row bytes come back as zero or less while the
  // result is still true, which is why callers test them.
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (desc == nullptr) return false;
  *rowBytes = av_image_get_linesize(format, width, plane);
  *rows = plane == 0 ? height : AV_CEIL_RSHIFT(height, desc->log2_chroma_h);
  return true;
}

}  // namespace

std::shared_ptr<AVFrame> NewAVFrame() {
  AVFrame* frame = av_frame_alloc();
  CHECK(frame != nullptr) << "alloc frame nullptr";
  return Wrap(frame);
}

std::shared_ptr<AVFrame> NewVideoAVFrame(int width, int height, int format, int align) {
  std::shared_ptr<AVFrame> frame = NewAVFrame();
  frame->width = width;
  frame->height = height;
  frame->format = format;
  // A frame without its picture would read and write through null planes.
  const int ret = av_frame_get_buffer(frame.get(), align);
  if (ret < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(ret, text, sizeof text);
    LLOG(ERROR) << "no buffers for a " << width << "x" << height << " video frame of format " << format << ": "
                << text;
    return nullptr;
  }
  return frame;
}

std::shared_ptr<AVFrame> NewAudioAVFrame(uint64_t channelLayout, int sampleRate, int samples,
                                         int sampleFormat) {
  std::shared_ptr<AVFrame> frame = NewAVFrame();
  av_channel_layout_from_mask(&frame->ch_layout, channelLayout);
  frame->sample_rate = sampleRate;
  frame->nb_samples = samples;
  frame->format = sampleFormat;
  if (av_frame_get_buffer(frame.get(), 1) >= 0) {
    // Silence depends on the sample format: unsigned 8-bit samples rest at 0x80, the others at
    // zero, so a plain memset to zero would not do.
    av_samples_set_silence(frame->extended_data, 0, samples, frame->ch_layout.nb_channels,
                           static_cast<AVSampleFormat>(sampleFormat));
  }
  return frame;
}

std::shared_ptr<AVFrame> CloneAVFrame(const std::shared_ptr<AVFrame>& frame) {
  if (!frame) {
    LLOG(WARNING) << "clone null avframe?";
    return nullptr;
  }
  // The clone shares reference-counted buffers with its source, so whoever wants to change pixels
  // through it must call av_frame_make_writable first.
  AVFrame* clone = av_frame_clone(frame.get());
  if (clone == nullptr) {
    LLOG(ERROR) << "clone avframe failed";
    return nullptr;
  }
  return Wrap(clone);
}

std::shared_ptr<AVFrame> NewHwAVFrame(AVBufferRef* framesContext) {
  std::shared_ptr<AVFrame> frame = NewAVFrame();
  av_hwframe_get_buffer(framesContext, frame.get(), 0);
  return frame;
}

// On false both outputs are left as they were. The range is read from the frame even for CUDA,
// because the frames context describes the layout and not the colour range.
bool GetFrameSwFormat(const AVFrame* frame, AVPixelFormat* format, AVColorRange* range) {
  if (!IsHwFormat(frame->format)) {
    *format = static_cast<AVPixelFormat>(frame->format);
    *range = frame->color_range;
    return true;
  }
  if (frame->format == AV_PIX_FMT_CUDA && frame->hw_frames_ctx != nullptr) {
    *format = reinterpret_cast<AVHWFramesContext*>(frame->hw_frames_ctx->data)->sw_format;
    *range = frame->color_range;
    return true;
  }
  return false;
}

bool LoadCuda() {
  // Concurrent first callers wait here for one load. A failure is remembered as well: later calls
  // return false without another attempt.
  std::call_once(g_cudaOnce, [] {
    const int result = cuda_load_functions(&g_cuda, nullptr);
    if (result != 0) {
      LLOG(INFO) << "load cuda result: " << result;
      g_cuda = nullptr;
    }
  });
  return g_cuda != nullptr;
}

// The caller provides room for the pitch times the rows. Plane 1 of a 1920x1080 YUV420P frame,
// copied with pitch 0, takes 960 * 540 = 518400 bytes.
bool CopyVideoPlane(const AVFrame* frame, uint8_t* dst, int plane, int pitch) {
  if (plane < 0 || plane > 2) return false;
  if (!IsHwFormat(frame->format)) {
    if (frame->data[plane] == nullptr) return false;
    int rowBytes = 0;
    int rows = 0;
    if (!PlaneGeometry(static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                       plane, &rowBytes, &rows) ||
        rowBytes <= 0 || rows <= 0) {
      return false;
    }
    av_image_copy_plane(dst, pitch > 0 ? pitch : rowBytes, frame->data[plane],
                        frame->linesize[plane], rowBytes, rows);
    return true;
  }
  if (frame->format == AV_PIX_FMT_CUDA) {
    if (!LoadCuda()) {
      LLOG(ERROR) << "cuda library can't load, failed copy cuda frame plane: " << plane;
      return false;
    }
    if (frame->hw_frames_ctx == nullptr) return false;
    auto* frames = reinterpret_cast<AVHWFramesContext*>(frame->hw_frames_ctx->data);
    int rowBytes = 0;
    int rows = 0;
    // The layout comes from the context's software format, since the CUDA pixel format itself says
    // nothing about planes.
    if (!PlaneGeometry(frames->sw_format, frame->width, frame->height, plane, &rowBytes, &rows) ||
        rowBytes <= 0) {
      return false;
    }
    auto* device = static_cast<AVCUDADeviceContext*>(frames->device_ctx->hwctx);
    // The driver copies within the context current on this thread, so the one that owns the
    // surface is pushed first. From here on there is no early return, because the push has to be
    // matched by the pop below even when the copy fails.
    if (g_cuda->cuCtxPushCurrent(device->cuda_ctx) != CUDA_SUCCESS) return false;
    bool copied = false;
    if (rows > 0) {
      CUDA_MEMCPY2D copy = {};
      copy.srcMemoryType = CU_MEMORYTYPE_DEVICE;
      // For CUDA frames data[] holds device addresses, which the CPU must not dereference.
      copy.srcDevice = reinterpret_cast<CUdeviceptr>(frame->data[plane]);
      copy.srcPitch = frame->linesize[plane];
      copy.dstMemoryType = CU_MEMORYTYPE_HOST;
      copy.dstHost = dst;
      copy.dstPitch = pitch > 0 ? pitch : rowBytes;
      copy.WidthInBytes = rowBytes;
      copy.Height = rows;
      copied = g_cuda->cuMemcpy2D(&copy) == CUDA_SUCCESS;
      if (!copied) LLOG(ERROR) << "Error transferring the data from the CUDA frame, plane: " << plane;
    }
    CUcontext popped = nullptr;
    g_cuda->cuCtxPopCurrent(&popped);
    return copied;
  }
  const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
  LLOG(ERROR) << "copy frame plane is not support, format: " << (name != nullptr ? name : "null");
  return false;
}

std::shared_ptr<AVFrame> CopyCUDAFrameToHost(const AVFrame* frame) {
  std::shared_ptr<AVFrame> host = NewAVFrame();
  const int result = av_hwframe_transfer_data(host.get(), frame, 0);
  if (result < 0) {
    LLOG(ERROR) << "Error transferring hardware frame to system memory, " << result;
    return nullptr;
  }
  // The transfer moves pixels; timestamps, colour description and side data have to be copied
  // separately.
  av_frame_copy_props(host.get(), frame);
  return host;
}

std::shared_ptr<AVFrame> PackFramePlanes(const std::shared_ptr<AVFrame>& frame) {
  bool packed = true;
  const int w = frame->width;
  switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
      // A 1920 wide picture passes with line sizes 1920, 960 and 960. An odd width can't pass,
      // since twice a chroma line is even, and is therefore copied.
      packed = frame->linesize[0] == w && frame->linesize[1] * 2 == w && frame->linesize[2] * 2 == w;
      break;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
      packed = frame->linesize[0] == w && frame->linesize[1] == w && frame->linesize[2] == w;
      break;
    default:
      break;
  }
  if (packed) return frame;
  // Alignment 1 makes each line as long as its row bytes, which removes the padding.
  std::shared_ptr<AVFrame> copy = NewVideoAVFrame(frame->width, frame->height, frame->format, 1);
  if (!copy) return nullptr;
  av_frame_copy(copy.get(), frame.get());
  av_frame_copy_props(copy.get(), frame.get());
  return copy;
}

bool IsValidVideoFrame(const AVFrame* frame) { return frame->width >= 1 && frame->height >= 1; }

bool IsValidAudioFrame(const AVFrame* frame) {
  return frame->ch_layout.nb_channels >= 1 && frame->sample_rate >= 1 && frame->nb_samples >= 1;
}

int GetPlaneLinesize(AVPixelFormat format, int plane, int width) {
  return av_image_get_linesize(format, width, plane);
}

bool IsSupportedHwFrame(const AVFrame* frame) {
  // Software frames pass too, so false means a hardware format outside the list below.
  if (!IsHwFormat(frame->format)) return true;
  switch (frame->format) {
    case AV_PIX_FMT_CUDA:
    case AV_PIX_FMT_VIDEOTOOLBOX:
    case AV_PIX_FMT_D3D11:
    case AV_PIX_FMT_DXVA2_VLD:
      return true;
    default:
      return false;
  }
}

}  // namespace cvn
