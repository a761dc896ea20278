/*
 * Builds the texts for CUDA failures and cache settings. CudaError logs the numeric code with the
 * runtime's text, then returns that text and the description under the single code -70, so the
 * number itself appears only in the log.
 */
#include "cuda_layer/cud_error.h"

namespace ulv {
namespace cud {

std::string CudaErrorString(cudaError_t error) {
  const char* text = cudaGetErrorString(error);
  // Constructing a std::string from a null pointer is undefined, hence the empty text.
  return text != nullptr ? text : "";
}

std::string CacheConfigToString(int config) {
  switch (config) {
    case 0: return "cache prefer none";
    case 1: return "cache prefer shared";
    case 2: return "cache prefer L1";
    case 3: return "cache prefer equal";
    default: return "invalid value";
  }
}

aError CudaError(const char* file, int line, cudaError_t error, const char* description, int severity) {
  const std::string text = CudaErrorString(error);
  llog::LogMessage(file, description, line, severity).stream()
      << "ulv: cuda error " << static_cast<int>(error) << " :" << text << " " << description;
  return aError(-70, text + " " + description);
}

}  // namespace cud
}  // namespace ulv
