// The CUDA back-end's frames: host stills and video (one frame late), and
// the OpenGL-shared routes, one source answered within the call or two
// sources used in turn and answered one call late.
#include <opencv2/imgproc.hpp>

#include "hdr_single_image/SingleImageHdrCuda.h"
#include "hpc/ulv_log.h"

namespace ulv {

namespace {

// Tells CUDA that the kernel overwrites the texture and does not read it, so its earlier content
// need not be kept.
constexpr uint32_t kRegisterWriteDiscard = 2;

bool IsEmptyImage(const cv::Mat& m) { return m.data == nullptr || m.total() == 0 || m.dims == 0; }

aError LoggedError(const aError& status) {
  LLOG(ERROR) << "ulv: " << status;
  return status;
}

}  // namespace

// The enhanced picture has three channels and is widened to BGRA before it is turned into the
// caller's format. cvtColor writes into `dst`, so the caller's image does not share the pinned
// memory that a later frame overwrites.
void SingleImageHdrCuda::DeliverOutput(const Package& package, cv::Mat& dst) const {
  cv::cvtColor(package->output_image, dst, cv::COLOR_BGR2BGRA);
  ConvertOutput(dst);
}

// Goes through the same worker as video but waits for its own task, so the answer belongs to this
// very image.
aError SingleImageHdrCuda::hdrImage(const cv::Mat& src, cv::Mat& dst) {
  if (IsEmptyImage(src)) return aError(-21, "");
  if (!host_package0_ || !host_package1_) return LoggedError(aError(-11, ""));
  current_package_ = host_package0_;
  BindTaskPackage(current_package_);
  cv::Mat bgra;
  CalHdrGray(src, bgra);
  // input_image has the frame size and three channels from InitPackage; for a source of that size
  // cvtColor fills the pinned buffer in place, ready for the upload.
  cv::cvtColor(bgra, current_package_->input_image, cv::COLOR_BGRA2BGR);
  current_package_->task_type = 1;
  PushTask(current_package_);
  WaitTaskDone(current_package_);
  const aError ran = TaskResult(current_package_);
  if (!ran.ok()) return ran;
  DeliverOutput(current_package_, dst);
  return aError::Ok();
}

// With frames A and B, the call for B answers with A's picture; an empty image then fetches B's,
// and a second empty one finds it collected and answers -21. When no earlier result is waiting,
// the frame is still queued and the answer is -20 with an empty `dst`.
aError SingleImageHdrCuda::hdrVideoFrame(const cv::Mat& src, cv::Mat& dst) {
  if (!host_package0_ || !host_package1_) return LoggedError(aError(-11, ""));
  if (IsEmptyImage(src)) {
    if (!WaitTaskDone(current_package_)) {
      dst = cv::Mat();
      return aError(-21, "");
    }
    const aError ran = TaskResult(current_package_);
    if (!ran.ok()) return ran;
    DeliverOutput(current_package_, dst);
    return aError::Ok();
  }
  Package previous = current_package_;
  // The two packages take turns, so the CPU fills one while the worker may still be busy with the
  // other.
  current_package_ = current_package_ == host_package0_ ? host_package1_ : host_package0_;
  BindTaskPackage(current_package_);
  cv::Mat bgra;
  CalHdrGray(src, bgra);
  cv::cvtColor(bgra, current_package_->input_image, cv::COLOR_BGRA2BGR);
  current_package_->task_type = 1;
  // Pushed before the wait for the previous frame, so the worker can go straight on to this one.
  // The queue keeps its order, so the previous frame still finishes first.
  PushTask(current_package_);
  if (!WaitTaskDone(previous)) {
    dst = cv::Mat();
    return aError(-20, "");
  }
  const aError ran = TaskResult(previous);
  if (!ran.ok()) return ran;
  DeliverOutput(previous, dst);
  return aError::Ok();
}

// Records the textures, frame size and device; init then sizes the packages from them. The lists
// are emptied first, so after a refused call updates answer -11.
aError SingleImageHdrCuda::SetSharedResource(const std::vector<GpuMem>& srcs, const GpuMem& dst) {
  src_gpu_mems_.clear();
  dst_gpu_mems_.clear();
  if (srcs.empty() || dst.type != 0) return LoggedError(aError(-10, ""));
  if (srcs[0].height != dst.height) {
    LLOG(ERROR) << "ulv: Texture height: src and dst is not same, unsupport";
    return LoggedError(aError(-10, ""));
  }
  if (srcs[0].width != dst.width) {
    LLOG(ERROR) << "ulv: Texture width: src and dst is not same, unsupport";
    return LoggedError(aError(-10, ""));
  }
  if (!MakeGlContextDeviceAsCurrent()) {
    LLOG(ERROR) << "ulv: no cuda";
    return aError(-70, "");
  }
  // The descriptions are copied, so the caller's GpuMem objects need not outlive the call. The
  // OpenGL textures they name must, since they are registered anew for each frame.
  const auto copy = [](const GpuMem& m) {
    auto c = std::make_shared<GpuMem>();
    c->type = 0;
    c->gl_texture = m.gl_texture;
    c->gl_target = m.gl_target;
    c->width = m.width;
    c->height = m.height;
    return c;
  };
  for (const GpuMem& s : srcs) src_gpu_mems_.push_back(copy(s));
  dst_gpu_mems_.push_back(copy(dst));
  width_ = dst.width;
  height_ = dst.height;
  return aError::Ok();
}

aError SingleImageHdrCuda::UpdateSharedResouce(bool flush) {
  const size_t n = src_gpu_mems_.size();
  // The grey ring was sized by init for the sources recorded before it.
  if (n == 0 || !shared_package_ || shared_package_->gray_ring.size() != n) return aError(-11, "");
  // A single source is answered within its own call, so there is never a frame left over to flush.
  if (n == 1) return flush ? aError(-21, "") : HdrSingleSrcGlTexture(shared_package_);
  if (!flush) return HdrMultiSrcGlTexture(shared_package_);
  if (!pending_shared_package_) return aError(-21, "");
  // A reference to the member itself, so the reset at the end also empties `p` and has to come
  // last.
  Package& p = pending_shared_package_;
  // No later frame has turned the ring, so the pending frame's grey is in the current slot and its
  // source is still the latest one.
  p->prev_gray_index = p->gray_index;
  cv::resize(p->gray_ring[static_cast<size_t>(p->gray_index)], p->full_gray_image, p->full_gray_image.size(), 0, 0,
             cv::INTER_LINEAR);
  p->task_type = 3;
  p->enhance_src_texture = p->latest_src_texture;
  p->enhance_src_resource = p->latest_src_resource;
  // On failure the frame stays pending, so the flush can be repeated.
  aError status = CreateCudSurfaceFromGpuMem(p);
  if (!status.ok()) return status;
  PushTask(p);
  WaitTaskDone(p);
  ReleaseSharedTextures(p);
  status = TaskResult(p);
  pending_shared_package_.reset();
  return status;
}

// Uses one package twice: the worker makes the grey, this thread computes the map from it, and the
// worker enhances. Each push is waited for before the package is changed for the next.
aError SingleImageHdrCuda::HdrSingleSrcGlTexture(Package& package) {
  if (src_gpu_mems_.size() != 1) return aError(-10, "");
  CudaHdrTaskPackage& p = *package;
  p.src_index = 0;
  BindTaskPackage(package);
  p.task_type = 2;
  aError status = CreateCudTextureFromGpuMem(package);
  if (!status.ok()) return LoggedError(status);
  PushTask(package);
  WaitTaskDone(package);
  status = TaskResult(package);
  if (!status.ok()) {
    ReleaseSharedTextures(package);
    return status;
  }
  // There is no host image on this route: BindTaskPackage aimed gray_images_[0] at the ring slot
  // the worker has just filled.
  CalHdrGray(cv::Mat(), bgra_image_);
  p.task_type = 3;
  p.enhance_src_texture = p.latest_src_texture;
  p.enhance_src_resource = p.latest_src_resource;
  status = CreateCudSurfaceFromGpuMem(package);
  if (!status.ok()) return LoggedError(status);
  p.prev_gray_index = p.gray_index;
  cv::resize(p.gray_ring[static_cast<size_t>(p.gray_index)], p.full_gray_image, p.full_gray_image.size(), 0, 0,
             cv::INTER_LINEAR);
  PushTask(package);
  WaitTaskDone(package);
  ReleaseSharedTextures(package);
  return TaskResult(package);
}

// Each call converts its own source and enhances the one from the call before. The first frame
// answers -20, the second call writes the first frame to the destination, and a flush writes the
// last.
aError SingleImageHdrCuda::HdrMultiSrcGlTexture(Package& package) {
  CudaHdrTaskPackage& p = *package;
  aError result(-20, "");
  // A frame refused before the pending frame's enhancement is pushed hands
  // the package back as the pending frame left it: the ring turns back to
  // that frame's grey slot, and once this frame's source was taken (the
  // pending frame's texture moved to the enhance slot) that texture is the
  // latest again and this frame's is dropped. The source index stays
  // advanced, so the sources are still taken in turn from call to call.
  const int32_t gray_index = p.gray_index;
  const int32_t prev_gray_index = p.prev_gray_index;
  const auto refuse = [&](const aError& status, bool source_taken) {
    p.gray_index = gray_index;
    p.prev_gray_index = prev_gray_index;
    if (source_taken) {
      p.latest_src_texture = p.enhance_src_texture;
      p.latest_src_resource = p.enhance_src_resource;
    }
    return status;
  };
  BindTaskPackage(package);
  p.task_type = 2;
  aError status = CreateCudTextureFromGpuMem(package);
  if (!status.ok()) return refuse(LoggedError(status), false);
  // While the worker downloads this frame's grey into the current slot, this thread enlarges the
  // pending frame's grey from the previous slot, so neither waits for the other.
  PushTask(package);
  const bool pending = static_cast<bool>(pending_shared_package_);
  if (pending) {
    cv::resize(p.gray_ring[static_cast<size_t>(p.prev_gray_index)], p.full_gray_image, p.full_gray_image.size(), 0,
               0, cv::INTER_LINEAR);
  }
  WaitTaskDone(package);
  status = TaskResult(package);
  if (!status.ok()) return refuse(status, true);
  if (pending) {
    // Both tasks share one package, so the type changes only after the conversion was waited for;
    // the worker reads it while running.
    p.task_type = 3;
    status = CreateCudSurfaceFromGpuMem(package);
    if (!status.ok()) return refuse(LoggedError(status), true);
    PushTask(package);
  }
  // This frame's map goes apart while the pending frame's enhancement still
  // uploads the package's map.
  enhance_map_ = next_map_;
  CalHdrGray(cv::Mat(), bgra_image_);
  if (pending) {
    WaitTaskDone(package);
    ReleaseSharedTextures(package);
    pending_shared_package_.reset();
    // A failed enhancement of the frame before is answered, but this frame
    // was converted and stays pending for the next call or the flush.
    result = TaskResult(package);
  }
  // Size and type match, so copyTo fills the pinned map in place. It comes after the wait because
  // until then the worker may be uploading the pending frame's map from it.
  next_map_.copyTo(p.enhance_map);
  enhance_map_ = p.enhance_map;
  pending_shared_package_ = package;
  return result;
}

// Takes the sources in turn; with two, index 0 leads to 1 and 1 back to 0. The texture slots move
// only once everything has succeeded, which is why HdrMultiSrcGlTexture restores them only for
// later failures.
aError SingleImageHdrCuda::CreateCudTextureFromGpuMem(Package& package) {
  CudaHdrTaskPackage& p = *package;
  p.prev_src_index = p.src_index;
  p.src_index = (p.src_index + 1) % static_cast<int32_t>(src_gpu_mems_.size());
  const GpuMem& mem = *src_gpu_mems_[static_cast<size_t>(p.src_index)];
  auto texture = std::make_shared<cud::CudTexture>();
  auto resource = std::make_shared<cud::CudGraphicResource>();
  aError status = resource->RegisterGlTexture(mem.gl_texture, mem.gl_target, 0);
  if (!status.ok()) {
    LLOG(ERROR) << "ulv: err:" << status << " Regiter from src gl texture " << mem.gl_texture << "," << mem.gl_target;
    return status;
  }
  texture->SetTextureDesc(1, 1, 1, 1);
  cudaArray_t array = nullptr;
  status = resource->MappedArray(&array);
  if (status.ok()) status = texture->CreateFromArray(array, 1);
  if (!status.ok()) return LoggedError(status);
  // The old latest is saved before it is replaced: it belongs to the pending frame and is what the
  // enhancement kernel reads.
  p.enhance_src_texture = p.latest_src_texture;
  p.latest_src_texture = texture;
  p.enhance_src_resource = p.latest_src_resource;
  p.latest_src_resource = resource;
  return aError::Ok();
}

aError SingleImageHdrCuda::CreateCudSurfaceFromGpuMem(Package& package) {
  CudaHdrTaskPackage& p = *package;
  p.dst_index = p.prev_dst_index = 0;
  const GpuMem& mem = *dst_gpu_mems_[0];
  auto surface = std::make_shared<cud::CudTexture>();
  auto resource = std::make_shared<cud::CudGraphicResource>();
  aError status = resource->RegisterGlTexture(mem.gl_texture, mem.gl_target, kRegisterWriteDiscard);
  if (!status.ok()) {
    LLOG(ERROR) << "ulv: err:" << status << " Regiter from dst gl texture " << mem.gl_texture << "," << mem.gl_target;
    return status;
  }
  cudaArray_t array = nullptr;
  status = resource->MappedArray(&array);
  if (status.ok()) status = surface->CreateFromArray(array, 4);
  if (!status.ok()) return LoggedError(status);
  // The kernel writes only inside the texture it was given.
  cudaChannelFormatDesc desc{};
  cudaExtent extent{};
  unsigned int flags = 0;
  if (cudaArrayGetInfo(&desc, &extent, &flags, array) == cudaSuccess) {
    surface->width = static_cast<int>(extent.width);
    surface->height = static_cast<int>(extent.height);
  }
  p.dst_surface = surface;
  p.latest_dst_resource = resource;
  p.enhance_dst_resource = resource;
  return aError::Ok();
}

// Call it after the enhancement was waited for. After a single-source frame or a flush both slots
// hold the same source, so both are cleared; with two sources the latest belongs to the newer
// frame and stays. Textures go before their resources, because the array behind them is valid only
// while the resource is mapped.
aError SingleImageHdrCuda::ReleaseSharedTextures(Package& package) {
  CudaHdrTaskPackage& p = *package;
  if (p.latest_src_texture == p.enhance_src_texture) p.latest_src_texture.reset();
  p.enhance_src_texture.reset();
  if (p.latest_src_resource == p.enhance_src_resource) p.latest_src_resource.reset();
  p.enhance_src_resource.reset();
  p.dst_surface.reset();
  if (p.latest_dst_resource == p.enhance_dst_resource) p.latest_dst_resource.reset();
  p.enhance_dst_resource.reset();
  return aError::Ok();
}

}  // namespace ulv
