#include "Cuda/SeamlessBlender/async_map_updater_cuda.h"

#include <cuda_runtime_api.h>

#include <opencv2/core/cuda.hpp>

#include "Cuda/SeamlessBlender/BlenderBase/cuda_seamless_blender_impl.h"
#include "Cuda/kernels/seamless_kernels.h"
#include "SeamlessBlender/seamless_blender.h"
#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

// The device matrix of an input: a GPU matrix itself (not owned: the caller
// keeps it), a host matrix uploaded into `storage`; empty otherwise. The
// stitching driver hands its lens maps on the device and answers for their
// uploads itself.
cuda::DeviceMat onDevice(cv::InputArray in, cuda::DeviceMat& storage) {
  if (in.kind() == cv::_InputArray::CUDA_GPU_MAT) {
    return cuda::DeviceMat::wrap(*static_cast<const cv::cuda::GpuMat*>(in.getObj()));
  }
  if (in.kind() != cv::_InputArray::MAT || in.empty()) return cuda::DeviceMat();
  const ulv::aError uploaded = storage.upload(in.getMat());
  if (!uploaded.ok()) {
    LLOG(VERBOSE) << "ulv: " << uploaded;
    return cuda::DeviceMat();
  }
  return storage;
}

struct WarpStreams {
  cudaStream_t s[2] = {nullptr, nullptr};
  bool ok = false;
  WarpStreams() { ok = cudaStreamCreate(&s[0]) == cudaSuccess && cudaStreamCreate(&s[1]) == cudaSuccess; }
  ~WarpStreams() {
    for (cudaStream_t stream : s) {
      if (stream) cudaStreamDestroy(stream);
    }
  }
};

}  // namespace

void AsyncMapUpdaterCuda::SetMaps(cv::InputArray sphere2Line0, cv::InputArray sphere2Line1,
                                  cv::InputArray line2Sphere, cv::InputArray leftAlpha, cv::InputArray rightAlpha,
                                  int beltWidth, int beltHeight) {
  sphere2LineMaps_[0] = onDevice(sphere2Line0, sphere2LineMaps_[0]);
  sphere2LineMaps_[1] = onDevice(sphere2Line1, sphere2LineMaps_[1]);
  line2SphereMap_ = onDevice(line2Sphere, line2SphereMap_);
  leftAlpha_ = onDevice(leftAlpha, leftAlpha_);
  rightAlpha_ = onDevice(rightAlpha, rightAlpha_);
  beltWidth_ = beltWidth;
  beltHeight_ = beltHeight;
}

int AsyncMapUpdaterCuda::UpdateFromBlender(SeamlessBlender* blender) {
  if (!blender) return -1;
  blender->getFlowSize(beltWidth_, beltHeight_);
  // The CUDA blender's matrices are taken as the device matrices they are,
  // sharing their memory: a GPU matrix header that its getters hand out owns
  // nothing here, and the updater outlives the blender it was fed from (the
  // driver's pending map results keep it after a new blender replaces the old).
  if (const auto* cuda = dynamic_cast<const CudaSeamlessBlenderImpl*>(blender->implementation().get())) {
    line2SphereMap_ = cuda->gpuLine2SphereMap_;
    sphere2LineMaps_[0] = cuda->gpuSphere2LineMaps_[0];
    sphere2LineMaps_[1] = cuda->gpuSphere2LineMaps_[1];
    leftAlpha_ = cuda->gpuLeftAlpha_;
    rightAlpha_ = cuda->gpuRightAlpha_;
    return 0;
  }
  cv::Mat line2Sphere, sphere2Line0, sphere2Line1, left, right;
  blender->getLine2SphereMap(line2Sphere);
  blender->getSphere2LineMap(sphere2Line0, sphere2Line1);
  blender->getLeftAlpha(left);
  blender->getRightAlpha(right);
  SetMaps(sphere2Line0, sphere2Line1, line2Sphere, left, right, beltWidth_, beltHeight_);
  const bool complete = !line2SphereMap_.empty() && !sphere2LineMaps_[0].empty() && !sphere2LineMaps_[1].empty() &&
                        !leftAlpha_.empty() && !rightAlpha_.empty();
  return complete ? 0 : -1;
}

void AsyncMapUpdaterCuda::SetSeamFlows(cv::InputArray flow0, cv::InputArray flow1) {
  flows_[0] = onDevice(flow0, flows_[0]);
  flows_[1] = onDevice(flow1, flows_[1]);
}

void AsyncMapUpdaterCuda::GetMaps(cv::InputOutputArray map0, cv::InputOutputArray map1) {
  cuda::DeviceMat lens[2] = {onDevice(map0, lensMaps_[0]), onDevice(map1, lensMaps_[1])};
  if (lens[0].empty() || lens[1].empty() || sphere2LineMaps_[0].empty() || sphere2LineMaps_[1].empty() ||
      line2SphereMap_.empty() || leftAlpha_.empty() || rightAlpha_.empty() || flows_[0].empty() ||
      flows_[1].empty()) {
    LLOG(VERBOSE) << "ulv: the map updater has no geometry, flows or maps on the device";
    return;
  }
  const int W = lens[0].cols(), H = lens[0].rows();
  for (cuda::DeviceMat& belt : beltMaps_) {
    const ulv::aError made = belt.create(beltHeight_, beltWidth_, CV_32FC2);
    const ulv::aError cleared = made.ok() ? belt.setZero() : made;
    if (!cleared.ok()) {
      LLOG(VERBOSE) << "ulv: " << cleared;
      return;
    }
  }
  for (int k = 0; k < 2; ++k) {
    cuda_cvn_seamless::mapMerge(sphere2LineMaps_[k], lens[k], beltMaps_[k], beltWidth_, beltHeight_, W, H);
  }
  cuda_cvn_seamless::filterFisheye2LineMap(beltMaps_[0], beltMaps_[1]);
  {
    const WarpStreams streams;
    if (!streams.ok) {
      LLOG(VERBOSE) << "ulv: the map updater has no CUDA streams";
      return;
    }
    // Lens 0 follows the belt-1-to-belt-0 flow, lens 1 the other.
    cuda_cvn_seamless::gpu_getLineSphereMap(beltMaps_[0], flows_[1], leftAlpha_, line2SphereMap_, lens[0],
                                            beltWidth_, beltHeight_, W, H, streams.s[0]);
    cuda_cvn_seamless::gpu_getLineSphereMap(beltMaps_[1], flows_[0], rightAlpha_, line2SphereMap_, lens[1],
                                            beltWidth_, beltHeight_, W, H, streams.s[1]);
    for (cudaStream_t s : streams.s) cudaStreamSynchronize(s);
  }
  // Host maps get the bent values back in place.
  const cv::_InputOutputArray* maps[2] = {&map0, &map1};
  for (int k = 0; k < 2; ++k) {
    if (maps[k]->kind() != cv::_InputArray::MAT) continue;
    cv::Mat bent;
    const ulv::aError loaded = lens[k].download(bent);
    if (!loaded.ok()) {
      LLOG(VERBOSE) << "ulv: " << loaded;
      continue;
    }
    cv::Mat view = maps[k]->getMat();
    bent.copyTo(view);
  }
}

}  // namespace cvn::stitcher
