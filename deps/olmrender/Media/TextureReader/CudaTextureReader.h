// The reader of an NVIDIA GL driver with a CUDA context: the rendered
// texture is shared with CUDA, converted to YUV by the RGB-to-YUV kernels
// into CUDA frames, or downloaded into CPU frames. Init refuses (and the
// factory falls back) on any other driver, without the CUDA libraries or
// context, on devices below compute capability 3.0, or when the texture or
// the FFmpeg frames pool cannot be set up.
#pragma once

#include <memory>

#include "Media/TextureReader/TextureReader.h"
#include "Resource/ResourceLabel.h"

struct AVBufferRef;
struct AVFrame;

namespace olmrender {

class CudaTextureReader : public TextureReader {
 public:
  CudaTextureReader();
  ~CudaTextureReader() override;
  CudaTextureReader(const CudaTextureReader&) = delete;
  CudaTextureReader& operator=(const CudaTextureReader&) = delete;

  // 0 when ready; anything else: not usable.
  int Init(Kestrel::AppContext* appContext, void* cudaContext, int width, int height);

  int GetPreferredPixelFormat() const override;
  // cuda, nv12, yuv420p, rgba.
  std::vector<int> GetSupportedPixelFormats() const override;
  bool ReadFrame(std::shared_ptr<cvn::MediaSample>& sample, const Kestrel::Id* pass,
                 const ReadCallback& callback) override;

 private:
  struct CudaReadResources;

  int SetupResources();
  // Under the pushed CUDA context: the device reaches compute capability 3.
  bool CheckCudaComputeCapability() const;
  int ResetHwContext(int softwareFormat);
  bool FillSample(std::shared_ptr<cvn::MediaSample>& sample);
  bool FillRgbaFrame(AVFrame* frame);
  bool FillCudaFrame(AVFrame* frame);
  // A frame of the hardware pool into `frame`: 0, or FFmpeg's error code.
  int GetPoolBuffer(AVFrame* frame);
  std::shared_ptr<AVFrame> PoolFrame();

  std::unique_ptr<CudaReadResources> resources_;
  void* cudaContext_ = nullptr;
  bool logged_ = false;
};

}  // namespace olmrender
