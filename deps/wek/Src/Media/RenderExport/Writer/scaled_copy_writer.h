// The second, smaller file of an export, written beside the output from the
// same frames: every video frame scaled to the copy's size, the same sound.
// The copy scales and encodes on a queue of its own, so that it runs beside
// the output's writer; the first error it meets is kept, and the copy writes
// nothing after it.
#pragma once

#include <memory>
#include <mutex>

#include "Media/RenderExport/Writer/media_frame_writer.h"
#include "Media/RenderExport/ferror.h"
#include "editor2/MediaSample.h"

struct SwsContext;

namespace awl {
class DispatchQueue;
}  // namespace awl

namespace wek {

class ScaledCopyWriter {
 public:
  // The writer's video option gives the copy's size and pixel format.
  ScaledCopyWriter(std::shared_ptr<MediaFrameWriter> writer, std::shared_ptr<VideoEncodeOption> video);
  // Lets the running task end and drops the waiting ones.
  ~ScaledCopyWriter();
  ScaledCopyWriter(const ScaledCopyWriter&) = delete;
  ScaledCopyWriter& operator=(const ScaledCopyWriter&) = delete;

  void StartWriting();
  void ClipStart(int clipIndex);
  // Called before the output's writer takes the sample: the copy keeps its
  // own metadata and frame fields, and only reads the picture.
  void AppendVideoSample(const cvn::MediaSample& sample);
  void AppendAudioSample(const cvn::MediaSample& sample);
  // Finishes the file once the queued work is done; the first error.
  FErrorPtr FinishWriting();
  FErrorPtr GetError() const;
  // After FinishWriting: the copy's file goes as the output's does.
  void RemoveOutput() { writer_->RemoveOutput(); }

 private:
  void Dispatch(const std::function<void()>& task);
  void SetError(const FErrorPtr& error);
  // The picture scaled to the copy's size; empty on failure.
  std::shared_ptr<AVFrame> Scale(const AVFrame& source);

  std::shared_ptr<MediaFrameWriter> writer_;
  const std::shared_ptr<VideoEncodeOption> video_;
  SwsContext* scaler_ = nullptr;  // on the queue only
  mutable std::mutex errorMutex_;
  FErrorPtr error_;
  std::unique_ptr<awl::DispatchQueue> queue_;
};

}  // namespace wek
