#include "Media/RenderExport/Cutscene/cutscene_reader.h"

#include <cstdint>
#include <string>

#include "av_toolbox/any/any.h"
#include "llog/llog.h"

namespace wek {

namespace {
// The codec of every cached cut-scene picture.
const std::string kCutsceneCodec = "mjpeg";
}  // namespace

CutsceneReader::CutsceneReader() : decoder_(std::make_shared<cvn::CutscenesDecoder>(kCutsceneCodec, "")) {}

CutsceneReader::~CutsceneReader() {
  LLOG(INFO) << "CutsceneReader release ~~~~";
  decoder_.reset();
}

FErrorPtr CutsceneReader::Decode(const cvn::MediaSamplePtr& sample, std::vector<cvn::MediaSamplePtr>& frames) {
  const std::map<std::string, cvn::any>& extras = sample->GetMeta()->extras;
  const int width = cvn::any_cast<int>(extras.at("width"));
  const int height = cvn::any_cast<int>(extras.at("height"));
  const bool isFullRange = cvn::any_cast<bool>(extras.at("isFullRange"));
  const auto extradata = cvn::any_cast<std::shared_ptr<std::vector<uint8_t>>>(extras.at("extradata"));
  const int colorSpace = cvn::any_cast<int>(extras.at("colorSpace"));
  const uint8_t* bytes = extradata && !extradata->empty() ? extradata->data() : nullptr;
  const int size = extradata ? static_cast<int>(extradata->size()) : 0;
  return ToFError(decoder_->Decode(sample, width, height, isFullRange, colorSpace, bytes, size, frames));
}

FErrorPtr CutsceneReader::Flush(std::vector<cvn::MediaSamplePtr>& frames) {
  return ToFError(decoder_->Flush(frames));
}

}  // namespace wek
