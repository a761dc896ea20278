// The draw that leaves a frame as it is: a flat plane model with its default
// camera and nothing turned, moved, scaled, filtered or added, drawing a
// frame of the target's own size; or the equirectangular plane unturned and
// unstabilised, which draws each pixel from the direction it stands for,
// that is from itself. Drawn and read back, such a frame only changes pixel
// format, which the CPU converts many times faster than a software GL
// rasteriser draws, so the export's render targets convert it directly and
// draw every other model.
#pragma once

#include <memory>

#include "RenderModel/render_model.h"
#include "editor2/MediaSample.h"

struct AVFrame;

namespace wek {
namespace frender {

class FlatFrameCopy {
 public:
  // The sample whose frame `model` would draw unchanged onto a target of
  // width x height, when the model and its frame allow a conversion in place
  // of the draw; else empty.
  static cvn::MediaSamplePtr UnchangedSample(olmrender::RenderModel& model, int width, int height);

  // Converts `src` into `dst` of the same size as the draw and the read-back
  // would: YUV420P or YUVJ420P into RGBA, RGBA into YUV420P or YUVJ420P, with
  // the read-back's matrix choice (BT.709 for frames tagged so, else BT.601;
  // full range for JPEG-range frames), RGBA into RGBA as a copy. Each chroma
  // sample serves its 2 x 2 pixels, so that a YUV420P frame taken to RGBA and
  // back keeps its chroma. A 4:2:0 frame into 4:2:0 is a copy of its planes
  // where both take the same matrix and range, else it goes through RGBA as
  // the drawn road would. False, touching nothing, for other formats, odd
  // or unequal sizes and RGBA frames that are not wholly opaque (the draw
  // blends those over the clear colour).
  static bool Convert(const AVFrame& src, AVFrame& dst);

  // Whether Convert takes this pair of frames.
  static bool CanConvert(const AVFrame& src, const AVFrame& dst);
};

}  // namespace frender
}  // namespace wek
