/*
 * Turns ffmpeg test sources into padded frames and wraps frames in samples and groups for the
 * texture tests. RenderedFrames has the tool write one raw file, checks its length and cuts it
 * into pictures, while BlankFrame skips the pixels. Either kind of frame goes through MakeSample,
 * which stamps the key into the meta, and MakeGroup collects the samples.
 */
#include "video_samples.h"

#include <stdexcept>

#include "av_toolbox/frame_util.h"
#include "test_media.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace olmrender_test {

std::vector<std::shared_ptr<AVFrame>> RenderedFrames(const std::string& source, int width, int height,
                                                     AVPixelFormat format, int count) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // The options are appended after an equals sign, so source has to be a bare filter name:
  // testsrc2 becomes testsrc2=size=64x32:rate=30.
  const std::string path = cvn::mp4repair::testing::Media(
      "-f lavfi -i " + source + "=size=" + size + ":rate=30 -frames:v " + std::to_string(count) +
          " -pix_fmt " + av_get_pix_fmt_name(format) + " -f rawvideo",
      std::string("raw.") + av_get_pix_fmt_name(format));
  const std::vector<uint8_t> bytes = cvn::mp4repair::testing::ReadBytes(path);
  // Alignment 1 means tightly packed lines, as rawvideo writes them: 64x32 NV12 takes 64 * 32 * 3
  // / 2 = 3072 bytes. A file of another length throws here, before picture offsets are taken from
  // it.
  const int pictureSize = av_image_get_buffer_size(format, width, height, 1);
  if (pictureSize <= 0 || bytes.size() != static_cast<size_t>(pictureSize) * count)
    throw std::runtime_error("unexpected raw video size: " + path);
  std::vector<std::shared_ptr<AVFrame>> frames;
  for (int i = 0; i < count; ++i) {
    std::shared_ptr<AVFrame> frame = cvn::NewVideoAVFrame(width, height, format, 32);
    uint8_t* planes[4];
    int lines[4];
    // This points planes into bytes without copying; the copy below then moves the lines from the
    // packed to the padded strides.
    av_image_fill_arrays(planes, lines, bytes.data() + static_cast<size_t>(pictureSize) * i, format, width, height, 1);
    av_image_copy(frame->data, frame->linesize, const_cast<const uint8_t**>(planes), lines, format, width, height);
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_range = AVCOL_RANGE_MPEG;
    frames.push_back(frame);
  }
  return frames;
}

std::shared_ptr<AVFrame> BlankFrame(int width, int height, int format) {
  std::shared_ptr<AVFrame> frame = cvn::NewAVFrame();
  frame->width = width;
  frame->height = height;
  frame->format = format;
  return frame;
}

std::shared_ptr<cvn::MediaSample> MakeSample(const std::shared_ptr<AVFrame>& frame, const SampleKey& key) {
  auto sample = std::make_shared<cvn::MediaSample>(frame);
  sample->GetMeta()->auxInt2 = key.serial;
  sample->GetMeta()->clipIndex = key.clip;
  sample->GetMeta()->auxIndex = 0;
  sample->GetMeta()->srcTimeMs = key.ptsMs;
  return sample;
}

std::shared_ptr<cvn::VideoSampleGroup> MakeGroup(std::vector<std::shared_ptr<cvn::MediaSample>> samples,
                                                 std::vector<std::shared_ptr<cvn::MediaSample>> cutscene) {
  auto group = std::make_shared<cvn::VideoSampleGroup>(std::move(samples), std::move(cutscene));
  group->groupIndex = 0;
  group->auxIndex = -1;
  return group;
}

}  // namespace olmrender_test
