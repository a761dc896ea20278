// Colour constants, converter choice and reuse of texture frames. Planes
// carry the name 0 here: no GL texture is made or deleted.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "Base/ColorFormat.h"
#include "ColorConvert/ColorConverter.h"
#include "ColorConvert/OpenGLTextureRectNV12ToRgbConverterFactory.h"
#include "ColorConvert/YuvToRgbConverterFactory.h"
#include "Media/TextureFrame.h"
#include "Util/GPUSyncEvent.h"
#include "editor2/MediaSample.h"

namespace olmrender {
namespace {

// Checks what a texture frame derives from its format number, colour space, packing flag and plane
// type: the colour matrix, the chroma offset, the converter factory and whether a given converter
// can be used again. The frames mostly come from one helper that fixes the size at 64 x 32 and the
// loader flag at 7; it does not tie the plane count to the format, so several cases hold two
// planes whatever the format would need. The matrix is tested both by its effect on sample values
// and by its entries. Later tests cover the order of release inside a frame and the contracts
// whose breach ends the process.
std::unique_ptr<TextureFrame> MakeFrame(unsigned format, int colorSpace, bool lowBitsPacked = false,
                                        int textureType = STex::kTexture2D, int planes = 2) {
  std::vector<std::unique_ptr<STex>> textures;
  for (int i = 0; i < planes; ++i) textures.push_back(std::make_unique<STex>(0, textureType, STex::kOwned));
  return std::make_unique<TextureFrame>(std::move(textures), 64, 32, format, colorSpace, 7, lowBitsPacked, true);
}

// The frame's matrix applied to samples as the sampler reads them: 8-bit
// codes over 255, 16-bit words over 65535.
glm::vec3 ToRgb(const TextureFrame& frame, float y, float cb, float cr, float unit) {
  // The offset comes off before the matrix is applied, and the 1 in the fourth place lets the last
  // column add the luma shift. Limited-range black: 16 / 255 = 0.0627, times 1.1644 is 0.0731, and
  // the shift of -0.0731 brings it to 0.
  const float offset = frame.GetChromaOffset();
  const glm::vec4 rgb = frame.GetColorMatrix() * glm::vec4(y / unit, cb / unit - offset, cr / unit - offset, 1.0f);
  return glm::vec3(rgb);
}

// One triple of codes and the colour it must give. The codes are whole numbers on the scale that
// unit divides by: 10-bit white is 940 in the low bits and 940 << 6 = 60160 in the high bits, both
// over 65535.
struct RgbCase {
  const char* name;
  unsigned format;
  int colorSpace;
  bool lowBitsPacked;
  float unit;  // 255 or 65535
  float y, cb, cr;
  glm::vec3 expected;
};
// Makes gtest print the case by name rather than as raw bytes.
void PrintTo(const RgbCase& c, std::ostream* os) { *os << c.name; }

class TextureFrameRgbTest : public ::testing::TestWithParam<RgbCase> {};

TEST_P(TextureFrameRgbTest, MatrixAndOffsetGiveTheStandardsColours) {
  const RgbCase& c = GetParam();
  const auto frame = MakeFrame(c.format, c.colorSpace, c.lowBitsPacked);
  const glm::vec3 rgb = ToRgb(*frame, c.y, c.cb, c.cr, c.unit);
  // The tolerance is about three 8-bit steps (3 / 255 = 0.0118), since rounded codes miss the
  // exact colour. Limited BT.601 red gives 65 / 255 * 1.1644 + 0.4392 * 1.5960 = 0.998 in the red
  // channel.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.expected[i], 0.012f) << c.name << " channel " << i;
}

const glm::vec3 kBlack(0.0f), kWhite(1.0f), kRed(1.0f, 0.0f, 0.0f);

// Both packings of 10 bits must meet at the same colour: 940 / 65535 times the matrix's factor of
// 64 equals 60160 / 65535 = 0.918. That is close enough to 8-bit white, 235 / 255 = 0.922, for the
// 8-bit matrix to serve the high-bits layout.
INSTANTIATE_TEST_SUITE_P(
    Colours, TextureFrameRgbTest,
    ::testing::Values(
        RgbCase{"nv12 601 limited black", NV12, 2, false, 255, 16, 128, 128, kBlack},
        RgbCase{"nv12 601 limited white", NV12, 2, false, 255, 235, 128, 128, kWhite},
        RgbCase{"nv12 601 limited red", NV12, 2, false, 255, 81, 90, 240, kRed},
        RgbCase{"nv12 601 full white", NV12_FULL_RANGE, 2, false, 255, 255, 128, 128, kWhite},
        RgbCase{"nv12 601 full red", NV12_FULL_RANGE, 2, false, 255, 76, 85, 255, kRed},
        RgbCase{"yuv420p 709 limited red", YUV420P, 1, false, 255, 63, 102, 240, kRed},
        RgbCase{"yuv420p 709 full black", YUV420P_FULL_RANGE, 1, false, 255, 0, 128, 128, kBlack},
        RgbCase{"yuv420p 709 full red", YUV420P_FULL_RANGE, 1, false, 255, 54, 99, 255, kRed},
        // 4:2:2 and 4:4:4 8-bit are full range: no expansion.
        RgbCase{"422 full white", YUV422P_FULL_RANGE, 2, false, 255, 255, 128, 128, kWhite},
        RgbCase{"444 full black", YUV444P_FULL_RANGE, 2, false, 255, 0, 128, 128, kBlack},
        // 10 bits in the low bits of 16-bit words.
        RgbCase{"p010 low bits white", P010, 2, true, 65535, 940, 512, 512, kWhite},
        RgbCase{"p010 low bits black", P010, 2, true, 65535, 64, 512, 512, kBlack},
        RgbCase{"yuv420p10 full low bits white", YUV420P10_FULL_RANGE, 2, true, 65535, 1023, 512, 512, kWhite},
        RgbCase{"yuv422p10 low bits red", YUV422P10, 2, true, 65535, 324, 360, 960, kRed},
        // 10 bits in the high bits: read like 8-bit samples.
        RgbCase{"p010 high bits white", P010, 2, false, 65535, 940 << 6, 512 << 6, 512 << 6, kWhite},
        RgbCase{"p010 high bits red", P010, 2, false, 65535, 324 << 6, 360 << 6, 960 << 6, kRed}),
    [](const ::testing::TestParamInfo<RgbCase>& info) {
      // gtest allows only letters, digits and underscores here, so "p010 low bits white" becomes
      // p010_low_bits_white. The results must stay distinct, or the suite cannot be registered.
      std::string name = info.param.name;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(TextureFrameConstantsTest, FullRangeBaseMatricesAreTheStandardsOwn) {
  // glm takes the numbers column by column: the first four are what Y adds to red, green and blue,
  // the next four are Cb's share, then Cr's, then the constant.
  const glm::mat4 bt601(1, 1, 1, 0, 0, -0.344f, 1.772f, 0, 1.402f, -0.714f, 0, 0, 0, 0, 0, 1);
  const glm::mat4 bt709(1, 1, 1, 0, 0, -0.1873f, 1.8556f, 0, 1.5748f, -0.4681f, 0, 0, 0, 0, 0, 1);
  EXPECT_EQ(MakeFrame(NV12_FULL_RANGE, 2)->GetColorMatrix(), bt601);
  // Colour space 0 gives the same matrix as 2.
  EXPECT_EQ(MakeFrame(NV12_FULL_RANGE, 0)->GetColorMatrix(), bt601);
  EXPECT_EQ(MakeFrame(NV12_FULL_RANGE, 1)->GetColorMatrix(), bt709);
  EXPECT_EQ(MakeFrame(YUV422P_FULL_RANGE, 2, false, STex::kTexture2D, 3)->GetColorMatrix(), bt601);
  EXPECT_EQ(MakeFrame(YUV444P_FULL_RANGE, 1, false, STex::kTexture2D, 3)->GetColorMatrix(), bt709);
  // Limited range: luma 1.1643835 * (Y - 0.0627451), chroma * 1.1383928.
  const glm::mat4 limited = MakeFrame(NV12, 2)->GetColorMatrix();
  // Indices are [column][row]. The luma factor is 255 / 219 and the chroma factor 255 / 224, which
  // stretch the limited ranges to the full one.
  EXPECT_FLOAT_EQ(limited[0][0], 1.1643835f);
  EXPECT_FLOAT_EQ(limited[1][2], 1.772f * 1.1383928f);
  EXPECT_FLOAT_EQ(limited[2][0], 1.402f * 1.1383928f);
  // The shift of 16 / 255 is stored already multiplied by the luma factor, because the last column
  // is added after the scaling.
  EXPECT_FLOAT_EQ(limited[3][0], -0.0627451f * 1.1643835f);
}

// sameMatrixAsWithoutFlag tells whether setting the low-bits flag leaves the matrix alone. For
// rows with the flag off it compares two equal frames.
struct OffsetCase {
  unsigned format;
  bool lowBitsPacked;
  float offset;
  bool sameMatrixAsWithoutFlag;
};

TEST(TextureFrameConstantsTest, ChromaOffsetAndHighDepthScale) {
  const OffsetCase cases[] = {
      {NV12, false, 0.50196f, true},
      {NV12, true, 0.50196f, true},  // 8-bit: the flag changes nothing
      {P010, false, 0.50196f, true},
      {P010, true, 0.50196f / 64.0f, false},
      {YUV420P10_FULL_RANGE, true, 0.50196f / 64.0f, false},
      {YUV444P10, true, 0.50196f / 64.0f, false},
      {YUV444P_FULL_RANGE, true, 0.50196f, true},
  };
  for (const OffsetCase& c : cases) {
    const auto frame = MakeFrame(c.format, 2, c.lowBitsPacked);
    EXPECT_EQ(frame->GetChromaOffset(), c.offset) << c.format;
    EXPECT_EQ(frame->GetColorMatrix() == MakeFrame(c.format, 2, false)->GetColorMatrix(), c.sameMatrixAsWithoutFlag)
        << c.format;
    // glm::scale multiplies the first three columns and leaves the fourth. The luma shift is added
    // once the samples are already scaled up, so it must not take the factor itself.
    if (!c.sameMatrixAsWithoutFlag)
      EXPECT_EQ(frame->GetColorMatrix(),
                glm::scale(MakeFrame(c.format, 2, false)->GetColorMatrix(), glm::vec3(64.0f)));
  }
  // Dividing by 64 changes only the exponent of the float, so the quotient can be compared
  // exactly.
  EXPECT_EQ(0.50196f / 64.0f, 0.007843125f);
}

TEST(TextureFrameConstantsTest, RgbPlanesKeepIdentityUnlessExternal) {
  for (unsigned format : {RGB24, RGBA32, RGB48, RGBA64}) {
    // The low-bits flag is set here, and even RGB48 and RGBA64 must ignore it on a 2-D plane.
    const auto frame = MakeFrame(format, 0, true, STex::kTexture2D, 1);
    EXPECT_EQ(frame->GetColorMatrix(), glm::mat4(1.0f)) << format;
    EXPECT_EQ(frame->GetChromaOffset(), 0.0f);
    EXPECT_EQ(frame->GetConverterFactory(), nullptr);
  }
  // RGBA 16-bit on an external image: the matrix is computed (video range, x64).
  const auto external = MakeFrame(RGBA64, 0, true, STex::kExternalImage, 1);
  // The plane type alone brings the matrix and offset in; the format still yields no factory.
  EXPECT_NE(external->GetColorMatrix(), glm::mat4(1.0f));
  EXPECT_EQ(external->GetChromaOffset(), 0.50196f / 64.0f);
  EXPECT_EQ(external->GetConverterFactory(), nullptr);
}

TEST(TextureFrameTest, CarriesItsArgumentsAndStartsSignalled) {
  const auto frame = MakeFrame(YUV420P, 1, false, STex::kTexture2D, 3);
  EXPECT_EQ(frame->GetWidth(), 64);
  EXPECT_EQ(frame->GetHeight(), 32);
  EXPECT_EQ(frame->GetColorFormat(), unsigned(YUV420P));
  EXPECT_EQ(frame->GetColorSpace(), 1);
  // 7, like the 64 x 32 above, is a constant of MakeFrame.
  EXPECT_EQ(frame->GetLoaderFlag(), 7);
  EXPECT_EQ(frame->GetNativeTextures().size(), 3u);
  EXPECT_TRUE(frame->GetVerticalFlip());
  EXPECT_EQ(frame->GetRotation(), 0.0f);
  EXPECT_EQ(frame->GetTextureTransform(), glm::mat4(1.0f));
  EXPECT_FALSE(frame->IsCudaRegistered());
  EXPECT_EQ(frame->GetCreatingLoader(), nullptr);
  ASSERT_NE(frame->GetSyncEvent(), nullptr);
  // Two calls must return the same event: a frame has one and does not make a new one per request.
  EXPECT_EQ(frame->GetSyncEvent(), frame->GetSyncEvent());
  // Signalled and nothing submitted: no GL call is made.
  EXPECT_TRUE(frame->WaitDrawComplete(0));
}

// A plane that notes, as it goes, whether the frame still holds its sample
// and its sync event: the planes go first (a CUDA plane unregisters before
// the decoder memory it maps is let go).
class WitnessTex : public STex {
 public:
  // Takes the address of the caller's weak pointer, not a copy, because the event can only be
  // fetched once the frame exists and the plane has already moved into it. The pointer and the int
  // must outlive the plane.
  WitnessTex(std::weak_ptr<cvn::MediaSample> sample, std::weak_ptr<GPUSyncEvent>* event, int* alive)
      : STex(0, kTexture2D, kOwned), sample_(std::move(sample)), event_(event), alive_(alive) {}
  // Writes 2 when the sample and the event are both still alive, and less if the frame let go of
  // either one first.
  ~WitnessTex() override { *alive_ = int(!sample_.expired()) + int(!event_->expired()); }

 private:
  std::weak_ptr<cvn::MediaSample> sample_;
  std::weak_ptr<GPUSyncEvent>* event_;
  int* alive_;
};

TEST(TextureFrameTest, PlanesGoBeforeTheSampleAndTheSyncEvent) {
  // The sample wraps a null AVFrame; only its lifetime matters here.
  auto sample = std::make_shared<cvn::MediaSample>(std::shared_ptr<AVFrame>());
  const std::weak_ptr<cvn::MediaSample> watched = sample;
  std::weak_ptr<GPUSyncEvent> event;
  // -1 tells a destructor that never ran from one that found both already gone. This and event are
  // declared outside the block because the plane's destructor uses them while the frame ends.
  int aliveAtPlaneEnd = -1;
  {
    std::vector<std::unique_ptr<STex>> planes;
    planes.push_back(std::make_unique<WitnessTex>(watched, &event, &aliveAtPlaneEnd));
    TextureFrame frame(std::move(planes), 4, 4, RGBA32, 0, 0, false, true);
    frame.SetSourceSample(std::move(sample));
    // Must be filled before the block ends, since an empty weak pointer counts as expired and the
    // witness would write 1.
    event = frame.GetSyncEvent();
  }
  EXPECT_EQ(aliveAtPlaneEnd, 2);
  EXPECT_TRUE(watched.expired());
  EXPECT_TRUE(event.expired());
}

// subPlanes counts the planes after the first: 1 where both chroma channels share a plane, 2 where
// each has its own, 0 where there is no separate chroma.
struct ClassCase {
  unsigned format;
  int subPlanes;
  bool rgb, external, alpha;
};

// The bare numbers are formats too: 18 counts as RGB without alpha and 21 as an external image.
// UNDEFINED_FORMAT falls in no class and has no sub-planes.
TEST(TextureFrameTest, FormatClasses) {
  const ClassCase cases[] = {
      {NV12, 1, false, false, false},     {P010_FULL_RANGE, 1, false, false, false},
      {YUV420P, 2, false, false, false},  {YUV444P10, 2, false, false, false},
      {RGB24, 0, true, false, false},     {RGBA32, 0, true, false, true},
      {RGBA64, 0, true, false, true},     {18, 0, true, false, false},
      {21, 0, false, true, false},        {YUV422P, 2, false, false, false},
      {YUV444P, 2, false, false, false},
      {UNDEFINED_FORMAT, 0, false, false, false},
  };
  for (const ClassCase& c : cases) {
    // Each frame holds two planes whatever its format, so the answers have to come from the format
    // number.
    const auto frame = MakeFrame(c.format, 2);
    EXPECT_EQ(frame->GetSubPlaneCount(), c.subPlanes) << c.format;
    EXPECT_EQ(frame->IsRgbFormat(), c.rgb) << c.format;
    EXPECT_EQ(frame->IsExternalImageFormat(), c.external) << c.format;
    EXPECT_EQ(frame->HasAlpha(), c.alpha) << c.format;
  }
}

// The kind of factory a row expects: none, the one for two-plane textures in rectangles, or the
// YUV one, which covers shared and separate chroma planes.
enum class Factory { None, Rect, Yuv };

// twoPlane and reusable are not read in rows that expect no factory.
struct FactoryCase {
  unsigned format;
  int textureType;
  Factory factory;
  bool twoPlane;
  bool reusable;  // a converter of the factory, for the frame itself
};

// Rectangle planes change the choice only for two-plane formats; other YUV formats get the same
// factory for either plane type.
TEST(TextureFrameConverterTest, FactoryPerFormatClassAndPlaneType) {
  const FactoryCase cases[] = {
      {NV12, STex::kRectangle, Factory::Rect, true, true},
      {P010, STex::kRectangle, Factory::Rect, true, true},
      {NV12, STex::kTexture2D, Factory::Yuv, true, true},
      {P010_FULL_RANGE, STex::kTexture2D, Factory::Yuv, true, true},
      // Planar planes in rectangles get the 2-D converter, which never matches them.
      {YUV420P, STex::kRectangle, Factory::Yuv, false, false},
      {YUV422P10, STex::kTexture2D, Factory::Yuv, false, true},
      {YUV444P_FULL_RANGE, STex::kTexture2D, Factory::Yuv, false, true},
      {RGB24, STex::kTexture2D, Factory::None, false, false},
      {19, STex::kTexture2D, Factory::None, false, false},
      {YUV422P, STex::kTexture2D, Factory::Yuv, false, true},
      {YUV444P, STex::kTexture2D, Factory::Yuv, false, true},
      {UNDEFINED_FORMAT, STex::kTexture2D, Factory::None, false, false},
  };
  for (const FactoryCase& c : cases) {
    // The low-bits flag is set, so for the 10-bit formats the matrix and offset compared below
    // carry the factor of 64.
    const auto frame = MakeFrame(c.format, 1, true, c.textureType);
    const std::shared_ptr<ColorConverterFactory> factory = frame->GetConverterFactory();
    switch (c.factory) {
      // continue goes on to the next row, because without a factory there is no converter to
      // examine.
      case Factory::None: EXPECT_EQ(factory, nullptr) << c.format; continue;
      case Factory::Rect:
        EXPECT_NE(std::dynamic_pointer_cast<OpenGLTextureRectNV12ToRgbConverterFactory>(factory), nullptr) << c.format;
        break;
      case Factory::Yuv:
        ASSERT_NE(std::dynamic_pointer_cast<YuvToRgbConverterFactory>(factory), nullptr) << c.format;
        break;
    }
    const std::shared_ptr<ColorConverter> converter = factory->Create();
    EXPECT_EQ(converter->IsTwoPlane(), c.twoPlane) << c.format;
    EXPECT_EQ(converter->GetColorMatrix(), frame->GetColorMatrix()) << c.format;
    EXPECT_EQ(converter->GetChromaOffset(), frame->GetChromaOffset()) << c.format;
    if (c.factory == Factory::Yuv) EXPECT_EQ(converter->GetInputTextureType(), STex::kTexture2D) << c.format;
    EXPECT_EQ(frame->IsConverterReusable(converter.get()), c.reusable) << c.format;
  }
}

TEST(TextureFrameConverterTest, ReuseNeedsSamePlaneLayoutTextureTypeAndMatrix) {
  const auto nv12 = MakeFrame(NV12, 2);
  // Made for NV12, colour space 2, limited range and 2-D planes. The frames below are held against
  // this one converter.
  const auto converter = nv12->GetConverterFactory()->Create();
  EXPECT_TRUE(MakeFrame(NV12, 2)->IsConverterReusable(converter.get()));
  // Only the colour space differs: the matrix does.
  EXPECT_FALSE(MakeFrame(NV12, 1)->IsConverterReusable(converter.get()));
  // Full range needs no stretching, so the matrix differs although the planes look the same.
  EXPECT_FALSE(MakeFrame(NV12_FULL_RANGE, 2)->IsConverterReusable(converter.get()));
  EXPECT_FALSE(MakeFrame(YUV420P, 2, false, STex::kTexture2D, 3)->IsConverterReusable(converter.get()));
  // Format and colour space are equal here, so only the plane type can tell them apart.
  EXPECT_FALSE(MakeFrame(NV12, 2, false, STex::kRectangle)->IsConverterReusable(converter.get()));
  // The chroma offset is not compared: an 8-bit P010 frame shares NV12's matrix.
  EXPECT_TRUE(MakeFrame(P010, 2)->IsConverterReusable(converter.get()));
  // A frame that needs a conversion cannot reuse a missing converter; an RGB
  // frame reuses only the absence of one.
  EXPECT_FALSE(nv12->IsConverterReusable(nullptr));
  EXPECT_TRUE(MakeFrame(RGBA32, 0, false, STex::kTexture2D, 1)->IsConverterReusable(nullptr));
  EXPECT_FALSE(MakeFrame(RGBA32, 0, false, STex::kTexture2D, 1)->IsConverterReusable(converter.get()));
}

// A converter that keeps what SetInputTextures receives and draws nothing, so the hand-over can be
// tested without a graphics context.
class RecordingConverter : public ColorConverter {
 public:
  RecordingConverter() : ColorConverter(RGBA32, 0, true, glm::mat4(1.0f), 0.0f) {}
  void SetInputTextures(const std::vector<Kestrel::Id>& textures, int width, int height) override {
    inputs = textures;
    size = {width, height};
  }
  void Convert() override {}
  std::vector<Kestrel::Id> inputs;
  std::pair<int, int> size{0, 0};

 protected:
  void CreateResources() override {}
};

TEST(TextureFrameConverterTest, SetConverterInputsPassesIdsAndSize) {
  const auto frame = MakeFrame(NV12, 2);
  RecordingConverter converter;
  const std::vector<Kestrel::Id> ids = {Kestrel::Id(1, 2, 3), Kestrel::Id(4, 5, 6)};
  EXPECT_EQ(frame->SetConverterInputs(&converter, ids), 0);
  EXPECT_EQ(converter.inputs, ids);
  // The size is the frame's own 64 x 32 and does not come from the textures behind the ids.
  EXPECT_EQ(converter.size, std::make_pair(64, 32));
  // A null converter is accepted and also gives 0.
  EXPECT_EQ(frame->SetConverterInputs(nullptr, ids), 0);
}

using TextureFrameDeathTest = ::testing::Test;

TEST_F(TextureFrameDeathTest, BrokenContractsAreFatal) {
  EXPECT_DEATH(MakeFrame(NV12, 2, false, STex::kTexture2D, 0), "Check failed \\(nativeTexures_.size\\(\\) > 0\\)");
  // The check fails in the destructor, at the closing brace: a borrowed plane must have been
  // emptied by a move before it ends.
  EXPECT_DEATH({ STex borrowed(5, STex::kTexture2D, STex::kBorrowed); }, "Check failed \\(nativeId_ == 0\\)");
  EXPECT_DEATH({ STex odd(0, STex::kTexture2D, 2); }, "Check failed \\(false\\).*TODO: support this api");
  // Moving a plane onto itself ends the process, even when it is reached through another
  // reference.
  EXPECT_DEATH(
      {
        STex tex;
        STex& same = tex;
        tex = std::move(same);
      },
      "Check failed \\(&o != this\\)");
}

TEST(STexTest, BorrowedPlaneDetachedByMoveEndsQuietly) {
  // No texture stands behind the name 5. A move carries name, type and ownership across and zeroes
  // all three in the source, and that is what lets a borrowed plane end.
  STex borrowed(5, STex::kRectangle, STex::kBorrowed);
  STex taken(std::move(borrowed));
  EXPECT_EQ(borrowed.GetNativeId(), 0u);
  EXPECT_EQ(borrowed.GetTextureType(), 0);
  EXPECT_EQ(borrowed.GetOwnership(), 0);
  EXPECT_FALSE(borrowed.IsValid());
  EXPECT_EQ(taken.GetNativeId(), 5u);
  EXPECT_EQ(taken.GetTextureType(), STex::kRectangle);
  EXPECT_EQ(taken.GetOwnership(), STex::kBorrowed);
  STex back;
  back = std::move(taken);
  EXPECT_EQ(back.GetNativeId(), 5u);
  EXPECT_EQ(back.GetOwnership(), STex::kBorrowed);
  EXPECT_EQ(taken.GetOwnership(), 0);
  // A move assignment overwrites its target without releasing it: this is
  // how a borrowed name is let go before the plane ends.
  back = STex();
  EXPECT_FALSE(back.IsValid());
}

}  // namespace
}  // namespace olmrender
