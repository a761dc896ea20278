// The last filter of an export chain: hands every output unit, video or
// audio, to the frame writer on its queue, in arrival order, and to the
// export's scaled copy when it writes one.
#pragma once

#include <memory>

#include "Media/RenderExport/Filter/ExportFilter.h"
#include "Media/RenderExport/Writer/media_frame_writer.h"
#include "Media/RenderExport/Writer/scaled_copy_writer.h"
#include "Media/RenderExport/render_output_base.h"

namespace wek {

class MediaWriteFilter : public ExportFilter<OutputUnit> {
 public:
  // A null copy writes none.
  MediaWriteFilter(std::shared_ptr<MediaFrameWriter> writer, int queueSize,
                   std::shared_ptr<ScaledCopyWriter> copy = nullptr);
  // Joins the queue before the writer goes.
  ~MediaWriteFilter() override;

  FErrorPtr Start() override;
  FErrorPtr FilterClipStart(int clipIndex) override;
  // The stored error when one is set; else queues the unit.
  FErrorPtr Filter(const std::shared_ptr<OutputUnit>& unit) override;
  FErrorPtr FilterClipEnd(int clipIndex) override;
  // Finishes the file, and the copy's, after the queues drain; the first
  // error the writers met (starting, appending or finishing), or success.
  FErrorPtr End() override;
  // After End, for an export that did not finish: the files the writers
  // opened, output and copy, are removed.
  void RemoveOutputs();

  int64_t GetWriteFrameCnt() const { return writer_->GetWriteFrameCnt(); }
  bool WrotePicture() const { return writer_->WrotePicture(); }
  double GetLastWriteVideoMs() const { return writer_->GetLastVideoMediaMs(); }
  double GetLastWriteAudioMs() const { return writer_->GetLastAudioMediaMs(); }
  // The writer's time of its next free frame slot, reserving frameInsertCnt
  // more.
  double GetPreWriteVideoMs(int32_t frameInsertCnt) { return writer_->GetPreWriteVideoMs(frameInsertCnt); }

 private:
  static bool IsVideoUnit(const OutputUnit& unit);

  std::shared_ptr<MediaFrameWriter> writer_;
  std::shared_ptr<ScaledCopyWriter> copy_;
};

}  // namespace wek
