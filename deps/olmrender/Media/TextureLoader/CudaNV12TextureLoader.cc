/*
 * Copies decoded CUDA frames into GL textures without passing through system memory. The
 * constructor binds the process-wide function tables and checks the GL vendor, and IsEnabled gates
 * the other steps on both. CreateTextureFrame makes two GL textures and registers each with CUDA
 * under the frame's own context; LoadFrame later maps them, copies luma and chroma, and unmaps
 * them. Both work with that context pushed on the calling thread, and the planes keep it together
 * with the tables so that they can unregister themselves.
 */
#include "Media/TextureLoader/CudaNV12TextureLoader.h"

#include <cuda.h>
#include <cuda_runtime_api.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Base/ColorFormat.h"
#include "Gfx/private/gl/gl.h"
#include "Media/TextureFrame.h"
#include "Media/TextureLoader/CudaResBackendTex.h"
#include "Media/TextureLoader/PlaneTextures.h"
#include "Media/TextureLoader/SampleFormat.h"
#include "Util/cuda_functions.h"
#include "Util/cuda_util.h"
#include "awl/string_util.h"
#include "editor2/MediaSample.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

// This loader's own tables, bound once per process.
CudaDriverFunctions* g_driver = nullptr;
CudaRuntimeFunctions* g_runtime = nullptr;
// Shared by all loaders in the process, so that constructing several, even on different threads,
// binds the tables once.
std::once_flag g_loadOnce;

// With write-discard CUDA does not keep the old texels, which suits LoadFrame: it rewrites both
// planes rather than updating part of them.
constexpr unsigned kRegisterWriteDiscard = 2;  // cudaGraphicsRegisterFlagsWriteDiscard

void LoadCudaOnce() {
  std::call_once(g_loadOnce, [] {
    LLOG(INFO) << "load cuda result: " << LoadCudaDriverFunctions(&g_driver);
    LLOG(INFO) << "load cuda runtime result: " << LoadCudaRuntimeFunctions(&g_runtime);
  });
}

// Pushes a CUDA context on the calling thread for the life of the object.
class ScopedCudaContext {
 public:
  // Dereferences g_driver, so IsEnabled must have returned true before an object is made.
  explicit ScopedCudaContext(CUcontext context) { g_driver->cuCtxPushCurrent_v2(context); }
  // Pops whatever is on top of the thread's context stack, so pushes and pops made within the
  // object's life must balance, and it must end on the thread that created it.
  ~ScopedCudaContext() {
    CUcontext popped = nullptr;
    g_driver->cuCtxPopCurrent_v2(&popped);
  }
  // A copy would pop a second time for a single push.
  ScopedCudaContext(const ScopedCudaContext&) = delete;
  ScopedCudaContext& operator=(const ScopedCudaContext&) = delete;
};

// Turns a CUDA runtime result into a bool and logs a failure under the call's name, so that calls
// can be chained with &&.
bool Succeeded(cudaError_t result, const char* call) {
  if (result == cudaSuccess) return true;
  LLOG(VERBOSE) << call << " failed " << static_cast<int>(result);
  return false;
}

}  // namespace

bool IsNvidiaVendor(const char* vendor) {
  return awl::StartsWithIgnoreCase(vendor != nullptr ? vendor : "", "NVIDIA");
}

CudaNV12TextureLoader::CudaNV12TextureLoader(Kestrel::AppContext* appContext, bool frameFlag)
    : TextureLoader(appContext, frameFlag) {
  LoadCudaOnce();
  // glGetString returns null when no context is current; that counts as not NVIDIA and leaves the
  // loader disabled.
  const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
  isNvidiaVendor_ = IsNvidiaVendor(vendor);
  if (!isNvidiaVendor_) {
    LLOG(INFO) << "current opengl vendor is: " << (vendor != nullptr ? vendor : "")
               << ", not NVIDIA, cuda texture loader disabled";
  }
}

bool CudaNV12TextureLoader::IsEnabled() const {
  return g_driver != nullptr && g_runtime != nullptr && isNvidiaVendor_;
}

// The frame itself must be in CUDA memory, while the software format tells how its planes are laid
// out. The null test stands before the read of frame->format.
bool CudaNV12TextureLoader::CanLoad(const std::shared_ptr<cvn::MediaSample>& sample) {
  const AVFrame* frame = SampleFrame(sample);
  SwFormat sw;
  // Other layouts in CUDA memory go to the loader of their layout, which
  // downloads them: two NV12 planes would not hold them.
  return IsEnabled() && frame != nullptr && frame->format == AV_PIX_FMT_CUDA &&
         SampleSwFormat(sample, &sw) &&
         (sw.format == AV_PIX_FMT_NV12 || sw.format == AV_PIX_FMT_P010LE);
}

std::shared_ptr<TextureFrame> CudaNV12TextureLoader::CreateTextureFrame(
    const std::shared_ptr<cvn::MediaSample>& sample) {
  SwFormat sw;
  if (!IsEnabled() || !SampleSwFormat(sample, &sw)) return nullptr;
  const AVFrame* frame = SampleFrame(sample);
  CUcontext context = CudaUtil::GetFrameCudaContext(frame);
  // Declared before the planes, so on every later return the context is popped only after a local
  // plane list has been destroyed.
  ScopedCudaContext pushed(context);

  const bool wide = sw.format == AV_PIX_FMT_P010LE;
  // Luma has one channel at full size, chroma two interleaved channels at half size: 1920 x 1080
  // gives 960 x 540 chroma texels.
  const std::vector<PlaneLayout> layouts = {Plane(frame->width, frame->height, 1, wide),
                                            Plane(frame->width / 2, frame->height / 2, 2, wide)};
  std::vector<GLuint> names = DefinePlaneTextures(layouts, __FILE__, __LINE__);
  if (names.empty()) return nullptr;
  std::vector<std::unique_ptr<STex>> planes;
  for (GLuint name : names) {
    cudaGraphicsResource_t resource = nullptr;
    if (!Succeeded(g_runtime->cudaGraphicsGLRegisterImage(&resource, name, GL_TEXTURE_2D,
                                                         kRegisterWriteDiscard),
                   "cudaGraphicsGLRegisterImage")) {
      // The registered planes unregister and delete their own textures.
      const size_t registered = planes.size();
      // The count is taken before clear() empties the list. If the second registration fails,
      // registered is 1: clear() unregisters and deletes names[0], and the loop deletes names[1],
      // so no name is deleted twice or left behind.
      planes.clear();
      for (size_t i = registered; i < names.size(); ++i) glDeleteTextures(1, &names[i]);
      return nullptr;
    }
    // From here on the plane owns both the GL name and the registration.
    planes.push_back(std::make_unique<CudaResBackendTex>(name, STex::kTexture2D,
                                                         resource, context, g_driver, g_runtime));
  }
  // The low-bits flag is false because P010 keeps its 10 bits at the top of each 16-bit word, so
  // the colour matrix needs no extra scale by 64.
  auto texture = std::make_shared<TextureFrame>(std::move(planes), frame->width, frame->height,
                                                MakeColorFormat(sw.format, sw.range),
                                                FrameColorSpace(frame), frameFlag, false, true);
  texture->SetCudaRegistered(true);
  return texture;
}

bool CudaNV12TextureLoader::IsCompatible(const std::shared_ptr<TextureFrame>& frame,
                                         const std::shared_ptr<cvn::MediaSample>& sample) {
  return FitsTextureFrame(frame, sample);
}

// Expects a frame made by this loader, since its planes are cast to CudaResBackendTex unchecked.
// On failure the frame keeps its earlier source sample and rotation, though its texels may already
// have changed.
bool CudaNV12TextureLoader::LoadFrame(const std::shared_ptr<cvn::MediaSample>& sample,
                                      const std::shared_ptr<TextureFrame>& frame) {
  // Must precede the context push, which goes through g_driver.
  if (!IsEnabled()) return false;
  const AVFrame* picture = SampleFrame(sample);
  SwFormat sw;
  SampleSwFormat(sample, &sw);
  bool loaded = false;
  {
    ScopedCudaContext pushed(CudaUtil::GetFrameCudaContext(picture));
    // Each plane's texture row in bytes: the chroma row of an odd width is one
    // byte per sample shorter than the luma row.
    const size_t bytes = sw.format == AV_PIX_FMT_P010LE ? 2 : 1;
    // For a width of 1921 in P010 the luma row is 1921 * 2 = 3842 bytes and the chroma row 960 * 2
    // * 2 = 3840.
    const size_t rowBytes[2] = {static_cast<size_t>(picture->width) * bytes,
                                static_cast<size_t>(picture->width / 2) * 2 * bytes};
    const auto& texs = frame->GetNativeTextures();
    CHECK_EQ(texs.size(), 2);
    cudaGraphicsResource_t resources[2] = {
        static_cast<const CudaResBackendTex&>(*texs[0]).GetResource(),
        static_cast<const CudaResBackendTex&>(*texs[1]).GetResource()};
    const size_t rows[2] = {static_cast<size_t>(picture->height),
                            static_cast<size_t>(picture->height / 2)};
    cudaArray_t arrays[2] = {nullptr, nullptr};
    // Counts successful maps, not successful steps: a resource whose array lookup fails is still
    // mapped and has to be unmapped. If mapping the second plane fails, mapped is 1, both copies
    // are skipped and only the first plane is unmapped.
    int mapped = 0;
    loaded = true;
    for (int i = 0; i < 2 && loaded; ++i) {
      loaded = Succeeded(g_runtime->cudaGraphicsMapResources(1, &resources[i], nullptr),
                         "cudaGraphicsMapResources");
      if (loaded) ++mapped;
      loaded = loaded && Succeeded(g_runtime->cudaGraphicsSubResourceGetMappedArray(
                                       &arrays[i], resources[i], 0, 0),
                                   "cudaGraphicsSubResourceGetMappedArray");
    }
    for (int i = 0; i < 2 && loaded; ++i) {
      // Both ends are device memory. The source advances by linesize, which may include padding,
      // while only rowBytes of each row are copied.
      loaded = Succeeded(g_runtime->cudaMemcpy2DToArray(arrays[i], 0, 0, picture->data[i],
                                                        static_cast<size_t>(picture->linesize[i]),
                                                        rowBytes[i], rows[i], cudaMemcpyDeviceToDevice),
                         "cudaMemcpy2DToArray");
    }
    // Runs after failures too, because GL must not use a texture while CUDA has it mapped. A
    // failed unmap also makes the load fail.
    for (int i = 0; i < mapped; ++i) {
      const bool unmapped = Succeeded(
          g_runtime->cudaGraphicsUnmapResources(1, &resources[i], nullptr), "cudaGraphicsUnmapResources");
      loaded = loaded && unmapped;
    }
  }
  if (!loaded) return false;
  // The frame shares ownership of the sample, so the decoded source memory outlives this call.
  frame->SetSourceSample(sample);
  frame->SetRotation(static_cast<float>(sample->GetMeta()->rotate));
  return true;
}

}  // namespace olmrender
