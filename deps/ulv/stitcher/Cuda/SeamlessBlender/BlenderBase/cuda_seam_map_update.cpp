// The CUDA seamless blender's per-frame seam update: both belts sampled from
// the lens images on the device, the seam measured on the host, both lens
// halves of the device map bent along it.
#include <cuda_runtime_api.h>

#include <opencv2/core/cuda.hpp>

#include "Cuda/Device/cuda_device.h"
#include "Cuda/SeamlessBlender/BlenderBase/cuda_seamless_blender_impl.h"
#include "Cuda/kernels/remap_kernels.h"
#include "Cuda/kernels/seamless_kernels.h"
#include "cumat.h"
#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

ulv::aError status(int32_t code) {
  ulv::aError e(code, std::string());
  e.module = "ulv";
  return e;
}

// The device images of an input: one GPU matrix, or the first of a vector
// unless all are asked for; false for any other kind.
bool gpuImages(cv::InputArray in, bool all, std::vector<cuda::DeviceMat>& out) {
  if (in.kind() == cv::_InputArray::CUDA_GPU_MAT) {
    out.push_back(cuda::DeviceMat::wrap(*static_cast<const cv::cuda::GpuMat*>(in.getObj())));
    return true;
  }
  if (in.kind() != cv::_InputArray::STD_VECTOR_CUDA_GPU_MAT) return false;
  const auto& list = *static_cast<const std::vector<cv::cuda::GpuMat>*>(in.getObj());
  for (const cv::cuda::GpuMat& g : list) {
    out.push_back(cuda::DeviceMat::wrap(g));
    if (!all) break;
  }
  return true;
}

// Two streams of the update's own, released without waiting for them.
struct LensStreams {
  cudaStream_t s[2] = {nullptr, nullptr};
  bool ok = false;
  // The second stream is created only if the first was, and ok needs both. The destructor skips a
  // handle that is still null, so a half-built pair is released too.
  LensStreams() { ok = cudaStreamCreate(&s[0]) == cudaSuccess && cudaStreamCreate(&s[1]) == cudaSuccess; }
  ~LensStreams() {
    for (cudaStream_t stream : s) {
      if (stream) cudaStreamDestroy(stream);
    }
  }
};

}  // namespace

int CudaSeamlessBlenderImpl::setImage(cv::InputArray image, bool isFrame) {
  std::vector<cuda::DeviceMat> images;
  // gpuImages accepts an empty vector of GPU matrices and adds nothing, hence the separate check
  // for an empty list.
  if (!gpuImages(image, false, images) || images.empty()) {
    LLOG(INFO) << "cvn::stitcher::CudaSeamlessBlenderImpl::setImage" << "wrong input!";
    return -1;
  }
  if (!toGrey(images)) return -1;
  return updateSeamMapGpu(images, false, gpuFish2SphereMap_, isFrame).code == 0 ? 0 : -1;
}

int CudaSeamlessBlenderImpl::setImage(cv::InputArray left, cv::InputArray right, bool isFrame) {
  std::vector<cuda::DeviceMat> images;
  // Each call adds at most the first image of its argument, so a size of two means one image per
  // lens. An empty vector on either side leaves fewer and is refused.
  if (!gpuImages(left, false, images) || !gpuImages(right, false, images) || images.size() != 2) {
    LLOG(INFO) << "cvn::stitcher::CudaSeamlessBlenderImpl::setImage" << "wrong input!";
    return -1;
  }
  if (!toGrey(images)) return -1;
  return updateSeamMapGpu(images, true, gpuFish2SphereMap_, isFrame).code == 0 ? 0 : -1;
}

int CudaSeamlessBlenderImpl::blendImage(cv::InputArray left, cv::InputArray right, cv::OutputArray out,
                                        bool isFrame) {
  if (setImage(left, right, isFrame) != 0) return -1;
  // The blend wraps the caller's frames afresh. toGrey swapped entries only in setImage's local
  // list, so colour frames reach the template blender in colour although the seam was measured in
  // grey.
  return blendOnDevice(left, right, out);
}

int CudaSeamlessBlenderImpl::blendImage(cv::InputArray image, cv::OutputArray out, bool isFrame) {
  if (setImage(image, isFrame) != 0) return -1;
  // One image stands in for both lenses: it is passed twice because blendOnDevice wants exactly
  // two sources, here two headers over the same memory.
  return blendOnDevice(image, image, out);
}

int CudaSeamlessBlenderImpl::blendOnDevice(cv::InputArray left, cv::InputArray right, cv::OutputArray out) {
  std::vector<cuda::DeviceMat> sources;
  if (!cudaTemplateBlender_ || !gpuImages(left, false, sources) || !gpuImages(right, false, sources) ||
      sources.size() != 2 || out.kind() != cv::_InputArray::CUDA_GPU_MAT) {
    return -1;
  }
  cuda::DeviceMat output = cuda::DeviceMat::wrap(*static_cast<const cv::cuda::GpuMat*>(out.getObj()));
  return cudaTemplateBlender_->blendGpu(sources, output, 0);
}

bool CudaSeamlessBlenderImpl::toGrey(std::vector<cuda::DeviceMat>& images) {
  // The first image decides. Any type but CV_8UC3 passes unchanged, and updateSeamMapGpu then
  // refuses it with -10 if it has more than one channel.
  if (images[0].type() != CV_8UC3) return true;
  for (size_t k = 0; k < images.size() && k < 2; ++k) {
    if (images[k].type() != CV_8UC3) return false;
    // The grey buffers belong to the blender and create keeps them while the frame size stays the
    // same, so a steady stream allocates only on its first frame.
    const ulv::aError made = gpuGreyImages_[k].create(images[k].rows(), images[k].cols(), CV_8UC1);
    if (!made.ok()) {
      LLOG(VERBOSE) << "ulv: " << made;
      return false;
    }
    cuda_cvn_seamless::bgrToGrey(images[k], gpuGreyImages_[k]);
    // The list entry now shares the blender's grey buffer, which the next colour frame overwrites.
    images[k] = gpuGreyImages_[k];
  }
  return true;
}

void CudaSeamlessBlenderImpl::prepareBelts() {
  // Once the flow masks and intensity grids that the settings call for are filled, the function
  // returns here, before the costly download of both belt maps.
  const bool needFlowMasks = (seamMode_ == 5 || seamMode_ == 6) && flowMasks_.empty();
  const bool needStats = equaliseIntensity_ && intensityStats_.empty();
  if (!needFlowMasks && !needStats) return;
  cv::Mat maps[2];
  for (int k = 0; k < 2; ++k) {
    const ulv::aError loaded = gpuFisheye2LineMaps_[k].download(maps[k]);
    if (!loaded.ok()) LLOG(VERBOSE) << "ulv: " << loaded;
  }
  if (maps[0].empty() || maps[1].empty()) return;
  const cv::Mat view0 = maps[0](mapROI_), view1 = maps[1](mapROI_);
  if (needFlowMasks && opticalFlow_) {
    calcBeltMasks(view0, view1, flowMasks_, true, true);
    opticalFlow_->setFlowMasks(flowMasks_);
    std::vector<cv::Mat> blanking;
    calcBeltBlankingMasks(view0, view1, blanking);
    // This starts from fresh empty matrices, one per blanking mask, so each upload allocates its
    // own buffer and no mask of an earlier set remains.
    gpuBeltMasks_.assign(blanking.size(), cuda::DeviceMat());
    for (size_t k = 0; k < blanking.size(); ++k) {
      const ulv::aError uploaded = gpuBeltMasks_[k].upload(blanking[k]);
      if (!uploaded.ok()) LLOG(VERBOSE) << "ulv: " << uploaded;
    }
  }
  if (needStats) {
    std::vector<cv::Mat> masks;
    calcBeltMasks(view0, view1, masks, true, false);
    buildIntensityGrids(masks[0], intensityStats_);
  }
}

// The belts are sampled on the device, the flow between them is found on the host, and each lens
// half of the map is warped in place. Code -11 means some set-up is not ready, -10 an input that
// does not fit the input mode, and -4 a map of the wrong size or a step that failed.
ulv::aError CudaSeamlessBlenderImpl::updateSeamMapGpu(const std::vector<cuda::DeviceMat>& images, bool paired,
                                                      cuda::DeviceMat& map, bool temporal) {
  if (seamMode_ == 4 && !dynamicStitcherReady_) return status(-11);
  if (map.cols() != width_ || map.rows() != 2 * height_) return status(-4);
  // One image for both lenses, or one per lens, as the input mode says.
  const bool usable = (twoStreamInput_ == 0 && !paired) || (twoStreamInput_ == 1 && paired);
  if (!usable || images.empty() || images[0].empty() || CV_MAT_CN(images[0].type()) > 1) return status(-10);
  if (lensMapRects_.size() < 2) return status(-11);
  if (twoStreamInput_ == 1 && images.size() < 2) return status(-10);

  const bool hiRes = fullResolutionBelts();
  for (int k = 0; k < 2; ++k) {
    if (!gpuBeltImages_[k].create(mapROI_.height, mapROI_.width, CV_8UC1).ok()) return status(-4);
    if (hiRes) {
      // The larger buffer covers the same share of the belt as mapROI_ does. With beltWidth_ 200,
      // an ROI 100 wide and hiResBeltWidth_ 800, sx is 0.5 and the buffer gets 400 columns;
      // fractions are cut off.
      const float sx = static_cast<float>(mapROI_.width) / static_cast<float>(beltWidth_);
      const float sy = static_cast<float>(mapROI_.height) / static_cast<float>(beltHeight_);
      if (!gpuHiResBeltImages_[k]
               .create(static_cast<int>(hiResBeltHeight_ * sy), static_cast<int>(hiResBeltWidth_ * sx), CV_8UC1)
               .ok()) {
        return status(-4);
      }
    }
  }
  // This has to run before the masking step further down, which reads the gpuBeltMasks_ filled
  // here.
  prepareBelts();
  CudaDevice::useDevice();
  const LensStreams streams;
  if (!streams.ok) return status(-4);

  for (int k = 0; k < 2; ++k) {
    const cuda::DeviceMat& lens = images[twoStreamInput_ == 1 ? k : 0];
    const cuda::DeviceMat beltMap = gpuFisheye2LineMaps_[k](mapROI_);
    if (hiRes) {
      // The same belt map fills the larger buffer, which is then resized into the normal belt
      // image. Both sizes are kept, because the dynamic stitcher takes both when downsampleFlow_
      // is set.
      cuda_cvn::mapImageNorm(lens, gpuHiResBeltImages_[k], beltMap, 1.0f, streams.s[k]);
      ulv::CUMat from(gpuHiResBeltImages_[k].header()), to(gpuBeltImages_[k].header());
      ulv::resize(from, to, 0);
    } else {
      cuda_cvn::mapImageNorm(lens, gpuBeltImages_[k], beltMap, 1.0f, streams.s[k]);
    }
  }
  // prepareBelts fills these masks for seam modes 5 and 6 with an optical flow. In other modes the
  // list stays empty and the belts are used as sampled.
  if (gpuBeltMasks_.size() >= 2) {
    for (int k = 0; k < 2; ++k) cuda_cvn_seamless::zeroWhereMasked(gpuBeltImages_[k], gpuBeltMasks_[k]);
  }
  for (int k = 0; k < 2; ++k) {
    // The download runs on the default stream. Under CUDA's legacy rules that stream first waits
    // for work queued on streams.s, so the belts are complete when copied; a build with per-thread
    // default streams would need an explicit wait here.
    if (!gpuBeltImages_[k].download(hostBeltImages_[k]).ok()) return status(-4);
  }
  // Equalising works on the host copies, so it belongs after the downloads and before any flow is
  // computed from them.
  if (equaliseIntensity_) adjustIntensityOfInputImage(hostBeltImages_[0], hostBeltImages_[1], intensityStats_);

  if (seamMode_ == 4) {
    // Both flows start as zeros of the belt image's size, so no vector of the previous update is
    // left in what calcFlow is given.
    for (cv::Mat& f : hostFlows_) f = cv::Mat::zeros(hostBeltImages_[0].size(), CV_32FC2);
    bool done = false;
    if (downsampleFlow_) {
      for (int k = 0; k < 2; ++k) {
        if (!gpuHiResBeltImages_[k].download(hostHiResBeltImages_[k]).ok()) return status(-4);
      }
      done = dynamicStitcher_.calcFlow(hostBeltImages_[0], hostBeltImages_[1], hostHiResBeltImages_[0],
                                       hostHiResBeltImages_[1], hostFlows_[0], hostFlows_[1], temporal ? 1 : 0);
    } else {
      done = dynamicStitcher_.calcFlow(hostBeltImages_[0], hostBeltImages_[1], hostFlows_[0], hostFlows_[1],
                                       temporal ? 1 : 0);
    }
    if (!done) return status(-4);
    // The alpha pair is the dynamic stitcher's. The stitcher chooses none
    // (its block matcher gives displacement candidates only), so it stays at
    // the first pair. The CPU update's alpha-pair check has no part here.
    alphaIndex_ = 0;
    if (useCudaTemplateBlender_ && cudaTemplateBlender_ && gpuTemplateAlphas_.size() >= 2) {
      cudaTemplateBlender_->setAlphaIndex(alphaIndex_);
    }
  } else if (opticalFlow_) {
    if (temporal) {
      opticalFlow_->calcBidirectionalTemporal(hostBeltImages_[0], hostBeltImages_[1], hostFlows_[0], hostFlows_[1]);
    } else {
      // A non-temporal update marks a reset as pending before the flow runs; the temporal branch
      // leaves the flag alone.
      opticalFlow_->resetPending = true;
      opticalFlow_->calcBidirectional(hostBeltImages_[0], hostBeltImages_[1], hostFlows_[0], hostFlows_[1]);
    }
  }
  // With neither seam mode 4 nor an optical flow, the host flows keep their last contents, at
  // first the zeros set by init, and are uploaded as they are.
  for (int k = 0; k < 2; ++k) {
    if (!gpuFlows_[k].upload(hostFlows_[k]).ok()) return status(-4);
  }
  // Lens 0 moves along the belt-1-to-belt-0 flow, lens 1 along the other.
  for (int k = 0; k < 2; ++k) {
    // The half is a view, so the warp writes straight into the caller's map. For setImage that is
    // gpuFish2SphereMap_, whose memory the CUDA template blender may share.
    cuda::DeviceMat half = map(lensMapRects_[k]);
    cuda_cvn_seamless::gpu_getLineSphereMap(gpuFisheye2LineMaps_[k], gpuFlows_[1 - k],
                                            k == 0 ? gpuLeftAlpha_ : gpuRightAlpha_, gpuLine2SphereMap_, half,
                                            beltWidth_, beltHeight_, width_, height_, streams.s[k]);
  }
  // The next reader of the map (the template blender's blend on its own
  // stream, a getter, the next update) must find both warps done.
  for (cudaStream_t s : streams.s) cudaStreamSynchronize(s);
  return status(0);
}

}  // namespace cvn::stitcher
