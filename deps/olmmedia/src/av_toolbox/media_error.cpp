#include "av_toolbox/media_error.h"

#include "av_toolbox/ffmpeg_util.h"

namespace cvn {

const char* const kAVMediaDomain = "com.corvana.dyr.avmedia";
const char* const kAVDecoderDomain = "com.corvana.dyr.AVDecoder";
const char* const kAVEncoderDomain = "com.corvana.dyr.AVEncoder";
const char* const kDecoderDomain = "com.corvana.dyr.Decoder";
const char* const kEncoderDomain = "com.corvana.dyr.Enocder";
const char* const kMediaAssetDomain = "com.corvana.dyr.MediaAsset";
const char* const kMediaAssetReaderDomain = "com.corvana.dyr.MediaAssetReader";
const char* const kMediaAssetReaderFrameOutputDomain =
    "com.corvana.dyr.MediaAssetReaderFrameOutput";
const char* const kMediaAssetWriterDomain = "com.corvana.dyr.MediaAssetWriter";
const char* const kEmPlaylistDomain = "com.corvana.dyr.EmPlaylist";
const char* const kAudioSampleDenoiseDomain = "com.corvana.dyr.AudioSampleDenoise";
const char* const kAudioScaleDomain = "com.corvana.dyr.AudioScale";
const char* const kPreview2Domain = "com.corvana.dyr.preview2";
const char* const kHwaccelProbeDomain = "com.corvana.dyr.HwaccelProbe";

namespace {

ErrorPtr NewFFmpegError(int32_t averror, const char* domain, const std::string& detail) {
  std::string description = AVErrorToString(averror);
  if (!detail.empty()) description += "(" + detail + ")";
  return NewError(averror, domain, description);
}

}  // namespace

ErrorPtr NewError(int32_t code, const char* domain) {
  return std::make_shared<Error>(Error{code, domain, std::string()});
}

ErrorPtr NewError(int32_t code, const char* domain, const std::string& description) {
  return std::make_shared<Error>(Error{code, domain, description});
}

ErrorPtr NewAVError(int32_t averror, const std::string& detail) {
  return NewFFmpegError(averror, kAVMediaDomain, detail);
}

ErrorPtr NewAVDecoderError(int32_t averror, const std::string& detail) {
  return NewFFmpegError(averror, kAVDecoderDomain, detail);
}

ErrorPtr NewAVEncoderError(int32_t averror, const std::string& detail) {
  return NewFFmpegError(averror, kAVEncoderDomain, detail);
}

std::ostream& operator<<(std::ostream& os, const Error& error) {
  return os << "domain:" << (error.domain != nullptr ? error.domain : "") << ", code:"
            << error.code << ", desc:" << error.description;
}

}  // namespace cvn
