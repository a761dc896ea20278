/*
 * Passes frame requests to the engine of one file and wraps each returned sample as an exporter
 * sample holding a single frame.
 */
#include "Media/FrameExport/single_frame_reader.h"

#include "llog/llog.h"

namespace wek {

SingleFrameReader::SingleFrameReader(const std::string& url, uint64_t userData)
    : engine_(std::make_shared<FrameReaderInternal>(url, userData)) {}

SingleFrameReader::~SingleFrameReader() {
  LLOG(INFO) << " SingleFrameReader destruct " << static_cast<const void*>(this);
}

cvn::ErrorPtr SingleFrameReader::NextVideoFrame(FrameExporterSamplePtr& outSample) {
  cvn::MediaSamplePtr sample;
  cvn::ErrorPtr error = engine_->NextVideoFrame(sample);
  // Wrapped only on success, because the conversion reads the sample's frame and meta. After an
  // error outSample stays as the caller passed it.
  if (error == nullptr) outSample = MediaSampleToExporterSample({sample});
  return error;
}

cvn::ErrorPtr SingleFrameReader::NextVideoKeyFrame(FrameExporterSamplePtr& outSample) {
  cvn::MediaSamplePtr sample;
  cvn::ErrorPtr error = engine_->NextVideoKeyFrame(sample);
  if (error == nullptr) outSample = MediaSampleToExporterSample({sample});
  return error;
}

}  // namespace wek
