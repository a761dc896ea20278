// The last stage of an export: encodes rendered video frames and processed
// audio frames into the output file, stamping their presentation times and
// keeping each clip's audio aligned with its video. Called from one queue
// at a time; the last media times are read from other threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Media/RenderExport/Writer/encode_option.h"
#include "Media/RenderExport/ferror.h"
#include "Media/RenderExport/pts_manager.h"
#include "editor2/MediaSample.h"
#include "editor2/writer/MediaAssetWriter.h"
#include "editor2/writer/MediaAssetWriterFrameInput.h"

namespace wek {

class MediaFrameWriter {
 public:
  // A null audio option writes no audio.
  MediaFrameWriter(std::string outputUrl, std::shared_ptr<VideoEncodeOption> videoEncodeOption,
                   std::shared_ptr<AudioEncodeOption> audioEncodeOption);
  MediaFrameWriter(const MediaFrameWriter&) = delete;
  MediaFrameWriter& operator=(const MediaFrameWriter&) = delete;

  FErrorPtr StartWriting();
  void ClipStart(int32_t clipIndex);
  FErrorPtr AppendVideoSample(const cvn::MediaSamplePtr& sample);
  FErrorPtr AppendAudioSample(const cvn::MediaSamplePtr& sample);
  FErrorPtr FinishWriting();
  // After FinishWriting, for an export that failed: removes the output file
  // once StartWriting opened it (what it holds is no result); a file the
  // writer never opened stays as it was.
  void RemoveOutput();

  int64_t GetWriteFrameCnt() const { return ptsManager_.GetVideoFrameCnt(); }
  // A video frame written so far showed a picture (was not black).
  bool WrotePicture() const { return wrotePicture_.load(); }
  double GetPreWriteVideoMs(int32_t frameInsertCnt) {
    return ptsManager_.GetPreWriteVideoMs(frameInsertCnt);
  }
  double GetLastVideoMediaMs() const { return lastVideoMediaMs_.load(); }
  double GetLastAudioMediaMs() const { return lastAudioMediaMs_.load(); }
  double GetAudioFrameDurationMs() const { return ptsManager_.GetAudioFrameDurationMs(); }
  double GetVideoFrameDurationMs() const { return ptsManager_.GetVideoFrameDurationMs(); }
  AVRational GetVideoFrameRate() const { return ptsManager_.GetFrameRate(); }

 private:
  FErrorPtr InitVideo();
  void InitAudio();

  PtsManager ptsManager_;
  double firstVideoMediaMs_ = -1.0;
  std::atomic<double> lastVideoMediaMs_{-1.0};
  std::atomic<double> lastAudioMediaMs_{-1.0};
  std::atomic<double> realVideoMediaMs_{-1.0};
  std::atomic<double> realAudioMediaMs_{-1.0};
  AVRational audioTimeBase_{1, 48000};
  std::shared_ptr<cvn::MediaAssetWriter> assetWriter_;
  std::shared_ptr<cvn::MediaAssetWriterFrameInput> videoInput_;
  std::shared_ptr<cvn::MediaAssetWriterFrameInput> audioInput_;
  AVPixelFormat videoFormat_ = AV_PIX_FMT_NONE;
  FErrorPtr writeError_;
  FErrorPtr startError_;
  std::atomic<bool> openedOutput_{false};
  std::string outputUrl_;
  std::shared_ptr<VideoEncodeOption> videoEncodeOption_;
  std::shared_ptr<AudioEncodeOption> audioEncodeOption_;
  double maxVideoIntervalMs_ = 35.0;

 public:
  // The GPU device context for a hardware encoder; set before StartWriting.
  void* cudaContext_ = nullptr;

 private:
  int32_t clipIndex_ = 0;
  double clipAVMediaTimeGapMs_ = -1.0;
  bool clipSyncPending_ = false;
  double clipFirstVideoMediaMs_ = -1.0;
  double clipFirstRealVideoMs_ = -1.0;
  std::atomic<bool> wrotePicture_{false};
};

}  // namespace wek
