/*
 * Wraps the picture encoder with a fixed quantiser scale, set in the constructor so that it holds
 * before the first Write.
 */
#include "Media/RenderExport/Cutscene/cutscene_writer.h"

#include "Media/RenderExport/Cutscene/cutscene_codec.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace wek {

namespace {
constexpr int kCutsceneQScale = 2;
}  // namespace

CutsceneWriter::CutsceneWriter(bool hwaccel)
    : encoder_(std::make_shared<cvn::CutscenesEncoder>(kCutsceneCodec, true, hwaccel)) {
  encoder_->SetQScale(kCutsceneQScale);
}

CutsceneWriter::~CutsceneWriter() { LLOG(INFO) << "CutsceneWriter release ~~~~"; }

FErrorPtr CutsceneWriter::Write(const cvn::MediaSamplePtr& sample, const std::string& path) {
  // An unspecified colour space is logged but does not stop the write; a sample without a frame
  // skips this check and still goes to the encoder, whose result is returned.
  if (sample && sample->GetFrame() && sample->GetFrame()->colorspace == AVCOL_SPC_UNSPECIFIED)
    LLOG(WARNING) << "ColorSpace is AVCOL_SPC_UNSPECIFIED. A correct colorspace is needed.";
  lastError_ = ToFError(encoder_->Encode(sample, path));
  return lastError_;
}

FErrorPtr CutsceneWriter::Close() { return encoder_ ? ToFError(encoder_->CloseEncoder()) : kWekNoError; }

}  // namespace wek
