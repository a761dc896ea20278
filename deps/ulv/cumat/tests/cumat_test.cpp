// The CUDA image matrix on a machine whose runtime has no device: headers,
// views, wraps and take-overs need no device and are checked through GPU
// matrix headers over host memory; everything that reaches the runtime logs
// its failure and leaves the matrix without memory.
#include <cuda_runtime_api.h>

#include <gtest/gtest.h>

#include <vector>

#include "cumat.h"
#include "log_capture.h"

namespace ulv {
namespace {

// A failing query counts as no device, just like a successful one that reports zero.
bool deviceAbsent() {
  int count = 0;
  return cudaGetDeviceCount(&count) != cudaSuccess || count == 0;
}

// A GPU matrix header over host bytes: a stand-in for device memory that
// only header arithmetic touches.
struct FakeDeviceImage {
  // The buffer holds the full pitch for each row, the last included. It is sized before the body
  // takes its address, and the header does not own it, so this object must outlive every matrix
  // that wraps it.
  FakeDeviceImage(int rows, int cols, int type, size_t pitch) : bytes(pitch * rows) {
    gpu = cv::cuda::GpuMat(rows, cols, type, bytes.data(), pitch);
  }
  std::vector<unsigned char> bytes;
  cv::cuda::GpuMat gpu;
};

TEST(CUMat, WrapViewAndHeaderKeepTheMemory) {
  FakeDeviceImage image(100, 200, CV_16UC3, 4096);
  CUMat m(image.gpu);
  EXPECT_TRUE(m.isExternal());
  EXPECT_EQ(m.size(), cv::Size(200, 100));
  EXPECT_EQ(m.step(), 4096u);
  // A row holds 200 * 6 = 1200 bytes of pixels within a pitch of 4096; the gap between rows is
  // what makes the matrix not continuous.
  EXPECT_EQ(m.impl()->rowBytes(), 1200u);
  EXPECT_FALSE(m.isContinuous());

  CUMat v = m(cv::Rect(10, 20, 100, 50));
  const auto* roi = dynamic_cast<const CUMatImpl_roi*>(v.impl());
  ASSERT_NE(roi, nullptr);
  // Rows count in the parent's pitch and columns in 6-byte elements: 20 * 4096 + 10 * 6 = 81980.
  // The view keeps that pitch, while its own row shrinks to 600 bytes.
  EXPECT_EQ(roi->offset_, 20u * 4096u + 10u * 6u);
  EXPECT_EQ(v.data(), image.bytes.data() + roi->offset_);
  EXPECT_EQ(v.impl()->rowBytes(), 600u);
  EXPECT_EQ(v.step(), 4096u);
  EXPECT_EQ(v.type(), CV_16UC3);
  EXPECT_TRUE(v.isExternal());

  const CUMat whole = m.view();
  EXPECT_EQ(whole.data(), m.data());
  EXPECT_EQ(whole.size(), m.size());

  const cv::cuda::GpuMat header = v.toGpuMat();
  EXPECT_EQ(header.data, v.data());
  EXPECT_EQ(header.step, 4096u);
  EXPECT_EQ(header.size(), cv::Size(100, 50));
  EXPECT_EQ(header.refcount, nullptr) << "a header owns nothing";

  EXPECT_TRUE(CUMat(CUMat(), cv::Rect(0, 0, 4, 4)).empty()) << "a view of nothing is empty";

  // Rectangles reaching outside the parent are cut to it, never past its memory.
  const struct {
    // The kept part is the intersection with the 200 x 100 parent. The second case spans columns
    // -10 to 20 and rows -5 to 15, leaving 20 x 15 at the origin; the third starts past the last
    // column and leaves nothing.
    cv::Rect asked, kept;
  } outside[] = {
      {cv::Rect(150, 90, 100, 50), cv::Rect(150, 90, 50, 10)},
      {cv::Rect(-10, -5, 30, 20), cv::Rect(0, 0, 20, 15)},
      {cv::Rect(300, 0, 10, 10), cv::Rect()},
  };
  for (const auto& c : outside) {
    cumat_test::LogCapture log;
    CUMat cut = m(c.asked);
    EXPECT_NE(log.Text().find("view outside its parent"), std::string::npos) << c.asked;
    // An empty cut has no address to compare, so this case ends here.
    if (c.kept.empty()) {
      EXPECT_TRUE(cut.empty()) << c.asked;
      continue;
    }
    ASSERT_FALSE(cut.empty()) << c.asked;
    EXPECT_EQ(cut.size(), c.kept.size()) << c.asked;
    EXPECT_EQ(cut.data(), image.bytes.data() + c.kept.y * 4096u + c.kept.x * 6u) << c.asked;
  }

  // 640 * 3 = 1920 equals the pitch, so no gap remains between rows.
  FakeDeviceImage packed(480, 640, CV_8UC3, 1920);
  EXPECT_TRUE(CUMat(packed.gpu).isContinuous());
}

TEST(CUMat, TakeOverOwnsOnlyWhatItsHolderSolelyOwned) {
  FakeDeviceImage shared(8, 8, CV_8UC1, 8);
  // A count of 2 stands for another holder of the same memory, so the move may only wrap it and
  // must leave the count as it is.
  int count = 2;
  shared.gpu.refcount = &count;
  CUMat wrapped(std::move(shared.gpu));
  EXPECT_TRUE(wrapped.isExternal());
  EXPECT_EQ(count, 2);

  FakeDeviceImage sole(8, 8, CV_8UC1, 8);
  // A count of 1 makes the header the sole holder, the one case in which the matrix takes
  // ownership.
  int soleCount = 1;
  sole.gpu.refcount = &soleCount;
  CUMat owner(std::move(sole.gpu));
  EXPECT_FALSE(owner.isExternal());
  EXPECT_EQ(soleCount, 2) << "the holder's release only brings it back to 1";
  // The host bytes are no device memory: hand them back before the matrix frees them.
  owner.impl()->external_ = 1;
  // The counters are locals declared after the images and so are gone before the image destructors
  // run; a header still pointing at one would decrement dead stack memory.
  shared.gpu.refcount = nullptr;
  sole.gpu.refcount = nullptr;
}

TEST(CUMat, ChecksLogAndLeaveTheMatricesAlone) {
  // All three share 10 x 100 pixels and the pitch, so only the element type, 4 against 3 bytes,
  // sets b apart.
  FakeDeviceImage a(10, 100, CV_8UC4, 512), b(10, 100, CV_8UC3, 512), c(10, 100, CV_8UC4, 512);
  CUMat ma(a.gpu), mb(b.gpu);
  {
    cumat_test::LogCapture log;
    ma.copyTo(mb);
    EXPECT_TRUE(log.Has("copyTo: size not match"));
  }
  {
    cumat_test::LogCapture log;
    // A second wrap of the memory ma already points at. A copy that reached the runtime without a
    // device would log a failure with " at line ", so its absence shows that no copy was tried.
    CUMat same(a.gpu);
    ma.copyTo(same);
    EXPECT_EQ(log.Text().find(" at line "), std::string::npos) << "one memory: nothing to copy";
  }
  {
    cumat_test::LogCapture log;
    // The target already has memory of another size and type, so the upload is refused rather than
    // the matrix reallocated.
    ma.copyFrom(cv::Mat(5, 5, CV_8UC1));
    EXPECT_TRUE(log.Has("Object not empty, copyFrom() denied"));
  }
  {
    cumat_test::LogCapture log;
    CUMat small(c.gpu);
    CUMat v = small(cv::Rect(0, 0, 50, 5));
    swap(ma, v);
    EXPECT_TRUE(log.Has("swap size not matching. "));
    // The size message is only a notice: the handles have changed places, so callers must not take
    // it for a refusal.
    EXPECT_EQ(ma.size(), cv::Size(50, 5)) << "swapped all the same";
    EXPECT_EQ(v.size(), cv::Size(100, 10));
  }
  {
    cumat_test::LogCapture log;
    CUMat none;
    cv::Mat host;
    none.copyTo(host);
    EXPECT_TRUE(log.Has("empty"));
    EXPECT_TRUE(none.download().empty());
  }
}

TEST(CUMat, ChannelColourAndArithmeticChecks) {
  // Each picture differs from rgb or grey in one respect that a check looks at: other has a fifth
  // row, rgba a fourth channel, and grey16 a wider depth.
  FakeDeviceImage rgb(4, 6, CV_8UC3, 32), grey(4, 6, CV_8UC1, 32), other(5, 6, CV_8UC1, 32),
      rgba(4, 6, CV_8UC4, 32), grey16(4, 6, CV_16UC1, 32);
  CUMat mRgb(rgb.gpu), mGrey(grey.gpu), mOther(other.gpu), mRgba(rgba.gpu), mGrey16(grey16.gpu);
  // Every call has to stop at an argument check. Channel 3 is out of range for three channels
  // numbered 0 to 2, code 0 is refused although the shapes fit, and rgba agrees with itself in
  // shape but has an element type add does not handle.
  const struct {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { mRgb.copyChannelTo(mGrey, 3, 0); }, "incorrect channel ID. "},
      {[&] { mRgb.copyChannelTo(mOther, 0, 0); }, "size or depth not matching. "},
      {[&] { mRgb.copyChannelTo(mGrey16, 0, 0); }, "size or depth not matching. "},
      {[&] { mRgb.cvtColorTo(mOther, 1); }, "Channels/Size not matching "},
      {[&] { mRgb.cvtColorTo(mGrey, 0); }, "Channels/Size not matching "},
      {[&] { mRgb.convertTo(mGrey); }, "channels/size not matching"},
      {[&] { add(mGrey, mOther, mGrey); }, "data type/dimension not matching"},
      {[&] { add(mRgba, mRgba, mRgba); }, "unknown data type"},
      {[&] { mGrey.subtract(mOther); }, "data type/dimension not matching "},
      {[&] { resize(mRgb, mGrey, 0); }, "src and dst type not matching. "},
      {[&] { gaussian(mRgb, mGrey, 5); }, "size not matching. "},
      {[&] { gaussian(mGrey, mGrey, mOther, cv::Size(5, 5), 1.0f, 0.0f); }, "size/type not matching."},
      {[&] { gaussian(mGrey, mOther, mGrey, cv::Size(4, 5), 1.0f, 0.0f); }, "kernel size must be odd."},
  };
  for (const auto& c : cases) {
    // A new capture for each case keeps a message from an earlier call from satisfying this one.
    cumat_test::LogCapture log;
    c.call();
    EXPECT_TRUE(log.Has(c.message)) << c.message << " in: " << log.Text();
  }
  // Size and channel count agree with grey16, so the conversion gets past the shape check and
  // fails on the signed 8-bit source depth.
  FakeDeviceImage s8(4, 6, CV_8SC1, 32);
  CUMat mS8(s8.gpu);
  cumat_test::LogCapture log;
  mS8.convertTo(mGrey16);
  EXPECT_TRUE(log.Has("unsupported depth1"));
}

TEST(CUMat, WithoutADeviceEveryRuntimeStepLogsItsFailure) {
  if (!deviceAbsent()) GTEST_SKIP() << "a CUDA device answers here";
  cumat_test::LogCapture log;
  CUMat m(480, 640, CV_8UC3);
  // The header keeps its size and type when the allocation fails, so a matrix that is not empty
  // can still have a null data pointer.
  EXPECT_FALSE(m.empty());
  EXPECT_EQ(m.data(), nullptr) << "no memory without a device";
  EXPECT_EQ(m.impl()->rowBytes(), 1920u);
  const cv::Mat host = m.download();
  EXPECT_EQ(host.size(), cv::Size(640, 480)) << "the host side is made all the same";
  CUMat up(cv::Mat(4, 4, CV_32FC1, cv::Scalar(1)));
  EXPECT_EQ(up.data(), nullptr);
  const std::string text = log.Text();
  size_t lines = 0;
  // Each failure text contains " at line " once, so counting it counts failures; the search
  // resumes one character past the last hit to move on.
  for (size_t at = text.find(" at line "); at != std::string::npos; at = text.find(" at line ", at + 1)) ++lines;
  // A lower bound, since a step may make more than one runtime call that fails.
  EXPECT_GE(lines, 4u) << "two allocations, a download and an upload: " << text;
  EXPECT_NE(text.find("cumat_data.cpp"), std::string::npos);
}

}  // namespace
}  // namespace ulv
