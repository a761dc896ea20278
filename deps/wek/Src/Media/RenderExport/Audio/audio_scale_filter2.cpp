/*
 * Hands a clip's time scales and start offset to a scaling filter, then passes samples through it
 * while watching that pts advance on both sides.
 */
#include "Media/RenderExport/Audio/audio_scale_filter2.h"

#include <iomanip>

#include "Media/RenderExport/sample_meta_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/error.h>
}

namespace wek {

namespace {

const char* const kScaleDomain = "com.corvana.wek.AudioScaleFilter2";

}  // namespace

// The wrapped filter takes the export time base first, the reverse of this parameter order. Both
// have the same type, so the compiler would not notice a swap.
AudioScaleFilter2::AudioScaleFilter2(AVRational clipTimeBase, AVRational exportTimeBase,
                                     double clipStartMs,
                                     const std::vector<cvn::PwTimeScaleInfo>& timeScales)
    : filter_(std::make_shared<cvn::AudioScaleFilter>(exportTimeBase, clipTimeBase)) {
  filter_->set_time_offset(clipStartMs);
  filter_->SetTimeScales(timeScales);
}

// An empty sample skips the input checks and is still passed to the filter.
FErrorPtr AudioScaleFilter2::Filter(const cvn::MediaSamplePtr& sample,
                                    std::vector<cvn::MediaSamplePtr>& out) {
  // The pts below, and the filter, are read from the sample's frame.
  if (sample && sample->GetFrame() == nullptr) {
    LLOG(ERROR) << "audio scale: a sample without a frame";
    return NewFError(AVERROR(EINVAL), "a sample without a frame", kScaleDomain);
  }
  if (sample) {
    const int32_t pts = static_cast<int32_t>(GetFramePts(sample));
    // Only logs, and the sample goes on. A last pts of 0 or below is not compared.
    if (lastSentPts_ > 0 && pts <= lastSentPts_) {
      LLOG(ERROR) << std::fixed << "audio scale sent error pts less than last  pts " << pts << " < "
                  << lastSentPts_ << " nb sample " << GetNbSamples(sample);
    }
    lastSentPts_ = pts;
  }
  if (cvn::ErrorPtr error = filter_->Filter(sample, out)) return ToFError(error);
  // One input can yield several samples, so each is compared with the one before it, across calls
  // too.
  for (const cvn::MediaSamplePtr& produced : out) {
    const int32_t pts = static_cast<int32_t>(GetFramePts(produced));
    if (lastReceivedPts_ > 0 && pts <= lastReceivedPts_) {
      LLOG(ERROR) << std::fixed << "audio scale rec error pts less than last  pts " << pts << " < "
                  << lastReceivedPts_ << " nb sample " << GetNbSamples(produced);
    }
    lastReceivedPts_ = pts;
  }
  return kWekNoError;
}

}  // namespace wek
