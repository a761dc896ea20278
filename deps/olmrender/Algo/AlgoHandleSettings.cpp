/*
 * Runs its checks in a fixed order, each one judging what the step before left, and writes the
 * outcome back through the reference arguments so that the caller's settings match the returned
 * numbers.
 */
#include "Algo/AlgoHandleSettings.h"

#include "llog/llog.h"
#include "vulkan_layer/vulkan_feature.h"

namespace olmrender {

ResolvedAlgoSettings ResolveAlgoSettings(AlgoAccelType& accel, ImageTransferType& transfer,
                                         bool (*supported)(int computeType)) {
  if (accel == AlgoAccelType::AUTO) accel = AlgoUtil::GetDefaultAlgoAccelType();
  if (transfer == ImageTransferType::AUTO) transfer = AlgoUtil::GetDefaultImageTransferType();
  ResolvedAlgoSettings resolved;
  resolved.computeType = AlgoUtil::ConvertAlgoAccelType(accel);
  auto to_cpu = [&] {
    accel = AlgoAccelType::CPU;
    resolved.computeType = 1;
    transfer = ImageTransferType::CPUMEM;
  };
  if (!supported(resolved.computeType)) {
    LLOG(WARNING) << "input algo accel type:" << accel << " not support, use cpu";
    to_cpu();
  }
  // Lowers only the transfer, so VULKAN survives with CPUMEM; the pair check below then sees the
  // corrected transfer.
  if (transfer == ImageTransferType::AHARDWAREBUFFER && !ulv::vulkan_feature::VulkanSupportGlShare()) {
    LLOG(WARNING) << "vulkan with gl share not support, use cpu memory transfer image";
    transfer = ImageTransferType::CPUMEM;
  }
  // OPENCL with AHARDWAREBUFFER, sharing available, fails here and ends as CPU and CPUMEM:
  // computeType 1, bufferType 3.
  if (!AlgoUtil::IsTransferTypeCompatible(accel, transfer)) {
    LLOG(WARNING) << "input algo accel type:" << accel << ", image transfer type" << transfer
                  << ", not compatibility, use cpu";
    to_cpu();
  }
  resolved.bufferType = AlgoUtil::ConvertImageTransferType(transfer);
  return resolved;
}

}  // namespace olmrender
