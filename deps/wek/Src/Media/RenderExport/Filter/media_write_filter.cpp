/*
 * Passes units to the main writer through the dispatch queue, so they reach it in the order Filter
 * took them, behind the tasks that start the file and the clip. The scaled copy is called directly
 * on the caller's thread instead. Failures inside queued tasks are kept with SetError and come
 * back from a later Filter or from End.
 */
#include "Media/RenderExport/Filter/media_write_filter.h"

#include "llog/llog.h"

namespace wek {

MediaWriteFilter::MediaWriteFilter(std::shared_ptr<MediaFrameWriter> writer, int queueSize,
                                   std::shared_ptr<ScaledCopyWriter> copy)
    : ExportFilter<OutputUnit>("MediaWriteFilter", queueSize), writer_(std::move(writer)), copy_(std::move(copy)) {
  CHECK(writer_ != nullptr) << " writer_ null";
}

MediaWriteFilter::~MediaWriteFilter() {
  // The queued tasks use writer_; stop the worker while it still exists.
  dispatchQueue_.reset();
  copy_.reset();
  writer_.reset();
}

FErrorPtr MediaWriteFilter::Start() {
  if (copy_) copy_->StartWriting();
  DispatchTask([this] { SetError(writer_->StartWriting()); });
  return kWekNoError;
}

FErrorPtr MediaWriteFilter::FilterClipStart(int clipIndex) {
  if (copy_) copy_->ClipStart(clipIndex);
  DispatchTask([this, clipIndex] { writer_->ClipStart(clipIndex); });
  return kWekNoError;
}

bool MediaWriteFilter::IsVideoUnit(const OutputUnit& unit) {
  const std::shared_ptr<AVFrame>& frame = unit.GetSample()->GetFrame();
  // The picture size tells the two kinds apart: an audio AVFrame carries no width or height.
  return frame->width >= 1 && frame->height > 0;
}

FErrorPtr MediaWriteFilter::Filter(const std::shared_ptr<OutputUnit>& unit) {
  // A failure of the copy joins the stored error here, so Filter refuses further units after it
  // too.
  if (copy_) SetError(copy_->GetError());
  if (FErrorPtr error = GetError()) return error;
  const bool video = IsVideoUnit(*unit);
  if (video) {
    const cvn::MediaSampleMeta& meta = *unit->GetSample()->GetMeta();
    CheckTimeError(meta.clipIndex, meta.progressSrcTimeMs, meta.mediaTimeMs);
  }
  // Before the writer stamps the sample.
  if (copy_ && video) copy_->AppendVideoSample(*unit->GetSample());
  if (copy_ && !video) copy_->AppendAudioSample(*unit->GetSample());
  DispatchTask([this, unit, video] {
    // Units queued before a failure was stored are skipped, not appended after it.
    if (GetError() != kWekNoError) return;
    SetError(video ? writer_->AppendVideoSample(unit->GetSample())
                   : writer_->AppendAudioSample(unit->GetSample()));
  });
  return kWekNoError;
}

FErrorPtr MediaWriteFilter::FilterClipEnd(int /*clipIndex*/) {
  WaitDispatchEmpty();
  return kWekNoError;
}

FErrorPtr MediaWriteFilter::End() {
  // Queued behind the units still waiting, so the file is finished after the last append.
  DispatchTask([this] { SetError(writer_->FinishWriting()); });
  if (copy_) SetError(copy_->FinishWriting());
  WaitDispatchEmpty();
  return GetError();
}

void MediaWriteFilter::RemoveOutputs() {
  WaitDispatchEmpty();
  writer_->RemoveOutput();
  if (copy_) copy_->RemoveOutput();
}

}  // namespace wek
