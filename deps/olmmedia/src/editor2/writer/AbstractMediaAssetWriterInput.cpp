/*
 * Holds what the packet input and the frame input have in common: the settings that apply to a
 * stream, the panorama metadata and the cutting of fragments. A derived Init sets muxer_ and
 * stream_ first, because the helpers dereference both. It then feeds its settings through
 * ParseStreamSetting and finishes with DecideFragmentSize. From then on AppendSample calls
 * CutFragmentIfDue ahead of each sample.
 */
#include "editor2/writer/AbstractMediaAssetWriterInput.h"

#include <map>

#include "llog/llog.h"

namespace cvn {

AbstractMediaAssetWriterInput::AbstractMediaAssetWriterInput(const InputSettings& settings, const char* inputName)
    : inputSettings_(settings) {
  auto itr = inputSettings_.find(InputSettingKey::kTimebase);
  // Fatal rather than an ErrorPtr: a constructor cannot return one, and the next line dereferences
  // the iterator.
  CHECK(itr!= inputSettings_.end()) << inputName << ": timebase must be set in setting.";
  timeBase_ = any_cast<AVRational>(itr->second);
}

bool AbstractMediaAssetWriterInput::ParseStreamSetting(InputSettingKey key, const any& value) {
  switch (key) {
    case InputSettingKey::kVideoFramerate:
      stream_->avg_frame_rate = any_cast<AVRational>(value);
      LLOG(VERBOSE) << "WriterInput set framerate:" << stream_->avg_frame_rate.num << "/"
                    << stream_->avg_frame_rate.den;
      return true;
    case InputSettingKey::kSphericalProjection:
      // Only stored here. The metadata needs the stereo type as well, and the settings arrive one
      // by one, so ApplyPanoramaMetadata runs after the loop.
      sphericalProjection_ = any_cast<std::string>(value);
      LLOG(VERBOSE) << "WriteInput set spherical projection: " << sphericalProjection_;
      return true;
    case InputSettingKey::kStereoType:
      stereoType_ = any_cast<std::string>(value);
      LLOG(VERBOSE) << "WriteInput set stereo 3d: " << stereoType_;
      return true;
    case InputSettingKey::kFramesEveryFragment:
      framesPerFragment_ = any_cast<int>(value);
      LLOG(VERBOSE) << "WriteInput set frames every fragment: " << framesPerFragment_;
      return true;
    case InputSettingKey::kMetadata:
      for (const auto& [name, text] : any_cast<std::map<std::string, std::string>>(value)) {
        av_dict_set(&stream_->metadata, name.c_str(), text.c_str(), 0);
        LLOG(INFO) << "set metadata: " << name << "=" << text;
      }
      return true;
    case InputSettingKey::kAppleLayout:
      muxer_->set_apple_layout();
      LLOG(VERBOSE) << "WriteInput set_apple_layout ";
      return true;
    default:
      return false;
  }
}

void AbstractMediaAssetWriterInput::ApplyPanoramaMetadata() {
  // Reads the codec type, so the codec parameters must be filled in before this call.
  if (stream_->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || sphericalProjection_.empty() || stereoType_.empty()) {
    return;
  }
  muxer_->set_panorama_video_metadata(stream_, sphericalProjection_, stereoType_);
}

void AbstractMediaAssetWriterInput::DecideFragmentSize() {
  constexpr int kDefaultFragmentFrames = 90;
  // The fragmented flag is set by MediaAssetWriter's constructor, before an input's Init can run.
  if (stream_->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || !muxer_->fragmented) {
    framesPerFragment_ = 0;
  } else if (framesPerFragment_ <= 0) {
    framesPerFragment_ = kDefaultFragmentFrames;
    LLOG(INFO) << "use default fragment size: " << kDefaultFragmentFrames << " video frames";
  }
}

ErrorPtr AbstractMediaAssetWriterInput::CutFragmentIfDue() {
  if (framesPerFragment_ <= 0) return nullptr;
  // `before` is the number of samples counted earlier. With 3 frames per fragment the cut comes at
  // before = 3, 6 and so on, ahead of the 4th and 7th sample; 0 is excluded because nothing has
  // been written yet.
  const int64_t before = writtenSamples_++;
  if (before == 0 || before % framesPerFragment_ != 0) return nullptr;
  // The mov muxer answers 1 for a fragment it has flushed.
  const int ret = muxer_->WriteNewFragmentMP4();
  if (ret < 0) return NewAVError(ret, "MediaAssetWriterInput write new fragment");
  return nullptr;
}

}  // namespace cvn
