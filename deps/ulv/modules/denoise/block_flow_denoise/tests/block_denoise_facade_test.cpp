// The facade's refusals and its schedule: which call hands which frames
// back, over the whole road from Open to the end-of-stream call.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>

#include <string>
#include <vector>

#include "block_flow_denoise/block_denoise.h"
#include "llog/testing/log_capture.h"

namespace ulv {
namespace {

// One refused Open call: the five arguments in the order Open takes them, then the status it must
// answer.
struct OpenCase {
  const char* name;
  int compute_type;
  int width;
  int height;
  int refer_direction;
  int max_ref_num;
  int code;
  const char* message;
};

TEST(BlockDenoiseFacade, OpenRefusesWhatNoBackEndCanRun) {
  // The messages also fix the order of the checks. A count of -1 is refused as negative before the
  // radius is looked at, and width 8 fails the full-size check although its half fails too. Width
  // 30 is even and at least 16, but its half is 15, one short of a block.
  const OpenCase cases[] = {
      {"cuda", 5, 64, 64, 1, 3, -3, ""},
      {"negative references", 1, 64, 64, 1, -1, -10, "max_ref_num < 0"},
      {"no references", 1, 64, 64, 1, 0, -10, "radius <= 0"},
      {"odd width", 1, 65, 64, 1, 3, -10, "width % 2 != 0 || height % 2 != 0"},
      {"smaller than a block", 1, 8, 64, 1, 3, -10, "width < block_size || height < block_size"},
      {"half size smaller than a block", 1, 30, 64, 1, 3, -10,
       "width / 2 < block_size || height / 2 < block_size"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    BlockDenoise denoise;
    aError status = denoise.Open(c.compute_type, c.width, c.height, c.refer_direction, c.max_ref_num);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(status.message, c.message);
    std::vector<cv::Mat> out;
    // -11 is the answer of a facade that was never opened, so a failed Open must not leave it half
    // set up.
    EXPECT_EQ(denoise.DenoiseVideoFrame(cv::Mat(), out, 3, 400).code, -11) << "a failed open leaves it closed";
  }
}

TEST(BlockDenoiseFacade, OneStreamPerFacade) {
  BlockDenoise denoise;
  std::vector<cv::Mat> out;
  cv::Mat image;
  EXPECT_EQ(denoise.SetPixelFormat(6).message, "!initialized_");
  EXPECT_EQ(denoise.DenoiseImages({}, image, 400).code, -11);
  ASSERT_EQ(denoise.Open(1, 64, 64, 1, 3).code, 0);
  // A second Open is refused instead of restarting the stream, and the first one stays in force:
  // the format calls below still reach it.
  aError again = denoise.Open(1, 64, 64, 1, 3);
  EXPECT_EQ(again.code, -5);
  EXPECT_EQ(again.message, "duplicated init");
  EXPECT_EQ(denoise.SetPixelFormat(8).message, "unsupport pixel format");
  EXPECT_EQ(denoise.SetPixelFormat(3).code, 0);
}

TEST(BlockDenoiseFacade, UnknownDirectionOpensButDenoisesNothing) {
  BlockDenoise denoise;
  // Direction 1 is two-sided and 0 uses previous frames; 2 is neither, and that shows only at the
  // first denoise call.
  ASSERT_EQ(denoise.Open(1, 64, 64, 2, 3).code, 0);
  std::vector<cv::Mat> out;
  EXPECT_EQ(denoise.DenoiseVideoFrame(cv::Mat(96, 64, CV_8UC1), out, 3, 400).code, -10);
  cv::Mat image;
  // The 2 in the message is a value of ref_dir_, not of Open's argument, which is also 2 here and
  // still fails. Three images are too few for radius 3, so the direction is checked before the
  // count.
  EXPECT_EQ(denoise.DenoiseImages(std::vector<cv::Mat>(3, cv::Mat(96, 64, CV_8UC1)), image, 400).message,
            "2 != ref_dir_");
}

// Frame k is flat at 20 + 20k: neighbours differ by more than three times
// the per-pixel threshold, so every frame leaves unchanged and shows which
// frame it is.
cv::Mat Flat(int k) { return cv::Mat(96, 64, CV_8UC1, cv::Scalar(20 + 20 * k)); }

// Undoes Flat from one pixel: 80 gives frame 3. The division truncates, so a slightly changed
// pixel could still give a valid number, and callers compare the whole frame as well. It works up
// to k = 11; from 12 on Flat saturates at 255.
int Which(const cv::Mat& frame) { return (frame.at<uint8_t>(0, 0) - 20) / 20; }

// Both vectors need frames + 1 entries, since the test indexes them by call without a bounds
// check.
struct ScheduleCase {
  const char* name;
  int refer_direction;
  int radius;
  int frames;
  std::vector<int> codes;                // per call, the end-of-stream call last
  std::vector<std::vector<int>> emitted;  // frames appended per call
};

TEST(BlockDenoiseFacade, EveryFrameLeavesOnceInOrder) {
  // Two-sided radius 3 has a window of 7, so call 6 is the first to answer 0: it returns centre
  // frame 3 and the three before it. Call 7 returns frame 4, and the end call the three frames
  // that never became a centre. With previous frames only, the newest frame leaves at once when
  // the window is full, so the end call finds nothing and answers -21. A stream shorter than its
  // window leaves whole at the end call.
  const ScheduleCase cases[] = {
      {"two-sided radius 3",
       1,
       3,
       10,
       {-20, -20, -20, -20, -20, -20, 0, 0, 0, 0, 0},
       {{}, {}, {}, {}, {}, {}, {0, 1, 2, 3}, {4}, {5}, {6}, {7, 8, 9}}},
      {"two-sided, shorter than the window",
       1,
       3,
       5,
       {-20, -20, -20, -20, -20, 0},
       {{}, {}, {}, {}, {}, {0, 1, 2, 3, 4}}},
      {"previous frames radius 2",
       0,
       2,
       5,
       {-20, -20, 0, 0, 0, -21},
       {{}, {}, {0, 1, 2}, {3}, {4}, {}}},
      {"previous frames, shorter than the window",
       0,
       3,
       2,
       {-20, -20, 0},
       {{}, {}, {0, 1}}},
  };
  for (const ScheduleCase& c : cases) {
    SCOPED_TRACE(c.name);
    BlockDenoise denoise;
    ASSERT_EQ(denoise.Open(1, 64, 64, c.refer_direction, c.radius).code, 0);
    ASSERT_EQ(denoise.SetPixelFormat(6).code, 0);
    // One round more than there are frames: the last passes the empty Mat that ends the stream.
    for (int call = 0; call <= c.frames; ++call) {
      // The call appends to its output, so a new vector per round shows what this call alone
      // returned.
      std::vector<cv::Mat> out;
      const cv::Mat src = call < c.frames ? Flat(call) : cv::Mat();
      EXPECT_EQ(denoise.DenoiseVideoFrame(src, out, c.radius, 400).code, c.codes[call]) << "call " << call;
      std::vector<int> which;
      for (const cv::Mat& frame : out) {
        which.push_back(Which(frame));
        EXPECT_EQ(cv::countNonZero(frame != Flat(which.back())), 0) << "call " << call;
      }
      EXPECT_EQ(which, c.emitted[call]) << "call " << call;
    }
    std::vector<cv::Mat> out;
    EXPECT_EQ(denoise.DenoiseVideoFrame(cv::Mat(), out, 3, 400).code, -21) << "a second end of stream";
    EXPECT_TRUE(out.empty());
  }
}

TEST(BlockDenoiseFacade, FrameOfAnotherSizeOrFormatIsRefused) {
  BlockDenoise denoise;
  ASSERT_EQ(denoise.Open(1, 64, 64, 1, 1).code, 0);
  ASSERT_EQ(denoise.SetPixelFormat(3).code, 0);
  std::vector<cv::Mat> out;
  // The first has the right size but three channels where format 3 takes four; the second is two
  // columns too narrow.
  for (const cv::Mat& refused : {cv::Mat(64, 64, CV_8UC3), cv::Mat(64, 62, CV_8UC4)}) {
    // A new capture for each frame, so that the line count below covers one refusal.
    llog::testing::LogCapture log;
    EXPECT_EQ(denoise.DenoiseVideoFrame(refused, out, 1, 400).code, -10);
    // The check's line where the refusal is found, and the caller's one
    // line with the status.
    const std::string text = log.Text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    // Both refusals are found by this text, even the one whose width is right: it identifies the
    // check, not the property that failed.
    EXPECT_NE(text.find("ulv: ulv::BlockDenoiseBase::SourceImageEnqueueFast: src.cols != width_"), std::string::npos)
        << text;
  }
  // Radius 1 needs a window of three. Had the two refused frames been counted, this third one
  // would fill it and answer 0; -20 shows it is the first.
  EXPECT_EQ(denoise.DenoiseVideoFrame(cv::Mat(64, 64, CV_8UC4, cv::Scalar::all(9)), out, 1, 400).code, -20);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace ulv
