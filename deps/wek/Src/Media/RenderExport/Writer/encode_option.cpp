/*
 * Logs the video and audio options through their str() methods, and holds one process-wide flag
 * behind a getter and a setter.
 */
#include "Media/RenderExport/Writer/encode_option.h"

#include <atomic>

#include "llog/llog.h"

namespace wek {
namespace {

// Being atomic, it can be read and switched from different threads without a lock.
std::atomic<bool> colorSpaceSwitch{true};

}  // namespace

bool IsHwEncodeColorSpaceFromSource() { return colorSpaceSwitch.load(); }

void SetHwEncodeColorSpaceFromSource(bool on) { colorSpaceSwitch.store(on); }

void X264EncodeOption::str() const {
  LLOG(INFO) << " x264Preset " << x264Preset << " videoEncoderProfile " << videoEncoderProfile
             << " videoEncodeTune " << videoEncodeTune << " videoLevel " << videoLevel;
}

void VideoEncodeOption::str() const {
  LLOG(INFO) << "vide encode videoFormat " << videoFormat << " width " << width << " height "
             << height << " bitrate " << bitrate << " videoGopSize " << videoGopSize << " fps "
             << fps << " isSpherical " << isSpherical << " is3DLeftRight " << is3DLeftRight
             << "videoType" << videoType;
  // Null unless the software encoder's options were given, so the second log line appears for
  // software encodes only.
  if (x264EncodeOption) x264EncodeOption->str();
}

void AudioEncodeOption::str() const {
  LLOG(INFO) << " audioBitrate " << audioBitrate << " sampleRate " << sampleRate << " nbSample "
             << nbSample << " channelLayout " << channelLayout;
}

}  // namespace wek
