// Frame conversions against swscale with the same matrix and range, the
// formats they refuse, and the default frame mapper's way back.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Media/RenderExport/default_frame_mapper.h"
#include "Media/wek_frame_util.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace wek {
namespace {

// A 4:2:0 gradient with the given tags, inside the RGB gamut.
std::shared_ptr<AVFrame> Gradient(int w, int h, AVPixelFormat format, AVColorSpace space, AVColorRange range) {
  auto frame = CreateVideoFrame(w, h, format, space, range);
  // Rows are addressed through linesize, as a frame's rows may be padded. At width 64 luma runs
  // from 40 to 197.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(40 + (x * 160) / w);
  }
  // The chroma loops cover half of each side while dividing by the full one, so at 64 x 32 the
  // second plane goes from 108 to 126 and the third from 148 down to 129. The format must have
  // three planes, and even sizes leave no chroma sample unset.
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      frame->data[1][y * frame->linesize[1] + x] = static_cast<uint8_t>(108 + (y * 40) / h);
      frame->data[2][y * frame->linesize[2] + x] = static_cast<uint8_t>(148 - (x * 40) / w);
    }
  }
  return frame;
}

// swscale's RGBA of the frame with the frame's matrix and range.
std::vector<uint8_t> SwsRgba(const AVFrame& f, bool bt709, bool full) {
  // Source and result have the same size, so swscale has no picture scaling to do, only the colour
  // conversion.
  SwsContext* sws = sws_getContext(f.width, f.height, static_cast<AVPixelFormat>(f.format), f.width, f.height,
                                   AV_PIX_FMT_RGBA, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                   nullptr, nullptr);
  const int* coefficients = sws_getCoefficients(bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
  // The context was given no colour tags, so matrix and source range are set here. The 1 after the
  // second table asks for full-range output, 0 leaves brightness alone, and 1 << 16 is a factor of
  // 1.0 in 16.16 fixed point for contrast and saturation.
  sws_setColorspaceDetails(sws, coefficients, full ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
  std::vector<uint8_t> rgba(static_cast<size_t>(f.width) * f.height * 4);
  uint8_t* dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
  int stride[4] = {f.width * 4, 0, 0, 0};
  sws_scale(sws, f.data, f.linesize, 0, f.height, dst, stride);
  sws_freeContext(sws);
  return rgba;
}

// Needs at least count bytes on both sides and a count above 0: dividing 0 by 0 gives NaN, which
// fails a less-than check.
double MeanDifference(const std::vector<uint8_t>& a, const uint8_t* b, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += std::fabs(double(a[i]) - double(b[i]));
  return sum / count;
}

TEST(WekFrameUtil, YuvToRgbaFollowsTheFramesTags) {
  struct Case {
    const char* name;
    AVPixelFormat format;
    AVColorSpace space;
    AVColorRange range;
    bool bt709, full;
  };
  // The last two columns say which matrix and range the reference must use. An unspecified colour
  // space counts as BT.601, and a yuvj format means full range even with no range tag.
  const Case cases[] = {
      {"limited BT.601", AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, false, false},
      {"limited BT.709", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, true, false},
      {"full range by tag", AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_JPEG, false, true},
      {"full BT.709 by format", AV_PIX_FMT_YUVJ420P, AVCOL_SPC_BT709, AVCOL_RANGE_UNSPECIFIED, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = Gradient(64, 32, c.format, c.space, c.range);
    std::shared_ptr<AVFrame> rgba;
    ASSERT_TRUE(AVFrameToRGBAFrame(frame, rgba));
    const std::vector<uint8_t> want = SwsRgba(*frame, c.bt709, c.full);
    std::vector<uint8_t> got(want.size());
    // The reference is packed at 256 bytes a row, while the frame may pad its rows, so they are
    // copied one at a time before comparing.
    for (int y = 0; y < 32; ++y) std::memcpy(&got[y * 64 * 4], rgba->data[0] + y * rgba->linesize[0], 64 * 4);
    // The mean takes in all four channels. Two levels leave room for rounding and chroma sampling
    // but not for a wrong range: limited luma 40 means (40 - 16) x 255 / 219, about 28, where full
    // range would leave it at 40.
    EXPECT_LT(MeanDifference(want, got.data(), got.size()), 2.0);
  }
}

TEST(WekFrameUtil, RgbaBackToYuvKeepsThePicture) {
  for (AVColorSpace space : {AVCOL_SPC_BT709, AVCOL_SPC_SMPTE170M}) {
    for (AVColorRange range : {AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG}) {
      SCOPED_TRACE(std::to_string(space) + "/" + std::to_string(range));
      auto frame = Gradient(64, 32, AV_PIX_FMT_YUV420P, space, range);
      cv::Mat rgba;
      ASSERT_TRUE(AVFrameToCVMat(frame, rgba));
      // The target carries the same matrix and range as the source, so the two conversions should
      // cancel out.
      auto back = CreateVideoFrame(64, 32, AV_PIX_FMT_YUV420P, space, range);
      ASSERT_TRUE(RGBACVMatToAVFrameData(rgba, back));
      double sum = 0;
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
          sum += std::fabs(double(back->data[0][y * back->linesize[0] + x]) -
                           double(frame->data[0][y * frame->linesize[0] + x]));
        }
      }
      // Only luma is compared, averaged over the 2048 samples.
      EXPECT_LT(sum / (64 * 32), 1.5);
    }
  }
}

TEST(WekFrameUtil, RefusedFormatsAndRotations) {
  auto tenBit = CreateVideoFrame(16, 16, AV_PIX_FMT_YUV422P10LE, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
  std::vector<uint8_t> rgba(16 * 16 * 4);
  EXPECT_FALSE(AVFrameToRGBA(tenBit, rgba.data(), 16 * 4));
  cv::Mat i420;
  EXPECT_FALSE(AVFrameToCVMatI420(CreateVideoFrame(16, 16, AV_PIX_FMT_YUV422P, 1, 1), i420));
  auto apple = CreateVideoFrame(16, 16, AV_PIX_FMT_RGBA, 1, 1);
  // The frame is allocated as RGBA and relabelled afterwards, so a hardware format can be tried
  // without a device to allocate it.
  apple->format = AV_PIX_FMT_VIDEOTOOLBOX;
  EXPECT_FALSE(RGBACVMatToAVFrameData(cv::Mat(16, 16, CV_8UC4), apple));

  struct Case {
    double degrees;
    bool ok;
    int rows;
  };
  // The matrix is turned in place. A quarter turn makes 2 x 3 into 3 x 2, so 90 and 270 give 3
  // rows; a refused angle must leave the 2 rows as they were. 0.5 is accepted and keeps the shape,
  // whereas 45, NaN, infinity and 1e12 are refused.
  for (const Case& c : {Case{45, false, 2}, Case{0.5, true, 2}, Case{90, true, 3}, Case{180, true, 2},
                        Case{270, true, 3}, Case{NAN, false, 2}, Case{INFINITY, false, 2}, Case{1e12, false, 2}}) {
    cv::Mat m(2, 3, CV_8UC1, cv::Scalar(1));
    EXPECT_EQ(RotateCVMat(m, c.degrees), c.ok) << c.degrees;
    EXPECT_EQ(m.rows, c.rows) << c.degrees;
  }
}

// Frames, buffers and matrices the conversions cannot read or fill are
// refused. Before, a null frame or one of a negative size crashed or threw,
// a negative or short RGBA stride read or wrote outside the buffer (or
// overlapped its rows) and answered success, and a matrix of another type
// was read past its end.
TEST(WekFrameUtil, PicturesTheConversionsCannotReadAreRefused) {
  // Makes a frame that has a size and a format but no pixel planes. The deleter goes through a
  // lambda because av_frame_free wants the address of the pointer.
  const auto bare = [](int w, int h, int format) {
    std::shared_ptr<AVFrame> f(av_frame_alloc(), [](AVFrame* p) { av_frame_free(&p); });
    f->width = w;
    f->height = h;
    f->format = format;
    return f;
  };
  // A proper frame, for the cases where the buffer, the stride or the matrix is what has to be
  // refused.
  const auto yuv = [] { return CreateVideoFrame(64, 64, AV_PIX_FMT_YUV420P, 1, 1); };
  std::vector<uint8_t> rgba(64 * 64 * 4, 128);
  cv::Mat mat;
  std::shared_ptr<AVFrame> out;
  struct Case {
    const char* name;
    std::function<bool()> convert;
  };
  // A packed row is 64 x 4 = 256 bytes, so a stride of 256 fits, 16 would make rows overlap and
  // -256 would run backwards from the start of the buffer. The 96 rows of the I420 case are the
  // right 64 x 3 / 2, which leaves its three channels as the reason to refuse it.
  const Case cases[] = {
      {"to a matrix from no frame", [&] { return AVFrameToCVMat(nullptr, mat); }},
      {"to a matrix from a negative size", [&] { return AVFrameToCVMat(bare(-5, 10, AV_PIX_FMT_YUV420P), mat); }},
      {"to RGBA from an RGBA frame without planes", [&] { return AVFrameToRGBA(bare(64, 64, AV_PIX_FMT_RGBA), rgba.data(), 256); }},
      {"to RGBA rows a negative stride apart", [&] { return AVFrameToRGBA(yuv(), rgba.data(), -256); }},
      {"to RGBA rows closer than a row", [&] { return AVFrameToRGBA(yuv(), rgba.data(), 16); }},
      {"to an RGBA frame from no frame", [&] { return AVFrameToRGBAFrame(nullptr, out); }},
      {"to an RGBA frame of 0 x 0", [&] { return AVFrameToRGBAFrame(bare(0, 0, AV_PIX_FMT_YUV420P), out); }},
      {"from RGBA rows a negative stride apart", [&] { return RGBADataToAVFrameData(rgba.data(), -256, yuv()); }},
      {"from RGBA into a frame without planes",
       [&] { return RGBADataToAVFrameData(rgba.data(), 256, bare(64, 64, AV_PIX_FMT_YUV420P)); }},
      {"from a one-channel matrix as RGBA", [&] { return RGBACVMatToAVFrameData(cv::Mat(64, 64, CV_8UC1), yuv()); }},
      {"from a float matrix as RGBA", [&] { return RGBACVMatToAVFrameData(cv::Mat(64, 64, CV_32FC4), yuv()); }},
      {"from a three-channel matrix as I420", [&] { return YUVI420CVMatToAVFrameData(cv::Mat(96, 64, CV_8UC3), yuv()); }},
      {"to I420 from no frame", [&] { return AVFrameToCVMatI420(nullptr, mat); }},
      {"to I420 from a frame without planes", [&] { return AVFrameToCVMatI420(bare(64, 64, AV_PIX_FMT_YUV420P), mat); }},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.convert()) << c.name;
  // A frame that could not be given pixels is none.
  EXPECT_EQ(CreateVideoFrame(0, 0, AV_PIX_FMT_YUV420P, 1, 1), nullptr);
  // Negative sizes and unknown formats must likewise give a null pointer, for the sample as for
  // the frame.
  EXPECT_EQ(CreateVideoFrame(-64, 64, AV_PIX_FMT_YUV420P, 1, 1), nullptr);
  EXPECT_EQ(CreateVideoFrame(64, 64, 9999, 1, 1), nullptr);
  EXPECT_EQ(CreateVideoSample(64, 64, -1, 1, 1), nullptr);
}

// Full range is told by the range tag or by a yuvj format, for a frame as
// for the bare values.
TEST(WekFrameUtil, FullRangeByTagOrFormat) {
  struct Case {
    AVPixelFormat format;
    AVColorRange range;
    bool full;
  };
  // Either sign is enough: a yuvj format stays full range under a limited tag, and a plain format
  // becomes full range by its tag. NV12 without a tag counts as limited.
  for (const Case& c : {Case{AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, false}, Case{AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, true},
                        Case{AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_MPEG, true}, Case{AV_PIX_FMT_YUVJ422P, AVCOL_RANGE_UNSPECIFIED, true},
                        Case{AV_PIX_FMT_YUVJ444P, AVCOL_RANGE_UNSPECIFIED, true}, Case{AV_PIX_FMT_NV12, AVCOL_RANGE_UNSPECIFIED, false}}) {
    SCOPED_TRACE(av_get_pix_fmt_name(c.format));
    auto frame = CreateVideoFrame(16, 16, c.format, AVCOL_SPC_BT709, c.range);
    EXPECT_EQ(IsFullRange(*frame), c.full);
    EXPECT_EQ(IsFullRange(std::make_shared<cvn::MediaSample>(frame)), c.full);
    // Asking about tag and format separately and joining the answers must agree with asking about
    // the frame.
    EXPECT_EQ(IsFullRange(c.range) || IsFullRange(c.format), c.full);
  }
  EXPECT_TRUE(IsFullRange(AVCOL_RANGE_JPEG));
  EXPECT_FALSE(IsFullRange(AVCOL_RANGE_MPEG));
  EXPECT_FALSE(IsFullRange(AV_PIX_FMT_YUV444P));
}

// The I420 matrix keeps w / 2 by h / 2 chroma samples: an odd side has no
// room in it (an odd height wrote past the matrix's end).
TEST(WekFrameUtil, I420MatrixRefusesOddSizes) {
  struct Case {
    int w, h;
  };
  // At 16 x 15 the matrix has 15 x 3 / 2 = 22 rows, or 352 bytes. The frame's chroma height rounds
  // up to 8, so its planes would need 240 + 2 x 64 = 368.
  for (const Case& c : {Case{16, 15}, Case{15, 16}, Case{15, 15}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    // The matrix starts out filled, so finding it empty afterwards shows that a refusal clears the
    // output instead of leaving old pixels.
    cv::Mat i420(4, 4, CV_8UC1);
    EXPECT_FALSE(AVFrameToCVMatI420(CreateVideoFrame(c.w, c.h, AV_PIX_FMT_YUV420P, 1, 1), i420));
    EXPECT_TRUE(i420.empty());
    // The way back is tried for the odd width alone: with an odd height, h x 3 / 2 is not a whole
    // number of rows.
    if (c.h % 2 == 0) {
      const cv::Mat planes(c.h * 3 / 2, c.w, CV_8UC1, cv::Scalar(128));
      EXPECT_FALSE(YUVI420CVMatToAVFrameData(planes, CreateVideoFrame(c.w, c.h, AV_PIX_FMT_YUV420P, 1, 1)));
    }
    DefaultFrameMapper mapper("BlockDenoiseFrameMapper");
    // Type 1 selects the I420 layout, so the mapper has to refuse odd sizes as well, here by
    // returning an empty matrix.
    mapper.SetCVMatColorType(1);
    EXPECT_TRUE(mapper.MapAVFrame2CVMat(CreateVideoFrame(c.w, c.h, AV_PIX_FMT_NV12, 1, 1)).empty());
  }
}

TEST(DefaultFrameMapper, MatricesComeBackInTheLastFramesFormat) {
  for (int type : {0, 1}) {
    SCOPED_TRACE(type);
    // A mapper remembers the last frame it mapped, so each type gets a fresh one.
    DefaultFrameMapper mapper("FrameInsertMapper");
    mapper.SetCVMatColorType(type);
    auto frame = Gradient(64, 32, AV_PIX_FMT_YUVJ420P, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG);
    const cv::Mat mat = mapper.MapAVFrame2CVMat(frame);
    ASSERT_FALSE(mat.empty());
    // Type 0 keeps one matrix row per picture row. Type 1 stacks the chroma under the luma, which
    // makes 32 x 3 / 2 = 48 rows.
    EXPECT_EQ(mat.rows, type == 0 ? 32 : 48);
    // The matrix carries no format or colour tags; they come from the frame mapped before it, so
    // MapAVFrame2CVMat has to run first.
    const auto back = mapper.MapCVMat2AVFrame(mat);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width, 64);
    EXPECT_EQ(back->height, 32);
    EXPECT_EQ(back->format, AV_PIX_FMT_YUVJ420P);
    EXPECT_EQ(back->colorspace, AVCOL_SPC_BT709);
    EXPECT_EQ(back->color_range, AVCOL_RANGE_JPEG);
  }
  // No colour type is set here: a format the conversion refuses gives an empty matrix with the
  // mapper's default too.
  DefaultFrameMapper mapper("FreezeFrameMapper");
  EXPECT_TRUE(mapper.MapAVFrame2CVMat(CreateVideoFrame(16, 16, AV_PIX_FMT_YUV422P10LE, 1, 1)).empty());
}

}  // namespace
}  // namespace wek
