// Converts video frames to another size or pixel format with libswscale.
#pragma once

#include <memory>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace cvn {

class Scaler {
 public:
  Scaler(int width, int height, int format, int flags);
  ~Scaler();
  Scaler(const Scaler&) = delete;
  Scaler& operator=(const Scaler&) = delete;

  // Creates the conversion from the first frame's geometry; later calls keep it.
  bool Open(const std::shared_ptr<AVFrame>& source);
  // Full range for AVCOL_RANGE_JPEG, BT.709 coefficients for AVCOL_SPC_BT709
  // (BT.601 otherwise), on both sides.
  bool SetColorAttr(AVColorRange range, AVColorSpace space);
  // Whether the conversion was made for the frame's size and pixel format.
  bool Fits(const AVFrame& source) const;
  // sws_scale's result; `out` gets the scaled frame with the source's
  // properties. A frame the conversion was not made for is refused with
  // AVERROR(EINVAL): reading it with another geometry would run past its planes.
  int ScaleFrame(const std::shared_ptr<AVFrame>& source, std::shared_ptr<AVFrame>* out);

 private:
  int width_;
  int height_;
  int flags_;
  int format_;
  SwsContext* context_ = nullptr;
};

}  // namespace cvn
