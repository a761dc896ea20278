// The two Vulkan back-ends on lavapipe under the validation layer (any
// message fails the case), against the CPU back-end on the same frames: the
// GPU enlarges the reduced maps with the linear sampler and keeps their
// fractions (version 1 at x / (W - 1), version 2 at the pixel's centre),
// where the CPU has its own taps and whole values.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "hdr_single_image/SingleImageHdrVulkanV2.h"
#include "hdr_single_image/hdr_vulkan_support.h"
#include "hdr_single_image/singleImageHdr.h"
#include "hdr_single_image/singleImageHdrVulkan.h"
#include "hdr_test_scene.h"
#include "llog/testing/log_capture.h"
#include "vulkan_test_support.h"

namespace {

// The shared-resource cases need the GL-share probe to say yes.
class HdrVulkan : public ulv_test::VulkanDeviceTest {
 protected:
  void SetUp() override {
    ulv_test::VulkanDeviceTest::SetUp();
    ulv_test::OfferSemaphoreExport();
  }
};

ulv::singleImageHdr Opened(int compute_type, int version, int format) {
  ulv::singleImageHdr hdr;
  EXPECT_EQ(hdr.open(compute_type, version).code, 0);
  EXPECT_EQ(hdr.setPixelFormat(format).code, 0);
  return hdr;
}

cv::Mat Still(int compute_type, int version, int format, const cv::Mat& src) {
  ulv::singleImageHdr hdr = Opened(compute_type, version, format);
  cv::Mat out;
  const ulv::aError status = hdr.hdrImage(src, out);
  EXPECT_EQ(status.code, 0) << status.ToString();
  return out;
}

cv::Mat InFormat(const cv::Mat& bgr, int format) {
  if (format == ulv::BGRA32) return hdr_test::WithAlpha(bgr);
  cv::Mat out = bgr;
  if (format == ulv::YUV420) cv::cvtColor(bgr, out, cv::COLOR_BGR2YUV_I420);
  return out;
}

double Psnr(const cv::Mat& a, const cv::Mat& b) { return cv::PSNR(a, b); }

// The Vulkan back-end of a version, without the facade.
std::unique_ptr<ulv::singleImageHdrBase> BackEnd(int version) {
  if (version == 1) return std::make_unique<ulv::singleImageHdrVulkan>();
  return std::make_unique<ulv::SingleImageHdrVulkanV2>();
}

// How near the CPU each version's enlargement keeps it (measured 44.9-49.6 dB
// and 50.5-53.0 dB).
double LeastPsnr(int version) { return version == 1 ? 43.0 : 48.0; }

TEST_F(HdrVulkan, StillsFollowTheCpu) {
  struct Case {
    int version;
    int format;
    cv::Size size;
  };
  // Odd processing scales, an enlarging one and every accepted format.
  const std::vector<Case> cases = {
      {1, ulv::BGR24, {320, 180}},   {1, ulv::BGRA32, {1000, 565}}, {1, ulv::BGR24, {100, 60}},
      {2, ulv::BGR24, {320, 180}},   {2, ulv::BGRA32, {1000, 565}}, {2, ulv::YUV420, {642, 480}},
      {2, ulv::BGR24, {100, 60}},    {1, ulv::BGRA32, {37, 1001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + ", format " + ulv::ToString(static_cast<ulv::ePixelFormat>(c.format)) + ", " +
                 std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
    const cv::Mat src = InFormat(hdr_test::Scene(c.size.width, c.size.height), c.format);
    const cv::Mat cpu = Still(ulv::CPU, c.version, c.format, src);
    cv::Mat vk = Still(ulv::VULKAN, c.version, c.format, src);
    ASSERT_EQ(vk.size(), cpu.size());
    // Version 1 answers a still in BGRA whatever the pixel format.
    if (c.version == 1) {
      ASSERT_EQ(vk.type(), CV_8UC4);
      if (c.format == ulv::BGR24) cv::cvtColor(vk, vk, cv::COLOR_BGRA2BGR);
    }
    ASSERT_EQ(vk.type(), cpu.type());
    const double worst = cv::norm(vk, cpu, cv::NORM_INF);
    std::printf("Vulkan against the CPU, version %d %dx%d: worst %.0f, %.1f dB\n", c.version, c.size.width,
                c.size.height, worst, Psnr(vk, cpu));
    EXPECT_GT(Psnr(vk, cpu), LeastPsnr(c.version));
    // Version 2 samples where the CPU's taps do.
    if (c.version == 2) EXPECT_LE(worst, 4.0);
    // The result is an enhancement, not a copy of the source.
    EXPECT_GT(cv::norm(cpu, src, cv::NORM_INF), 10.0);
  }
}

TEST_F(HdrVulkan, VideoFramesComeOneCallLateAndFollowTheCpuStills) {
  const cv::Size size(400, 224);
  const std::vector<cv::Mat> frames = {hdr_test::Scene(size.width, size.height, 1),
                                       hdr_test::Scene(size.width, size.height, 2),
                                       hdr_test::Scene(size.width, size.height, 3)};
  for (int version : {1, 2}) {
    SCOPED_TRACE("version " + std::to_string(version));
    ulv::singleImageHdr hdr = Opened(ulv::VULKAN, version, ulv::BGR24);
    struct Call {
      cv::Mat input;
      int code;
      int delivered;  // index into frames, -1 for none
    };
    std::vector<Call> calls = {{frames[0], -20, -1}, {frames[1], 0, 0}, {frames[2], 0, 1},
                               {cv::Mat(), 0, 2}, {cv::Mat(), -21, -1}};
    // After a flush version 1 has ended for good; version 2 starts a new stream.
    if (version == 1) {
      calls.push_back({frames[0], -21, -1});
    } else {
      calls.push_back({frames[0], -20, -1});
      calls.push_back({cv::Mat(), 0, 0});
    }
    for (size_t k = 0; k < calls.size(); ++k) {
      SCOPED_TRACE("call " + std::to_string(k));
      cv::Mat out;
      const ulv::aError status = hdr.hdrVideoFrame(calls[k].input, out);
      ASSERT_EQ(status.code, calls[k].code) << status.ToString();
      if (calls[k].delivered < 0) continue;
      const cv::Mat cpu = Still(ulv::CPU, version, ulv::BGR24, frames[static_cast<size_t>(calls[k].delivered)]);
      ASSERT_EQ(out.size(), cpu.size());
      EXPECT_GT(Psnr(out, cpu), LeastPsnr(version));
    }
  }
}

// An empty still: version 2 answers -21; version 1 does not refuse it, its
// empty working image is refused by the upload (logged), and the output is
// not written.
TEST_F(HdrVulkan, EmptyStillsAnswerEachVersionsCode) {
  for (int version : {1, 2}) {
    SCOPED_TRACE("version " + std::to_string(version));
    std::unique_ptr<ulv::singleImageHdrBase> hdr = BackEnd(version);
    ASSERT_EQ(hdr->setPixelFormat(ulv::BGR24).code, 0);
    ASSERT_EQ(hdr->init(64, 48).code, 0);
    llog::testing::LogCapture log;
    cv::Mat out;
    EXPECT_EQ(hdr->hdrImage(cv::Mat(), out).code, version == 1 ? -10 : -21);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(log.Contains("ulv: -10:invalid param"), version == 1);
  }
}

TEST_F(HdrVulkan, VersionOneRefusesYuv420) {
  ulv::singleImageHdr v1 = Opened(ulv::VULKAN, 1, ulv::YUV420);
  cv::Mat out;
  const ulv::aError refused = v1.hdrImage(cv::Mat(96, 64, CV_8UC1, cv::Scalar(90)), out);
  EXPECT_EQ(refused.code, -10);
  EXPECT_EQ(refused.message, "Not support yuv420");
}

// A source the back-ends copy from and a destination they write, as OpenGL
// would share them; the destination is read back by a copy of our own.
struct SharedTextures {
  std::vector<std::shared_ptr<ulv::VulkanTexture>> sources;
  std::shared_ptr<ulv::VulkanTexture> destination;

  std::vector<ulv::GpuMem> SourceMems() const {
    std::vector<ulv::GpuMem> mems(sources.size());
    for (size_t i = 0; i < sources.size(); ++i) mems[i].texture = sources[i];
    return mems;
  }
  ulv::GpuMem DestinationMem() const {
    ulv::GpuMem mem;
    mem.texture = destination;
    return mem;
  }
};

// The destination has the first frame's size unless `destination` gives another.
SharedTextures MakeShared(const std::shared_ptr<ulv::VulkanDevice>& device, const std::vector<cv::Mat>& bgra,
                          cv::Size destination = {}) {
  if (destination.empty()) destination = bgra[0].size();
  SharedTextures t;
  for (const cv::Mat& frame : bgra) {
    std::shared_ptr<ulv::VulkanTexture> source;
    EXPECT_EQ(ulv::hdr_vk::HostTexture(device, VK_FORMAT_R8G8B8A8_UNORM, frame.cols, frame.rows,
                                       VK_IMAGE_USAGE_TRANSFER_SRC_BIT, &source)
                  .code,
              0);
    EXPECT_EQ(source->Upload(frame, false, false).code, 0);
    EXPECT_EQ(ulv::hdr_vk::MakeGeneral(device, {source}).code, 0);
    t.sources.push_back(source);
  }
  EXPECT_EQ(ulv::hdr_vk::DeviceTexture(device, VK_FORMAT_R8G8B8A8_UNORM, destination.width, destination.height, true,
                                       &t.destination)
                .code,
            0);
  EXPECT_EQ(ulv::hdr_vk::MakeGeneral(device, {t.destination}).code, 0);
  return t;
}

cv::Mat ReadBack(const std::shared_ptr<ulv::VulkanDevice>& device, const std::shared_ptr<ulv::VulkanTexture>& texture) {
  std::shared_ptr<ulv::VulkanCommandBuffer> commands;
  EXPECT_EQ(ulv::hdr_vk::BeginCommands(device, &commands).code, 0);
  ulv::hdr_vk::CopyToReadBack(*commands, texture);
  EXPECT_EQ(ulv::hdr_vk::EndCommands(*commands).code, 0);
  EXPECT_EQ(commands->Submit(true).code, 0);
  cv::Mat out(static_cast<int>(texture->Height()), static_cast<int>(texture->Width()), CV_8UC4);
  EXPECT_EQ(texture->Download(out).code, 0);
  return out;
}

TEST_F(HdrVulkan, SharedFramesAlternateSourcesAndArriveOneCallLate) {
  const cv::Size size(320, 180);
  // Two frames far apart, so that a frame from the wrong source shows.
  cv::Mat flipped;
  cv::flip(hdr_test::Scene(size.width, size.height, 9), flipped, -1);
  const std::vector<cv::Mat> frames = {hdr_test::WithAlpha(hdr_test::Scene(size.width, size.height, 1)),
                                       hdr_test::WithAlpha(flipped)};
  for (int version : {1, 2}) {
    for (size_t source_count : {size_t{1}, size_t{2}}) {
      SCOPED_TRACE("version " + std::to_string(version) + ", " + std::to_string(source_count) + " sources");
      const SharedTextures t =
          MakeShared(device_, std::vector<cv::Mat>(frames.begin(), frames.begin() + static_cast<long>(source_count)));
      ulv::singleImageHdr hdr = Opened(ulv::VULKAN, version, ulv::BGRA32);
      ASSERT_EQ(hdr.SetSharedResource(t.SourceMems(), t.DestinationMem()).code, 0);
      // Frame k reads source k mod n and is delivered by the next call.
      const std::vector<int> codes = {-20, 0, 0, 0};
      for (size_t k = 0; k < codes.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const ulv::aError status = hdr.UpdateSharedResource(false);
        ASSERT_EQ(status.code, codes[k]) << status.ToString();
        if (k == 0) continue;
        const cv::Mat expected = Still(ulv::CPU, version, ulv::BGRA32, frames[(k - 1) % source_count]);
        // The GPU reduces the source to the grey on its own (41-48 dB here).
        EXPECT_GT(Psnr(ReadBack(device_, t.destination), expected), 38.0);
      }
      EXPECT_EQ(hdr.UpdateSharedResource(true).code, 0);
      const cv::Mat last = Still(ulv::CPU, version, ulv::BGRA32, frames[(codes.size() - 1) % source_count]);
      EXPECT_GT(Psnr(ReadBack(device_, t.destination), last), 38.0);
      EXPECT_EQ(hdr.UpdateSharedResource(true).code, -21);
    }
  }
}

// Both back-ends remember the shared records they took: one met before the
// resources were built is taken again without the size check (the facade
// checks the sources itself), a new one of another size is refused, and the
// memory is forgotten once it holds more than 8 records.
TEST_F(HdrVulkan, BackEndsTakeRecordsTheyMetBeforeWithoutTheSizeCheck) {
  const cv::Mat frame = hdr_test::WithAlpha(hdr_test::Scene(320, 180, 1));
  const cv::Mat small = hdr_test::WithAlpha(hdr_test::Scene(160, 90, 2));
  for (int version : {1, 2}) {
    SCOPED_TRACE("version " + std::to_string(version));
    const SharedTextures full = MakeShared(device_, {frame});
    const SharedTextures early = MakeShared(device_, {small});
    const SharedTextures late = MakeShared(device_, {small});
    std::unique_ptr<ulv::singleImageHdrBase> hdr = BackEnd(version);
    ASSERT_EQ(hdr->setPixelFormat(ulv::BGRA32).code, 0);
    ASSERT_EQ(hdr->SetSharedResource(early.SourceMems(), early.DestinationMem()).code, 0);
    ASSERT_EQ(hdr->SetSharedResource(full.SourceMems(), full.DestinationMem()).code, 0);
    // The resources, at 320 x 180 (version 1 the source's size, version 2 the destination's).
    ASSERT_EQ(hdr->init(0, 0).code, 0);
    EXPECT_EQ(hdr->SetSharedResource(early.SourceMems(), early.DestinationMem()).code, 0);
    EXPECT_EQ(hdr->SetSharedResource(full.SourceMems(), full.DestinationMem()).code, 0);
    const ulv::aError source = hdr->SetSharedResource(late.SourceMems(), full.DestinationMem());
    EXPECT_EQ(source.code, -10);
    EXPECT_EQ(source.message, "Update src GpuMem err: size not match");
    const ulv::aError destination = hdr->SetSharedResource(full.SourceMems(), late.DestinationMem());
    EXPECT_EQ(destination.code, -10);
    EXPECT_EQ(destination.message, "Update dst GpuMem err: size not match");
    // Sources of the full size fill the memory past 8 records: it is emptied.
    for (int k = 0; k < 7; ++k) {
      const SharedTextures other = MakeShared(device_, {frame});
      ASSERT_EQ(hdr->SetSharedResource(other.SourceMems(), full.DestinationMem()).code, 0) << k;
    }
    EXPECT_EQ(hdr->SetSharedResource(early.SourceMems(), full.DestinationMem()).code, -10);
  }
}

// The enhance pass writes the whole destination, also one whose size is not
// the frames': version 1 keeps the sources' size for a larger destination
// taken before init, version 2 takes a new full size from each destination
// only after recording its pass.
TEST_F(HdrVulkan, EnhancePassCoversTheWholeDestination) {
  const cv::Mat frame = hdr_test::WithAlpha(hdr_test::Scene(320, 180, 1));
  struct Case {
    int version;
    cv::Size destination;    // the one whose result is read
    cv::Size met_before;     // a destination handed over before init and again after it
  };
  const Case cases[] = {{1, {640, 360}, {}}, {2, {320, 180}, {160, 90}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version));
    const SharedTextures t = MakeShared(device_, {frame}, c.destination);
    std::unique_ptr<ulv::singleImageHdrBase> hdr = BackEnd(c.version);
    ASSERT_EQ(hdr->setPixelFormat(ulv::BGRA32).code, 0);
    std::unique_ptr<SharedTextures> other;
    if (!c.met_before.empty()) {
      other = std::make_unique<SharedTextures>(MakeShared(device_, {frame}, c.met_before));
      ASSERT_EQ(hdr->SetSharedResource(t.SourceMems(), other->DestinationMem()).code, 0);
    }
    ASSERT_EQ(hdr->SetSharedResource(t.SourceMems(), t.DestinationMem()).code, 0);
    ASSERT_EQ(hdr->init(0, 0).code, 0);
    if (other) {
      ASSERT_EQ(hdr->SetSharedResource(t.SourceMems(), other->DestinationMem()).code, 0);
      ASSERT_EQ(hdr->SetSharedResource(t.SourceMems(), t.DestinationMem()).code, 0);
    }
    EXPECT_EQ(hdr->UpdateSharedResouce(false).code, -20);
    EXPECT_EQ(hdr->UpdateSharedResouce(true).code, 0);
    cv::Mat expected;
    cv::resize(Still(ulv::CPU, c.version, ulv::BGRA32, frame), expected, c.destination, 0, 0, cv::INTER_LINEAR);
    EXPECT_GT(Psnr(ReadBack(device_, t.destination), expected), 30.0);
  }
}

// The version-2 back-end takes an empty source list and refuses frames until
// a source is set again; the packages are built without a copy to record.
TEST_F(HdrVulkan, VersionTwoRefusesFramesWithoutASource) {
  const cv::Mat frame = hdr_test::WithAlpha(hdr_test::Scene(320, 180, 1));
  const SharedTextures t = MakeShared(device_, {frame});
  for (bool before_init : {true, false}) {
    SCOPED_TRACE(before_init ? "emptied before init" : "emptied after init");
    ulv::SingleImageHdrVulkanV2 hdr;
    ASSERT_EQ(hdr.setPixelFormat(ulv::BGRA32).code, 0);
    if (!before_init) {
      ASSERT_EQ(hdr.SetSharedResource(t.SourceMems(), t.DestinationMem()).code, 0);
      ASSERT_EQ(hdr.init(0, 0).code, 0);
    }
    ASSERT_EQ(hdr.SetSharedResource({}, t.DestinationMem()).code, 0);
    if (before_init) ASSERT_EQ(hdr.init(0, 0).code, 0);
    for (bool flush : {false, true}) {
      const ulv::aError refused = hdr.UpdateSharedResouce(flush);
      EXPECT_EQ(refused.code, -11);
      EXPECT_EQ(refused.message, "Un init for the shared resource or invalid shared num");
    }
    ASSERT_EQ(hdr.SetSharedResource(t.SourceMems(), t.DestinationMem()).code, 0);
    EXPECT_EQ(hdr.UpdateSharedResouce(false).code, -20);
    EXPECT_EQ(hdr.UpdateSharedResouce(true).code, 0);
    EXPECT_GT(Psnr(ReadBack(device_, t.destination), Still(ulv::CPU, 2, ulv::BGRA32, frame)), 38.0);
  }
}

// A call refused part-way through its sources leaves no empty source behind
// for a later init or frame to copy from: version 2 keeps the sources taken
// before the refusal, version 1 keeps the sources it had before the call.
TEST_F(HdrVulkan, RefusedSourcesLeaveEverySourceSlotFilled) {
  const cv::Size size(320, 180);
  cv::Mat flipped;
  cv::flip(hdr_test::Scene(size.width, size.height, 9), flipped, -1);
  const cv::Mat first = hdr_test::WithAlpha(hdr_test::Scene(size.width, size.height, 1));
  const cv::Mat second = hdr_test::WithAlpha(flipped);
  enum class After { kInit, kInitAgain, kSetAgain };
  struct Case {
    const char* what;
    After after;
  };
  const Case cases[] = {
      {"refused before init, then init", After::kInit},
      {"refused after init, then init again", After::kInitAgain},
      {"refused after init, then the new source alone", After::kSetAgain},
  };
  for (int version : {1, 2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("version " + std::to_string(version) + ", " + c.what);
      const SharedTextures t = MakeShared(device_, {first, second});
      std::unique_ptr<ulv::singleImageHdrBase> hdr = BackEnd(version);
      ASSERT_EQ(hdr->setPixelFormat(ulv::BGRA32).code, 0);
      ASSERT_EQ(hdr->SetSharedResource({t.SourceMems()[0]}, t.DestinationMem()).code, 0);
      if (c.after != After::kInit) ASSERT_EQ(hdr->init(0, 0).code, 0);
      // The second frame's source is taken, the one after it has no texture
      // (-60; once the resources exist its size, 0 x 0, is refused first).
      const std::vector<ulv::GpuMem> refused = {t.SourceMems()[1], ulv::GpuMem{}};
      ASSERT_EQ(hdr->SetSharedResource(refused, t.DestinationMem()).code, c.after == After::kInit ? -60 : -10);
      if (c.after == After::kSetAgain) {
        ASSERT_EQ(hdr->SetSharedResource({t.SourceMems()[1]}, t.DestinationMem()).code, 0);
      } else {
        ASSERT_EQ(hdr->init(0, 0).code, 0);
      }
      const bool takes_second = version == 2 || c.after == After::kSetAgain;
      ASSERT_EQ(hdr->UpdateSharedResouce(false).code, -20);
      ASSERT_EQ(hdr->UpdateSharedResouce(true).code, 0);
      const cv::Mat expected = Still(ulv::CPU, version, ulv::BGRA32, takes_second ? second : first);
      EXPECT_GT(Psnr(ReadBack(device_, t.destination), expected), 38.0);
    }
  }
}

// A shared source or destination without a Vulkan texture is refused, and
// the log says so.
TEST_F(HdrVulkan, SharedMemoriesWithoutATextureAreRefused) {
  const cv::Mat frame = hdr_test::WithAlpha(hdr_test::Scene(64, 48, 1));
  const SharedTextures t = MakeShared(device_, {frame});
  std::vector<ulv::GpuMem> with_empty = t.SourceMems();
  with_empty.push_back(ulv::GpuMem{});
  struct Case {
    const char* what;
    std::vector<ulv::GpuMem> sources;
    ulv::GpuMem destination;
  };
  const Case cases[] = {
      {"a source without a texture", with_empty, t.DestinationMem()},
      {"a destination without a texture", t.SourceMems(), ulv::GpuMem{}},
  };
  for (int version : {1, 2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("version " + std::to_string(version) + ", " + c.what);
      ulv::singleImageHdr hdr = Opened(ulv::VULKAN, version, ulv::BGRA32);
      llog::testing::LogCapture log;
      EXPECT_EQ(hdr.SetSharedResource(c.sources, c.destination).code, -60);
      EXPECT_TRUE(log.Contains("ulv: SharedGPUresource is null"));
    }
  }
}

}  // namespace
