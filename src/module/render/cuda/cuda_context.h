// One CUDA driver context on device 0 for the export pipeline, made by the
// first Get (the program calls it while its constants are made, before
// main), with the CUDA libraries bound at run time. Without an NVIDIA
// adapter, a library or an entry point, or in a build without the CUDA
// toolkit, there is no context and the export runs without CUDA.
#pragma once

#include <memory>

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
  void* context_ = nullptr;
  // True once the context was made on this object.
  bool created_ = false;
};

}  // namespace repair
