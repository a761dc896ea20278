/*
 * Passes frames on as clones in both directions; the push side also compares three properties with
 * those of the frame before. Frames must not be null there.
 */
#include "Media/RenderExport/Cutscene/default_cache_mapper.h"

#include "av_toolbox/frame_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace wek {

namespace {

// -1 stands for no value yet, so the first frame logs nothing. Formats 0, 3, 3 log one change, 0
// != 3.
void Remember(int32_t& last, int32_t value, const char* what) {
  if (last != -1 && last != value) LLOG(VERBOSE) << what << last << " != " << value;
  last = value;
}

}  // namespace

std::shared_ptr<AVFrame> DefaultCacheMapper::MapAVFrameCachePush(const std::shared_ptr<AVFrame>& frame) {
  Remember(lastAVFrameFormat_, frame->format, " input frame format mismatch(");
  Remember(lastAVFrameColorRange_, frame->color_range, " input colorrange mismatch(");
  Remember(lastAVFrameColorSpace_, frame->colorspace, " inputFrame colorspace mismatch(");
  return CloneAVFrame(frame);
}

std::shared_ptr<AVFrame> DefaultCacheMapper::MapAVFrameCachePop(const std::shared_ptr<AVFrame>& frame) {
  return CloneAVFrame(frame);
}

std::shared_ptr<AVFrame> DefaultCacheMapper::CloneAVFrame(const std::shared_ptr<AVFrame>& frame) {
  return cvn::CloneAVFrame(frame);
}

}  // namespace wek
