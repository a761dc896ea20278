/*
 * Makes timing samples for a still image by counting output frames and turning the count into
 * milliseconds. The count only goes forward, as the seeks do nothing.
 */
#include "Media/RenderExport/Reader/single_image_frame_reader.h"

#include "Media/RenderExport/sample_meta_util.h"
#include "editor2/MediaSampleTime.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace wek {

// The rate is stored inverted, as the length of one frame: 30/1 becomes 1/30 s.
SingleImageFrameReader::SingleImageFrameReader(AVRational frameRate, double /*durationMs*/)
    : frameTimeBase_{frameRate.den, frameRate.num} {}

FErrorPtr SingleImageFrameReader::Prepare(bool, bool, bool) {
  if (frameTimeBase_.num > 0 && frameTimeBase_.den > 0) return kWekNoError;
  LLOG(ERROR) << " image clip reader at frame rate " << frameTimeBase_.den << "/" << frameTimeBase_.num;
  return NewFError(-20011, "image clip reader without a frame rate above 0", "com.corvana.wek.MediaFrameReader");
}

FErrorPtr SingleImageFrameReader::NextSample(std::vector<cvn::MediaSamplePtr>& outSamples) {
  // Computed from the index through whole nanoseconds, so rounding does not add up: at 30 fps
  // index 1 gives 33.333333 ms and index 3 gives 100 ms.
  const double ms =
      static_cast<double>(av_rescale_q(frameIndex_, frameTimeBase_, AVRational{1, 1000000000})) /
      1000000.0;
  auto sample = std::make_shared<cvn::MediaSample>(std::shared_ptr<AVFrame>());
  cvn::MediaSampleMeta& meta = *sample->GetMeta();
  meta.values[kIsImageSample] = true;
  meta.sampleTime = cvn::MediaSampleTime(0, 0.0);
  meta.srcTimeMs = ms;
  meta.progressSrcTimeMs = ms;
  meta.mediaTimeMs = ms;
  outSamples.push_back(std::move(sample));
  ++frameIndex_;
  return kWekNoError;
}

}  // namespace wek
