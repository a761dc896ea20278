/*
 * Hands a rendered picture to FFmpeg frames through CUDA. ReadFrame blits the pass, flipped, into
 * one RGBA8 GL texture that stays registered with CUDA, and FillSample then picks the route by the
 * sample's frame format: RGBA is copied out of the mapped texture, CUDA frames are written by the
 * YUV kernels, and NV12 or YUV420P frames are converted into a pool frame first and then
 * downloaded. Init has to succeed before a read, as the driver tables, the texture and the frames
 * pool are used later without being set up again. The pool holds one software format at a time and
 * is rebuilt when a sample needs the other.
 */
#include "Media/TextureReader/CudaTextureReader.h"

#include <GL/gl.h>

#include <mutex>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_cuda.h>
#include <libavutil/pixfmt.h>
}

#include "ColorConvert/RgbToYuvKernels.h"
#include "Gfx/Gfx.h"
#include "Media/TextureLoader/CudaNV12TextureLoader.h"
#include "Util/cuda_functions.h"
#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaSample.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

// Tables of CUDA entry points shared by all readers in the process. Init refuses to go on while
// either is null, so the methods that run after it call through them unchecked.
CudaDriverFunctions* g_driver = nullptr;
CudaRuntimeFunctions* g_runtime = nullptr;
std::once_flag g_loadOnce;

// The load runs once per process, whatever its result: a later Init sees the same pointers and
// does not try again.
void LoadCudaOnce() {
  std::call_once(g_loadOnce, [] {
    LLOG(INFO) << "load cuda result: " << LoadCudaDriverFunctions(&g_driver);
    LLOG(INFO) << "load cuda runtime result: " << LoadCudaRuntimeFunctions(&g_runtime);
  });
}

// Makes a CUDA context current on the calling thread for the length of a block. The destructor
// pops it on every way out, early returns included, so the thread gets back the context it had
// before.
class ScopedContext {
 public:
  explicit ScopedContext(void* context) { g_driver->cuCtxPushCurrent_v2(static_cast<CUcontext>(context)); }
  ~ScopedContext() {
    CUcontext popped = nullptr;
    g_driver->cuCtxPopCurrent_v2(&popped);
  }
  // A copy would pop a second time for a single push.
  ScopedContext(const ScopedContext&) = delete;
  ScopedContext& operator=(const ScopedContext&) = delete;
};

// Turns a runtime result into a bool and logs a failure, so calls can be chained with && and the
// first failure keeps the following ones from running.
bool Ok(cudaError_t result, const char* call) {
  if (result == cudaSuccess) return true;
  LLOG(VERBOSE) << call << " failed " << static_cast<int>(result);
  return false;
}

}  // namespace

struct CudaTextureReader::CudaReadResources {
  GLuint texture = 0;
  Kestrel::Id pass;
  // Names everything gfx made between PushResourceLabel and PopResourceLabel, so one
  // DestroyResources call releases it.
  Kestrel::ResourceLabel label;
  // Null unless registration succeeded; the destructor relies on that to decide whether to
  // unregister.
  cudaGraphicsResource_t graphicsResource = nullptr;
  // An owned reference to the FFmpeg frames pool, null after a failed ResetHwContext.
  AVBufferRef* hwFrames = nullptr;
  // The layout of the pool's frames in device memory. FillSample compares it with what a sample
  // needs, and FillCudaFrame chooses the kernel by it.
  int softwareFormat = AV_PIX_FMT_NONE;
};

CudaTextureReader::CudaTextureReader() = default;

CudaTextureReader::~CudaTextureReader() {
  // Without resources, Init stopped before SetupResources, and the context pointers and the CUDA
  // tables may be unset.
  if (!resources_) return;
  if (resources_->texture) glDeleteTextures(1, &resources_->texture);
  if (resources_->label.IsValid() && appContext_->gfx()->IsValid()) gfx().DestroyResources(resources_->label);
  if (resources_->graphicsResource) {
    ScopedContext scope(cudaContext_);
    g_runtime->cudaGraphicsUnregisterResource(resources_->graphicsResource);
  }
  // Drops only the reader's own reference: pool frames already given to samples hold theirs and
  // stay usable. The CUDA context itself is borrowed and is not destroyed here.
  av_buffer_unref(&resources_->hwFrames);
}

int CudaTextureReader::GetPreferredPixelFormat() const { return AV_PIX_FMT_CUDA; }

std::vector<int> CudaTextureReader::GetSupportedPixelFormats() const {
  return {AV_PIX_FMT_CUDA, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGBA};
}

int CudaTextureReader::Init(Kestrel::AppContext* appContext, void* cudaContext, int width, int height) {
  const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
  if (!IsNvidiaVendor(vendor)) {
    // glGetString can return null, for instance with no current GL context, and a null char
    // pointer must not be streamed.
    LLOG(INFO) << "current opengl vendor is: " << (vendor ? vendor : "")
               << ", not NVIDIA, cuda texture reader disabled";
    return -1;
  }
  LoadCudaOnce();
  if (!g_driver || !g_runtime || !cudaContext) return -1;
  appContext_ = appContext;
  cudaContext_ = cudaContext;
  width_ = width;
  height_ = height;
  const int rc = SetupResources();
  if (rc != 0) return rc;
  // A trial allocation into a temporary frame, which goes back to the pool at once. A size the
  // device cannot allocate thus fails Init, and not the first read.
  return GetPoolBuffer(cvn::NewAVFrame().get());
}

// cuCtxGetDevice reports the device of the current context, so the caller must have pushed one.
// Only the major number counts: 2.1 is refused, 3.0 passes.
bool CudaTextureReader::CheckCudaComputeCapability() const {
  CUdevice device = 0;
  const CUresult got = g_driver->cuCtxGetDevice(&device);
  if (got != CUDA_SUCCESS) {
    LLOG(VERBOSE) << "cuCtxGetDevice failed " << static_cast<int>(got);
    return false;
  }
  cudaDeviceProp properties{};
  return Ok(g_runtime->cudaGetDeviceProperties(&properties, device), "cudaGetDeviceProperties") &&
         properties.major >= 3;
}

int CudaTextureReader::SetupResources() {
  resources_ = std::make_unique<CudaReadResources>();
  gfx().PushResourceLabel();
  // The texture is made with plain GL calls because CUDA registers a GL texture name; gfx then
  // wraps the same name, and the destructor deletes it separately.
  glGenTextures(1, &resources_->texture);
  glBindTexture(GL_TEXTURE_2D, resources_->texture);
  // Only level 0 exists. The default minifying filter expects mipmaps and would leave the texture
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  // The null pointer allocates storage without uploading anything. Four bytes per pixel is also
  // what FillRgbaFrame counts on for its row length.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  Kestrel::TextureSetup setup = Kestrel::TextureSetup::FromNativeTexture(
      width_, height_, 1, Kestrel::TextureType::Texture2D, Kestrel::PixelFormat::RGBA8, Kestrel::Usage::Immutable,
      resources_->texture, 0);
  // Lets the wrapped texture be the colour attachment of the pass that ReadFrame blits into; no
  // depth is needed for a blit.
  setup.IsRenderTarget = true;
  setup.DepthFormat = Kestrel::PixelFormat::InvalidPixelFormat;
  setup.Sampler.MinFilter = setup.Sampler.MagFilter = Kestrel::TextureFilterMode::Nearest;
  const Kestrel::Id texture = gfx().CreateTextureResource(setup);
  resources_->pass = gfx().CreatePassResource(Kestrel::PassSetup::From(texture));
  resources_->label = gfx().PopResourceLabel();

  {
    ScopedContext scope(cudaContext_);
    if (!CheckCudaComputeCapability()) {
      LLOG(VERBOSE) << "cuda check compute capability failed";
      return -1;
    }
    // Registration is costly, so it is done once here, and each read only maps and unmaps the
    // resource.
    const cudaError_t registered = g_runtime->cudaGraphicsGLRegisterImage(&resources_->graphicsResource,
                                                                          resources_->texture, GL_TEXTURE_2D, 0);
    if (registered != cudaSuccess) {
      LLOG(VERBOSE) << "cudaGraphicsGLRegisterImage failed " << static_cast<int>(registered);
      resources_->graphicsResource = nullptr;
      return -1;
    }
  }
  // NV12 is what FillSample wants for a sample without a frame or with a CUDA frame, so the common
  // case needs no rebuild.
  return ResetHwContext(AV_PIX_FMT_NV12);
}

// Replaces the frames pool by one of the given software format. The old pool is released first, so
// after a failure there is none, and PoolFrame returns null until a reset succeeds.
int CudaTextureReader::ResetHwContext(int softwareFormat) {
  av_buffer_unref(&resources_->hwFrames);
  // The device runs on the reader's own CUDA context, under which the
  // texture is registered.
  AVBufferRef* device = av_hwdevice_ctx_alloc(AV_HWDEVICE_TYPE_CUDA);
  if (!device) return -1;
  auto* cuda = static_cast<AVCUDADeviceContext*>(reinterpret_cast<AVHWDeviceContext*>(device->data)->hwctx);
  // Has to be set between alloc and init, which completes the device around the context it finds
  // here.
  cuda->cuda_ctx = static_cast<CUcontext>(cudaContext_);
  int rc = av_hwdevice_ctx_init(device);
  if (rc < 0) {
    LLOG(VERBOSE) << "av_hwdevice_ctx_create failed:" << cvn::AVErrorToString(rc);
    av_buffer_unref(&device);
    return -1;
  }
  AVBufferRef* hwframe_buffer = av_hwframe_ctx_alloc(device);
  CHECK(hwframe_buffer != nullptr);
  // The frames context keeps its own reference to the device, so the local one can go.
  av_buffer_unref(&device);
  auto* frames = reinterpret_cast<AVHWFramesContext*>(hwframe_buffer->data);
  // The format tells FFmpeg that the data lives in CUDA memory, sw_format how the planes are laid
  // out there. These fields must be filled before init, which builds the pool from them.
  frames->format = AV_PIX_FMT_CUDA;
  frames->sw_format = static_cast<AVPixelFormat>(softwareFormat);
  frames->width = width_;
  frames->height = height_;
  rc = av_hwframe_ctx_init(hwframe_buffer);
  if (rc < 0) {
    LLOG(VERBOSE) << "av_hwframe_ctx_init failed:" << cvn::AVErrorToString(rc);
    av_buffer_unref(&hwframe_buffer);
    return -1;
  }
  resources_->hwFrames = hwframe_buffer;
  resources_->softwareFormat = softwareFormat;
  return 0;
}

int CudaTextureReader::GetPoolBuffer(AVFrame* frame) {
  const int rc = resources_->hwFrames ? av_hwframe_get_buffer(resources_->hwFrames, frame, 0) : AVERROR(EINVAL);
  if (rc < 0) LLOG(VERBOSE) << "av_hwframe_get_buffer failed:" << cvn::AVErrorToString(rc);
  return rc < 0 ? rc : 0;
}

std::shared_ptr<AVFrame> CudaTextureReader::PoolFrame() {
  std::shared_ptr<AVFrame> frame = cvn::NewAVFrame();
  return GetPoolBuffer(frame.get()) == 0 ? frame : nullptr;
}

bool CudaTextureReader::ReadFrame(std::shared_ptr<cvn::MediaSample>& sample, const Kestrel::Id* pass,
                                  const ReadCallback&) {
  // The destination's top and bottom are swapped: at height 1080, source row 0 lands in row 1079.
  // GL counts rows from the bottom, video frames from the top.
  gfx().Blit(0, 0, width_, height_, 0, height_, width_, 0, pass ? *pass : Kestrel::Id(), resources_->pass);
  // Submits the blit before CUDA maps the texture; the map call then orders the CUDA work after
  // it.
  glFlush();
  return FillSample(sample);
}

bool CudaTextureReader::FillSample(std::shared_ptr<cvn::MediaSample>& sample) {
  std::shared_ptr<AVFrame> frame = sample->GetFrame();
  // RGBA is settled before the pool is looked at, since it needs neither a conversion nor a pool
  // frame.
  if (frame && frame->format == AV_PIX_FMT_RGBA) {
    if (!frame->buf[0]) {
      frame->width = width_;
      frame->height = height_;
      av_frame_get_buffer(frame.get(), 0);
    }
    return FillRgbaFrame(frame.get());
  }
  const int wanted = frame && frame->format == AV_PIX_FMT_YUV420P ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12;
  // Starting from the NV12 pool, samples of NV12, YUV420P and NV12 again cost two rebuilds, so
  // alternating formats is expensive.
  if (wanted != resources_->softwareFormat) ResetHwContext(wanted);
  // A CUDA frame without buffers gets its memory from the pool, so a pool frame takes its place in
  // the sample. The colour tags move along because FillCudaFrame chooses range and matrix by them.
  if (!frame || (frame->format == AV_PIX_FMT_CUDA && !frame->buf[0])) {
    std::shared_ptr<AVFrame> pooled = PoolFrame();
    if (!pooled) return false;
    if (frame) {
      pooled->color_range = frame->color_range;
      pooled->colorspace = frame->colorspace;
      pooled->color_primaries = frame->color_primaries;
      pooled->color_trc = frame->color_trc;
    }
    sample->SetFrame(pooled);
    frame = pooled;
  }
  if (frame->format != AV_PIX_FMT_CUDA && !frame->buf[0]) {
    frame->width = width_;
    frame->height = height_;
    av_frame_get_buffer(frame.get(), 0);
  }
  switch (frame->format) {
    case AV_PIX_FMT_CUDA:
      return FillCudaFrame(frame.get());
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_YUV420P: {
      // The kernels write device memory, so a CPU frame is filled by way of a pool frame. The pool
      // was set to this frame's format above, so the transfer is a plain download without
      // conversion.
      std::shared_ptr<AVFrame> staging = PoolFrame();
      if (!staging) return false;
      staging->color_range = frame->color_range;
      staging->colorspace = frame->colorspace;
      staging->color_primaries = frame->color_primaries;
      staging->color_trc = frame->color_trc;
      if (!FillCudaFrame(staging.get())) return false;
      const int rc = av_hwframe_transfer_data(frame.get(), staging.get(), 0);
      if (rc < 0) {
        LLOG(VERBOSE) << "av_hwframe_transfer_data failed:" << cvn::AVErrorToString(rc);
        return false;
      }
      return true;
    }
    default:
      return false;
  }
}

bool CudaTextureReader::FillRgbaFrame(AVFrame* frame) {
  ScopedContext scope(cudaContext_);
  if (!Ok(g_runtime->cudaGraphicsMapResources(1, &resources_->graphicsResource, nullptr), "cudaGraphicsMapResources"))
    return false;
  cudaArray_t array = nullptr;
  // Each row copies width x 4 bytes and then steps by linesize: at width 1918 that is 7672 bytes,
  // with any padding behind them left alone.
  bool ok = Ok(g_runtime->cudaGraphicsSubResourceGetMappedArray(&array, resources_->graphicsResource, 0, 0),
               "cudaGraphicsSubResourceGetMappedArray") &&
            Ok(g_runtime->cudaMemcpy2DFromArray(frame->data[0], frame->linesize[0], array, 0, 0,
                                                static_cast<size_t>(width_) * 4, height_, cudaMemcpyDeviceToHost),
               "cudaMemcpy2DFromArray");
  // Runs after a failed copy too, as GL must not use the texture while CUDA has it mapped. Its own
  // failure is logged but does not change the result.
  Ok(g_runtime->cudaGraphicsUnmapResources(1, &resources_->graphicsResource, nullptr), "cudaGraphicsUnmapResources");
  return ok;
}

// Converts the shared texture into the planes of a pool frame: map, wrap the array in a texture
// object, run the kernel, then undo these steps in reverse.
bool CudaTextureReader::FillCudaFrame(AVFrame* frame) {
  ScopedContext scope(cudaContext_);
  if (!Ok(g_runtime->cudaGraphicsMapResources(1, &resources_->graphicsResource, nullptr), "cudaGraphicsMapResources"))
    return false;
  cudaArray_t array = nullptr;
  cudaTextureObject_t texture = 0;
  bool ok = Ok(g_runtime->cudaGraphicsSubResourceGetMappedArray(&array, resources_->graphicsResource, 0, 0),
               "cudaGraphicsSubResourceGetMappedArray");
  if (ok) {
    cudaResourceDesc resource{};
    resource.resType = cudaResourceTypeArray;
    resource.res.array.array = array;
    // All zero means point sampling, unnormalized coordinates and raw element values, so the
    // kernels address single pixels.
    cudaTextureDesc description{};
    ok = Ok(g_runtime->cudaCreateTextureObject(&texture, &resource, &description, nullptr), "cudaCreateTextureObject");
  }
  if (ok) {
    // Untagged frames count as video range, and every colorspace other than BT.709 takes the
    // kernels' other matrix.
    const bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    const bool bt709 = frame->colorspace == AVCOL_SPC_BT709;
    // Taken from the pool because the frame's own format is CUDA for both layouts.
    const bool nv12 = resources_->softwareFormat == AV_PIX_FMT_NV12;
    if (!logged_) {
      logged_ = true;
      LLOG(INFO) << (nv12 ? "convert to nv12 with " : "convert to yuv420p with ")
                 << (fullRange ? "full range" : "video range");
    }
    const int launched =
        nv12 ? convertRGBA2NV12(texture, width_, height_, frame->data[0], frame->linesize[0], frame->data[1],
                                frame->linesize[1], fullRange, bt709)
             : convertRGBA2YUV420P(texture, width_, height_, frame->data[0], frame->linesize[0], frame->data[1],
                                   frame->linesize[1], frame->data[2], frame->linesize[2], fullRange, bt709);
    if (launched != 0) {
      LLOG(VERBOSE) << "convertRGBA2YUV failed " << launched;
      ok = false;
    }
    // Reached only when the texture object was created, whether or not the kernel succeeded.
    Ok(g_runtime->cudaDestroyTextureObject(texture), "cudaDestroyTextureObject");
  }
  Ok(g_runtime->cudaGraphicsUnmapResources(1, &resources_->graphicsResource, nullptr), "cudaGraphicsUnmapResources");
  return ok;
}

}  // namespace olmrender
