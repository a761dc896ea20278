// The frame writer's clock: video frames counted in frame ticks of the
// output rate, audio frames in samples, and the conversions it shares.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

namespace wek {

class PtsManager {
 public:
  PtsManager(double fps, bool useFrameTimeBase);

  int64_t NextVideoPts();
  int64_t GetVideoPts() const;
  double GetVideoMs() const;
  int64_t GetVideoFrameCnt() const { return videoFrameCount_; }
  AVRational GetVideoTimeBase() const { return videoPtsTimeBase_; }
  AVRational GetFrameRate() const { return frameRate_; }
  double GetVideoFrameDurationMs() const { return videoFrameDurationMs_; }
  double GetVideoFrameDurationPts() const { return videoFrameDurationPts_; }
  // The time of the next unreserved frame slot; reserves frameInsertCnt more.
  double GetPreWriteVideoMs(int frameInsertCnt);

  // A frame size of 0 means 1024.
  void InitAudio(int frameSize, int sampleRate, AVRational timeBase);
  int64_t NextAudioPts();
  int64_t GetAudioPts() const;
  double GetAudioMs() const;
  double GetAudioFrameDurationMs() const { return audioFrameDurationMs_; }
  AVRational GetAudioTimeBase() const { return audioTimeBase_; }
  int32_t GetAudioFrameCnt() const { return static_cast<int32_t>(audioFrameCount_); }
  int32_t GetAudioFrameSize() const { return audioFrameSize_; }

 private:
  int64_t videoFrameCount_ = 0;
  int64_t preWriteVideoFrameCount_ = 0;
  AVRational videoFrameTimeBase_{1, 1};
  AVRational videoPtsTimeBase_{1, 1};
  AVRational preWriteTimeBase_{1, 1};
  AVRational frameRate_{1, 1};
  double videoFrameDurationMs_ = 0.0;
  double videoFrameDurationPts_ = 0.0;
  int32_t audioFrameSize_ = 1024;
  int32_t audioSampleRate_ = 48000;
  AVRational audioTimeBase_{1, 48000};
  int64_t audioStartTime_ = 0;
  int64_t audioFrameCount_ = 0;
  double audioFrameDurationPts_ = 1024.0;
  double audioFrameDurationMs_ = 21.333;
};

double PtsToMs(int64_t pts, AVRational timeBase);
int64_t EstimateFileSize(int32_t bitrate, double durationMs);
int64_t EstimateFileSizeWithMargin(int32_t bitrate, double durationMs);

}  // namespace wek
