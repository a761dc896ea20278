// One CUDA driver context on device 0 for the export pipeline, made on
// first use (never during static initialisation), with the CUDA libraries
// bound at run time. Without an NVIDIA adapter, a library or an entry point
// there is no context and the export runs without CUDA.
#pragma once

#include <memory>

namespace olmrender {
struct CudaDriverFunctions;
struct CudaRuntimeFunctions;
}  // namespace olmrender

namespace repair {

class CudaContext {
 public:
  // The process-wide object, made by the first call.
  static std::shared_ptr<CudaContext> Get();

  CudaContext();
  ~CudaContext();
  CudaContext(const CudaContext&) = delete;
  CudaContext& operator=(const CudaContext&) = delete;

  // The CUcontext, floating (current on no thread); null without one.
  void* GetContext() const { return context_; }

 private:
  void CreateContext();

  void* context_ = nullptr;
  bool created_ = false;
};

}  // namespace repair
