// Host transfers of buffers and textures against cv::Mat copies and
// cv::mixChannels: guard bytes intact, each bound accepted, one past refused.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "vulkan_layer/vulkan_command_buffer.h"
#include "vulkan_layer/vulkan_texture.h"
#include "vulkan_test_support.h"

namespace {

using TransferOnLavapipe = ulv_test::VulkanDeviceTest;

constexpr uint8_t kGuard = 0xA5;

// The same seed gives the same matrix. The upper bound is exclusive, so 256 lets bytes take every
// value from 0 to 255.
cv::Mat Random(int rows, int cols, int type, uint64_t seed) {
  cv::Mat m(rows, cols, type);
  cv::RNG rng(seed);
  if (CV_MAT_DEPTH(type) == CV_32F) {
    rng.fill(m, cv::RNG::UNIFORM, -4.0, 4.0);
  } else {
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  }
  return m;
}

// A matrix inside a larger one filled with guard bytes, so that a write past
// its rows or columns shows; it is not continuous.
struct Guarded {
  // The guard is one row above and below, one column to the left and two to the right: a 37 x 23
  // image sits in a 40 x 25 one. The inner matrix is a view that shares the outer memory and row
  // step.
  Guarded(int rows, int cols, int type)
      : outer(rows + 2, cols + 3, type), inner(outer(cv::Rect(1, 1, cols, rows))) {
    std::memset(outer.data, kGuard, outer.step * outer.rows);
  }
  bool GuardIntact() const {
    for (int r = 0; r < outer.rows; ++r) {
      const uint8_t* row = outer.ptr(r);
      for (size_t b = 0; b < outer.cols * outer.elemSize(); ++b) {
        // For 9 columns of 4 bytes an outer row has 48 bytes, of which 4 to 39 belong to the
        // image. The others, and the whole first and last row, must still hold the guard value.
        const bool inside = r >= 1 && r <= inner.rows && b >= inner.elemSize() &&
                            b < (inner.cols + 1) * inner.elemSize();
        if (!inside && row[b] != kGuard) return false;
      }
    }
    return true;
  }
  // Must stay declared before the inner matrix, which is initialized from it.
  cv::Mat outer;
  cv::Mat inner;
};

// Compares row by row, because either matrix may be a view with a gap between its rows, and those
// gap bytes do not count.
bool Same(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  for (int r = 0; r < a.rows; ++r) {
    if (std::memcmp(a.ptr(r), b.ptr(r), a.cols * a.elemSize()) != 0) return false;
  }
  return true;
}

struct Format {
  VkFormat vk;
  int cv;
};
const Format kFormats[] = {{VK_FORMAT_R8_UNORM, CV_8UC1},
                           {VK_FORMAT_R8G8B8A8_UNORM, CV_8UC4},
                           {VK_FORMAT_R32G32B32A32_SFLOAT, CV_32FC4}};

// Builds a texture for the direct path: linear tiling in host-visible memory lets the host write
// pixels in place, coherent memory needs no flush, and the preinitialized layout lets what the
// host wrote survive the first transition.
std::shared_ptr<ulv::VulkanTexture> LinearTexture(const std::shared_ptr<ulv::VulkanDevice>& device,
                                                  VkFormat format, int w, int h) {
  auto texture = std::make_shared<ulv::VulkanTexture>(device);
  EXPECT_TRUE(texture->CreateTexture2D(format, w, h, VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_TILING_LINEAR,
                                       VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                       VK_IMAGE_LAYOUT_PREINITIALIZED, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
                                       false, VK_FORMAT_UNDEFINED).ok());
  return texture;
}

// Builds a texture the host cannot reach directly, so pixels travel through an upload and a
// download stage buffer. The two transfer usages allow the copies into and out of the image.
std::shared_ptr<ulv::VulkanTexture> StagedTexture(const std::shared_ptr<ulv::VulkanDevice>& device,
                                                  VkFormat format, int w, int h) {
  auto texture = std::make_shared<ulv::VulkanTexture>(device);
  EXPECT_TRUE(texture->CreateTexture2D(
      format, w, h, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
      VK_IMAGE_TILING_OPTIMAL, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
      VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, false, VK_FORMAT_UNDEFINED).ok());
  // Each stage buffer is told the layout the image has when its copy starts: undefined before the
  // upload, shader-read-only after it. The upload copy therefore has to be recorded before the
  // download copy.
  texture->CreateUploadStageBuffer(VK_IMAGE_LAYOUT_UNDEFINED);
  texture->CreateDownloadStageBuffer(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  EXPECT_TRUE(texture->in_stage_buffer_ && texture->out_stage_buffer_);
  return texture;
}

// Records the upload copy and the download copy of a staged texture and runs them.
void RoundTripOnGpu(const std::shared_ptr<ulv::VulkanDevice>& device, ulv::VulkanTexture& texture) {
  ulv::VulkanCommandBuffer command(device);
  ASSERT_TRUE(command.Create().ok());
  ASSERT_TRUE(command.Begin().ok());
  // The upload must come first so that the download copy reads the new pixels. Callers read the
  // download stage as soon as this helper returns, so the work has to be finished by then.
  texture.CopyFromStageBuffer(command.Handle());
  texture.CopyToStageBuffer(command.Handle());
  command.End();
  ASSERT_TRUE(command.Submit(true).ok());
}

TEST_F(TransferOnLavapipe, WholeImageDirectAndStaged) {
  for (const Format& f : kFormats) {
    for (bool staged : {false, true}) {
      SCOPED_TRACE(std::to_string(f.vk) + (staged ? " staged" : " direct"));
      // Odd sizes give the one-byte format rows of 37 bytes, which are not a multiple of 4, so a
      // copy that confuses row length with row pitch is likely to show.
      const int w = 37, h = 23;
      auto texture = staged ? StagedTexture(device_, f.vk, w, h) : LinearTexture(device_, f.vk, w, h);
      Guarded src(h, w, f.cv);
      Random(h, w, f.cv, 3).copyTo(src.inner);  // not continuous: goes by rows
      ASSERT_TRUE(texture->Upload(src.inner, staged, false).ok());
      // A staged upload only fills the stage buffer; the pixels reach the image, and the stage
      // that Download reads, when these commands run.
      if (staged) RoundTripOnGpu(device_, *texture);
      Guarded dst(h, w, f.cv);
      ASSERT_TRUE(texture->Download(dst.inner).ok());
      EXPECT_TRUE(Same(src.inner, dst.inner));
      EXPECT_TRUE(dst.GuardIntact());
      // One column too many is refused on both paths, even though the element type fits.
      cv::Mat wrong(h, w + 1, f.cv);
      EXPECT_EQ(-10, texture->Upload(wrong, staged, false).code);
      EXPECT_EQ(-10, texture->Download(wrong).code);
    }
  }
}

TEST_F(TransferOnLavapipe, RegionBounds) {
  const int w = 40, h = 30;
  for (bool staged : {false, true}) {
    SCOPED_TRACE(staged ? "staged" : "direct");
    auto texture = staged ? StagedTexture(device_, VK_FORMAT_R8G8B8A8_UNORM, w, h)
                          : LinearTexture(device_, VK_FORMAT_R8G8B8A8_UNORM, w, h);
    cv::Mat reference = Random(h, w, CV_8UC4, 5);
    ASSERT_TRUE(texture->Upload(reference, staged, false).ok());
    const cv::Mat patch = Random(7, 9, CV_8UC4, 6);
    // The patch is 9 wide and 7 high in a 40 x 30 image. Offset 31, 23 is the last that fits, as
    // 31 + 9 = 40 and 23 + 7 = 30; one further in x gives 41 and in y 31, and both are refused, as
    // are negative offsets.
    const struct {
      int x, y;
      int code;
    } cases[] = {{0, 0, 0}, {w - 9, h - 7, 0}, {w - 8, 0, -10}, {0, h - 6, -10}, {-1, 0, -10}, {0, -1, -10}};
    for (const auto& c : cases) {
      EXPECT_EQ(c.code, texture->UploadToROI(patch, c.x, c.y, staged, false).code) << c.x << "," << c.y;
      // The reference follows accepted patches only, so the comparison of the whole image also
      // shows that refused ones wrote nothing.
      if (c.code == 0) patch.copyTo(reference(cv::Rect(c.x, c.y, 9, 7)));
    }
    // One round trip is enough, because the patches gather in the upload stage on top of the full
    // image.
    if (staged) RoundTripOnGpu(device_, *texture);
    cv::Mat whole(h, w, CV_8UC4);
    ASSERT_TRUE(texture->Download(whole).ok());
    EXPECT_TRUE(Same(reference, whole));
    Guarded part(7, 9, CV_8UC4);
    for (const auto& c : cases) {
      EXPECT_EQ(c.code, texture->DownloadFromROI(part.inner, c.x, c.y).code) << c.x << "," << c.y;
      if (c.code == 0) EXPECT_TRUE(Same(reference(cv::Rect(c.x, c.y, 9, 7)), part.inner));
    }
    EXPECT_TRUE(part.GuardIntact());
  }
}

// A staged channel upload fills the stage's channel and still answers -2
// with no message: the caller is told the image itself was not written.
TEST_F(TransferOnLavapipe, StagedChannelUploadFillsTheStageAndAnswersNotImplemented) {
  const int w = 9, h = 5;
  auto texture = StagedTexture(device_, VK_FORMAT_R8G8B8A8_UNORM, w, h);
  cv::Mat rgba = Random(h, w, CV_8UC4, 31);
  // The full upload comes first so that the other three channels of the stage hold known values.
  ASSERT_TRUE(texture->Upload(rgba, true, false).ok());
  const cv::Mat plane = Random(h, w, CV_8UC1, 32);
  const ulv::aError staged = texture->Upload(plane, 2, true, false);
  EXPECT_EQ(-2, staged.code);
  EXPECT_EQ("", staged.message);
  RoundTripOnGpu(device_, *texture);
  // Channel 0 of the plane goes to channel 2 of the expected image, the channel index given to the
  // upload.
  const int from_to[] = {0, 2};
  cv::mixChannels(&plane, 1, &rgba, 1, from_to, 1);
  cv::Mat whole(h, w, CV_8UC4);
  ASSERT_TRUE(texture->Download(whole).ok());
  EXPECT_TRUE(Same(rgba, whole));
}

TEST_F(TransferOnLavapipe, ChannelTransfersMatchMixChannels) {
  const int w = 21, h = 13;
  auto texture = LinearTexture(device_, VK_FORMAT_R8G8B8A8_UNORM, w, h);
  cv::Mat rgba = Random(h, w, CV_8UC4, 8);
  ASSERT_TRUE(texture->Upload(rgba, false, false).ok());
  // The first channel plus the channel count may not exceed 4: two channels at 2 and three at 1
  // just fit, two at 3 would need 5. A float plane is refused for its depth, although one channel
  // at 0 would fit.
  const struct {
    int type;
    int channel;
    int code;
  } cases[] = {{CV_8UC1, 0, 0}, {CV_8UC1, 3, 0}, {CV_8UC2, 2, 0}, {CV_8UC3, 1, 0},
               {CV_8UC2, 3, -10}, {CV_8UC1, 4, -10}, {CV_8UC1, -1, -10}, {CV_32FC1, 0, -10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " at " + std::to_string(c.channel));
    const cv::Mat plane = Random(h, w, c.type, 9 + c.channel);
    EXPECT_EQ(c.code, texture->Upload(plane, c.channel, false, false).code);
    Guarded back(h, w, c.type);
    EXPECT_EQ(c.code, texture->Download(back.inner, c.channel).code);
    EXPECT_TRUE(back.GuardIntact());
    // Refused planes never enter the expected image, so the last comparison would show a partial
    // write.
    if (c.code != 0) continue;
    std::vector<int> from_to;
    // Builds source and target pairs: two channels at 2 give 0, 2, 1, 3, that is 0 to 2 and 1 to
    // 3. The pair count is half the length of the list.
    for (int k = 0; k < CV_MAT_CN(c.type); ++k) {
      from_to.push_back(k);
      from_to.push_back(c.channel + k);
    }
    cv::mixChannels(&plane, 1, &rgba, 1, from_to.data(), from_to.size() / 2);
    EXPECT_TRUE(Same(plane, back.inner));
  }
  cv::Mat whole(h, w, CV_8UC4);
  ASSERT_TRUE(texture->Download(whole).ok());
  EXPECT_TRUE(Same(rgba, whole));
}

TEST_F(TransferOnLavapipe, PathRules) {
  // Optimal tiling in device-local memory, with no stage buffers created, so neither transfer path
  // is open.
  auto optimal = std::make_shared<ulv::VulkanTexture>(device_);
  ASSERT_TRUE(optimal->CreateTexture2D(VK_FORMAT_R8G8B8A8_UNORM, 8, 8, VK_IMAGE_USAGE_SAMPLED_BIT,
                                       VK_IMAGE_TILING_OPTIMAL, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                       VK_IMAGE_LAYOUT_UNDEFINED, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, false,
                                       VK_FORMAT_UNDEFINED).ok());
  // Size and element type match the texture, so the refusals below come from the path and not from
  // the image.
  cv::Mat image(8, 8, CV_8UC4, cv::Scalar::all(1));
  // Not linear and host-visible: no direct path; staged without a stage buffer.
  EXPECT_EQ(-10, optimal->Upload(image, false, false).code);
  EXPECT_EQ(-11, optimal->Upload(image, true, false).code);
  EXPECT_EQ(-10, optimal->Download(image).code);
  // Three bytes per element against the four of the format; the message is the text of the failed
  // condition.
  cv::Mat wrong_elem(8, 8, CV_8UC3);
  EXPECT_EQ("src_image.elemSize() != vulkan_utils::FormatBytes(format_)",
            optimal->Upload(wrong_elem, true, true).message);
  // Uncreated texture.
  ulv::VulkanTexture empty(device_);
  // The null command handle does no harm here, as the uncreated source is refused with -11 before
  // a copy is recorded.
  EXPECT_EQ(-11, empty.CopyToTexture(VK_NULL_HANDLE, optimal, false).code);
  // Second creation, size 0, size above the limit, unknown format.
  EXPECT_EQ(-4, optimal->CreateTexture2D(VK_FORMAT_R8G8B8A8_UNORM, 8, 8, VK_IMAGE_USAGE_SAMPLED_BIT,
                                         VK_IMAGE_TILING_OPTIMAL, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                         VK_IMAGE_LAYOUT_UNDEFINED, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
                                         false, VK_FORMAT_UNDEFINED).code);
  // The device limit itself is allowed, so one more is the smallest width to refuse.
  const uint32_t too_big = device_->properties_.limits.maxImageDimension2D + 1;
  const struct {
    VkFormat format;
    uint32_t w, h;
    int code;
  } creations[] = {{VK_FORMAT_R8G8B8A8_UNORM, 0, 8, -10}, {VK_FORMAT_R8G8B8A8_UNORM, too_big, 8, -10},
                   {VK_FORMAT_UNDEFINED, 8, 8, -60}};
  for (const auto& c : creations) {
    // Each case needs a new texture, since one that already exists would answer -4 whatever the
    // arguments.
    ulv::VulkanTexture t(device_);
    EXPECT_EQ(c.code, t.CreateTexture2D(c.format, c.w, c.h, VK_IMAGE_USAGE_SAMPLED_BIT,
                                        VK_IMAGE_TILING_OPTIMAL, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                        VK_IMAGE_LAYOUT_UNDEFINED, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, false,
                                        VK_FORMAT_UNDEFINED).code);
  }
  // A stage buffer over 32 bits (16384 x 16384 RGBA32F is 2^32 bytes) is not kept.
  ulv::VulkanTexture huge(device_);
  // The fields are set by hand so that no image of 4 GiB has to be allocated. 2^28 pixels of 16
  // bytes would wrap to 0 in a 32-bit size, which is the case to catch.
  huge.allocated_ = true;
  huge.width_ = 16384;
  huge.height_ = 16384;
  huge.format_ = VK_FORMAT_R32G32B32A32_SFLOAT;
  huge.CreateUploadStageBuffer(VK_IMAGE_LAYOUT_UNDEFINED);
  EXPECT_FALSE(huge.in_stage_buffer_);
  // Cleared before the destructor runs, because no image or memory stands behind the flag.
  huge.allocated_ = false;
}

TEST_F(TransferOnLavapipe, CopyToTextureRegions) {
  const int w = 32, h = 24;
  auto src = StagedTexture(device_, VK_FORMAT_R8G8B8A8_UNORM, w, h);
  auto dst = StagedTexture(device_, VK_FORMAT_R8G8B8A8_UNORM, w, h);
  const cv::Mat a = Random(h, w, CV_8UC4, 11), b = Random(h, w, CV_8UC4, 12);
  ASSERT_TRUE(src->Upload(a, true, false).ok());
  ASSERT_TRUE(dst->Upload(b, true, false).ok());
  // Both images are 32 x 24. The first region ends at 30, 23 in the target, the empty one succeeds
  // without copying, and the third touches the far corner of the source. The others leave an
  // image: 27 + 6 = 33 in the source, 28 + 5 = 33 in the target, then a negative source and a
  // negative target offset.
  const struct {
    cv::Rect roi;
    cv::Point pos;
    int code;
  } cases[] = {{{4, 2, 10, 6}, {20, 17}, 0},  {{0, 0, 0, 5}, {0, 0}, 0},      {{w - 5, h - 5, 5, 5}, {0, 0}, 0},
               {{w - 5, 0, 6, 5}, {0, 0}, -10}, {{0, 0, 5, 5}, {w - 4, 0}, -10}, {{-1, 0, 5, 5}, {0, 0}, -10},
               {{0, 0, 5, 5}, {0, -1}, -10}};
  ulv::VulkanCommandBuffer command(device_);
  ASSERT_TRUE(command.Create().ok());
  ASSERT_TRUE(command.Begin().ok());
  src->CopyFromStageBuffer(command.Handle());
  dst->CopyFromStageBuffer(command.Handle());
  // Both are in SHADER_READ_ONLY; the copy barriers start from GENERAL.
  for (const auto& t : {src, dst}) {
    command.ImageBarrier(t, {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                             VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                             VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL});
  }
  // Starts as the target's own pixels, so anything written outside the accepted regions shows in
  // the final comparison.
  cv::Mat expected = b.clone();
  // Stays true until a copy has really been recorded. That copy finds the images in the general
  // layout, later ones find them in the transfer layouts it left, so refused and empty regions
  // must not clear the flag.
  bool first = true;
  for (const auto& c : cases) {
    EXPECT_EQ(c.code, src->CopyToTexture(command.Handle(), dst, c.roi, c.pos, first).code);
    if (c.code == 0 && c.roi.area() > 0) {
      a(c.roi).copyTo(expected(cv::Rect(c.pos, c.roi.size())));
      first = false;
    }
  }
  // Back to the layout the download barrier expects.
  command.ImageBarrier(dst, {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                             VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                             VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
  dst->CopyToStageBuffer(command.Handle());
  command.End();
  ASSERT_TRUE(command.Submit(true).ok());
  cv::Mat out(h, w, CV_8UC4);
  ASSERT_TRUE(dst->Download(out).ok());
  EXPECT_TRUE(Same(expected, out));
}

TEST_F(TransferOnLavapipe, BufferCopies) {
  auto buffer = std::make_shared<ulv::VulkanBuffer>(device_);
  ASSERT_TRUE(buffer->Create(4, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                             VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER).ok());
  // The upload limit is the memory the driver requires for the buffer, which may be more than the
  // 4 bytes asked for, so the test queries it.
  VkMemoryRequirements reqs{};
  ulv::vkGetBufferMemoryRequirements(device_->device_, buffer->buffer_, &reqs);
  // The extra byte gives the oversized upload a source that is long enough.
  std::vector<uint8_t> bytes(reqs.size + 1, 3);
  EXPECT_TRUE(buffer->Upload(bytes.data(), static_cast<uint32_t>(reqs.size)).ok());
  ulv::aError over = buffer->Upload(bytes.data(), static_cast<uint32_t>(reqs.size + 1));
  EXPECT_EQ(-10, over.code);
  EXPECT_EQ("mem_reqs.size < size", over.message);
  ulv::VulkanBuffer empty(device_);
  EXPECT_EQ(-11, empty.Upload(bytes.data(), 1).code);

  const int tex_w = 16, tex_h = 8;
  auto roi = std::make_shared<ulv::VulkanBuffer>(device_);
  // Holds a 16 x 8 image of 4-byte pixels without gaps, 512 bytes. A buffer has no width or height
  // of its own, so the region calls pass them along.
  ASSERT_TRUE(roi->Create(tex_w * tex_h * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                          VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER).ok());
  cv::Mat whole = Random(tex_h, tex_w, CV_8UC4, 21);
  ASSERT_TRUE(roi->Upload(whole).ok());
  const cv::Mat patch = Random(3, 5, CV_8UC4, 22);
  // Offset 11, 5 is the last that fits, as 11 + 5 = 16 and 5 + 3 = 8.
  EXPECT_TRUE(roi->UploadToROI(patch, tex_w - 5, tex_h - 3, tex_w, tex_h).ok());
  patch.copyTo(whole(cv::Rect(tex_w - 5, tex_h - 3, 5, 3)));
  // Here both directions are out of range, 16 + 5 over 16 and 6 + 3 over 8, and the message shows
  // that rows are tested first. The next call keeps the rows in range to reach the column test.
  EXPECT_EQ("src_image.rows + offset_y > tex_h", roi->UploadToROI(patch, tex_w, tex_h - 2, tex_w, tex_h).message);
  EXPECT_EQ("src_image.cols + offset_x > tex_w", roi->UploadToROI(patch, tex_w - 4, 0, tex_w, tex_h).message);
  EXPECT_EQ(-10, roi->UploadToROI(patch, -1, 0, tex_w, tex_h).code);
  Guarded back(tex_h, tex_w, CV_8UC4);
  ASSERT_TRUE(roi->Download(back.inner).ok());
  EXPECT_TRUE(Same(whole, back.inner));
  EXPECT_TRUE(back.GuardIntact());
  cv::Mat plane(tex_h, tex_w, CV_8UC3);
  // Takes three channels, starting at channel 1, out of 4-channel pixels: 1 + 3 = 4 just fits.
  // Starting at 2 would need 5 and is refused at the end.
  ASSERT_TRUE(roi->Download(plane, 1, 4).ok());
  cv::Mat expected_plane(tex_h, tex_w, CV_8UC3);
  const int from_to[] = {1, 0, 2, 1, 3, 2};
  cv::mixChannels(&whole, 1, &expected_plane, 1, from_to, 3);
  EXPECT_TRUE(Same(expected_plane, plane));
  EXPECT_EQ(-10, roi->Download(plane, 2, 4).code);
}

}  // namespace
