/*
 * Turns the engine's single-sample result into the list form of the reader interface; success with
 * an empty list means the end of the file.
 */
#include "Media/RenderExport/Reader/single_media_frame_reader.h"

#include "llog/llog.h"

namespace wek {

FErrorPtr SingleMediaFrameReader::NextSample(std::vector<cvn::MediaSamplePtr>& outSamples) {
  cvn::MediaSamplePtr sample;
  FErrorPtr result = internal_->NextSample(sample);
  if (result == kWekNoError && sample) {
    CHECK(outSamples.empty()) << " outSamples not empty?";
    outSamples.push_back(std::move(sample));
  }
  return result;
}

}  // namespace wek
