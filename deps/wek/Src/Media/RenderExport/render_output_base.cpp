/*
 * Guards the rendered unit: a sample and its frame are checked once on construction, because the
 * inline size getters dereference both without checking.
 */
#include "Media/RenderExport/render_output_base.h"

#include "llog/llog.h"

namespace wek {

OutputUnit::OutputUnit(cvn::MediaSamplePtr sample, bool isCutscene)
    : sample_(std::move(sample)), isCutscene(isCutscene) {
  CHECK(sample_ != nullptr) << " output unit sample null ";
  CHECK(sample_->GetFrame() != nullptr) << " output unit frame null ";
}

// Call only after SetInsertInfo has stored an info with a positive frameInsertNum.
int32_t OutputUnit::GetFrameInsertNum() const {
  CHECK(insertInfo_ != nullptr) << " GetFrameInsertNum insert cnt ";
  CHECK(insertInfo_->frameInsertNum > 0) << " error GetFrameInsertNum " << insertInfo_->frameInsertNum;
  return insertInfo_->frameInsertNum;
}

}  // namespace wek
