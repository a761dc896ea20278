/*
 * Unpacks a cached sample's picture parameters from its type-erased extras and hands them with the
 * packet to the decoder. The extras are checked before the decoder is called, so a bad sample
 * leaves its state alone. Frames can come out of Decode or Flush, so the caller collects from
 * both.
 */
#include "Media/RenderExport/Cutscene/cutscene_reader.h"

#include <cstdint>
#include <map>
#include <string>
#include <typeinfo>

#include "av_toolbox/any/any.h"
#include "Media/RenderExport/Cutscene/cutscene_codec.h"
#include "llog/llog.h"

namespace wek {

namespace {
const char* const kReaderDomain = "CutsceneReader";

// Null when the extra holds a T (copied to out), else the key.
template <typename T>
const char* ReadExtra(const std::map<std::string, cvn::any>& extras, const char* key, T& out) {
  const auto it = extras.find(key);
  // The type is tested first, so a value of another type does not reach any_cast.
  if (it == extras.end() || !cvn::SameType(it->second.type(), typeid(T))) return key;
  out = cvn::any_cast<T>(it->second);
  return nullptr;
}
}  // namespace

CutsceneReader::CutsceneReader() : decoder_(std::make_shared<cvn::CutscenesDecoder>(kCutsceneCodec, "")) {}

CutsceneReader::~CutsceneReader() {
  LLOG(INFO) << "CutsceneReader release ~~~~";
  decoder_.reset();
}

FErrorPtr CutsceneReader::Decode(const cvn::MediaSamplePtr& sample, std::vector<cvn::MediaSamplePtr>& frames) {
  const std::shared_ptr<cvn::MediaSampleMeta> meta = sample ? sample->GetMeta() : nullptr;
  if (!meta) return NewFError(2, "cutscene sample without meta", kReaderDomain);
  int width = 0, height = 0, colorSpace = 0;
  bool isFullRange = false;
  std::shared_ptr<std::vector<uint8_t>> extradata;
  const auto& extras = meta->values;
  // The list is built in full before the loop runs, so the five lookups are done by then and the
  // first failing key in this order is reported.
  for (const char* missing : {ReadExtra(extras, "width", width), ReadExtra(extras, "height", height),
                              ReadExtra(extras, "isFullRange", isFullRange), ReadExtra(extras, "extradata", extradata),
                              ReadExtra(extras, "colorSpace", colorSpace)}) {
    if (missing) {
      LLOG(ERROR) << "cutscene sample extra \"" << missing << "\" missing or of another type";
      return NewFError(2, std::string("cutscene sample extra missing or of another type: ") + missing, kReaderDomain);
    }
  }
  // A null or empty extradata vector is no error: the decoder gets a null pointer and size 0.
  const uint8_t* bytes = extradata && !extradata->empty() ? extradata->data() : nullptr;
  const int size = extradata ? static_cast<int>(extradata->size()) : 0;
  return ToFError(decoder_->Decode(sample, width, height, isFullRange, colorSpace, bytes, size, frames));
}

FErrorPtr CutsceneReader::Flush(std::vector<cvn::MediaSamplePtr>& frames) {
  return ToFError(decoder_->Flush(frames));
}

}  // namespace wek
