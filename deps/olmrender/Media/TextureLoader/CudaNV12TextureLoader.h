// NV12 and P010 CUDA hardware frames copied on the GPU, through CUDA-GL
// interop, into GL textures; only on an NVIDIA GL driver with the CUDA
// driver and runtime bound.
#pragma once

#include "Media/TextureLoader/TextureLoader.h"

namespace olmrender {

class CudaNV12TextureLoader : public TextureLoader {
 public:
  // Binds the CUDA tables (once per process) and reads the GL vendor: the
  // GL context must be current.
  CudaNV12TextureLoader(Kestrel::AppContext* appContext, bool frameFlag);

  bool CanLoad(const std::shared_ptr<cvn::MediaSample>& sample) override;
  std::shared_ptr<TextureFrame> CreateTextureFrame(
      const std::shared_ptr<cvn::MediaSample>& sample) override;
  bool IsCompatible(const std::shared_ptr<TextureFrame>& frame,
                    const std::shared_ptr<cvn::MediaSample>& sample) override;
  bool LoadFrame(const std::shared_ptr<cvn::MediaSample>& sample,
                 const std::shared_ptr<TextureFrame>& frame) override;

 private:
  // The tables are bound and the vendor is NVIDIA.
  bool IsEnabled() const;

  bool isNvidiaVendor_ = false;
};

// The GL vendor text names NVIDIA (a prefix, in any letter case); null is empty.
bool IsNvidiaVendor(const char* vendor);

}  // namespace olmrender
