// The compute half of the colour-plus filter: every frame its input texture
// is copied into a ring of acceleration buffers, read back, enhanced by the
// single-image HDR and/or cleaned by the sequence denoiser, and uploaded into
// the buffer the filter draws. Init decides once per frame size where the
// algorithms run, falling back to the CPU with a warning wherever the asked
// combination is not available here.
#pragma once

#include <memory>

#include <opencv2/core.hpp>

#include "Algo/AlgoUtil.h"
#include "Engine/Render/RenderPassPool.h"
#include "Resource/Id.h"
#include "hdr_single_image/singleImageHdr.h"
#include "sequence_denoise/sequence_denoise.h"

namespace Kestrel {
class AppContext;
class Gfx;
}  // namespace Kestrel

namespace olmrender {

class AccelerationBuffer;
class AcclerationBufferQueue;

class ColorPlusHandle {
 public:
  ColorPlusHandle(CopyMode copyMode, ImageTransferType transferType, AlgoAccelType accelType);
  ~ColorPlusHandle();
  ColorPlusHandle(const ColorPlusHandle&) = delete;
  ColorPlusHandle& operator=(const ColorPlusHandle&) = delete;

  // Everything for frames of width x height; at once true while initialised
  // for that size and version (the mode is not compared).
  bool Init(Kestrel::AppContext* appContext, int width, int height, ColorPlusVersion version);
  // One frame: the input texture (or the item's pass) into the ring, the
  // oldest copy through the algorithms into the result buffer.
  bool Process(Kestrel::Gfx& gfx, const Kestrel::Id& inputTexture, const Kestrel::RenderPassItem& item);
  // The texture of the result buffer; a fatal check without one.
  Kestrel::Id ResultTexture() const;
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }

  // The fields in one order; the filter writes and reads the public ones.
  bool initialised_ = false;

 private:
  // The result buffers and image matrices of the mode.
  bool CreateResults(Kestrel::AppContext* appContext, int bufferType);
  bool ProcessHdr(const std::shared_ptr<AccelerationBuffer>& source);
  bool ProcessDenoise(const std::shared_ptr<AccelerationBuffer>& source);

  ColorPlusVersion version_ = ColorPlusVersion::V1;
  cv::Mat workImage_;
  cv::Mat hdrImage_;
  std::shared_ptr<AccelerationBuffer> hdrResultBuffer_;
  std::shared_ptr<AccelerationBuffer> finalResultBuffer_;
  // Unopened until a full Init of a mode that uses them; an unopened one
  // answers every frame with its own error.
  ulv::singleImageHdr hdr_;
  ulv::sequenceDenoise denoise_;
  int width_ = 0;
  int height_ = 0;

 public:
  ColorPlusMode mode_ = ColorPlusMode::HDR_DENOISE;
  CopyMode copyMode_;
  ImageTransferType transferType_;
  AlgoAccelType accelType_;

 private:
  std::shared_ptr<AcclerationBufferQueue> queue_;
};

}  // namespace olmrender
