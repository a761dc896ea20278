// Encodes the frames the cut-scene cache keeps for a transition, one MJPEG
// picture per cache file, at the frame's own size and a fixed quality.
// Used under the cache's lock, by one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "Media/RenderExport/ferror.h"
#include "editor2/MediaSample.h"
#include "editor2/preview2/cutscenes/CutscenesEncoder.h"

namespace wek {

class CutsceneWriter {
 public:
  explicit CutsceneWriter(bool hwaccel);
  ~CutsceneWriter();
  CutsceneWriter(const CutsceneWriter&) = delete;
  CutsceneWriter& operator=(const CutsceneWriter&) = delete;

  // Writes the sample's frame as the cache file at path (whole once it
  // bears that name).
  FErrorPtr Write(const cvn::MediaSamplePtr& sample, const std::string& path);
  // Drains and closes the encoder.
  FErrorPtr Close();

 private:
  FErrorPtr lastError_ = kWekNoError;
  std::shared_ptr<cvn::CutscenesEncoder> encoder_;
};

}  // namespace wek
