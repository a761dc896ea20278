// One frame uploaded by the NV12, YUV and RGB loaders at 1080p and 2160p,
// with rows padded to 64 bytes as decoders hand them out (and, for rgb24,
// rows one byte longer, which go up row by row): best of several runs, GL
// finished. Beside it av_frame_copy of the same frame, the CPU's floor for
// touching those bytes. Prints ms per frame; -1 when an upload failed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "Media/TextureFrame.h"
#include "Media/TextureLoader/Nv12TextureLoader.h"
#include "Media/TextureLoader/RgbTextureLoader.h"
#include "Media/TextureLoader/Yuv420pTextureLoader.h"
#include "editor2/MediaSample.h"
#include "command_time.h"
#include "gl_bench.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFrames = 10;
constexpr int kRuns = 5;

// Makes a filled frame with chosen row lengths: a negative extraBytes rounds rows up to 64 bytes,
// otherwise that many bytes are added to the tight row. Returns null when the buffers cannot be
// allocated.
std::shared_ptr<AVFrame> NewFrame(AVPixelFormat format, int w, int h, int extraBytes) {
  std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  frame->format = format;
  frame->width = w;
  frame->height = h;
  int tight[4] = {};
  av_image_fill_linesizes(tight, format, w);
  // Unused planes keep a tight size of 0, which ends the loop. An rgb24 row of 1920 pixels is 5760
  // bytes, already 90 * 64, so rounding leaves it alone, while one extra byte makes it 5761.
  for (int p = 0; p < 4 && tight[p] > 0; ++p)
    frame->linesize[p] = extraBytes < 0 ? (tight[p] + 63) / 64 * 64 : tight[p] + extraBytes;
  // The line sizes must be set before this call, which sizes the buffers from them and would
  // choose its own if they were zero.
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  // Walks buffers rather than planes, so it holds whether planes share one allocation or not.
  // Padding is written too, and every page is touched before any timing.
  for (int p = 0; p < 4 && frame->buf[p] != nullptr; ++p) {
    for (size_t i = 0; i < frame->buf[p]->size; ++i) frame->buf[p]->data[i] = uint8_t(i * 7 + (i >> 9));
  }
  return frame;
}

// The texture frame is created once and reloaded, so its creation is not timed.
double UploadMs(olmrender::TextureLoader& loader, const std::shared_ptr<cvn::MediaSample>& sample) {
  const std::shared_ptr<olmrender::TextureFrame> frame = loader.CreateTextureFrame(sample);
  if (frame == nullptr) return -1;
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    // Drains earlier GL work so it is not charged to this run; the Finish after the loop makes the
    // clock wait for the queued uploads.
    loader.Finish();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      if (!loader.LoadFrame(sample, frame)) return -1;
    }
    loader.Finish();
    // The minimum is kept because interference from other work only adds time. A run of 50 ms
    // counts as 5 ms per frame.
    best = std::min(best, bench::Ms(Clock::now() - start) / kFrames);
  }
  return best;
}

double CopyMs(const AVFrame& source) {
  std::shared_ptr<AVFrame> copy(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  copy->format = source.format;
  copy->width = source.width;
  copy->height = source.height;
  // With no line sizes set, the library picks the copy's own, so its rows may differ in length
  // from the source's; av_frame_copy handles that.
  av_frame_get_buffer(copy.get(), 0);
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kFrames; ++i) av_frame_copy(copy.get(), &source);
    best = std::min(best, bench::Ms(Clock::now() - start) / kFrames);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // Declared before the loaders because they take its context, and therefore destroyed after them.
  bench::GlBench bench(argc, argv);
  if (!bench.ok()) return 1;
  Kestrel::OffscreenEnv& env = bench.env();
  olmrender::Nv12TextureLoader nv12(env.appContext, false);
  olmrender::Yuv420pTextureLoader yuv(env.appContext, false, 0);
  olmrender::RgbTextureLoader rgb(env.appContext, false);
  struct Case {
    olmrender::TextureLoader* loader;
    AVPixelFormat format;
    int extraBytes;  // -1: rows padded to 64 bytes
  };
  // The two rgb24 cases differ only in row length, which isolates the cost of the odd stride.
  const Case cases[] = {{&nv12, AV_PIX_FMT_NV12, -1},      {&nv12, AV_PIX_FMT_P010LE, -1},
                        {&yuv, AV_PIX_FMT_YUV420P, -1},    {&rgb, AV_PIX_FMT_RGBA, -1},
                        {&rgb, AV_PIX_FMT_RGB24, -1},      {&rgb, AV_PIX_FMT_RGB24, 1}};
  std::printf("Upload, ms per frame (best of %d runs of %d frames on llvmpipe; CPU copy: av_frame_copy)\n", kRuns,
              kFrames);
  for (const int height : {1080, 2160}) {
    // Gives 1920 for 1080 and 3840 for 2160, both exact.
    const int width = height * 16 / 9;
    for (const Case& c : cases) {
      const std::shared_ptr<AVFrame> frame = NewFrame(c.format, width, height, c.extraBytes);
      // A frame that cannot be allocated just loses its line in the table.
      if (frame == nullptr) continue;
      const auto sample = std::make_shared<cvn::MediaSample>(frame);
      // The two measurements are arguments of one call, so their order is unspecified; each keeps
      // its own clock and does not depend on the other's result.
      std::printf("  %dx%d %-8s %s  upload %.2f ms, CPU copy %.2f ms\n", width, height,
                  av_get_pix_fmt_name(c.format), c.extraBytes < 0 ? "rows padded to 64" : "rows + 1 byte    ",
                  UploadMs(*c.loader, sample), CopyMs(*frame));
    }
  }
  return 0;
}
