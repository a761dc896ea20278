// The analysis against FFmpeg's exhaustive block matcher (the mestimate filter
// with method esa) on a moving pattern: a textured background moving one way
// and a textured square moving another. Both are judged against the motion
// the frames were made with, and against each other block by block.
extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/motion_vector.h>
}

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "search_fixtures.h"

namespace ulv::block_flow {
namespace {

using testing::BlockFlowAnalysis;
using testing::LumaSuper;
using testing::Texture;

constexpr int kBlock = 16;

// The vectors mestimate attaches to each frame towards the previous one, as
// (reference position - block position) per block of its grid.
class Mestimate {
 public:
  Mestimate(cv::Size size, const std::string& options)
      : graph_(avfilter_graph_alloc(), freeGraph) {
    char args[128];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1",
                  size.width, size.height, AV_PIX_FMT_GRAY8);
    check(avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args,
                                       nullptr, graph_.get()));
    check(avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr,
                                       nullptr, graph_.get()));
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    const int parsed = avfilter_graph_parse_ptr(graph_.get(), ("mestimate=" + options).c_str(),
                                                &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    check(parsed);
    check(avfilter_graph_config(graph_.get(), nullptr));
  }

  // Feeds the frames and returns, per frame fed, the vectors to the previous
  // frame on a rows x columns grid (CV_32SC2); empty for a frame not given back.
  std::vector<cv::Mat> run(const std::vector<cv::Mat>& frames, int rows, int columns) {
    for (size_t i = 0; i < frames.size(); ++i) {
      std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), freeFrame);
      frame->width = frames[i].cols;
      frame->height = frames[i].rows;
      frame->format = AV_PIX_FMT_GRAY8;
      frame->pts = static_cast<int64_t>(i);
      check(av_frame_get_buffer(frame.get(), 0));
      for (int y = 0; y < frames[i].rows; ++y)
        std::memcpy(frame->data[0] + y * frame->linesize[0], frames[i].ptr(y), frames[i].cols);
      check(av_buffersrc_add_frame(source_, frame.get()));
    }
    check(av_buffersrc_add_frame(source_, nullptr));
    std::vector<cv::Mat> fields(frames.size());
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> out(av_frame_alloc(), freeFrame);
    while (av_buffersink_get_frame(sink_, out.get()) >= 0) {
      cv::Mat field(rows, columns, CV_32SC2, cv::Scalar(0, 0));
      if (const AVFrameSideData* data = av_frame_get_side_data(out.get(), AV_FRAME_DATA_MOTION_VECTORS)) {
        const auto* mv = reinterpret_cast<const AVMotionVector*>(data->data);
        for (size_t k = 0; k < data->size / sizeof(AVMotionVector); ++k) {
          if (mv[k].source != -1) continue;
          // dst is the block's centre in this frame, src its match in the previous one.
          const int c = (mv[k].dst_x - mv[k].w / 2) / kBlock, r = (mv[k].dst_y - mv[k].h / 2) / kBlock;
          if (r >= 0 && r < rows && c >= 0 && c < columns)
            field.at<cv::Vec2i>(r, c) = cv::Vec2i(mv[k].src_x - mv[k].dst_x, mv[k].src_y - mv[k].dst_y);
        }
      }
      if (out->pts >= 0 && out->pts < static_cast<int64_t>(fields.size())) fields[out->pts] = field;
      av_frame_unref(out.get());
    }
    return fields;
  }

 private:
  static void freeFrame(AVFrame* f) { av_frame_free(&f); }
  static void freeGraph(AVFilterGraph* g) { avfilter_graph_free(&g); }
  static void check(int result) {
    if (result < 0) throw std::runtime_error("libavfilter error " + std::to_string(result));
  }

  std::unique_ptr<AVFilterGraph, void (*)(AVFilterGraph*)> graph_;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
};

// Frame f: the background moved by f x kBackground, a square of another
// texture moved by f x kSquare on top of it.
const cv::Point kBackground(3, 2), kSquare(-5, 4);
const cv::Rect kSquareStart(200, 72, 128, 112);

cv::Mat movingPattern(cv::Size size, int f, const cv::Mat& background, const cv::Mat& square) {
  const int margin = 64;
  cv::Mat frame = background(cv::Rect(margin - f * kBackground.x, margin - f * kBackground.y,
                                       size.width, size.height))
                      .clone();
  const cv::Rect at = kSquareStart + f * kSquare;
  square.copyTo(frame(at));
  return frame;
}

// Where a block of frame 1 lies in the motion: wholly in one motion with its
// match in frame 0 inside the frame (the true vector is then known), across
// the square's edge, over background the square uncovered, or with its match
// outside the frame.
enum class Place { kOneMotion, kStraddles, kUncovered, kMatchOutside };
const char* const kPlaceNames[] = {"one motion", "square's edge", "uncovered", "match outside"};

Place placeOf(int r, int c, cv::Size size, cv::Vec2i& truth) {
  const cv::Rect block(c * kBlock, r * kBlock, kBlock, kBlock);
  const cv::Rect square1 = kSquareStart + kSquare, square0 = kSquareStart;
  cv::Point d;
  if ((block & square1) == block) {
    d = -kSquare;
  } else if ((block & square1).area() == 0) {
    d = -kBackground;
    if (((block + d) & square0).area() != 0) return Place::kUncovered;
  } else {
    return Place::kStraddles;
  }
  if (((block + d) & cv::Rect(0, 0, size.width, size.height)) != block + d)
    return Place::kMatchOutside;
  truth = cv::Vec2i(d.x, d.y);
  return Place::kOneMotion;
}

TEST(MestimateComparison, BothFindTheMotionWhereItIsOneAndAgreeThere) {
  const cv::Size size(480, 272);
  const cv::Mat background = Texture(size + cv::Size(128, 128), 2.0, 31);
  const cv::Mat square = Texture(kSquareStart.size(), 1.5, 32);
  const std::vector<cv::Mat> frames = {movingPattern(size, 0, background, square),
                                       movingPattern(size, 1, background, square),
                                       movingPattern(size, 2, background, square)};
  const int rows = size.height / kBlock, columns = size.width / kBlock;

  Mestimate mestimate(size, "method=esa:mb_size=16:search_param=7");
  const std::vector<cv::Mat> theirs = mestimate.run(frames, rows, columns);
  ASSERT_FALSE(theirs[1].empty());

  auto super = LumaSuper(size, 0, 1);
  auto analysis = BlockFlowAnalysis(super, kBlock, 0);
  std::vector<cv::Mat> current, previous;
  super->GetFrame(frames[1], current);
  super->GetFrame(frames[0], previous);
  cv::Mat ours;
  analysis->analyseSupers(current, previous, ours);
  ASSERT_EQ(ours.rows, rows);
  ASSERT_EQ(ours.cols, columns);

  int single = 0, oursTrue = 0, theirsTrue = 0, agreeAll = 0;
  int blocksAt[4] = {0, 0, 0, 0}, agreeAt[4] = {0, 0, 0, 0};
  double difference = 0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const cv::Vec3i o = ours.at<cv::Vec3i>(r, c);
      const cv::Vec2i t = theirs[1].at<cv::Vec2i>(r, c);
      const bool agree = o[0] == t[0] && o[1] == t[1];
      cv::Vec2i truth;
      const int place = static_cast<int>(placeOf(r, c, size, truth));
      ++blocksAt[place];
      agreeAt[place] += agree;
      agreeAll += agree;
      difference += std::hypot(o[0] - t[0], o[1] - t[1]);
      if (place != static_cast<int>(Place::kOneMotion)) continue;
      ++single;
      oursTrue += o[0] == truth[0] && o[1] == truth[1];
      theirsTrue += t == truth;
    }
  const int all = rows * columns;
  std::printf("true vector where the motion is one: ours %.1f%%, mestimate %.1f%% of %d blocks\n",
              100.0 * oursTrue / single, 100.0 * theirsTrue / single, single);
  std::printf("the two agree on %.1f%% of all %d blocks, mean distance %.2f px\n",
              100.0 * agreeAll / all, all, difference / all);
  for (int p = 0; p < 4; ++p)
    std::printf("  %-14s %3d blocks, agree on %3d\n", kPlaceNames[p], blocksAt[p], agreeAt[p]);
  const int agreeSingle = agreeAt[static_cast<int>(Place::kOneMotion)];
  EXPECT_GE(oursTrue, 0.99 * single);
  EXPECT_GE(theirsTrue, 0.99 * single);
  EXPECT_GE(agreeSingle, 0.98 * single);
}

}  // namespace
}  // namespace ulv::block_flow
