// The export reader over the two lens files of a recording: each video
// frame comes as a pair matched by source time; audio comes from the first
// file. Where one file lacks frames the other has (pictures lost in a
// damaged lens file), the file ahead waits while the one behind reads on:
// frames without a partner are left out, the first file's audio met on the
// way comes out in its order. Times less than a quarter of a frame apart
// are one pair; otherwise the file behind reads on while its next frame
// lies nearer the other's, so that files whose times are not a whole number
// of frames apart still pair each frame with the one nearest its time.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "Media/RenderExport/Reader/i_media_frame_reader.h"
#include "Media/RenderExport/Reader/media_frame_reader_internal.h"

namespace wek {

class CoupleMediaFrameReader : public IMediaFrameReader {
 public:
  // Needs two urls; the second file's asset gets user data 0.
  CoupleMediaFrameReader(std::vector<std::string> urls, uint64_t userData);

  FErrorPtr Prepare(bool disableAudio, bool async, bool hwDecode) override;
  void Interrupt() override;
  FErrorPtr SeekExact(double timeMs, bool accurate) override;
  FErrorPtr Seek(double timeMs, bool accurate) override;
  FErrorPtr NextSample(std::vector<cvn::MediaSamplePtr>& outSamples) override;
  std::shared_ptr<cvn::MediaAssetTrack> GetVideoTrack() override {
    return firstReader_->GetVideoTrack();
  }
  std::shared_ptr<cvn::MediaAssetTrack> GetAudioTrack() override {
    return firstReader_->GetAudioTrack();
  }
  void SetConfigurationVideoDecodeSettingCallBack(VideoDecodeSettingCallBack callback) override;
  void SetDecodeCallback(DecodeCallback callback) override;
  void Noop() override {
    firstReader_->Noop();
    secondReader_->Noop();
  }
  void StartAsync() override;
  int DroppedPackets() const override {
    return firstReader_->DroppedPackets() + secondReader_->DroppedPackets();
  }

 private:
  void ResetReader();
  // Reads on the file behind while its next frame lies nearer the other's
  // time; the frame read that does not is kept for the next pair. A sample
  // comes back null when its file ended first more than half a frame from
  // the other's.
  FErrorPtr Rematch(cvn::MediaSamplePtr& s0, cvn::MediaSamplePtr& s1);
  // The first file's next video frame (the one kept first); its audio on the
  // way is held.
  FErrorPtr NextFirstVideo(cvn::MediaSamplePtr& s0);
  // The second file's next video frame (the one kept first).
  FErrorPtr NextSecondVideo(cvn::MediaSamplePtr& s1);
  // What was read ahead: stale after a seek.
  void DropReadAhead();
  // Times less than a quarter of a frame apart.
  bool SameSlot(double a, double b) const;

  std::vector<std::string> urls_;
  uint64_t userData_;
  std::shared_ptr<MediaFrameReaderInternal> firstReader_;
  std::shared_ptr<MediaFrameReaderInternal> secondReader_;
  // Groups read ahead while matching, handed out first.
  std::deque<std::vector<cvn::MediaSamplePtr>> ready_;
  // A video frame of each file read ahead while matching, the next to pair.
  cvn::MediaSamplePtr kept0_, kept1_;
};

}  // namespace wek
