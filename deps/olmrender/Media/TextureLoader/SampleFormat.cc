/*
 * Reads the decoded frame behind a sample for the loaders. SampleSwFormat builds on SampleFrame,
 * and FitsTextureFrame compares the result with an existing texture frame to decide on reuse.
 */
#include "Media/TextureLoader/SampleFormat.h"

#include "Base/ColorFormat.h"
#include "Media/TextureFrame.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaSample.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace olmrender {

const AVFrame* SampleFrame(const std::shared_ptr<cvn::MediaSample>& sample) {
  // The returned pointer is borrowed, so the sample has to keep its frame while the pointer is in
  // use.
  return sample != nullptr ? sample->GetFrame().get() : nullptr;
}

bool SampleSwFormat(const std::shared_ptr<cvn::MediaSample>& sample, SwFormat* out) {
  const AVFrame* frame = SampleFrame(sample);
  return frame != nullptr && cvn::GetFrameSwFormat(frame, &out->format, &out->range);
}

// An unspecified colour space also gives 2.
int FrameColorSpace(const AVFrame* frame) { return frame->colorspace == AVCOL_SPC_BT709 ? 1 : 2; }

bool FitsTextureFrame(const std::shared_ptr<TextureFrame>& texture,
                      const std::shared_ptr<cvn::MediaSample>& sample) {
  SwFormat sw;
  if (texture == nullptr || !SampleSwFormat(sample, &sw)) return false;
  const AVFrame* frame = SampleFrame(sample);
  // The colour format is made from pixel format and range together, and both take part in the
  // comparison.
  return texture->GetWidth() == frame->width && texture->GetHeight() == frame->height &&
         texture->GetColorSpace() == FrameColorSpace(frame) &&
         texture->GetColorFormat() == static_cast<unsigned>(MakeColorFormat(sw.format, sw.range));
}

std::shared_ptr<AVFrame> DownloadCudaFrame(const AVFrame* frame, AVPixelFormat swFormat) {
  std::shared_ptr<AVFrame> host = cvn::NewVideoAVFrame(frame->width, frame->height, swFormat, 32);
  const int planeCount = av_pix_fmt_count_planes(swFormat);
  for (int plane = 0; plane < planeCount; ++plane) {
    // A failed allocation is caught here on the first plane, and so shares the error path of a
    // failed copy.
    if (!host ||
        !cvn::CopyVideoPlane(frame, host->data[plane], plane, host->linesize[plane])) {
      LLOG(ERROR) << "copy cuda frame error" << ", width:" << frame->width
                  << ", height:" << frame->height;
      return nullptr;
    }
  }
  // The plane copies move pixels only; this carries over metadata such as the timestamp and colour
  // space.
  av_frame_copy_props(host.get(), frame);
  return host;
}

}  // namespace olmrender
