// The engine texture reader on llvmpipe against the ulv converters: solid
// colours over both standards, both ranges, every output format and both
// roads (GPU pack: width a multiple of 4 and an even height; CPU: any size);
// a gradient that a row flip would turn upside down; padded rgba frames,
// which go through the staging copy; and the road timed on the first frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <libyuv.h>

#include "ColorConvert/RgbToI420.h"
#include "Utils/cvt_color.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaSample.h"
#include "Gfx/private/gl/gl.h"
#include "gl_fixture.h"
#include "Media/TextureReader/KestrelTextureReader.h"
#include "Media/TextureReader/PixelBufferTextureReader.h"

using namespace Kestrel;
using olmrender::KestrelTextureReader;
using olmrender::PixelBufferTextureReader;

namespace {

// One solid test colour; the name only labels failure messages.
struct Rgb {
  const char* name;
  uint8_t r, g, b;
};

// Later tests pick entries by position (1 is white, 2 is grey64, 5 is red), so a reordered table
// changes what they draw. The greys test luma alone, the saturated colours test the chroma
// coefficients too.
const Rgb kColours[] = {{"black", 0, 0, 0},      {"white", 255, 255, 255}, {"grey64", 64, 64, 64},
                        {"grey128", 128, 128, 128}, {"grey200", 200, 200, 200}, {"red", 255, 0, 0},
                        {"green", 0, 255, 0},    {"blue", 0, 0, 255},      {"skin", 224, 172, 105}};

// Expected planes without row padding; v stays empty for nv12.
struct Planes {
  std::vector<uint8_t> y, u, v;  // u holds the interleaved pairs for nv12
};

// Supplies the passes that the readers read from. The images in the tests are kept top row first,
// and PassOf does the flip, so expected bytes compare directly with the frames that come out.
class ReaderTest : public kestrel_test::GfxTest {
 protected:
  // A pass holding `image` (top row first in memory) as a renderer leaves
  // it: the top row last.
  kestrel_test::Target PassOf(const std::vector<uint8_t>& image, int w, int h) {
    std::vector<uint8_t> bottomUp(image.size());
    // Row r lands in row h - 1 - r: with h = 32, row 0 becomes row 31. Without this flip a reader
    // that forgot its own flip would pass.
    for (int r = 0; r < h; ++r)
      std::copy_n(&image[static_cast<size_t>(r) * w * 4], w * 4, &bottomUp[static_cast<size_t>(h - 1 - r) * w * 4]);
    TextureSetup setup = TextureSetup::FromPixelData2D(w, h, 1, PixelFormat::RGBA8, TextureSetup());
    // Texture and target have the same size, so nearest filtering copies each texel unchanged; the
    // exact comparisons depend on that.
    setup.Sampler.MinFilter = setup.Sampler.MagFilter = TextureFilterMode::Nearest;
    ImageDataAttrs attrs;
    attrs.NumFaces = attrs.NumMipMaps = 1;
    attrs.Sizes[0][0] = static_cast<int32_t>(bottomUp.size());
    setup.ImageData = attrs;
    const Id source = gfx().CreateTextureResource(setup, bottomUp.data(), static_cast<int32_t>(bottomUp.size()));
    kestrel_test::Target target = MakeTarget(w, h);
    // Made by the first call and then reused, since some tests call PassOf once per colour; gtest
    // builds a new fixture object for each test, so it is not shared between tests.
    if (!copyPipeline.IsValid()) copyPipeline = MakePipeline(MakeProgram("uniform sampler2D tex;", "fragColor = texture(tex, uv);"));
    DrawQuad(target, copyPipeline, source);
    return target;
  }

  // Invalid until PassOf first needs it.
  Id copyPipeline;
};

// A w x h RGBA image without row padding, in one opaque colour.
std::vector<uint8_t> Solid(const Rgb& c, int w, int h) {
  std::vector<uint8_t> image(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < image.size(); i += 4) {
    image[i] = c.r;
    image[i + 1] = c.g;
    image[i + 2] = c.b;
    image[i + 3] = 255;
  }
  return image;
}

// What the ulv converters make of the image; they take rows and columns in
// pairs, so an odd size is converted with its last row or column doubled.
Planes Oracle(const std::vector<uint8_t>& source, int sw, int sh, int format, bool bt709, bool fullRange) {
  // Sizes are rounded up to even: 66 x 33 becomes 66 x 34, and the min() below makes row 33 a copy
  // of row 32.
  const int w = sw + sw % 2, h = sh + sh % 2;
  std::vector<uint8_t> image(static_cast<size_t>(w) * h * 4);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x)
      std::copy_n(&source[(static_cast<size_t>(std::min(r, sh - 1)) * sw + std::min(x, sw - 1)) * 4], 4,
                  &image[(static_cast<size_t>(r) * w + x) * 4]);
  Planes p;
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  p.y.resize(static_cast<size_t>(w) * h);
  // The two codes run in opposite senses: standard is 1 for BT.709, but range is 0 for full and 1
  // for video.
  const int standard = bt709 ? 1 : 0, range = fullRange ? 0 : 1;
  if (format == AV_PIX_FMT_NV12) {
    p.u.resize(static_cast<size_t>(cw) * 2 * ch);
    ulv::GetRGBtoNV12CvtFun(standard, range)(w, h, image.data(), w * 4, p.y.data(), w, p.u.data(), cw * 2, 4, 2);
  } else {
    p.u.resize(static_cast<size_t>(cw) * ch);
    p.v.resize(p.u.size());
    ulv::GetRGBtoYUV420CvtFun(standard, range)(w, h, image.data(), w * 4, p.y.data(), w, p.u.data(), cw,
                                               p.v.data(), cw, 4, 2);
  }
  // Crops luma back to the real size so that its rows are sw bytes apart, as MaxDiff expects.
  // Chroma needs no crop: 33 rows and the padded 34 both give 17 chroma rows.
  std::vector<uint8_t> luma(static_cast<size_t>(sw) * sh);
  for (int r = 0; r < sh; ++r) std::copy_n(&p.y[static_cast<size_t>(r) * w], sw, &luma[static_cast<size_t>(r) * sw]);
  p.y = luma;
  return p;
}

// The largest difference between a frame plane and the oracle's.
int MaxDiff(const AVFrame* f, int plane, const std::vector<uint8_t>& want, int rowBytes, int rows) {
  // The frame is stepped by its linesize and the expected plane by rowBytes, so padding bytes in
  // the frame are never compared.
  int worst = 0;
  for (int r = 0; r < rows; ++r)
    for (int x = 0; x < rowBytes; ++x)
      worst = std::max(worst, std::abs(f->data[plane][r * f->linesize[plane] + x] - want[static_cast<size_t>(r) * rowBytes + x]));
  return worst;
}

// A sample with an allocated frame, tagged with the standard and range that the reader is expected
// to convert by. A non-zero align asks for padded rows.
std::shared_ptr<cvn::MediaSample> SampleOf(int w, int h, int format, bool bt709, bool fullRange, int align = 0) {
  auto frame = cvn::NewVideoAVFrame(w, h, format, align);
  frame->colorspace = bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
  frame->color_range = fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  return std::make_shared<cvn::MediaSample>(frame);
}

// Every plane of the frame within 1 of the oracle (rgba: equal).
void ExpectPlanes(const std::vector<uint8_t>& image, int w, int h, int format, bool bt709, bool fullRange,
                  const AVFrame* f, const std::string& what) {
  // No colour conversion is involved here, so no rounding is allowed for.
  if (format == AV_PIX_FMT_RGBA) {
    EXPECT_EQ(MaxDiff(f, 0, image, w * 4, h), 0) << what;
    return;
  }
  // yuvj420p means full range by its format alone, so the oracle is asked for full range even when
  // the frame is tagged as video range.
  const Planes want = Oracle(image, w, h, format, bt709, fullRange || format == AV_PIX_FMT_YUVJ420P);
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  // The tolerance of 1 allows for rounding that differs between the reader's arithmetic and the
  // oracle's.
  EXPECT_LE(MaxDiff(f, 0, want.y, w, h), 1) << what << " Y";
  if (format == AV_PIX_FMT_NV12) {
    EXPECT_LE(MaxDiff(f, 1, want.u, cw * 2, ch), 1) << what << " UV";
  } else {
    EXPECT_LE(MaxDiff(f, 1, want.u, cw, ch), 1) << what << " U";
    EXPECT_LE(MaxDiff(f, 2, want.v, cw, ch), 1) << what << " V";
  }
}

}  // namespace

// Nine colours, four formats, two standards and two ranges make 144 reads for each size.
TEST_F(ReaderTest, ColoursMatchTheUlvConvertersOnBothPaths) {
  struct Case {
    int w, h;  // 64 x 32 takes the GPU pack, 66 x 33 the CPU
  };
  for (const Case size : {Case{64, 32}, Case{66, 33}}) {
    // One reader serves all the cases of a size, so state left by one format, standard or range
    // would show up in the next read.
    KestrelTextureReader reader;
    ASSERT_EQ(reader.Init(env->appContext, size.w, size.h), 0);
    for (const Rgb& c : kColours) {
      const std::vector<uint8_t> image = Solid(c, size.w, size.h);
      const kestrel_test::Target pass = PassOf(image, size.w, size.h);
      for (const int format : {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_RGBA})
        for (const bool bt709 : {false, true})
          for (const bool full : {false, true}) {
            auto sample = SampleOf(size.w, size.h, format, bt709, full);
            ASSERT_TRUE(reader.ReadFrame(sample, &pass.pass, {}));
            // Names the combination, as a bare difference would not tell which of the many reads
            // failed.
            const std::string what = std::string(c.name) + " " + std::to_string(size.w) + "x" +
                                     std::to_string(size.h) +
                                     " format " + std::to_string(format) + (bt709 ? " bt709" : " bt601") +
                                     (full ? " full" : " video");
            ExpectPlanes(image, size.w, size.h, format, bt709, full, sample->GetFrame().get(), what);
          }
    }
  }
}

// The size alone picks the road: a width that is a multiple of 4 with an
// even height always takes the GPU pack (its log line says "video_range"),
// any other size the CPU ("video range"), frame after frame.
TEST_F(ReaderTest, TheSizeAlonePicksTheRoad) {
  struct Case {
    int w, h;
    const char* logLine;
  };
  // Each CPU case breaks just one of the two conditions: 66 is not a multiple of 4 while 32 is
  // even, and 64 is a multiple of 4 while 33 is odd.
  for (const Case c : {Case{64, 32, "convert to nv12 with video_range"}, Case{66, 32, "convert to nv12 with video range"},
                       Case{64, 33, "convert to nv12 with video range"}}) {
    const std::vector<uint8_t> image = kestrel_test::Pattern(c.w, c.h, 4, 5);
    const kestrel_test::Target pass = PassOf(image, c.w, c.h);
    KestrelTextureReader reader;
    reader.Init(env->appContext, c.w, c.h);
    // Capture has to begin before the first ReadFrame, because the line that tells the roads apart
    // is looked for in the output of the reads below.
    testing::internal::CaptureStdout();
    std::vector<uint8_t> first;
    // Repeated reads of the same pass through one reader: a switch of road after the first frame
    // would show as bytes that differ from that frame's.
    for (int i = 0; i < 7; ++i) {
      auto sample = SampleOf(c.w, c.h, AV_PIX_FMT_NV12, false, false);
      ASSERT_TRUE(reader.ReadFrame(sample, &pass.pass, {}));
      const AVFrame* f = sample->GetFrame().get();
      std::vector<uint8_t> bytes;
      // Gathers only the visible bytes, since row padding has no defined content. A 66 x 32 frame
      // gives 32 luma rows and 16 chroma rows of 66 bytes, each of the latter holding 33 UV pairs.
      for (int plane = 0; plane < 2; ++plane)
        for (int r = 0; r < (plane ? (c.h + 1) / 2 : c.h); ++r)
          bytes.insert(bytes.end(), f->data[plane] + static_cast<ptrdiff_t>(r) * f->linesize[plane],
                       f->data[plane] + static_cast<ptrdiff_t>(r) * f->linesize[plane] + (plane ? (c.w + 1) / 2 * 2 : c.w));
      if (i == 0) first = bytes;
      EXPECT_EQ(bytes, first) << c.w << "x" << c.h << " frame " << i;
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find(c.logLine), std::string::npos) << c.w << "x" << c.h << ": " << log;
  }
}

// The CPU road, byte for byte: BT.709 through the reader's own fixed-point
// conversion, BT.601 through libyuv (full range by way of its BGRA order),
// NV12 as the I420 planes interleaved.
TEST_F(ReaderTest, TheCpuRoadConvertsByTheFramesStandardAndRange) {
  const int w = 66, h = 33;  // neither fits the pack
  std::vector<uint8_t> image = kestrel_test::Pattern(w, h, 4, 7);
  for (size_t i = 3; i < image.size(); i += 4) image[i] = 255;
  const kestrel_test::Target pass = PassOf(image, w, h);
  KestrelTextureReader reader;
  ASSERT_EQ(reader.Init(env->appContext, w, h), 0);
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (const int format : {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P})
    for (const bool bt709 : {false, true})
      for (const bool full : {false, true}) {
        // The format can force full range on its own, so this value and not the loop's flag picks
        // the expected conversion.
        const bool fullRange = full || format == AV_PIX_FMT_YUVJ420P;
        std::vector<uint8_t> y(static_cast<size_t>(w) * h), u(static_cast<size_t>(cw) * ch), v(u.size());
        if (bt709) {
          ASSERT_EQ((fullRange ? olmrender::ConvertRgbaToI420Bt709FullRange : olmrender::ConvertRgbaToI420Bt709)(
                        image.data(), w * 4, y.data(), w, u.data(), cw, v.data(), cw, w, h),
                    0);
        } else if (!fullRange) {
          // libyuv names its formats by the little-endian word, so its ABGR is the byte order R,
          // G, B, A that the image already has.
          ASSERT_EQ(libyuv::ABGRToI420(image.data(), w * 4, y.data(), w, u.data(), cw, v.data(), cw, w, h), 0);
        } else {
          // ARGBToJ420 reads bytes in the order B, G, R, A, so red and blue are swapped first;
          // without the swap they would trade places in the luma and chroma sums.
          std::vector<uint8_t> bgra(image.size());
          ASSERT_EQ(libyuv::ABGRToARGB(image.data(), w * 4, bgra.data(), w * 4, w, h), 0);
          ASSERT_EQ(libyuv::ARGBToJ420(bgra.data(), w * 4, y.data(), w, u.data(), cw, v.data(), cw, w, h), 0);
        }
        auto sample = SampleOf(w, h, format, bt709, full);
        ASSERT_TRUE(reader.ReadFrame(sample, &pass.pass, {}));
        const AVFrame* f = sample->GetFrame().get();
        const std::string what = "format " + std::to_string(format) + (bt709 ? " bt709" : " bt601") +
                                 (fullRange ? " full" : " video");
        // No tolerance here, unlike ExpectPlanes: the expected planes come from the same integer
        // conversions that the CPU road is meant to use, so a single differing byte means another
        // conversion ran.
        EXPECT_EQ(MaxDiff(f, 0, y, w, h), 0) << what << " Y";
        if (format == AV_PIX_FMT_NV12) {
          // Each chroma sample takes two bytes, U at 2i and V at 2i + 1.
          std::vector<uint8_t> uv(static_cast<size_t>(cw) * 2 * ch);
          for (size_t i = 0; i < u.size(); ++i) {
            uv[2 * i] = u[i];
            uv[2 * i + 1] = v[i];
          }
          EXPECT_EQ(MaxDiff(f, 1, uv, cw * 2, ch), 0) << what << " UV";
        } else {
          EXPECT_EQ(MaxDiff(f, 1, u, cw, ch), 0) << what << " U";
          EXPECT_EQ(MaxDiff(f, 2, v, cw, ch), 0) << what << " V";
        }
      }
}

// Solid colours look the same upside down, so this is the test that catches a wrong row order.
// Width 64 covers the GPU road and 66 the CPU road.
TEST_F(ReaderTest, AGradientComesOutTopRowFirst) {
  for (const int w : {64, 66}) {
    const int h = 32;
    std::vector<uint8_t> image(static_cast<size_t>(w) * h * 4);
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &image[(static_cast<size_t>(r) * w + x) * 4];
        // Row 0 is 0 and row 31 is 248, which still fits a byte; a flipped result would be off by
        // 248 in the first row.
        p[0] = p[1] = p[2] = static_cast<uint8_t>(r * 8);
        p[3] = 255;
      }
    const kestrel_test::Target pass = PassOf(image, w, h);
    KestrelTextureReader reader;
    reader.Init(env->appContext, w, h);
    for (const int format : {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGBA}) {
      // Full range puts black at luma 0. In video range it would be 16, and the check below that
      // the first byte is under 5 would fail for a correct frame.
      auto sample = SampleOf(w, h, format, false, true);
      ASSERT_TRUE(reader.ReadFrame(sample, &pass.pass, {}));
      ExpectPlanes(image, w, h, format, false, true, sample->GetFrame().get(),
                   "gradient " + std::to_string(w) + " format " + std::to_string(format));
      EXPECT_LT(sample->GetFrame()->data[0][0], 5) << "the top row is the dark one";
    }
  }
}

// The pixels of a row take 30 * 4 = 120 bytes, and the alignment of 64 makes the frame's rows
// longer. A tight copy of the whole image would shift every row after the first.
TEST_F(ReaderTest, APaddedRgbaFrameIsFilledRowByRow) {
  const int w = 30, h = 8;
  const std::vector<uint8_t> image = kestrel_test::Pattern(w, h, 4, 3);
  std::vector<uint8_t> opaque = image;
  // Alpha is made opaque before drawing because the rgba comparison covers all four bytes of a
  // pixel.
  for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
  const kestrel_test::Target pass = PassOf(opaque, w, h);
  KestrelTextureReader reader;
  reader.Init(env->appContext, w, h);
  auto sample = SampleOf(w, h, AV_PIX_FMT_RGBA, false, false, 64);
  // Guards the test's premise: without padding the read would not exercise the row-by-row copy.
  ASSERT_GT(sample->GetFrame()->linesize[0], w * 4);
  ASSERT_TRUE(reader.ReadFrame(sample, &pass.pass, {}));
  EXPECT_EQ(MaxDiff(sample->GetFrame().get(), 0, opaque, w * 4, h), 0);
}

TEST_F(ReaderTest, SamplesWithoutFramesOrBuffersGetTheReadersSize) {
  const int w = 16, h = 8;
  const kestrel_test::Target pass = PassOf(Solid(kColours[5], w, h), w, h);
  KestrelTextureReader reader;
  reader.Init(env->appContext, w, h);

  // The sample exists but holds a null frame, so the reader has to choose the format itself.
  auto empty = std::make_shared<cvn::MediaSample>(std::shared_ptr<AVFrame>());
  ASSERT_TRUE(reader.ReadFrame(empty, &pass.pass, {}));
  ASSERT_TRUE(empty->GetFrame());
  EXPECT_EQ(empty->GetFrame()->format, AV_PIX_FMT_NV12);
  EXPECT_EQ(empty->GetFrame()->width, w);

  // Only the format is set; width, height and buffers are left for the reader. The sample shares
  // this frame, so what the reader fills in is visible through bare.
  auto bare = cvn::NewAVFrame();
  bare->format = AV_PIX_FMT_YUV420P;
  auto noBuffers = std::make_shared<cvn::MediaSample>(bare);
  ASSERT_TRUE(reader.ReadFrame(noBuffers, &pass.pass, {}));
  EXPECT_EQ(bare->height, h);
  EXPECT_NE(bare->buf[0], nullptr);
}

// A format outside the reader's list makes ReadFrame return false. The pixel-buffer slot does list
// BGRA and still refuses the same sample.
TEST_F(ReaderTest, UnsupportedFormatsAndThePixelBufferSlotRefuse) {
  const int w = 8, h = 8;
  const kestrel_test::Target pass = PassOf(Solid(kColours[1], w, h), w, h);
  KestrelTextureReader reader;
  reader.Init(env->appContext, w, h);
  auto bgra = SampleOf(w, h, AV_PIX_FMT_BGRA, false, false);
  EXPECT_FALSE(reader.ReadFrame(bgra, &pass.pass, {}));

  PixelBufferTextureReader slot;
  EXPECT_EQ(slot.Init(env->appContext, w, h), -2);
  EXPECT_FALSE(slot.ReadFrame(bgra, &pass.pass, {}));
  // RGBA comes back because it is first in the request, although the reader's own preference is
  // nv12.
  EXPECT_EQ(reader.ResolvePixelFormat({AV_PIX_FMT_RGBA, AV_PIX_FMT_NV12}), AV_PIX_FMT_RGBA);
  EXPECT_EQ(reader.ResolvePixelFormat({AV_PIX_FMT_CUDA}), -1);
}

// What the reader cannot fill is refused: a reader whose size the GL gave
// no target (the blit into it stopped the program), a picture too tall for
// the GPU road's packed target (which read back the window instead), and
// output frames whose rows overlap (torn apart, or FFmpeg's copy stopped
// the program).
TEST_F(ReaderTest, WhatItCannotFillIsRefused) {
  // The limit is queried so that the oversized cases fit the driver in use. At 16384, a height of
  // 12288 is itself within the limit, but the packed Y and UV rows need 12288 * 3 / 2 = 18432.
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  const kestrel_test::Target pass = PassOf(Solid(kColours[2], 64, 16), 64, 16);
  // Shrinks the stride after allocation, so the buffer is large enough and only the row layout is
  // wrong: 64 rgba pixels need 256 bytes, 64 luma samples need 64.
  const auto overlapping = [](int w, int h, int format) {
    auto sample = SampleOf(w, h, format, false, false);
    sample->GetFrame()->linesize[0] = 16;
    return sample;
  };
  struct Case {
    const char* input;
    int w, h;
    std::shared_ptr<cvn::MediaSample> sample;
    bool filled;
  };
  // The first case is the control: it fills from the same pass, so the refusals below come from
  // the size or the stride and not from the setup.
  const Case cases[] = {
      {"an rgba frame the size of the pass", 64, 16, SampleOf(64, 16, AV_PIX_FMT_RGBA, false, false), true},
      {"a reader wider than the GL's largest texture", maxSize + 8, 4,
       SampleOf(maxSize + 8, 4, AV_PIX_FMT_RGBA, false, false), false},
      {"nv12 too tall for the packed planes", 16, maxSize * 3 / 4,
       SampleOf(16, maxSize * 3 / 4, AV_PIX_FMT_NV12, false, false), false},
      {"rgba rows of 16 bytes for 64 pixels", 64, 16, overlapping(64, 16, AV_PIX_FMT_RGBA), false},
      {"nv12 luma rows of 16 bytes for 64 pixels", 64, 16, overlapping(64, 16, AV_PIX_FMT_NV12), false},
      {"yuv420p luma rows of 16 bytes on the CPU road", 62, 15, overlapping(62, 15, AV_PIX_FMT_YUV420P), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    KestrelTextureReader reader;
    // Init returns 0 even for a size that gets no target; the refusal is expected from ReadFrame.
    ASSERT_EQ(reader.Init(env->appContext, c.w, c.h), 0);
    // ReadFrame takes a non-const reference to the pointer and the cases are const, so it gets a
    // copy that shares the frame.
    auto sample = c.sample;
    EXPECT_EQ(reader.ReadFrame(sample, &pass.pass, {}), c.filled);
  }
}

// A frame of another colour standard converts with its own coefficients on
// the GPU path too: the converters follow the frame.
TEST_F(ReaderTest, TheGpuConvertersFollowTheFramesStandard) {
  // 16 is a multiple of 4 and 8 is even, so these frames take the GPU road.
  const int w = 16, h = 8;
  // Red separates the standards clearly: its video-range luma is about 16 + 219 * 0.299 = 81 in
  // BT.601 and 16 + 219 * 0.2126 = 63 in BT.709, far beyond the tolerance of 1.
  const std::vector<uint8_t> image = Solid(kColours[5], w, h);
  const kestrel_test::Target pass = PassOf(image, w, h);
  KestrelTextureReader reader;
  reader.Init(env->appContext, w, h);
  // The return to BT.601 in the third round checks that the converters made for BT.709 have not
  // replaced the first ones.
  for (const bool bt709 : {false, true, false}) {
    auto sample = SampleOf(w, h, AV_PIX_FMT_NV12, bt709, false);
    ASSERT_TRUE(reader.ReadFrame(sample, &pass.pass, {}));
    ExpectPlanes(image, w, h, AV_PIX_FMT_NV12, bt709, false, sample->GetFrame().get(),
                 bt709 ? "red bt709" : "red bt601");
  }
}
