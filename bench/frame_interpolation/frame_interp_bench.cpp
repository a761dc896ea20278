// One 1080p pair of a panned texture: the interpolator's middle frame (RGBA,
// as the export's frame mapper gives it; flows included) against FFmpeg's
// minterpolate (mi_mode=mci, its defaults) making the middle frame of the
// same pair, in paired runs on one thread and on all. minterpolate needs the
// frames around the pair: it is fed four frames and makes three middles, and
// its time per middle frame is compared.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <tbb/global_control.h>
#include <tbb/info.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include "frame_interpolation/frame_interp.h"
#include "moving_pattern.h"

namespace {

// Milliseconds since start on the steady clock, with the fraction kept.
double Ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Converts a BGR picture to a YUV 4:2:0 frame that the caller owns and frees with av_frame_free.
// Width and height must be even, since each chroma plane is half as wide and half as high.
AVFrame* YuvFrame(const cv::Mat& bgr, int64_t pts) {
  cv::Mat i420;
  cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
  AVFrame* f = av_frame_alloc();
  f->width = bgr.cols;
  f->height = bgr.rows;
  f->format = AV_PIX_FMT_YUV420P;
  f->pts = pts;
  // Width, height and format must be set before this call, which sizes the planes from them; 0
  // lets FFmpeg choose the alignment.
  if (av_frame_get_buffer(f, 0) < 0) std::abort();
  const uint8_t* src = i420.ptr();
  // OpenCV packs the rows without gaps while linesize may include padding, so each row is copied
  // on its own.
  for (int y = 0; y < f->height; ++y) std::memcpy(f->data[0] + y * f->linesize[0], src + y * f->width, f->width);
  src += f->width * f->height;
  // U follows Y directly and V follows U. At 1920 x 1080, Y takes 2,073,600 bytes and each chroma
  // plane 518,400.
  for (int p = 1; p <= 2; ++p) {
    for (int y = 0; y < f->height / 2; ++y)
      std::memcpy(f->data[p] + y * f->linesize[p], src + y * (f->width / 2), f->width / 2);
    src += (f->width / 2) * (f->height / 2);
  }
  return f;
}

// Milliseconds per interpolated frame of minterpolate over the frames.
double Minterpolate(const std::vector<cv::Mat>& frames) {
  AVFilterGraph* graph = avfilter_graph_alloc();
  AVFilterContext *source = nullptr, *sink = nullptr;
  char args[160];
  // With a time base of one second, frame i is shown at second i. The filter's fps=2 then asks for
  // one extra frame halfway between neighbours.
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/1:pixel_aspect=1/1", frames[0].cols,
                frames[0].rows, AV_PIX_FMT_YUV420P);
  avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args, nullptr, graph);
  avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  // The names are seen from outside the parsed text: the source's open output feeds the filter's
  // input, and the filter's output feeds the sink.
  outputs->name = av_strdup("in");
  outputs->filter_ctx = source;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = sink;
  if (avfilter_graph_parse_ptr(graph, "minterpolate=fps=2:mi_mode=mci", &inputs, &outputs, nullptr) < 0 ||
      avfilter_graph_config(graph, nullptr) < 0)
    std::abort();
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  // All conversions are done before the clock starts, so they do not count against minterpolate.
  std::vector<AVFrame*> in;
  for (size_t i = 0; i < frames.size(); ++i) in.push_back(YuvFrame(frames[i], static_cast<int64_t>(i)));
  AVFrame* out = av_frame_alloc();
  int made = 0;
  const auto start = std::chrono::steady_clock::now();
  // The buffer source takes over each frame's data and leaves the AVFrame empty; the shells still
  // have to be freed below.
  for (AVFrame* f : in)
    if (av_buffersrc_add_frame(source, f) < 0) std::abort();
  // A null frame marks the end of the stream, so the filter gives out what it still holds back.
  if (av_buffersrc_add_frame(source, nullptr) < 0) std::abort();
  while (av_buffersink_get_frame(sink, out) >= 0) {
    ++made;
    av_frame_unref(out);
  }
  const double ms = Ms(start);
  for (AVFrame*& f : in) av_frame_free(&f);
  av_frame_free(&out);
  avfilter_graph_free(&graph);
  // Every other output frame is an input one.
  const int middles = (made - 1) / 2;
  // Seven frames out give (7 - 1) / 2 = 3 middles; with fewer than three out there is no middle
  // and the result is -1.
  return middles > 0 ? ms / middles : -1;
}

// The interpolator is constructed before the clock starts; handing over the pair and making the
// middle frame are both timed.
double Ours(const cv::Mat& a, const cv::Mat& b) {
  ulv::FrameInterp interp;
  cv::Mat out;
  const auto start = std::chrono::steady_clock::now();
  interp.setFrame(a, b, 4);
  interp.getInterpFrame(1, 0, out);
  return Ms(start);
}

// Takes its own copy to sort, and needs at least one value. Nine values give index 4, the true
// middle; an even count gives the upper of the two middle ones.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const cv::Size size(1920, 1080);
  const ulv::testing::MovingPattern scene(size, 0, 96);
  std::vector<cv::Mat> frames;
  // The offsets are (0, 0), (12, 6), (24, 12) and (36, 18). The steps are equal, so the outer
  // frames continue the motion of the middle pair.
  for (int k = 0; k < 4; ++k) frames.push_back(scene.Frame(12 * k, 6 * k));
  cv::Mat a, b;
  cv::cvtColor(frames[1], a, cv::COLOR_BGR2BGRA);
  cv::cvtColor(frames[2], b, cv::COLOR_BGR2BGRA);
  constexpr int kRuns = 9;
  // The limit object holds only until the end of this loop body, while OpenCV's thread count stays
  // until it is set again.
  for (int threads : {1, tbb::info::default_concurrency()}) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    cv::setNumThreads(threads);
    Ours(a, b);  // warm-up
    std::vector<double> ours, theirs, ratios;
    for (int run = 0; run < kRuns; ++run) {
      ours.push_back(Ours(a, b));
      theirs.push_back(Minterpolate(frames));
      // Each ratio comes from two runs made one after the other, so a slow spell of the machine
      // tends to affect both. The median of these ratios need not equal the ratio of the two
      // medians; above 1 the interpolator is faster.
      ratios.push_back(theirs.back() / ours.back());
    }
    std::printf("1080p middle frame, %d thread(s): interpolator %.1f ms, minterpolate %.1f ms per frame, "
                "minterpolate / interpolator %.2f (median of %d paired runs)\n",
                threads, Median(ours), Median(theirs), Median(ratios), kRuns);
  }
  return 0;
}
