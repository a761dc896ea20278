/*
 * Denoises a stream of audio frames in fixed blocks that may straddle two frames. SendFrame keeps
 * the newest frame in held_ and, when the next arrives, reads blocks across both, runs them
 * through the denoiser and overwrites held_ with the result until it is complete. ReceiveFrame
 * then hands it out. readPos_ and writePos_ survive between calls, with reading one block ahead of
 * writing, so samples are read before they are overwritten. SendEof pushes the last frame out with
 * one more frame of the same shape.
 */
#include "av_toolbox/rnn_denoise_sync.h"

#include <algorithm>
#include <cstring>

#include "av_toolbox/frame_util.h"
#include "llog/llog.h"
#include "rnnoise/rnnoise.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace cvn {
namespace {

constexpr int kBlock = kRnnoiseFrameSize;

int16_t* Samples(const std::shared_ptr<AVFrame>& frame) { return reinterpret_cast<int16_t*>(frame->data[0]); }

}  // namespace

RnnDenoiseSync::RnnDenoiseSync() : state_(rnnoise_create(nullptr)) {}

RnnDenoiseSync::~RnnDenoiseSync() { rnnoise_destroy(state_); }

void RnnDenoiseSync::SendFrame(const std::shared_ptr<AVFrame>& frame) {
  if (eof_) {
    LLOG(ERROR) << "send frame after send eof";
    return;
  }
  if (!frame) {
    LLOG(ERROR) << "empty audio frame";
    return;
  }
  if (frame->nb_samples < kBlock) {
    LLOG(ERROR) << "samples:" << frame->nb_samples << " < " << kBlock;
    return;
  }
  if (!held_) {
    // Kept without a copy, so the caller's samples are overwritten once the next frame arrives.
    held_ = frame;
    return;
  }
  // With frames of 1024 samples, the first pair reads held 0-479 (output dropped), held 480-959,
  // held 960-1023 plus new 0-415, then new 416-895. The last output fills held 960-1023 and new
  // 0-415, leaving readPos_ at 896 and writePos_ at 416.
  while (true) {
    // a. The next block: on from the held frame into the new one.
    float block[kBlock] = {};
    int filled = 0;
    while (filled < kBlock) {
      const std::shared_ptr<AVFrame>& source = readInNew_ ? frame : held_;
      const int n = std::min(kBlock - filled, source->nb_samples - readPos_);
      for (int i = 0; i < n; ++i) block[filled + i] = Samples(source)[readPos_ + i];
      filled += n;
      readPos_ += n;
      if (readPos_ >= source->nb_samples) {
        // The new frame is used up; the rest of the block stays zero and filled records how much
        // is real.
        if (readInNew_) break;
        readInNew_ = true;
        readPos_ = 0;
      }
    }
    rnnoise_process_frame(state_, block, block);
    // The denoiser's output is a block late: the first one is no one's.
    if (firstBlock_) {
      firstBlock_ = false;
      continue;
    }
    // Written back clamped to the 16-bit range, then truncated.
    auto store = [&](int16_t* target, int count, int from) {
      for (int i = 0; i < count; ++i) {
        target[i] = static_cast<int16_t>(std::clamp(block[from + i], -32768.0f, 32767.0f));
      }
    };
    const int n = std::min(filled, held_->nb_samples - writePos_);
    store(Samples(held_) + writePos_, n, 0);
    writePos_ += n;
    if (writePos_ >= held_->nb_samples) {
      output_.push_back(held_);
      held_ = frame;
      // readPos_ is left alone: it was counting in the new frame, which is now the held one.
      readInNew_ = false;
      store(Samples(held_), filled - n, n);
      writePos_ = filled - n;
      return;
    }
  }
}

void RnnDenoiseSync::SendEof() {
  if (eof_) return;
  if (!held_) {
    eof_ = true;
    return;
  }
  LLOG(INFO) << "rnndenoisesync recv eof";
  // The mask is meaningful only for a native channel order; otherwise mono is assumed.
  const uint64_t layout =
      held_->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? held_->ch_layout.u.mask : AV_CH_LAYOUT_MONO;
  std::shared_ptr<AVFrame> silent = NewAudioAVFrame(layout, held_->sample_rate, held_->nb_samples, held_->format);
  // This completes the held frame. The added frame becomes held_ in its place and is not output.
  // eof_ must be set afterwards, since SendFrame rejects frames once it is true.
  SendFrame(silent);
  eof_ = true;
}

std::shared_ptr<AVFrame> RnnDenoiseSync::ReceiveFrame() {
  if (output_.empty()) return nullptr;
  std::shared_ptr<AVFrame> frame = output_.front();
  output_.pop_front();
  return frame;
}

}  // namespace cvn
