/*
 * Turns the export options into encoder and container settings, then stamps and hands over samples
 * until the file is finished. Two clocks run side by side: the media time a sample arrives with,
 * and the "real" time derived from the pts it is written with. Video pts come from ptsManager_,
 * while audio pts are computed from media time plus a per-clip correction that follows the video.
 * StartWriting has to come first, as it creates the inputs the append calls use, and ClipStart has
 * to precede a clip's samples. The first append error is kept in writeError_ and returned by later
 * appends.
 */
#include "Media/RenderExport/Writer/media_frame_writer.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <cmath>
#include <iomanip>
#include <map>

#include "Foundation/Util/float_util.h"
#include "Media/black_picture.h"
#include "Media/wek_frame_util.h"
#include "Media/RenderExport/Writer/h264_level.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "Media/ScreenRecord/fpsutil.h"
#include "av_toolbox/ffmpeg_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

namespace wek {

using cvn::InputSettingKey;

namespace {
constexpr AVRational kNs{1, 1000000000};
const char* const kWriterDomain = "com.kelvorn.olmdyr.videoframewriter";
constexpr int kNoCodec = -8007;

// The function-local static is built on first use and shared by the whole process, so several
// writers add to the same count.
FPSUtil& WriterFps() {
  static FPSUtil fps("media frame writer", 5.0);
  return fps;
}

// Goes through whole nanoseconds, so fractions of a millisecond survive. av_rescale_q rounds to
// the nearest tick: 21.3333 ms in a 1/48000 time base is 1023.9984, which becomes 1024.
int64_t MsToTicks(double ms, AVRational timeBase) {
  return av_rescale_q(static_cast<int64_t>(ms * 1000000.0), kNs, timeBase);
}

// FFmpeg returns null for a format it does not know, and a null char pointer must not be streamed
// into a log.
const char* PixelFormatName(int format) {
  const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
  return name != nullptr ? name : "null";
}
}  // namespace

// ptsManager_ is declared first and so is built before the option is moved into its member. The
// null test in its initializer lets a null option get as far as the CHECK in the body.
MediaFrameWriter::MediaFrameWriter(std::string outputUrl,
                                   std::shared_ptr<VideoEncodeOption> videoEncodeOption,
                                   std::shared_ptr<AudioEncodeOption> audioEncodeOption)
    : ptsManager_(videoEncodeOption ? videoEncodeOption->fps : 0.0, true),
      outputUrl_(std::move(outputUrl)),
      videoEncodeOption_(std::move(videoEncodeOption)),
      audioEncodeOption_(std::move(audioEncodeOption)) {
  CHECK(videoEncodeOption_ != nullptr) << " videoEncodeOption_ null";
}

// Both inputs must exist before the asset writer starts, since they are added to it first. A
// failure in InitVideo returns before assetWriter_ is created; FinishWriting allows for that.
FErrorPtr MediaFrameWriter::StartWriting() {
  CHECK(!outputUrl_.empty()) << " outputUrl_ empty";
  const auto started = std::chrono::steady_clock::now();
  cvn::InitFFmpeg();
  LLOG(INFO) << " media frame writer: ";
  videoEncodeOption_->str();
  if (audioEncodeOption_) audioEncodeOption_->str();
  writeError_ = InitVideo();
  if (writeError_ != kWekNoError) return writeError_;
  if (audioEncodeOption_) InitAudio();

  std::map<std::string, std::string> metadata;
  if (!videoEncodeOption_->make.empty()) metadata["make"] = videoEncodeOption_->make;
  if (!videoEncodeOption_->model.empty()) metadata["model"] = videoEncodeOption_->model;
  if (!videoEncodeOption_->comment.empty()) metadata["comment"] = videoEncodeOption_->comment;
  cvn::InputSettings settings;
  if (!metadata.empty()) settings[InputSettingKey::kMetadata] = metadata;
  settings[InputSettingKey::kFragmentedMp4] = videoEncodeOption_->videoType == 1;
  if (videoEncodeOption_->videoType == 1) LLOG(INFO) << " write fragment mp4?";

  assetWriter_ =
      std::make_shared<cvn::MediaAssetWriter>(outputUrl_, videoEncodeOption_->fileType, settings);
  assetWriter_->AddInput(videoInput_);
  if (audioEncodeOption_) {
    CHECK(audioInput_ != nullptr);
    assetWriter_->AddInput(audioInput_);
  }
  std::error_code error;
  // Has to be asked before the start below, which may create the file; afterwards an old file and
  // a new one would look alike.
  const bool existed = std::filesystem::exists(outputUrl_, error);
  startError_ = ToFError(assetWriter_->StartWriting());
  // A failed start may still have created the file; one that was there
  // before is only taken once the writer opened it.
  openedOutput_ = startError_ == kWekNoError || (!existed && std::filesystem::is_regular_file(outputUrl_, error));
  LLOG(INFO) << " startWritting cost "
             << std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - started)
                    .count()
             << "ms";
  return startError_;
}

// Settles codec and GOP from the file type first, then fills the settings the video input is built
// from. It also keeps the pixel format, which AppendVideoSample checks each frame against.
FErrorPtr MediaFrameWriter::InitVideo() {
  const VideoEncodeOption& option = *videoEncodeOption_;
  videoFormat_ = option.videoFormat;
  AVCodecID codec = option.codecId;
  int gop = option.videoGopSize;
  const std::string& fileType = option.fileType;
  if (fileType == "mp4" || fileType == "mov" || fileType == "MOV") {
    // A negative GOP size means about one second of frames, rounded to nearest: 29.97 fps gives
    // 30. An explicit 0 is kept.
    if (gop < 0) gop = static_cast<int>(option.fps + 0.5);
  } else if (fileType == "mjpeg") {
    CHECK(option.x264EncodeOption != nullptr) << " mjpeg must set x264 encode option for sw encode";
    const AVCodec* encoder = avcodec_find_encoder_by_name(fileType.c_str());
    // An FFmpeg build without this encoder is reported as an error to the caller, unlike the
    // missing option above, which is a broken precondition.
    if (encoder == nullptr) return NewFError(kNoCodec, " no codec " + fileType, kWriterDomain);
    codec = encoder->id;
    gop = 0;
  } else {
    if (gop < 0) gop = static_cast<int>(option.fps + 0.5);
    LLOG(ERROR) << " error videoEncodeOption_->fileType " << fileType << " app set codec id "
                << codec << " videoGopSize " << gop;
  }

  cvn::InputSettings settings;
  settings[InputSettingKey::kCodecID] = codec;
  settings[InputSettingKey::kVideoWidth] = static_cast<int>(option.width);
  settings[InputSettingKey::kVideoHeight] = static_cast<int>(option.height);
  settings[InputSettingKey::kVideoBitrate] = static_cast<int>(option.bitrate);
  settings[InputSettingKey::kVideoGopSize] = gop;
  settings[InputSettingKey::kVideoThreads] = 0;
  // The same time base is used to convert frame->pts back to milliseconds in AppendVideoSample, so
  // the two must stay in step.
  settings[InputSettingKey::kTimebase] = ptsManager_.GetVideoTimeBase();
  settings[InputSettingKey::kOutStreamTimebase] = ptsManager_.GetVideoTimeBase();
  settings[InputSettingKey::kVideoPixelFormat] = option.videoFormat;
  settings[InputSettingKey::kVideoFramerate] = ptsManager_.GetFrameRate();
  if (const auto& x264 = option.x264EncodeOption) {
    settings[InputSettingKey::kVideoPreset] = x264->x264Preset;
    if (option.codecId == AV_CODEC_ID_H264) {
      settings[InputSettingKey::kVideoProfile] = x264->videoEncoderProfile;
    }
    settings[InputSettingKey::kVideoTune] = x264->videoEncodeTune;
    int level = x264->videoLevel;
    if (codec == AV_CODEC_ID_H264) {
      // The level may come out different from the one asked for, because the picture size, frame
      // rate and bit rate are checked against it.
      level = FitH264Level(level, option.width, option.height, ptsManager_.GetFrameRate(),
                           option.bitrate);
    }
    settings[InputSettingKey::kVideoLevel] = level;
  }
  // The presence of the software encoder's options is what chooses between software and hardware
  // encoding.
  settings[InputSettingKey::kEnableVideoHwaccel] = option.x264EncodeOption == nullptr;
  if (option.isSpherical) {
    settings[InputSettingKey::kSphericalProjection] = std::string("equirectangular");
    settings[InputSettingKey::kStereoType] = std::string("mono");
  } else if (option.is3DLeftRight) {
    LLOG(INFO) << " set 3d left right metadata ";
    settings[InputSettingKey::kSphericalProjection] = std::string("tiled equirectangular");
    settings[InputSettingKey::kStereoType] = std::string("left-right");
  }
  // Colour tags are set as a pair: if either value is missing, neither is passed on and the export
  // goes ahead untagged here.
  if (option.colorSpace && option.colorRange) {
    settings[InputSettingKey::kVideoColorSpace] =
        std::string(IsBT709(*option.colorSpace) ? "bt.709" : "bt.601");
    settings[InputSettingKey::kVideoColorRange] = *option.colorRange;
  } else {
    LLOG(ERROR) << " not color space set? ";
  }
  if (cudaContext_ != nullptr) {
    settings[InputSettingKey::kExternalHWAccelContext] = cudaContext_;
  } else {
    LLOG(ERROR) << " win videoEncodeOption->cudaContext null";
  }
  if (codec == AV_CODEC_ID_PRORES) settings[InputSettingKey::kAppleLayout] = true;

  videoInput_ = std::make_shared<cvn::MediaAssetWriterFrameInput>(settings);
  // The expected frame interval plus 2 ms of slack, about 35.3 ms at 30 fps. Exceeding it only
  // logs a warning; the frame is still written.
  maxVideoIntervalMs_ = 1000.0 / option.fps + 2;
  return kWekNoError;
}

// With a time base of 1/sampleRate, one tick is one sample. audioTimeBase_ must be set before
// ptsManager_ and the settings take it, and AppendAudioSample stamps with the same value.
void MediaFrameWriter::InitAudio() {
  const AudioEncodeOption& option = *audioEncodeOption_;
  CHECK(option.channelLayout == 1 || option.channelLayout == 2)
      << " error audio channel layout " << option.channelLayout;
  audioTimeBase_ = {1, option.sampleRate};
  ptsManager_.InitAudio(option.nbSample, option.sampleRate, audioTimeBase_);
  cvn::InputSettings settings;
  settings[InputSettingKey::kCodecID] = AV_CODEC_ID_AAC;
  settings[InputSettingKey::kAudioSampleFormat] = AV_SAMPLE_FMT_FLTP;
  settings[InputSettingKey::kAudioSampleRate] = static_cast<int>(option.sampleRate);
  settings[InputSettingKey::kAudioBitrate] = static_cast<int>(option.audioBitrate);
  settings[InputSettingKey::kTimebase] = audioTimeBase_;
  settings[InputSettingKey::kAudioChannelLayout] =
      static_cast<uint64_t>(option.channelLayout == 1 ? AV_CH_LAYOUT_MONO : AV_CH_LAYOUT_STEREO);
  audioInput_ = std::make_shared<cvn::MediaAssetWriterFrameInput>(settings);
}

// Forgets the previous clip's anchors so that the new clip's first video frame sets them again and
// its first audio frame after that computes a new gap. The running totals, such as the last and
// real times, carry on across clips.
void MediaFrameWriter::ClipStart(int32_t clipIndex) {
  clipIndex_ = clipIndex;
  clipSyncPending_ = true;
  clipFirstVideoMediaMs_ = -1.0;
  clipFirstRealVideoMs_ = -1.0;
  clipAVMediaTimeGapMs_ = 0;
  LLOG(INFO) << " media frame writer: clip start idx " << clipIndex;
  if (clipIndex > 0) {
    LLOG(INFO) << std::fixed << " prev clip " << clipIndex - 1 << " real video "
               << realVideoMediaMs_.load() << " real audio " << realAudioMediaMs_.load()
               << " real interval " << realVideoMediaMs_.load() - realAudioMediaMs_.load();
  }
}

// Writes the frame even when its media time is negative, repeated or too far on; those cases are
// only logged. The pts comes from ptsManager_ and not from the media time, so the two can drift
// apart, which is what the audio correction makes up for.
FErrorPtr MediaFrameWriter::AppendVideoSample(const cvn::MediaSamplePtr& sample) {
  if (writeError_ != kWekNoError) return writeError_;
  const std::shared_ptr<AVFrame>& frame = sample->GetFrame();
  CHECK(videoFormat_ == sample->GetFrame()->format)
      << "format mismatch (" << PixelFormatName(videoFormat_) << " != "
      << PixelFormatName(frame->format) << ")";
  // Frames are looked at until one shows a picture; one that cannot be
  // looked at counts as one.
  if (!wrotePicture_.load() && ShowsPicture(*frame).value_or(true)) wrotePicture_ = true;
  const double v = GetMediaTimeMs(sample);
  frame->pts = ptsManager_.NextVideoPts();
  double d = 0;
  const double lastVideo = lastVideoMediaMs_.load();
  if (less(v, 0)) {
    LLOG(ERROR) << std::fixed << " error write video ms " << v;
    // A negative d keeps this bad time out of lastVideoMediaMs_ below.
    d = -1;
  } else if (greateEqual(lastVideo, 0)) {
    d = v - lastVideo;
    if (!greate(d, 0)) {
      LLOG(ERROR) << std::fixed << " error video writer interval too less " << d;
    } else if (greate(d, maxVideoIntervalMs_)) {
      LLOG(WARNING) << std::fixed << " error video writer interval too much " << d;
    }
  } else {
    // Set while no valid video time has been stored yet. It becomes the zero point that audio
    // times are measured from.
    firstVideoMediaMs_ = v;
  }
  realVideoMediaMs_ = PtsToMs(frame->pts, ptsManager_.GetVideoTimeBase());
  // A step backwards also gives a negative d, so the stored time never decreases.
  if (greateEqual(d, 0)) lastVideoMediaMs_ = v;
  // The first clip needs no anchors, as its audio is written without a correction.
  if (clipIndex_ > 0) {
    if (clipFirstVideoMediaMs_ < 0) clipFirstVideoMediaMs_ = v;
    if (clipFirstRealVideoMs_ < 0) clipFirstRealVideoMs_ = realVideoMediaMs_;
  }
  WriterFps().Inc();
  writeError_ = ToFError(videoInput_->AppendSample(sample));
  return writeError_;
}

// Places the frame at its distance from the first video frame, shifted in later clips by the
// clip's gap. Frames that start before the first picture, or do not advance in media time, are
// dropped and still reported as success.
FErrorPtr MediaFrameWriter::AppendAudioSample(const cvn::MediaSamplePtr& sample) {
  if (writeError_ != kWekNoError) return writeError_;
  CHECK(audioInput_ != nullptr) << " no audioInput ";
  const std::shared_ptr<AVFrame>& frame = sample->GetFrame();
  const double a = GetMediaTimeMs(sample);
  double d = 0;
  const double lastAudio = lastAudioMediaMs_.load();
  if (less(a, 0)) {
    LLOG(ERROR) << std::fixed << " error less audio write media ms " << a;
    d = -1;
  } else if (less(a, firstVideoMediaMs_)) {
    // Such a frame would get a negative time in the file, because firstVideoMediaMs_ is subtracted
    // below.
    LLOG(ERROR) << std::fixed << " skip less audio ms " << a << " <  " << firstVideoMediaMs_;
    return kWekNoError;
  } else if (greateEqual(lastAudio, 0)) {
    d = a - lastAudio;
    if (!greate(d, 0)) {
      LLOG(ERROR) << std::fixed << "skip?: error too less audio writer interval " << d;
      // lastAudioMediaMs_ stays unchanged, so the next frame is measured against the last one that
      // was written.
      return kWekNoError;
    }
    if (greate(d, 47)) LLOG(ERROR) << std::fixed << " error too much audio write interval " << d;
  }
  double t = a - firstVideoMediaMs_;
  if (clipIndex_ > 0) {
    // Until the clip's first video frame has arrived there is nothing to align with. The audio is
    // then written unshifted and the sync stays pending for a later frame.
    if (less(clipFirstVideoMediaMs_, 0) || less(a, 0)) {
      LLOG(ERROR) << std::fixed << " error clipIndex_ " << clipIndex_ << " clipFirstVideoMediaMs_"
                  << clipFirstVideoMediaMs_ << " audio mediaTimeMs " << a;
    } else {
      // The round trip through ticks gives the time as the file would hold it, comparable with the
      // video's real time, which also comes from a pts.
      const double r = PtsToMs(MsToTicks(t, audioTimeBase_), audioTimeBase_);
      if (clipSyncPending_) {
        clipSyncPending_ = false;
        // Real audio/video distance minus the distance in media time. With the first video at 0, a
        // clip whose first picture has media time 5000 but was written at 5010, and audio at 5005,
        // the gap is (5010 - 5005) - (5000 - 5005) = 10. The audio goes to 5015, again 5 ms after
        // its picture.
        clipAVMediaTimeGapMs_ = (clipFirstRealVideoMs_ - r) - (clipFirstVideoMediaMs_ - a);
        LLOG(INFO) << std::fixed << " sync clipIndex_ " << clipIndex_
                   << " clip first video media time " << clipFirstVideoMediaMs_
                   << " first audio media time " << a << " first real video media ms "
                   << clipFirstRealVideoMs_ << " real audio media ms " << r << " realAVInterval "
                   << (clipFirstRealVideoMs_ - r) << " expectInterval "
                   << (clipFirstVideoMediaMs_ - a) << " clipAVMediaTimeGapMs_ "
                   << clipAVMediaTimeGapMs_;
        if (lessEqual(clipAVMediaTimeGapMs_, -22)) {
          LLOG(ERROR) << std::fixed << " error clipAVMediaTimeGapMs_ negative too less "
                      << clipAVMediaTimeGapMs_;
        }
      }
      // The gap is computed once per clip but added to each of its later frames, so their spacing
      // is kept.
      t += clipAVMediaTimeGapMs_;
      const double lastReal = realAudioMediaMs_.load();
      // Audio pts must keep rising. If the shifted time does not pass the last written one, the
      // frame is put just after it: a last time of 5020 gives 5041.3333. The gap stays 0 for the
      // rest of the clip, since the sync is no longer pending.
      if (lessEqual(t, lastReal)) {
        LLOG(ERROR) << std::fixed << " force av gap to 0 that error newAudioMediaMs " << t
                    << " too less than last " << lastReal << " clipAVMediaTimeGapMs_ "
                    << clipAVMediaTimeGapMs_;
        clipAVMediaTimeGapMs_ = 0;
        t = lastReal + 21.3333;
      }
    }
  }
  // Overwrites the media time in the caller's sample with the file time; the original lives on in
  // a.
  SetMediaTimeMs(sample, t);
  frame->pts = MsToTicks(t, audioTimeBase_);
  realAudioMediaMs_ = PtsToMs(frame->pts, audioTimeBase_);
  // Stores the original time, not t, because the next frame's interval is measured in incoming
  // media time.
  if (greateEqual(d, 0)) lastAudioMediaMs_ = a;
  if (frame->nb_samples > 1024) {
    LLOG(ERROR) << std::fixed << " error audio mediaTimeMs " << a << " cnt " << frame->nb_samples;
  }
  writeError_ = ToFError(audioInput_->AppendSample(sample));
  return writeError_;
}

// Returns only the outcome of closing the file; start and append errors were already returned by
// the calls that met them. The audio/video gaps are logged, first in media time and then in file
// time, and do not change the result.
FErrorPtr MediaFrameWriter::FinishWriting() {
  LLOG(INFO) << " MediaFrameWriter::FinishWriting ";
  FErrorPtr result = kWekNoError;
  if (startError_ == kWekNoError) {
    if (assetWriter_) {
      result = ToFError(assetWriter_->FinishWriting());
    } else {
      // Reached when InitVideo failed: startError_ was never assigned and there is no asset writer
      // to finish.
      LLOG(ERROR) << " start writer error still to finish?";
    }
  }
  if (audioInput_) {
    const double video = lastVideoMediaMs_.load();
    const double audio = lastAudioMediaMs_.load();
    const double gap = std::fabs(video - audio);
    if (gap > 200) {
      LLOG(ERROR) << std::fixed << " cancel? : export2 finish write but a/v time interval too large "
                  << gap << " lastVideoMediaMs_ " << video << " lastAudioMediaMs_ " << audio;
    } else {
      LLOG(INFO) << std::fixed << "  export2 finish write a/v time interval " << video - audio
                 << " lastVideoMediaMs_ " << video << " lastAudioMediaMs_ " << audio;
    }
    const double realVideo = realVideoMediaMs_.load();
    const double realAudio = realAudioMediaMs_.load();
    const double realGap = std::fabs(realVideo - realAudio);
    if (realGap > 200) {
      LLOG(ERROR) << std::fixed
                  << " cancel? : export2 finish write but real a/v time interval too large "
                  << realGap << " realVideoMediaMs_ " << realVideo << " realAudioMediaMs_ "
                  << realAudio;
    } else {
      LLOG(INFO) << std::fixed << " export2 finish write  real a/v time interval "
                 << realVideo - realAudio << " realVideoMediaMs_ " << realVideo
                 << " realAudioMediaMs_ " << realAudio;
    }
  }
  return result;
}

void MediaFrameWriter::RemoveOutput() {
  // exchange clears the flag as it reads it, so a repeated call does nothing.
  if (!openedOutput_.exchange(false)) return;
  std::error_code error;
  // remove also returns false without an error when the file is already gone, and that case passes
  // silently.
  if (std::filesystem::remove(outputUrl_, error)) {
    LLOG(INFO) << " removed the unfinished output " << outputUrl_;
  } else if (error) {
    LLOG(ERROR) << " could not remove the unfinished output " << outputUrl_ << ": " << error.message();
  }
}

}  // namespace wek
