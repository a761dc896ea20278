// The export reader's engine for one file: demuxes it, decodes its video
// track (and its audio track unless disabled) and hands out the decoded
// samples one per call, in the order their packets lie in the file. Works
// on the caller's thread, or with `async` on a worker that decodes up to
// three results ahead.
//
// A packet its decoder refuses is damaged media, not a failing source: it
// is dropped, logged once per track and counted, and reading goes on; only
// the demuxer's errors and an interrupt end the reading. Audio packets
// before a seek target are decoded but not handed out, so that the first
// frame handed out has its decoder's pre-roll (an AAC frame decoded without
// the one before it starts silent); a seek to the start of a file that has
// not been read yet leaves the demuxer where it opened, before the first
// packets, which a seek to time 0 would pass over.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Media/FrameExport/video_decode_setting_callback.h"
#include "Media/RenderExport/Reader/media_frame_output.h"
#include "Media/RenderExport/Reader/media_packet_reader.h"
#include "Media/RenderExport/ferror.h"
#include "awl/auto_queue.h"

namespace wek {

class MediaFrameReaderInternal {
 public:
  struct Data {
    FErrorPtr err;
    cvn::MediaSamplePtr sample;
    int dropped = 0;  // packets dropped up to this result
  };

  // Needs a url.
  MediaFrameReaderInternal(std::string url, uint64_t userData);
  // Stops and joins the worker before anything else goes.
  ~MediaFrameReaderInternal();
  MediaFrameReaderInternal(const MediaFrameReaderInternal&) = delete;
  MediaFrameReaderInternal& operator=(const MediaFrameReaderInternal&) = delete;

  void SetConfigurationVideoDecodeSettingCallBack(VideoDecodeSettingCallBack callback) {
    videoDecodeSettingCallBack_ = std::move(callback);
  }
  void SetDecodeCallback(MediaFrameOutput::VideoDecoderInfoCallback callback) {
    decodeCallback_ = std::move(callback);
  }

  // With async nothing opens here: the worker opens the file, and its
  // problems come with the first sample.
  FErrorPtr Init(bool disableAudio, bool async, bool hwDecode);
  FErrorPtr SeekExact(double timeMs, bool accurate);
  // The time aligned down to the video frame grid.
  FErrorPtr Seek(double timeMs, bool accurate);
  // Success without a sample: the end of the file.
  FErrorPtr NextSample(cvn::MediaSamplePtr& outSample);
  // Wait for the worker to open the file, up to the track wait (20 s
  // unless set; a file the worker failed to open is waited for in full),
  // then the tracks as far as opening got.
  std::shared_ptr<cvn::MediaAssetTrack> GetVideoTrack();
  std::shared_ptr<cvn::MediaAssetTrack> GetAudioTrack();
  // The track wait of the engines made from now on (20000 ms unless set);
  // tests that open bad files shorten it.
  static void SetDefaultTrackWaitMs(int ms) { defaultTrackWaitMs_ = ms; }
  void StartAsync();
  // The readers' no-op entry: does nothing.
  void Noop() {}
  // From any thread: blocked reads end with an error.
  void Interrupt();
  // From any thread: packets (and frames held in a decoder) dropped because
  // they could not be decoded, up to the last sample handed out; with async
  // the worker's lead does not count.
  int DroppedPackets() const { return handedOutDropped_.load(); }
  // One frame at the track's real rate; 35 ms before the file is open.
  double FrameDurationMs() const { return frameDurationMs_.load(); }

 private:
  struct DecoderInfo {
    std::shared_ptr<MediaFrameOutput> output;
    bool fed = false;
  };

  FErrorPtr InitInternal(bool disableAudio, bool hwDecode);
  FErrorPtr SeekInternal(double timeMs, bool accurate);
  FErrorPtr NextSampleInternal(cvn::MediaSamplePtr& outSample, int trackId);
  FErrorPtr NextPacket(cvn::MediaSamplePtr& outPacket, int trackId, double limitMs);
  FErrorPtr Decode(const cvn::MediaSamplePtr& packet, cvn::MediaSamplePtr& outFrame);
  FErrorPtr SendEOF(int trackId, cvn::MediaSamplePtr& outFrame);
  // The decode error of a packet of `stream`: dropped and counted (success,
  // no frame), unless reading was interrupted.
  FErrorPtr Undecodable(int stream, const FErrorPtr& error, cvn::MediaSamplePtr& outFrame);
  void SetMeta(const cvn::MediaSamplePtr& sample, bool isVideo);
  // An audio frame before the last seek target, decoded as pre-roll.
  bool BeforeAudioStart(const cvn::MediaSample& frame) const;
  bool IsReaderEOF() const { return packetReader_->IsEOF(); }
  void WaitAsyncDecode(int timeoutMs);
  std::shared_ptr<Data> Produce(bool* last, bool disableAudio, bool hwDecode);

  std::shared_ptr<MediaPacketReader> packetReader_;
  std::shared_ptr<MediaFrameOutput> videoOutput_;
  std::shared_ptr<MediaFrameOutput> audioOutput_;
  std::map<int, std::shared_ptr<DecoderInfo>> decoders_;
  std::shared_ptr<cvn::MediaAssetTrack> videoTrack_;
  std::shared_ptr<cvn::MediaAssetTrack> audioTrack_;
  std::atomic<bool> init_{false};
  std::deque<int64_t> keyframeCodingPts_;
  cvn::MediaSamplePtr pendingSample_;
  VideoDecodeSettingCallBack videoDecodeSettingCallBack_;
  MediaFrameOutput::VideoDecoderInfoCallback decodeCallback_;
  std::string url_;
  uint64_t userData_;
  std::list<cvn::MediaSamplePtr> audioPacketCache_;
  std::list<cvn::MediaSamplePtr> videoPacketCache_;
  int videoTrackId_ = -1;
  int audioTrackId_ = -1;
  // Released first by the destructor, so the worker ends before the rest
  // goes.
  std::shared_ptr<awl::AutoQueue<std::shared_ptr<Data>>> queue_;
  std::atomic<double> pendingSeekMs_{-1.0};
  std::atomic<double> audioDiscardBeforeMs_{-1.0};
  std::atomic<bool> pendingSeekAccurate_{false};
  std::atomic<bool> interrupt_{false};
  double lastSrcTimeMs_ = -1.0;
  std::mutex trackMutex_;
  std::condition_variable trackReadyCond_;
  bool trackReady_ = false;
  std::atomic<double> maxFrameIntervalMs_{35.0};
  std::atomic<double> frameDurationMs_{35.0};
  // The dropped packets' count and its logs.
  std::atomic<int> droppedPackets_{0};
  std::atomic<int> handedOutDropped_{0};
  bool videoDropLogged_ = false;
  bool audioDropLogged_ = false;
  bool unread_ = true;  // no packet read since the file was opened
  // How long a track getter waits for the worker to open the file.
  static inline std::atomic<int> defaultTrackWaitMs_{20000};
  const int trackWaitMs_ = defaultTrackWaitMs_.load();
};

}  // namespace wek
