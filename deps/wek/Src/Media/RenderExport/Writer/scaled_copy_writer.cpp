#include "Media/RenderExport/Writer/scaled_copy_writer.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "av_toolbox/frame_util.h"
#include "awl/dispatch_queue.h"
#include "llog/llog.h"
#include "llog/stage_times.h"

namespace wek {

namespace {

const char* const kDomain = "com.corvana.wek.ScaledCopyWriter";
// Frames waiting to be scaled: a few, so that the copy never holds the
// output back and never piles up full-size frames.
constexpr int kPending = 3;

}  // namespace

ScaledCopyWriter::ScaledCopyWriter(std::shared_ptr<MediaFrameWriter> writer, std::shared_ptr<VideoEncodeOption> video)
    : writer_(std::move(writer)),
      video_(std::move(video)),
      queue_(std::make_unique<awl::DispatchQueue>(kPending, "ScaledCopyWriter")) {
  CHECK(writer_ != nullptr && video_ != nullptr) << " scaled copy without a writer or an option";
}

ScaledCopyWriter::~ScaledCopyWriter() {
  // The running task uses the scaler and the writer; the waiting ones (an
  // export that stopped early) are dropped.
  queue_.reset();
  sws_freeContext(scaler_);
}

FErrorPtr ScaledCopyWriter::GetError() const {
  std::lock_guard<std::mutex> lock(errorMutex_);
  return error_;
}

void ScaledCopyWriter::SetError(const FErrorPtr& error) {
  if (error == kWekNoError) return;
  std::lock_guard<std::mutex> lock(errorMutex_);
  if (error_ == kWekNoError) error_ = error;
}

void ScaledCopyWriter::Dispatch(const std::function<void()>& task) {
  queue_->Dispatch([this, task] {
    if (GetError() == kWekNoError) task();
  });
}

void ScaledCopyWriter::StartWriting() {
  Dispatch([this] { SetError(writer_->StartWriting()); });
}

void ScaledCopyWriter::ClipStart(int clipIndex) {
  Dispatch([this, clipIndex] { writer_->ClipStart(clipIndex); });
}

std::shared_ptr<AVFrame> ScaledCopyWriter::Scale(const AVFrame& source) {
  const auto format = static_cast<AVPixelFormat>(video_->videoFormat);
  scaler_ = sws_getCachedContext(scaler_, source.width, source.height, static_cast<AVPixelFormat>(source.format),
                                 video_->width, video_->height, format, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (scaler_ == nullptr) return nullptr;
  std::shared_ptr<AVFrame> frame = cvn::NewVideoAVFrame(video_->width, video_->height, format, 32);
  if (!frame) return nullptr;
  if (sws_scale(scaler_, source.data, source.linesize, 0, source.height, frame->data, frame->linesize) <= 0)
    return nullptr;
  return frame;
}

void ScaledCopyWriter::AppendVideoSample(const cvn::MediaSample& sample) {
  const std::shared_ptr<AVFrame> source = sample.GetFrame();
  // The output's writer stamps the frame while the copy scales it: what the
  // copy reads besides the picture is taken now.
  auto meta = std::make_shared<cvn::MediaSampleMeta>(*sample.GetMeta());
  const AVColorRange range = source->color_range;
  const AVColorSpace space = source->colorspace;
  const AVColorPrimaries primaries = source->color_primaries;
  const AVColorTransferCharacteristic transfer = source->color_trc;
  Dispatch([this, source, meta, range, space, primaries, transfer] {
    CVN_STAGE_SCOPE("low-res copy");
    std::shared_ptr<AVFrame> scaled = Scale(*source);
    if (!scaled) {
      LLOG(ERROR) << " scaled copy: a " << source->width << "x" << source->height << " frame did not scale to "
                  << video_->width << "x" << video_->height;
      SetError(NewFError(-1, "a frame did not scale to the copy's size", kDomain));
      return;
    }
    scaled->color_range = range;
    scaled->colorspace = space;
    scaled->color_primaries = primaries;
    scaled->color_trc = transfer;
    auto copy = std::make_shared<cvn::MediaSample>(scaled);
    copy->SetMeta(meta);
    SetError(writer_->AppendVideoSample(copy));
  });
}

void ScaledCopyWriter::AppendAudioSample(const cvn::MediaSample& sample) {
  // A frame of its own over the same samples: each writer stamps its own.
  std::shared_ptr<AVFrame> frame = cvn::CloneAVFrame(sample.GetFrame());
  if (!frame) {
    SetError(NewFError(-1, "no reference to a sound frame for the copy", kDomain));
    return;
  }
  auto copy = std::make_shared<cvn::MediaSample>(frame);
  copy->SetMeta(std::make_shared<cvn::MediaSampleMeta>(*sample.GetMeta()));
  Dispatch([this, copy] { SetError(writer_->AppendAudioSample(copy)); });
}

FErrorPtr ScaledCopyWriter::FinishWriting() {
  queue_->WaitUntilEmpty();
  // Once started, the file is finished even after an error, as the output's.
  SetError(writer_->FinishWriting());
  return GetError();
}

}  // namespace wek
