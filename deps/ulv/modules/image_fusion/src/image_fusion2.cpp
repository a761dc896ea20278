/*
 * Selects one fusion backend at construction and forwards the work to it. The compute type and
 * algorithm number decide which object impl_ holds, and Init has to succeed on it before a ratio
 * map can be computed. Init and the two ratio-map calls return -11 when there is no backend, and
 * otherwise run inside guarded, which turns an exception into error -4 so that their callers see
 * an aError instead of a throw. The setters have no result to report through, so without a backend
 * they do nothing.
 */
#include "image_fusion/image_fusion2.h"

#include "hpc/backend_support.h"
#include "hpc/ulv_log.h"
#include "image_fusion/image_fusion_mgp_cpu.h"
#ifdef ULV_IMAGE_FUSION_WITH_CUDA
#include "image_fusion/image_fusion_mlp_cuda.h"
#endif
#include "image_fusion/image_fusion_mlp_cpu.h"
#include "image_fusion/image_fusion_mvc_cpu.h"

namespace ulv {

namespace {

// __LINE__ expands inside this helper, so the logged line is the same for every failure; the
// function argument is what tells which call threw.
aError exceptionResult(const char* function, const std::string& text) {
  llog::LogMessage(LLOG_FILE, function, __LINE__, llog::kSeverityERROR).stream()
      << "ulv: exception:" << text;
  return aError(-4, text);
}

template <typename Call>
aError guarded(const char* function, Call&& call) {
  try {
    return call();
  } catch (const std::exception& e) {
    // A std::string must not be built from a null pointer, hence the substitute text when what()
    // gives none.
    const char* what = e.what();
    return exceptionResult(function, what ? what : "null");
  } catch (...) {
    return exceptionResult(function, "unknown");
  }
}

}  // namespace

const char* AlgoText(int algorithm) {
  switch (algorithm) {
    case ImageFusion2::ALGO_MLP: return "mlp";
    case ImageFusion2::ALGO_MGP: return "mgp";
    case ImageFusion2::ALGO_MVC: return "mvc";
    default: return "unknown";
  }
}

std::ostream& operator<<(std::ostream& os, ImageFusion2::Algo algorithm) {
  return os << AlgoText(algorithm);
}

// An object can leave here without a backend: a compute type other than CPU or CUDA matches no
// branch and impl_ stays empty. Nothing is thrown; Init or a ratio-map call reports it later as
// -11.
ImageFusion2::ImageFusion2(int computeType, int algorithm) {
  const char* fn = "ulv::ImageFusion2::ImageFusion2";
  llog::LogMessage(LLOG_FILE, fn, __LINE__, llog::kSeverityINFO).stream()
      << "image fusion compute type:" << static_cast<eComputeType>(computeType)
      << " alg:" << AlgoText(algorithm);
  if (computeType == eComputeType::CPU) {
    switch (algorithm) {
      case ALGO_MLP: impl_ = std::make_shared<ImageFusionMLPCpu>(); break;
      case ALGO_MGP: impl_ = std::make_shared<ImageFusionMGPCpu>(); break;
      // Any other number lands here, so a value that AlgoText logs as "unknown" still gets the MVC
      // backend.
      default: impl_ = std::make_shared<ImageFusionMVCCpu>(); break;
    }
  } else if (computeType == eComputeType::CUDA) {
#ifdef ULV_IMAGE_FUSION_WITH_CUDA
    impl_ = std::make_shared<MLPFusionMLPCUDA>();  // whatever the algorithm number
#else
    // This build has no CUDA device code: the MLP on CUDA is not part of it.
    llog::LogMessage(LLOG_FILE, fn, __LINE__, llog::kSeverityERROR).stream()
        << "ulv: image fusion " << AlgoText(ALGO_MLP) << " on " << static_cast<eComputeType>(computeType)
        << " is not available";
#endif
  }
}

#define ULV_FUSION_IMPL_OR_FAIL(function) \
  ULV_FAIL_IF(!impl_, -11, ULV_FUNCTION_NAME(function))

aError ImageFusion2::Init(int width, int height) {
  ULV_FUSION_IMPL_OR_FAIL("ImageFusion2::Init");
  // Capturing by reference is possible because guarded runs the lambda before it returns.
  return guarded("ulv::ImageFusion2::Init", [&] { return impl_->Init(width, height); });
}

aError ImageFusion2::GetRatioMap(cv::InputArray src1, cv::InputArray src2,
                                 cv::OutputArray ratio1, cv::OutputArray ratio2) {
  ULV_FUSION_IMPL_OR_FAIL("ImageFusion2::GetRatioMap");
  return guarded("ulv::ImageFusion2::GetRatioMap",
                 [&] { return impl_->GetRatioMap(src1, src2, ratio1, ratio2); });
}

aError ImageFusion2::GetRatioMapFast(cv::InputArray src1, cv::InputArray src2,
                                     cv::OutputArray ratio1, cv::OutputArray ratio2,
                                     const cv::Mat& mask) {
  ULV_FUSION_IMPL_OR_FAIL("ImageFusion2::GetRatioMapFast");
  return guarded("ulv::ImageFusion2::GetRatioMapFast",
                 [&] { return impl_->GetRatioMapFast(src1, src2, ratio1, ratio2, mask); });
}

void ImageFusion2::SetMeshMode(bool enable) {
  if (impl_) impl_->SetMeshMode(enable);
}
void ImageFusion2::SetIterations(int count) {
  if (impl_) impl_->SetIterations(count);
}
void ImageFusion2::SetBandRatio(double ratio) {
  if (impl_) impl_->SetBandRatio(ratio);
}
void ImageFusion2::SetFirstFrame() {
  if (impl_) impl_->SetFirstFrame();
}

// With flag set, CPU is the only type reported as supported and neither device probe is run.
bool ImageFusion2::IsSupported(int computeType, bool flag) {
  switch (computeType) {
    case eComputeType::CPU: return true;
    case eComputeType::OPENCL: return flag ? false : OpenCLSupport();
    case eComputeType::CUDA: return flag ? false : CudaSupport();
    default: return false;
  }
}

}  // namespace ulv
