/*
 * Gives every frame a flat luma that encodes its stream number, then decodes the numbers from
 * whatever each call returns, so a test can compare the denoiser's delay and output order as plain
 * lists.
 */
#include "sequence_schedule.h"

#include <gtest/gtest.h>

#include <ostream>

#include "sequence_frames.h"

namespace seqdn_test {

std::ostream& operator<<(std::ostream& os, const Call& c) {
  os << "{" << c.code << ":";
  for (int f : c.frames) os << " " << f;
  return os << "}";
}

std::vector<Call> FeedNumberedFrames(int32_t compute_type, uint32_t window, int count) {
  ulv::sequenceDenoise d;
  EXPECT_EQ(d.open(compute_type).code, 0);
  d.setRefCount(window);
  EXPECT_EQ(d.setPixelFormat(6).code, 0);
  // Lumas 20 apart weigh 0 against each other at the default level.
  const auto frame_of = [](int k) { return AsI420(cv::Mat(32, 48, CV_8UC1, cv::Scalar(10 + 20 * k))); };
  std::vector<Call> calls;
  std::vector<cv::Mat> outputs;
  // The last two rounds pass an empty frame: the flush, then the call after it.
  for (int k = 0; k <= count + 1; ++k) {
    const cv::Mat frame = k < count ? frame_of(k) : cv::Mat();
    outputs.assign(2, cv::Mat(4, 4, CV_8UC1));  // stale entries the call must drop
    Call call{d.denoiseVideoFrame(frame, outputs).code, {}};
    for (const cv::Mat& out : outputs) {
      double lo = 0, hi = 0;
      cv::minMaxLoc(LumaOf(out), &lo, &hi);
      EXPECT_EQ(lo, hi) << "frame mixed with another";
      // Inverts the encoding: luma 70 is frame 3.
      call.frames.push_back(static_cast<int>((lo - 10) / 20));
    }
    calls.push_back(call);
  }
  return calls;
}

}  // namespace seqdn_test
