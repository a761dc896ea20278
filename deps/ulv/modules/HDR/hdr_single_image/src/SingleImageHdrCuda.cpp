// The CUDA back-end's set-up, its task packages, the worker thread and the
// steps the worker runs; the frame entry points are in
// SingleImageHdrCudaFrames.cpp.
#include "hdr_single_image/SingleImageHdrCuda.h"

#include <initializer_list>

#include <GL/gl.h>
#include <cuda_gl_interop.h>

#include <opencv2/imgproc.hpp>

#include "cuda_layer/cud_device.h"
#include "cuda_layer/cud_error.h"
#include "hdr_cuda_kernels.h"
#include "hpc/ulv_log.h"

namespace ulv {

namespace {

constexpr const char* kInit = "ulv::SingleImageHdrCuda::init";
constexpr const char* kInitPackage = "ulv::SingleImageHdrCuda::InitPackage";

// cudaTextureDesc numbers: clamp addressing, linear filtering.
constexpr int kClamp = 1;
constexpr int kLinear = 1;
// Read modes of a texture: element reads give the stored value, normalised reads turn an 8-bit 255
// into 1.0. Linear filtering needs float results, so the F32 map is read as it is and the U8 grey
// has to be read normalised.
constexpr int kReadElement = 0;
constexpr int kReadNormalised = 1;
// CudTexture formats and usages.
constexpr int kFormatU8 = 0;
constexpr int kFormatF32 = 5;
constexpr int kFormatU8x4 = 24;
constexpr int kUsageTexture = 1;
constexpr int kUsageSurface = 4;
constexpr int kUsageSampledSurface = 6;

aError Logged(const char* function, const aError& status) {
  return PropagateError(LLOG_FILE, __LINE__, llog::kSeverityERROR, function, status);
}

// A pinned buffer of `bytes` and an image of rows x cols `type` over it.
aError PinnedImage(int rows, int cols, int type, std::shared_ptr<cud::CudBuffer1D>* buffer, cv::Mat* image) {
  auto created = std::make_shared<cud::CudBuffer1D>();
  // The cast comes first so that the product is formed in size_t and not in int; 1080 rows of 1920
  // CV_8UC3 pixels give 1080 * 1920 * 3 = 6220800 bytes.
  const size_t bytes = static_cast<size_t>(rows) * cols * CV_ELEM_SIZE(type);
  aError status = created->Create(static_cast<uint32_t>(bytes), true, 0);
  // The Mat set up below is only a header over the pinned memory and does not own it, so the
  // buffer must live as long as the image is used; the task package holds both. On failure neither
  // output is touched.
  if (!status.ok()) return status;
  *image = cv::Mat(rows, cols, type, created->data);
  *buffer = std::move(created);
  return aError::Ok();
}

// With a null `sampling` the descriptor stays as CudTexture makes it; otherwise the read mode it
// points to is joined with clamping and linear filtering, before Create builds the texture.
// `*texture` changes only on success.
aError Texture(int width, int height, int format, int usage, const int* sampling,
               std::shared_ptr<cud::CudTexture>* texture) {
  auto created = std::make_shared<cud::CudTexture>();
  if (sampling != nullptr) created->SetTextureDesc(kClamp, kLinear, *sampling, 1);
  aError status = created->Create(width, height, format, usage, 1);
  if (!status.ok()) return status;
  *texture = std::move(created);
  return aError::Ok();
}

}  // namespace

// The worker uses the stream, queue and packages of this object, so it is joined before they go; a
// std::thread destroyed while still joinable would also end the program.
SingleImageHdrCuda::~SingleImageHdrCuda() { StopWorkLoop(); }

// Width 0 with height 0 means the size and device SetSharedResource recorded, so that call has to
// come first on the shared route. init(0, 5) and init(1, 1) both answer -10, and a refused call
// leaves the running worker and its packages as they were.
aError SingleImageHdrCuda::init(int32_t width, int32_t height) {
  const bool valid = width != 0 ? width >= 2 && height >= 2
                                : height == 0 && width_ > 0 && height_ > 0 && device_index_ >= 0;
  if (!valid) {
    LLOG(ERROR) << width << "," << height << "," << width_ << "," << height_ << "," << device_index_;
    return aError(-10, "");
  }
  if (width == 0) {
    width = width_;
    height = height_;
  }
  const cv::Size processing = HdrProcessingSize(width, height);
  // The old worker runs the packages still queued at the size they were made
  // for; only then does the new size take over.
  StopWorkLoop();
  width_ = width;
  height_ = height;

  // A negative index means that no device was chosen yet. Otherwise the calling thread is switched
  // to the recorded device, because CUDA keeps the current device per thread and the allocations
  // below go to the current one.
  if (device_index_ < 0) {
    ULV_RETURN_IF_ERROR(cud::CudDevice::ChooseDevice(-1), kInit);
    device_index_ = cud::CudDevice::CurrentDevice();
  } else if (device_index_ != cud::CudDevice::CurrentDevice()) {
    cudaSetDevice(device_index_);
  }
  // Made after the device is settled, since a stream belongs to the device that is current when it
  // is created.
  stream_ = std::make_shared<cud::CudStream>();
  ULV_RETURN_IF_ERROR(stream_->Create(-1, 0), kInit);
  // Has to come before InitPackage and InitKernelHelpers, which take proc_width_ and proc_height_
  // as the size of the map and the reduced grey.
  ULV_RETURN_IF_ERROR(singleImageHdrBase::init(processing.width, processing.height), kInit);
  host_package0_ = std::make_shared<CudaHdrTaskPackage>();
  ULV_RETURN_IF_ERROR(InitPackage(host_package0_, false), kInit);
  host_package1_ = std::make_shared<CudaHdrTaskPackage>();
  ULV_RETURN_IF_ERROR(InitPackage(host_package1_, false), kInit);
  current_package_ = host_package0_;
  shared_package_ = std::make_shared<CudaHdrTaskPackage>();
  ULV_RETURN_IF_ERROR(InitPackage(shared_package_, true), kInit);
  // A frame still pending from before this init refers to the old package and size; it is dropped,
  // and a flush right after init answers -21.
  pending_shared_package_.reset();
  // Holds the map of the newest two-source frame while the package's own map is still being
  // uploaded for the frame before it; HdrMultiSrcGlTexture copies it over afterwards.
  next_map_.create(proc_height_, proc_width_, CV_32FC1);
  ULV_RETURN_IF_ERROR(InitKernelHelpers(width_, height_, proc_width_, proc_height_), kInit);
  // Started last, when the device index, stream, packages and launch sizes that the loop and its
  // tasks read are all in place.
  work_thread_ = std::thread([this] { CudaWorkLoop(); });
  return aError::Ok();
}

// Frame-size members carry the picture, processing-size members the reduced grey and the map. Both
// kinds of package share the first part; a shared one adds the skin map, the scaled source and a
// ring of grey images, a host one a single grey image. The first failed allocation ends the
// set-up.
aError SingleImageHdrCuda::InitPackage(Package& package, bool shared) {
  const int w = width_, h = height_, pw = proc_width_, ph = proc_height_;
  CudaHdrTaskPackage& p = *package;
  p.input_device = std::make_shared<cud::CudBuffer2D>();
  ULV_RETURN_IF_ERROR(p.input_device->Create(w, h, 3, false, 0), kInitPackage);
  p.output_device = std::make_shared<cud::CudBuffer2D>();
  ULV_RETURN_IF_ERROR(p.output_device->Create(w, h, 3, false, 0), kInitPackage);
  ULV_RETURN_IF_ERROR(Texture(pw, ph, kFormatF32, kUsageTexture, &kReadElement, &p.enhance_map_texture), kInitPackage);
  ULV_RETURN_IF_ERROR(Texture(w, h, kFormatU8, kUsageTexture, &kReadNormalised, &p.full_gray_texture), kInitPackage);
  ULV_RETURN_IF_ERROR(PinnedImage(h, w, CV_8UC3, &p.input_host_buffer, &p.input_image), kInitPackage);
  ULV_RETURN_IF_ERROR(PinnedImage(ph, pw, CV_32FC1, &p.enhance_map_host_buffer, &p.enhance_map), kInitPackage);
  ULV_RETURN_IF_ERROR(PinnedImage(h, w, CV_8UC1, &p.full_gray_host_buffer, &p.full_gray_image), kInitPackage);
  ULV_RETURN_IF_ERROR(PinnedImage(h, w, CV_8UC3, &p.output_host_buffer, &p.output_image), kInitPackage);
  p.device_index = device_index_;
  p.shared = shared;
  if (shared) {
    ULV_RETURN_IF_ERROR(Texture(pw, ph, kFormatF32, kUsageSurface, nullptr, &p.skin_texture), kInitPackage);
    ULV_RETURN_IF_ERROR(PinnedImage(ph, pw, CV_32FC1, &p.skin_map_host_buffer, &p.skin_map), kInitPackage);
    ULV_RETURN_IF_ERROR(Texture(pw, ph, kFormatU8, kUsageSurface, nullptr, &p.gray_texture), kInitPackage);
    // One grey slot per source recorded at this moment. With two sources the pending frame's grey
    // stays in one slot while the next frame's is downloaded into the other. Without sources the
    // ring is empty and BindTaskPackage leaves it alone.
    p.gray_ring_buffers.resize(src_gpu_mems_.size());
    p.gray_ring.resize(src_gpu_mems_.size());
    for (size_t i = 0; i < src_gpu_mems_.size(); ++i) {
      ULV_RETURN_IF_ERROR(PinnedImage(ph, pw, CV_8UC1, &p.gray_ring_buffers[i], &p.gray_ring[i]), kInitPackage);
    }
    ULV_RETURN_IF_ERROR(Texture(pw, ph, kFormatU8x4, kUsageSampledSurface, nullptr, &p.scaled_src_texture),
                        kInitPackage);
  } else {
    ULV_RETURN_IF_ERROR(PinnedImage(ph, pw, CV_8UC1, &p.gray_host_buffer, &p.gray_image), kInitPackage);
  }
  return aError::Ok();
}

// Derives block and grid sizes once per init. proc_launch_ serves both processing-size kernels,
// the area scaling and the grey conversion, while the two enhancement kernels each get their own
// at frame size.
aError SingleImageHdrCuda::InitKernelHelpers(int32_t width, int32_t height, int32_t proc_width, int32_t proc_height) {
  hdr_launch_.Init(hdr_cuda::KernelHdrFunction(), width, height);
  hdr_surface_launch_.Init(hdr_cuda::KernelHdrToSurfaceFunction(), width, height);
  proc_launch_.Init(hdr_cuda::KernelHdrFunction(), proc_width, proc_height);
  return aError::Ok();
}

// Needs the OpenGL context to be current on the calling thread, as cudaGLGetDevices asks about
// that one. It only records the device; init makes it current. Starting from index -1 with a
// context on device 0, the index becomes 0, which lets init(0, 0) pass its device test.
bool SingleImageHdrCuda::MakeGlContextDeviceAsCurrent() {
  unsigned int count = 0;
  int devices[256] = {};
  const cudaError_t result = cudaGLGetDevices(&count, devices, 256, cudaGLDeviceListAll);
  LLOG(INFO) << "cuda_device_count = " << count << " cuda_ret=" << static_cast<int>(result);
  if (result != cudaSuccess || count == 0) return false;
  for (unsigned int i = 0; i < count && i < 256; ++i) LLOG(INFO) << devices[i];
  if (count > 1) {
    LLOG(ERROR) << "ulv: Gl context has multi gpu binding";
    return false;
  }
  const int device = devices[0];
  if (device < 0) return false;
  // An unchanged device keeps all its resources. For another one they are dropped below, because
  // buffers and streams cannot move between devices; frame calls then answer -11 until init builds
  // them again.
  if (device == device_index_) return true;
  host_package0_.reset();
  host_package1_.reset();
  current_package_.reset();
  shared_package_.reset();
  stream_.reset();
  device_index_ = device;
  return true;
}

// Aims the base class's working images at the package. Assigning a cv::Mat shares its pixels, so a
// map computed into enhance_map_ lands in the pinned buffer that the upload reads. Call it before
// the grey and the map are computed.
void SingleImageHdrCuda::BindTaskPackage(Package& package) {
  CudaHdrTaskPackage& p = *package;
  enhance_map_ = p.enhance_map;
  if (p.shared) {
    p.prev_gray_index = p.gray_index;
    if (!p.gray_ring.empty()) {
      // The ring moves on one slot per frame: with two slots, index 0 gives previous 0 and current
      // 1, then (1 + 1) % 2 returns to 0. With one slot both stay 0.
      p.gray_index = (p.gray_index + 1) % static_cast<int32_t>(p.gray_ring.size());
      gray_images_[0] = p.gray_ring[static_cast<size_t>(p.gray_index)];
    }
    if (enable_skin_) skin_map_ = p.skin_map;
  } else {
    gray_images_[0] = p.gray_image;
  }
}

void SingleImageHdrCuda::PushTask(Package& package) {
  // The flags are cleared before the package can be seen in the queue. If that came after the
  // push, a quick worker could set `done` first, have it wiped, and leave the waiter asleep.
  std::lock_guard<std::mutex> lock(queue_mutex_);
  package->collected = false;
  package->done = false;
  task_queue_.push_back(package);
  queue_cond_.notify_one();
}

// Answers true once per push. False means that the result of the last push was already collected,
// which hdrVideoFrame takes as having no frame to deliver.
bool SingleImageHdrCuda::WaitTaskDone(Package& package) {
  std::unique_lock<std::mutex> lock(package->done_mutex);
  // `done` stays true until the next push, so without this test a second wait would return at once
  // and the same frame would be delivered twice.
  if (package->collected) return false;
  package->done_cond.wait(lock, [&] { return package->done; });
  package->collected = true;
  return true;
}

// Returns after the worker has run whatever was still queued. Without a running worker, as on the
// first init, it does nothing.
aError SingleImageHdrCuda::StopWorkLoop() {
  if (!work_thread_.joinable()) return aError::Ok();
  {
    // The flag is set under the lock the worker holds while it tests its condition; set outside
    // it, the wake-up could fall between the test and the sleep, and the join would wait forever.
    std::lock_guard<std::mutex> lock(queue_mutex_);
    stop_worker_ = true;
    queue_cond_.notify_one();
  }
  work_thread_.join();
  // Cleared after the join, or the worker started by the next init would leave as soon as its
  // queue is empty.
  stop_worker_ = false;
  return aError::Ok();
}

// The current device is a per-thread setting in CUDA, so the worker selects it for itself whatever
// init did on its own thread. Tasks run one at a time in the order they were pushed.
aError SingleImageHdrCuda::CudaWorkLoop() {
  const cudaError_t set = cudaSetDevice(device_index_);
  const bool usable = set == cudaSuccess;
  if (!usable) cud::CudaError(LLOG_FILE, __LINE__, set, " Worker loop: cuda set device fail");
  int32_t device = device_index_;
  for (;;) {
    // This shared pointer keeps the package alive while its task runs, even if the front end drops
    // its own in the meantime.
    Package package;
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      queue_cond_.wait(lock, [&] { return !task_queue_.empty() || stop_worker_; });
      // An empty queue after waking can only mean stop. When stop is set with tasks still queued,
      // they are taken first and the loop ends on a later pass.
      if (task_queue_.empty()) break;
      package = task_queue_.front();
      task_queue_.erase(task_queue_.begin());
    }
    // Without a device nothing runs, but every waiter is released (and told).
    bool ran = false;
    if (usable) {
      // The last device set is remembered so that cudaSetDevice is called only when a package was
      // made for a different one.
      if (package->device_index != device) {
        cudaSetDevice(package->device_index);
        device = package->device_index;
      }
      ran = RunTask(package);
    }
    // The outcome is written under the mutex WaitTaskDone sleeps on, so a waiter that sees `done`
    // also sees the matching `failed`.
    std::lock_guard<std::mutex> lock(package->done_mutex);
    package->failed = !ran;
    if (!package->collected) {
      package->done = true;
      package->done_cond.notify_one();
    }
  }
  return usable ? aError::Ok() : aError(-70, cud::CudaErrorString(set) + "  Worker loop: cuda set device fail");
}

// Type 1 is a whole host frame, type 2 reduces a shared source to grey and skin, type 3 enhances a
// shared frame. A shared frame needs 2 and then 3, with the map computed on the CPU in between.
bool SingleImageHdrCuda::RunTask(const Package& package) {
  // Every step of the task runs whatever the one before it answered; each
  // logs its own failure, and any of them fails the task.
  const auto all = [](std::initializer_list<aError> steps) {
    bool ok = true;
    for (const aError& step : steps) ok = ok && step.ok();
    return ok;
  };
  bool ran = false;
  switch (package->task_type) {
    case 0:
      LLOG(WARNING) << "ulv: Queue a none task";
      return false;
    case 1:
      // The elements of a braced list are evaluated from left to right, unlike function arguments,
      // so upload, kernel and download enter the stream in this order.
      ran = all({UploadTexture(package, true), CalReflectAndEnhance(package, false), DownloadOutputTexture(package)});
      break;
    case 2:
      ran = all({CalColorConvert(package), DownloadGraySkinTexture(package)});
      break;
    case 3:
      // No resize here: the thread that pushes a type 3 task has already enlarged the grey into
      // full_gray_image.
      ran = all({UploadTexture(package, false), CalReflectAndEnhance(package, true)});
      break;
    default:
      return false;
  }
  // Kernels run asynchronously on the stream. Without this wait the task would count as done while
  // the GPU is still writing, and the waiter could read a half-written image.
  const cudaError_t synced = cudaStreamSynchronize(stream_->stream);
  if (synced != cudaSuccess) {
    cud::CudaError(LLOG_FILE, __LINE__, synced, " cudaStreamSynchronize");
    return false;
  }
  return ran;
}

// Call it after WaitTaskDone for the same push: `failed` is read without a lock and belongs to the
// finished task only then.
aError SingleImageHdrCuda::TaskResult(const Package& package) {
  if (!package->failed) return aError::Ok();
  LLOG(ERROR) << "ulv: the device task of a frame failed";
  return aError(-70, "device task failed");
}

aError SingleImageHdrCuda::UploadTexture(const Package& package, bool resize) {
  const char* fn = "ulv::SingleImageHdrCuda::UploadTexture";
  CudaHdrTaskPackage& p = *package;
  cudaStream_t s = stream_->stream;
  // Every copy runs whatever the one before answered, so that the textures
  // always hold this frame's grey and map; the first failure is answered.
  aError first = aError::Ok();
  const auto run = [&](const aError& step) {
    if (step.ok()) return;
    PropagateError(LLOG_FILE, __LINE__, llog::kSeverityERROR, fn, step);
    if (first.ok()) first = step;
  };
  if (resize) {
    run(p.input_device->Upload(p.input_image, false, s));
    // Runs on the worker, so a video caller does not wait for it. full_gray_image already has the
    // frame size and type, so cv::resize writes into its pinned memory and does not allocate.
    cv::resize(p.gray_image, p.full_gray_image, p.input_image.size(), 0, 0, cv::INTER_LINEAR);
  }
  run(p.full_gray_texture->Upload(p.full_gray_image, false, s));
  run(p.enhance_map_texture->Upload(p.enhance_map, false, s));
  return first;
}

// Only launches the kernel; completion and errors during the run are seen by the synchronise in
// RunTask. The host form writes to the package's device buffer, the surface form straight into the
// mapped OpenGL texture.
aError SingleImageHdrCuda::CalReflectAndEnhance(const Package& package, bool surface) {
  const char* fn = "ulv::SingleImageHdrCuda::CalReflectAndEnhance";
  CudaHdrTaskPackage& p = *package;
  if (surface) {
    ULV_RETURN_IF_ERROR(HdrSurface(p.enhance_src_texture->texture_object, p.full_gray_texture->texture_object,
                                   p.enhance_map_texture->texture_object, p.dst_surface->surface_object,
                                   enhance_strength_, 4, width_, height_,
                                   p.dst_surface->width, p.dst_surface->height),
                        fn);
  } else {
    ULV_RETURN_IF_ERROR(Hdr(static_cast<const uint8_t*>(p.input_device->data), p.full_gray_texture->texture_object,
                            p.enhance_map_texture->texture_object, static_cast<uint8_t*>(p.output_device->data),
                            enhance_strength_, static_cast<int32_t>(p.output_device->pitch), width_, height_),
                        fn);
  }
  return aError::Ok();
}

aError SingleImageHdrCuda::DownloadOutputTexture(const Package& package) {
  ULV_RETURN_IF_ERROR(package->output_device->Download(package->output_image, false, stream_->stream),
                      "ulv::SingleImageHdrCuda::DownloadOutputTexture");
  return aError::Ok();
}

aError SingleImageHdrCuda::CalColorConvert(const Package& package) {
  const char* fn = "ulv::SingleImageHdrCuda::CalColorConvert";
  CudaHdrTaskPackage& p = *package;
  const bool bgra = pixel_format_ == BGRA32;
  ULV_RETURN_IF_ERROR(ImageScaleArea(p.latest_src_texture->texture_object, p.scaled_src_texture->surface_object,
                                     width_, height_, proc_width_, proc_height_, bgra),
                      fn);
  // Both kernels go to the same stream, which runs its work in order, so the scaled image is
  // complete when this one reads it.
  ULV_RETURN_IF_ERROR(BgrToGrayWithSkin(p.scaled_src_texture->surface_object, p.skin_texture->surface_object,
                                        p.gray_texture->surface_object, proc_width_, proc_height_, bgra,
                                        enable_skin_),
                      fn);
  return aError::Ok();
}

// Fills the ring slot that BindTaskPackage chose for this frame. The index is read on the worker,
// so the calling thread may turn the ring again only once this task is done.
aError SingleImageHdrCuda::DownloadGraySkinTexture(const Package& package) {
  const char* fn = "ulv::SingleImageHdrCuda::DownloadGraySkinTexture";
  CudaHdrTaskPackage& p = *package;
  cv::Mat& grey = p.gray_ring[static_cast<size_t>(p.gray_index)];
  ULV_RETURN_IF_ERROR(p.gray_texture->Download(grey, false, stream_->stream), fn);
  if (enable_skin_) ULV_RETURN_IF_ERROR(p.skin_texture->Download(p.skin_map, false, stream_->stream), fn);
  return aError::Ok();
}

namespace {

// A failed launch in the CUDA failure form, named by its kernel.
aError LaunchStatus(cudaError_t error, const char* kernel) {
  if (error == cudaSuccess) return aError::Ok();
  return cud::CudaError(LLOG_FILE, __LINE__, error, kernel);
}

}  // namespace

// The answer covers the launch alone; an error while the kernel runs comes out of
// cudaStreamSynchronize. `grey` and `map` are texture objects, `src` and `dst` device memory, with
// `pitch` as the output's bytes per row.
aError SingleImageHdrCuda::Hdr(const uint8_t* src, uint64_t grey, uint64_t map, uint8_t* dst, float level,
                               int32_t pitch, int32_t width, int32_t height) {
  return LaunchStatus(hdr_cuda::LaunchKernelHdr(hdr_launch_.gridSize, hdr_launch_.blockSize, stream_->stream, src,
                                                grey, map, dst, level, pitch, width, height),
                      "KernelHdr");
}

aError SingleImageHdrCuda::HdrSurface(uint64_t src, uint64_t grey, uint64_t map, uint64_t dst, float level,
                                      int32_t bytes_per_pixel, int32_t width, int32_t height, int32_t surface_width,
                                      int32_t surface_height) {
  return LaunchStatus(hdr_cuda::LaunchKernelHdrToSurface(hdr_surface_launch_.gridSize, hdr_surface_launch_.blockSize,
                                                         stream_->stream, src, grey, map, dst, level, bytes_per_pixel,
                                                         width, height, surface_width, surface_height),
                      "KernelHdrToSurface");
}

// The launch grid is the one for the processing size, so dst_width and dst_height have to be that
// size, as CalColorConvert passes them.
aError SingleImageHdrCuda::ImageScaleArea(uint64_t src, uint64_t dst, int32_t src_width, int32_t src_height,
                                          int32_t dst_width, int32_t dst_height, bool bgra) {
  return LaunchStatus(hdr_cuda::LaunchKernelScaleArea(proc_launch_.gridSize, proc_launch_.blockSize,
                                                      stream_->stream, src, dst, src_width, src_height, dst_width,
                                                      dst_height, bgra ? 1 : 0),
                      "KernelScaleArea");
}

aError SingleImageHdrCuda::BgrToGrayWithSkin(uint64_t src, uint64_t skin, uint64_t grey, int32_t width,
                                             int32_t height, bool bgra, bool with_skin) {
  return LaunchStatus(hdr_cuda::LaunchKernelBgrToGrayWithSkin(proc_launch_.gridSize, proc_launch_.blockSize,
                                                              stream_->stream, src, skin, grey, width, height,
                                                              bgra ? 1 : 0, with_skin ? 1 : 0),
                      "KernelBgrToGrayWithSkin");
}

}  // namespace ulv
