/*
 * Turns frame counts into timestamps for the writer. Times are computed from the running count on
 * each query instead of adding up rounded durations, so rounding does not accumulate. Video has
 * two counters, one for frames handed out and one for slots reserved ahead; audio needs InitAudio
 * first to match its real format.
 */
#include "Media/RenderExport/pts_manager.h"

#include <atomic>
#include <iomanip>

#include "Media/RenderExport/prores_frame_rate.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace wek {

namespace {
constexpr AVRational kNs{1, 1000000000};
// Goes through whole nanoseconds, rounded to the nearest: one tick of 1001/30000 s gives 33366667
// ns, or 33.366667 ms.
double ToMs(int64_t pts, AVRational timeBase) {
  return static_cast<double>(av_rescale_q(pts, timeBase, kNs)) / 1000000.0;
}
}  // namespace

PtsManager::PtsManager(double fps, bool useFrameTimeBase) {
  AChoosProresFrameRate(fps, frameRate_);
  videoFrameTimeBase_ = {frameRate_.den, frameRate_.num};
  videoFrameDurationMs_ = ToMs(1, videoFrameTimeBase_);
  // One tick per numerator unit makes a frame a whole number of ticks: 1001 at 30000/1001, 1000 at
  // 25000/1000.
  preWriteTimeBase_ = {1, frameRate_.num};
  videoPtsTimeBase_ = useFrameTimeBase ? videoFrameTimeBase_ : preWriteTimeBase_;
  videoFrameDurationPts_ =
      static_cast<double>(av_rescale_q(1, videoFrameTimeBase_, videoPtsTimeBase_));
}

int64_t PtsManager::NextVideoPts() {
  const int64_t pts = GetVideoPts();
  ++videoFrameCount_;
  return pts;
}

int64_t PtsManager::GetVideoPts() const {
  return av_rescale_q(videoFrameCount_, videoFrameTimeBase_, videoPtsTimeBase_);
}

double PtsManager::GetVideoMs() const { return ToMs(GetVideoPts(), videoPtsTimeBase_); }

double PtsManager::GetPreWriteVideoMs(int frameInsertCnt) {
  // The reservation never lags behind the frames handed out. From count 10, a call with 3 returns
  // the time of slot 10 and the next call starts at slot 13.
  if (preWriteVideoFrameCount_ < videoFrameCount_) {
    LLOG(ERROR) << " render frame insert happen? Update prev cnt from " << preWriteVideoFrameCount_
                << " to " << videoFrameCount_;
    preWriteVideoFrameCount_ = videoFrameCount_;
  }
  const int64_t pts = av_rescale_q(preWriteVideoFrameCount_, videoFrameTimeBase_, preWriteTimeBase_);
  const double ms = ToMs(pts, preWriteTimeBase_);
  LLOG(INFO) << std::fixed << " pre write video pts " << pts << " cnt " << preWriteVideoFrameCount_
             << " frameInsertCnt " << frameInsertCnt << " ms " << ms;
  preWriteVideoFrameCount_ += frameInsertCnt;
  return ms;
}

void PtsManager::InitAudio(int frameSize, int sampleRate, AVRational timeBase) {
  audioFrameSize_ = frameSize == 0 ? 1024 : frameSize;
  audioSampleRate_ = sampleRate;
  audioTimeBase_ = timeBase;
  // Samples to seconds to ticks: 1024 samples at 48000 Hz last 1920 ticks of 1/90000 s. The sample
  // rate and the time base numerator must not be 0.
  audioFrameDurationPts_ =
      static_cast<double>(audioFrameSize_) / sampleRate * timeBase.den / timeBase.num;
  audioFrameDurationMs_ = ToMs(audioFrameSize_, timeBase);
  audioFrameCount_ = 0;
  LLOG(INFO) << std::fixed << " init next audio rate:" << audioSampleRate_
             << " start time:" << audioStartTime_ << " audioFrameDurationMs_ "
             << audioFrameDurationMs_ << " audioFrameSize_ " << audioFrameSize_
             << " audioFrameDurationPts_ " << audioFrameDurationPts_;
}

int64_t PtsManager::NextAudioPts() {
  const int64_t pts = GetAudioPts();
  ++audioFrameCount_;
  return pts;
}

int64_t PtsManager::GetAudioPts() const {
  // The cut to a whole tick comes after the multiplication: at 2089.8 ticks a frame, frame 2 lies
  // at 4179, not 4178.
  return static_cast<int64_t>(static_cast<double>(audioFrameCount_) * audioFrameDurationPts_);
}

double PtsManager::GetAudioMs() const { return ToMs(GetAudioPts(), audioTimeBase_); }

double PtsToMs(int64_t pts, AVRational timeBase) { return ToMs(pts, timeBase); }

int64_t EstimateFileSize(int32_t bitrate, double durationMs) {
  // Bits per second times milliseconds, to bytes: 8000000 over 10000 ms gives 10000000.
  return static_cast<int64_t>(bitrate * durationMs / 1000 * 0.125);
}

int64_t EstimateFileSizeWithMargin(int32_t bitrate, double durationMs) {
  return static_cast<int64_t>(bitrate * durationMs / 1000 * 0.125 * 1.1);
}


}  // namespace wek
