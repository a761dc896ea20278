// Turns the MJPEG pictures the cut-scene cache keeps for a transition back
// into frames, with the picture parameters the cached samples carry in
// their meta extras: "width", "height", "isFullRange", "extradata" and
// "colorSpace". Used under the cache's lock, by one thread at a time.
#pragma once

#include <memory>
#include <vector>

#include "Media/RenderExport/ferror.h"
#include "editor2/MediaSample.h"
#include "editor2/preview2/cutscenes/CutscenesDecoder.h"

namespace wek {

class CutsceneReader {
 public:
  CutsceneReader();
  ~CutsceneReader();
  CutsceneReader(const CutsceneReader&) = delete;
  CutsceneReader& operator=(const CutsceneReader&) = delete;

  // Decodes one cached packet. A sample that lacks one of the five extras,
  // or holds one of another type, is an error (code 2).
  FErrorPtr Decode(const cvn::MediaSamplePtr& sample, std::vector<cvn::MediaSamplePtr>& frames);
  // Drains the decoder.
  FErrorPtr Flush(std::vector<cvn::MediaSamplePtr>& frames);

 private:
  std::shared_ptr<cvn::CutscenesDecoder> decoder_;
};

}  // namespace wek
