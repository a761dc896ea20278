// The media layer's result record: an empty pointer is success, a record is a
// failure with its code, the failing component's domain and a text.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace cvn {

struct Error {
  int32_t code;
  const char* domain;  // a text that lives as long as the program; not owned
  std::string description;
};

using ErrorPtr = std::shared_ptr<Error>;

extern const char* const kAVMediaDomain;
extern const char* const kAVDecoderDomain;
extern const char* const kAVEncoderDomain;
extern const char* const kDecoderDomain;
extern const char* const kEncoderDomain;
extern const char* const kMediaAssetDomain;
extern const char* const kMediaAssetReaderDomain;
extern const char* const kMediaAssetReaderFrameOutputDomain;
extern const char* const kMediaAssetWriterDomain;
extern const char* const kEmPlaylistDomain;
extern const char* const kAudioSampleDenoiseDomain;
extern const char* const kAudioScaleDomain;
extern const char* const kPreview2Domain;
extern const char* const kHwaccelProbeDomain;

ErrorPtr NewError(int32_t code, const char* domain);
ErrorPtr NewError(int32_t code, const char* domain, const std::string& description);

// FFmpeg failures: the code is FFmpeg's number, the description its text
// followed by "(detail)" when a detail is given.
ErrorPtr NewAVError(int32_t averror, const std::string& detail);
ErrorPtr NewAVDecoderError(int32_t averror, const std::string& detail);
ErrorPtr NewAVEncoderError(int32_t averror, const std::string& detail);

// "domain:<domain>, code:<code>, desc:<description>", no line end.
std::ostream& operator<<(std::ostream& os, const Error& error);

}  // namespace cvn
