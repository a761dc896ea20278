// The voice denoiser over a stream of 48 kHz mono 16-bit frames, in blocks of
// 480 samples: each frame comes back denoised in place, one call later, with
// the denoiser's one-block delay taken out.
#pragma once

#include <deque>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

struct DenoiseState;

namespace cvn {

class RnnDenoiseSync {
 public:
  RnnDenoiseSync();
  ~RnnDenoiseSync();
  RnnDenoiseSync(const RnnDenoiseSync&) = delete;
  RnnDenoiseSync& operator=(const RnnDenoiseSync&) = delete;

  // Every frame of a stream has one sample count: 480, or 960 and more.
  void SendFrame(const std::shared_ptr<AVFrame>& frame);
  void SendEof();
  std::shared_ptr<AVFrame> ReceiveFrame();

 private:
  DenoiseState* state_;
  std::shared_ptr<AVFrame> held_;
  int readPos_ = 0;
  bool readInNew_ = false;  // reading has moved on into the newest frame
  int writePos_ = 0;
  std::deque<std::shared_ptr<AVFrame>> output_;
  bool eof_ = false;
  bool firstBlock_ = true;
};

}  // namespace cvn
