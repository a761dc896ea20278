/*
 * Builds the template tables on the host, keeps device copies of them, and blends GPU frames
 * through one kernel launch per output plane. init has to succeed first: it fills the sphere
 * table, map, alphas and masks that blendGpu later reads. The map and rotation setters then
 * replace single inputs between blends. Both blendImage forms only unpack their arguments into
 * non-owning device views and pass them to blendGpu, which checks the set-up, launches on its own
 * stream and waits. Errors from the setters are logged, not returned, and a bad rotation is
 * remembered in rotationRefused_ until a later one is accepted.
 */
#include "Cuda/TemplateBlender/BlenderBase/cuda_template_blender_impl.h"

#include <opencv2/core/cuda.hpp>

#include "Cuda/TemplateBlender/BlenderBase/template_blend_conditions.h"
#include "TemplateBlender/BlenderBase/blender_input_checks.h"
#include "Cuda/kernels/template_blend_kernels.h"
#include "Cuda/kernels/transform_kernels.h"
#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

// A stream of the blend's own, released when the blend returns.
class BlendStream {
 public:
  // A failed creation leaves ok_ false, which also keeps the destructor from destroying a stream
  // that was never made.
  BlendStream() { ok_ = cudaStreamCreate(&stream_) == cudaSuccess; }
  ~BlendStream() {
    if (ok_) cudaStreamDestroy(stream_);
  }
  // A copy would hold the same handle, and both destructors would destroy it.
  BlendStream(const BlendStream&) = delete;
  BlendStream& operator=(const BlendStream&) = delete;
  bool ok() const { return ok_; }
  cudaStream_t get() const { return stream_; }

 private:
  cudaStream_t stream_ = nullptr;
  bool ok_ = false;
};

// Element i on the device matches element i on the host, so one index picks an alpha and its mask.
// The first failed upload ends the loop, and later elements keep what they held before.
ulv::aError uploadAll(const std::vector<cv::Mat>& host, std::vector<cuda::DeviceMat>& device) {
  device.resize(host.size());
  for (size_t i = 0; i < host.size(); ++i) {
    const ulv::aError status = device[i].upload(host[i]);
    if (!status.ok()) return status;
  }
  return ulv::aError::Ok();
}

}  // namespace

ulv::aError CudaTemplateBlenderImpl::init(const std::string& offset) {
  // Only the templates: the colour adjustment, seam finder and gain maps the
  // CPU blender builds next serve blends the kernel does not draw.
  ulv::aError prepared;
  // An exception from the offset parse becomes code -4 here, so callers of init have only a status
  // to check.
  try {
    prepared = prepareFromOffset(offset);
  } catch (const std::exception& e) {
    LLOG(WARNING) << "ulv: CUDA template blender init failed: " << e.what();
    prepared = ulv::aError(-4, std::string());
  }
  if (prepared.code != 0) return prepared;
  // From here each step runs only while status is ok, so the first failure is the one returned.
  // The map size comes from the preparation above, which therefore has to run first.
  ulv::aError status = gpuSphereTable_.create(mapHeight_, mapWidth_, CV_32FC4);
  if (status.ok()) status = gpuSphereTable_.setZero();
  if (status.ok()) {
    // The launch goes to the null stream and returns no status, so the device-wide wait after it
    // is where an error in building the table shows up.
    cuda_cvn_template::getSphereMap(gpuSphereTable_, nullptr);
    status = cuda::cudaStatus(cudaDeviceSynchronize(), "cudaDeviceSynchronize");
  }
  if (status.ok()) status = gpuFish2SphereMap_.upload(fisheye2SphereMap_);
  if (status.ok()) status = uploadAll(alphaTemplates_, gpuAlphas_);
  // The flag is read only here, so setCudaAsBlenderFlag has to be called before init. With it
  // false on a first init gpuMasks_ stays empty, and blendGpu then answers -1.
  if (status.ok() && useCudaAsBlender_) status = uploadAll(lensMaskTemplates_, gpuMasks_);
  if (!status.ok()) {
    LLOG(VERBOSE) << "ulv: " << status;
    status.module = "ulv";
    return status;
  }
  ulv::aError done(0, std::string());
  done.module = "ulv";
  return done;
}

// A GPU map is copied, not shared, so a later in-place rewrite of gpuFish2SphereMap_ does not
// reach the caller's matrix.
ulv::aError CudaTemplateBlenderImpl::takeMap(cv::InputArray map) {
  if (map.kind() == cv::_InputArray::CUDA_GPU_MAT) {
    return cuda::DeviceMat::wrap(*static_cast<const cv::cuda::GpuMat*>(map.getObj())).copyTo(gpuFish2SphereMap_);
  }
  if (map.kind() != cv::_InputArray::MAT) return ulv::aError(-10, "the map is neither a host nor a GPU matrix");
  return gpuFish2SphereMap_.upload(map.getMat());
}

void CudaTemplateBlenderImpl::setFisheye2SphereMap(cv::InputArray map) {
  const ulv::aError status = takeMap(map);
  if (!status.ok()) LLOG(VERBOSE) << "ulv: " << status;
}

void CudaTemplateBlenderImpl::setFisheye2SphereMapForGlideLock(cv::InputArray map) {
  const ulv::aError uploaded = takeMap(map);
  if (!uploaded.ok()) {
    LLOG(VERBOSE) << "ulv: " << uploaded;
    return;
  }
  // One side-by-side image: each lens's rows point into its half, on the device.
  if (separateLensImages_ != 0) return;
  const ulv::aError merged = cuda::cudaStatus(cudaTransform::convertFisheye2SphereMap_57KTo4K(gpuFish2SphereMap_),
                                              "convertFisheye2SphereMap_57KTo4K");
  if (!merged.ok()) LLOG(VERBOSE) << "ulv: " << merged;
}

// Ends in one of three states: a valid rotation on the device, no rotation (an empty host matrix
// clears it), or a refused one that blocks every blend until a later call replaces it.
void CudaTemplateBlenderImpl::setRotation(cv::InputArray rotation) {
  cv::Mat host;
  if (rotation.kind() == cv::_InputArray::CUDA_GPU_MAT) {
    const ulv::aError loaded =
        cuda::DeviceMat::wrap(*static_cast<const cv::cuda::GpuMat*>(rotation.getObj())).download(host);
    if (!loaded.ok()) {
      LLOG(VERBOSE) << "ulv: " << loaded;
      gpuRotation_ = cuda::DeviceMat();
      return;
    }
  } else if (isHostMatrix(rotation)) {
    host = rotation.getMat().clone();
  }
  // The launch reads nine floats: anything else blends nothing until replaced.
  rotationRefused_ = !(host.empty() && isHostMatrix(rotation)) && !isStitchRotation(host);
  if (rotationRefused_) {
    LLOG(WARNING) << "ulv: invalid param: the rotation must be a 3 x 3 CV_32F matrix of finite values";
    host.release();
  }
  gpuRotation_ = cuda::DeviceMat();
  // Host is empty both for a cleared and for a refused rotation. gpuRotation_ is empty in both
  // cases, and only rotationRefused_ tells blendGpu which one it was.
  if (host.empty()) return;
  const ulv::aError uploaded = gpuRotation_.upload(host);
  if (!uploaded.ok()) {
    // A rotation that never reached the device would blend unturned.
    LLOG(WARNING) << "ulv: " << uploaded;
    rotationRefused_ = true;
    gpuRotation_ = cuda::DeviceMat();
  }
}

namespace {

// The header shares the device memory and owns none of it, so the caller must not use it after
// this blender frees or replaces the matrix. An empty view still counts as given: a GPU output
// then becomes empty and the CPU getter is not tried.
bool giveGpu(const cuda::DeviceMat& m, cv::OutputArray out) {
  if (out.kind() != cv::_InputArray::CUDA_GPU_MAT) return false;
  *static_cast<cv::cuda::GpuMat*>(out.getObj()) = m.header();
  return true;
}

}  // namespace

void CudaTemplateBlenderImpl::getLeftAlpha(cv::OutputArray out) {
  if (!giveGpu(alphaGpu(0), out)) TemplateBlenderImpl::getLeftAlpha(out);
}

void CudaTemplateBlenderImpl::getRightAlpha(cv::OutputArray out) {
  if (!giveGpu(alphaGpu(1), out)) TemplateBlenderImpl::getRightAlpha(out);
}

void CudaTemplateBlenderImpl::getLeftMap(cv::OutputArray out) {
  if (!giveGpu(mapGpu(0), out)) TemplateBlenderImpl::getLeftMap(out);
}

void CudaTemplateBlenderImpl::getRightMap(cv::OutputArray out) {
  if (!giveGpu(mapGpu(1), out)) TemplateBlenderImpl::getRightMap(out);
}

void CudaTemplateBlenderImpl::setFishMaskImages(cv::InputArray images) {
  if (images.kind() != cv::_InputArray::STD_VECTOR_MAT) return;
  // The vector receives matrix headers, so the pixels stay shared with the caller's images.
  images.getMatVector(fisheyeMasks_);
}

// An index out of range gives an empty matrix. With two alphas loaded, alphaIndex_ 2 fails the
// test 2 >= 2, while 1 gives the second alpha cut to the lens's rectangle.
cuda::DeviceMat CudaTemplateBlenderImpl::alphaGpu(int lens) const {
  if (alphaIndex_ < 0 || static_cast<size_t>(alphaIndex_) >= gpuAlphas_.size() || lens < 0 ||
      static_cast<size_t>(lens) >= lensRects_.size()) {
    return cuda::DeviceMat();
  }
  return gpuAlphas_[alphaIndex_](lensRects_[lens]);
}

cuda::DeviceMat CudaTemplateBlenderImpl::mapGpu(int lens) const {
  if (lens < 0 || static_cast<size_t>(lens) >= lensRects_.size()) return cuda::DeviceMat();
  return gpuFish2SphereMap_(lensRects_[lens]);
}

int32_t CudaTemplateBlenderImpl::blendGpu(const std::vector<cuda::DeviceMat>& sources, cuda::DeviceMat& out,
                                          int32_t plane) {
  // Checked at each blend, since the settings it reads belong to the blender and may change after
  // init.
  if (const char* refusal = cudaTemplateBlendRefusal(*this)) {
    LLOG(VERBOSE) << refusal;
    return -1;
  }
  if (rotationRefused_) {
    LLOG(VERBOSE) << "ulv: the CUDA template blender holds a refused rotation";
    return -1;
  }
  // Before init gpuAlphas_ is empty, so the default index 0 already fails 0 < 0. The output is
  // also tested below, because the kernel writes into memory the caller has allocated.
  const bool haveTables = alphaIndex_ >= 0 && static_cast<size_t>(alphaIndex_) < gpuAlphas_.size() &&
                          static_cast<size_t>(alphaIndex_) < gpuMasks_.size() && !gpuFish2SphereMap_.empty();
  if (!haveTables || sources.empty() || out.empty()) {
    LLOG(VERBOSE) << "ulv: the CUDA template blender has no tables for this blend";
    return -1;
  }
  BlendStream stream;
  if (!stream.ok()) {
    LLOG(VERBOSE) << "ulv: no CUDA stream for the blend";
    return -1;
  }
  // One frame size, that of sources[0], is passed for all sources. The plane number selects the
  // maximum and black values.
  cuda_cvn_template::alphaBlendAll(sources, out, gpuFish2SphereMap_, gpuAlphas_[alphaIndex_], gpuMasks_[alphaIndex_],
                                   gpuSphereTable_, gpuRotation_, cuda::DeviceMat(), false, gpuVr180Alpha_,
                                   getMaxVal(plane), getBlackVal(plane), mapWidth_, mapHeight_, sources[0].cols(),
                                   sources[0].rows(), stream.get());
  // Waiting here means that 0 is returned only once the output is complete, and that the caller's
  // frames, which are merely wrapped, are no longer being read.
  return cudaStreamSynchronize(stream.get()) == cudaSuccess ? 0 : -1;
}

namespace {

cuda::DeviceMat onDevice(const cv::cuda::GpuMat& g) { return cuda::DeviceMat::wrap(g); }

const std::vector<cv::cuda::GpuMat>& gpuList(cv::_InputArray const& a) {
  return *static_cast<const std::vector<cv::cuda::GpuMat>*>(a.getObj());
}

}  // namespace

int32_t CudaTemplateBlenderImpl::blendImage(cv::InputArray lens0, cv::InputArray lens1, cv::OutputArray out) {
  if (lens0.kind() == cv::_InputArray::CUDA_GPU_MAT) {
    if (lens1.kind() != cv::_InputArray::CUDA_GPU_MAT || out.kind() != cv::_InputArray::CUDA_GPU_MAT) return -1;
    cuda::DeviceMat target = onDevice(*static_cast<const cv::cuda::GpuMat*>(out.getObj()));
    return blendGpu({onDevice(*static_cast<const cv::cuda::GpuMat*>(lens0.getObj())),
                     onDevice(*static_cast<const cv::cuda::GpuMat*>(lens1.getObj()))},
                    target, 0);
  }
  if (lens0.kind() == cv::_InputArray::STD_VECTOR_CUDA_GPU_MAT) {
    if (lens1.kind() != cv::_InputArray::STD_VECTOR_CUDA_GPU_MAT ||
        out.kind() != cv::_InputArray::STD_VECTOR_CUDA_GPU_MAT) {
      return -1;
    }
    const auto& a = gpuList(lens0);
    const auto& b = gpuList(lens1);
    const auto& o = *static_cast<const std::vector<cv::cuda::GpuMat>*>(out.getObj());
    // The shortest list sets the count: with 3, 3 and 2 elements, planes 0 and 1 are blended and
    // the third pair is left out.
    for (size_t i = 0; i < a.size() && i < b.size() && i < o.size(); ++i) {
      cuda::DeviceMat target = onDevice(o[i]);
      blendGpu({onDevice(a[i]), onDevice(b[i])}, target, static_cast<int32_t>(i));
    }
    return 0;
  }
  LLOG(INFO) << "cvn::stitcher::CudaTemplateBlenderImpl::blendImage" << "wrong input!";
  return -1;
}

int32_t CudaTemplateBlenderImpl::blendImage(cv::InputArray in, cv::OutputArray out) {
  if (in.kind() == cv::_InputArray::CUDA_GPU_MAT) {
    if (out.kind() != cv::_InputArray::CUDA_GPU_MAT) return -1;
    const cuda::DeviceMat image = onDevice(*static_cast<const cv::cuda::GpuMat*>(in.getObj()));
    cuda::DeviceMat target = onDevice(*static_cast<const cv::cuda::GpuMat*>(out.getObj()));
    // The same image stands in for both lenses, so the map itself has to send each lens to its own
    // part of it, as setFisheye2SphereMapForGlideLock arranges for side-by-side images.
    return blendGpu({image, image}, target, 0);
  }
  if (in.kind() == cv::_InputArray::STD_VECTOR_CUDA_GPU_MAT) {
    if (out.kind() != cv::_InputArray::STD_VECTOR_CUDA_GPU_MAT) return 0;
    const auto& a = gpuList(in);
    const auto& o = *static_cast<const std::vector<cv::cuda::GpuMat>*>(out.getObj());
    for (size_t i = 0; i < a.size() && i < o.size(); ++i) {
      const cuda::DeviceMat image = onDevice(a[i]);
      cuda::DeviceMat target = onDevice(o[i]);
      blendGpu({image, image}, target, static_cast<int32_t>(i));
    }
    return 0;
  }
  // Another kind of input: nothing to blend.
  return 0;
}

}  // namespace cvn::stitcher
