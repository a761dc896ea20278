/*
 * Forwards each call to the one back-end that Open creates, CPU or Vulkan, held in impl_. Until
 * Open has created it, the setters do nothing and the calls that return an aError answer -11.
 * Settings made before Open are therefore lost, not kept for later. Error codes of the back-end
 * reach the caller unchanged, including the -20 of a Vulkan stream's first frame.
 */
#include "underwater/underwater_correction.h"

#include "hpc/ulv_log.h"
#include "underwater/underwater_correction_cpu_v2.h"
#include "underwater/underwater_correction_vulkan_v2.h"
#include "vulkan_layer/vulkan_feature.h"

namespace ulv {

UnderwaterCorrection::UnderwaterCorrection() = default;
UnderwaterCorrection::~UnderwaterCorrection() = default;
// The moved-from object is left with a null impl_, so it behaves as unopened and can be opened
// again.
UnderwaterCorrection::UnderwaterCorrection(UnderwaterCorrection&&) noexcept = default;
UnderwaterCorrection& UnderwaterCorrection::operator=(UnderwaterCorrection&&) noexcept = default;

bool UnderwaterCorrection::IsSupported(int compute_type) {
  if (compute_type == CPU) return true;
  if (compute_type == VULKAN) return vulkan_feature::VulkanSupport();
  return false;
}

aError UnderwaterCorrection::Open(int width, int height, int compute_type) {
  // This minimum holds for both compute types; a back-end's Init may ask for more, as the Vulkan
  // one does by refusing a width of 63 with -10.
  ULV_FAIL_IF(width < 32 || height < 32, -10, "ulv::UnderwaterCorrection::Open");
  // A repeated Open keeps the existing back-end and ignores the new size and type. To change them,
  // move a new object into this one and open that.
  if (impl_) return aError::Ok();
  LLOG(INFO) << "underwater correction compute type:" << static_cast<eComputeType>(compute_type);
  if (compute_type == CPU) {
    impl_ = std::make_shared<UnderwaterCorrectionCpuV2>(width, height);
  } else if (compute_type == VULKAN) {
    impl_ = std::make_shared<UnderwaterCorrectionVkV2>(width, height);
  } else {
    // An unknown type leaves impl_ null, so a later Open with a valid type still works.
    return aError(-3, std::string());
  }
  compute_type_ = compute_type;
  return impl_->Init();
}

void UnderwaterCorrection::SetPixelFormat(int format) {
  if (impl_) impl_->SetPixelFormat(format);
}

int UnderwaterCorrection::GetPixelFormat() const { return impl_ ? impl_->GetPixelFormat() : BGRA32; }

aError UnderwaterCorrection::LoadLut(std::string path) {
  if (!impl_) return aError(-11, std::string());
  return impl_->LoadLut(path);
}

void UnderwaterCorrection::SetLut(const std::shared_ptr<LUT3d>& lut) {
  if (impl_) impl_->SetLut(lut);
}

void UnderwaterCorrection::SetStrengthParams(StrengthParams params) {
  if (impl_) impl_->SetStrengthParams(params.strength, params.balance);
}

void UnderwaterCorrection::SetParams(const UnderwaterCorrectionBase::ColorParams& color,
                                     const UnderwaterCorrectionBase::HazeParams& haze) {
  if (impl_) impl_->SetParams(color, haze);
}

void UnderwaterCorrection::SetSmoothFactor(float factor) {
  if (impl_) impl_->SetSmoothFactor(factor);
}

void UnderwaterCorrection::ResetCorrectionState() {
  if (impl_) impl_->ResetCorrectionState();
}

// Without a back-end neither output is written, so callers should initialise both variables.
void UnderwaterCorrection::GetCorrectionState(float* exponent, std::array<float, 3>* light) const {
  if (impl_) impl_->GetCorrectionState(exponent, light);
}

void UnderwaterCorrection::SetCorrectionState(float exponent, const std::array<float, 3>& light) {
  if (impl_) impl_->SetCorrectionState(exponent, light);
}

void UnderwaterCorrection::Reset() {
  if (impl_) impl_->Reset();
}

aError UnderwaterCorrection::ProcessImage(const cv::Mat& input, cv::Mat& output) {
  if (!impl_) return aError(-11, std::string());
  return impl_->ProcessImage(input, output);
}

aError UnderwaterCorrection::ProcessVideoFrame(const cv::Mat& input, cv::Mat& output) {
  if (!impl_) return aError(-11, std::string());
  return impl_->ProcessVideoFrame(input, output);
}

}  // namespace ulv
