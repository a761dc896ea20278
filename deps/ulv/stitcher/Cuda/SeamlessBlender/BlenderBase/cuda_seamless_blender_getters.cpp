// The CUDA seamless blender's maps, alphas and flows as its device matrices:
// a GPU matrix output gets a header over the blender's memory (shared: later
// updates show through it while the blender keeps the buffer), a host matrix
// output a downloaded copy. The dynamic stitcher is prepared on the belt maps
// the device holds.
#include <opencv2/core/cuda.hpp>

#include "Cuda/SeamlessBlender/BlenderBase/cuda_seamless_blender_impl.h"
#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

// An empty device matrix clears a GPU output to an empty header but leaves a host output
// untouched. Outputs of other kinds are ignored without a message. The GPU header does not own its
// memory, so it must not be used after the blender frees or replaces the buffer.
void handOut(const cuda::DeviceMat& m, cv::OutputArray out) {
  if (out.kind() == cv::_InputArray::CUDA_GPU_MAT) {
    *static_cast<cv::cuda::GpuMat*>(out.getObj()) = m.header();
  } else if (out.kind() == cv::_InputArray::MAT && !m.empty()) {
    cv::Mat host;
    const ulv::aError loaded = m.download(host);
    if (loaded.ok()) {
      out.assign(host);
    } else {
      LLOG(VERBOSE) << "ulv: " << loaded;
    }
  }
}

// A vector output of either kind, resized to `views` and filled from them.
void handOutList(const std::vector<cuda::DeviceMat>& views, cv::OutputArray out) {
  if (out.kind() == cv::_InputArray::STD_VECTOR_CUDA_GPU_MAT) {
    auto& list = *static_cast<std::vector<cv::cuda::GpuMat>*>(out.getObj());
    // The list takes the size of the views even when there are none, so a caller's old entries do
    // not survive as stale results.
    list.resize(views.size());
    for (size_t i = 0; i < views.size(); ++i) list[i] = views[i].header();
  } else if (out.kind() == cv::_InputArray::STD_VECTOR_MAT) {
    auto& list = *static_cast<std::vector<cv::Mat>*>(out.getObj());
    list.resize(views.size());
    for (size_t i = 0; i < views.size(); ++i) {
      // Each view is downloaded straight into its list entry. A failure is logged and the
      // remaining views are still delivered.
      const ulv::aError loaded = views[i].download(list[i]);
      if (!loaded.ok()) LLOG(VERBOSE) << "ulv: " << loaded;
    }
  }
}

bool isList(cv::OutputArray out) {
  return out.kind() == cv::_InputArray::STD_VECTOR_CUDA_GPU_MAT || out.kind() == cv::_InputArray::STD_VECTOR_MAT;
}

}  // namespace

void CudaSeamlessBlenderImpl::getLeftAlpha(cv::OutputArray out) { handOut(gpuLeftAlpha_, out); }

void CudaSeamlessBlenderImpl::getRightAlpha(cv::OutputArray out) { handOut(gpuRightAlpha_, out); }

void CudaSeamlessBlenderImpl::getLeftMap(cv::OutputArray out, int flag) {
  if (flag != 0 || lensMapRects_.empty()) return;
  // A GPU output points into the shared map at lens 0's rectangle and keeps the full map's step,
  // so later seam updates change what the caller sees.
  handOut(gpuFish2SphereMap_(lensMapRects_[0]), out);
}

void CudaSeamlessBlenderImpl::getLeftMap(cv::OutputArray out) { getLeftMap(out, 0); }

void CudaSeamlessBlenderImpl::getRightMap(cv::OutputArray out, int flag) {
  if (flag != 0 || lensMapRects_.size() < 2) return;
  handOut(gpuFish2SphereMap_(lensMapRects_[1]), out);
}

void CudaSeamlessBlenderImpl::getRightMap(cv::OutputArray out) { getRightMap(out, 0); }

void CudaSeamlessBlenderImpl::getLeftTemplateAlpha(cv::OutputArray out, int flag) {
  if (flag != 0 || lensMapRects_.empty()) return;
  // An output that is not a list can hold one matrix, so it gets the lens's part of the first
  // alpha set and skips the fisheye-mask weighting below.
  if (!isList(out)) {
    if (!gpuTemplateAlphas_.empty()) handOut(gpuTemplateAlphas_[0](lensMapRects_[0]), out);
    return;
  }
  std::vector<cuda::DeviceMat> views;
  for (const cuda::DeviceMat& set : gpuTemplateAlphas_) views.push_back(set(lensMapRects_[0]));
  if (blendWithFishMask_ && fishMaskForTemplateAlpha_ && cudaTemplateBlender_ && !views.empty()) {
    // Deep copies, lens 0's share of the lens weights in the first.
    templateAlphaCopies_.resize(views.size());
    for (size_t i = 0; i < views.size(); ++i) {
      // The views point into gpuTemplateAlphas_, so they are copied before any weighting; writing
      // through them would change the alpha sets themselves. The copies are members because GPU
      // headers handed out below need their memory to outlive this call.
      const ulv::aError copied = views[i].copyTo(templateAlphaCopies_[i]);
      if (!copied.ok()) {
        LLOG(VERBOSE) << "ulv: " << copied;
        return;
      }
      views[i] = templateAlphaCopies_[i];
    }
    cv::Mat map, set0, weighted;
    // The weights are computed on the host from the full map and the full first alpha set, not
    // from lens 0's views. Returning here, as after a failed copy above, leaves the output
    // untouched.
    if (!gpuFish2SphereMap_.download(map).ok() || !gpuTemplateAlphas_[0].download(set0).ok()) return;
    cudaTemplateBlender_->calcNormalizedLeftAlpha(map, set0, weighted, 200, 100, 2);
    const ulv::aError uploaded = templateAlphaCopies_[0].upload(weighted);
    if (!uploaded.ok()) LLOG(VERBOSE) << "ulv: " << uploaded;
  }
  handOutList(views, out);
}

void CudaSeamlessBlenderImpl::getRightTemplateAlpha(cv::OutputArray out, int flag) {
  if (flag != 0 || lensMapRects_.size() < 2) return;
  if (!isList(out)) {
    if (!gpuTemplateAlphas_.empty()) handOut(gpuTemplateAlphas_[0](lensMapRects_[1]), out);
    return;
  }
  std::vector<cuda::DeviceMat> views;
  // Unlike the left getter, this one makes no weighted copies: the views go out as they are, so
  // GPU outputs share memory with the alpha sets.
  for (const cuda::DeviceMat& set : gpuTemplateAlphas_) views.push_back(set(lensMapRects_[1]));
  handOutList(views, out);
}

void CudaSeamlessBlenderImpl::getSphere2LineMap(cv::OutputArray out0, cv::OutputArray out1) {
  handOut(gpuSphere2LineMaps_[0], out0);
  handOut(gpuSphere2LineMaps_[1], out1);
}

void CudaSeamlessBlenderImpl::getLine2SphereMap(cv::OutputArray out) { handOut(gpuLine2SphereMap_, out); }

void CudaSeamlessBlenderImpl::getFlow(cv::OutputArray out0, cv::OutputArray out1) {
  // The flows are crossed against the lenses: updateSeamMapGpu bends lens 1's half with flow 0 and
  // lens 0's half with flow 1.
  handOut(gpuFlows_[0], out0);
  handOut(gpuFlows_[1], out1);
}

ulv::aError CudaSeamlessBlenderImpl::initDynamicStitcher(int mode, int refreshInterval, std::string debugPath,
                                                         bool useStitchRows, bool stitcherFlagB, bool stitcherFlagD,
                                                         bool blurBelts, int blockRows, int blockCols) {
  // updateFisheye2LineMapsGpu rewrites the belt maps on the device only, so the host copies can be
  // older. They are refreshed here before the inherited set-up runs. With offsetVersion_ 0 the
  // host maps are used as they stand.
  if (offsetVersion_ != 0) {
    for (int k = 0; k < 2; ++k) {
      // A failed download is logged and the set-up goes on; if the device map is empty, the host
      // map keeps its contents.
      const ulv::aError loaded = gpuFisheye2LineMaps_[k].download(fisheye2LineMaps_[k]);
      if (!loaded.ok()) LLOG(VERBOSE) << "ulv: " << loaded;
    }
  }
  return SeamlessBlenderImpl::initDynamicStitcher(mode, refreshInterval, std::move(debugPath), useStitchRows,
                                                  stitcherFlagB, stitcherFlagD, blurBelts, blockRows, blockCols);
}

}  // namespace cvn::stitcher
