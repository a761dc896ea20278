/*
 * Exercises OffsetUtil on offset strings, which are numbers joined by underscores, and on
 * AssetInfo records that carry them. Most tests pin down which rule ResolveRenderOffset and its
 * relatives apply to an input. Where the result is a converted offset, the test calls
 * cvn::OffsetConvert itself with the expected arguments and compares the strings, so it checks the
 * choice of conversion and not its arithmetic. Unusable input is covered too: depending on the
 * function it gives -1, 0, an empty string or the input unchanged.
 */
#include "Util/offset_util.h"

#include <gtest/gtest.h>

#include "lens_offset/lens_offset.h"
#include "lens_offset/offset_convert.h"
#include "llog/testing/log_capture.h"

namespace olmrender {
namespace {

using namespace OffsetUtil;

// The leading 2 is the lens count. The last word packs two values: 3113 is 12 * 256 + 41, so lens
// version 12 and lens type 41.
const std::string kLegacy41 =
    "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113";
// A dual-lens Solo2 frame of 3040 x 1520.
const std::string kSolo2 = "2_740_760_760_0_0_180_740_2280_760_0_0_0_3040_1520_19";

// Builds an expected value by calling the converter directly with the code that the rule under
// test should have picked.
std::string Converted(const std::string& in, int code) {
  std::string out;
  cvn::OffsetConvert::ConvertByLensType(in, out, code);
  return out;
}

TEST(OffsetUtilTest, Getters) {
  EXPECT_TRUE(IsValidOffset(kLegacy41));
  EXPECT_FALSE(IsValidOffset(""));
  EXPECT_EQ(GetOffsetVersion(kLegacy41), 1);
  EXPECT_EQ(GetOffsetVersion(cvn::LensOffset::DefaultOffset(41, 3)), 3);
  // Text that is no offset gives -1 for the format version and lens type, but 0 for the lens
  // count.
  EXPECT_EQ(GetOffsetVersion("junk"), -1);
  EXPECT_EQ(GetLensType(kLegacy41), 41);
  EXPECT_EQ(GetLensVersion(kLegacy41), 12);
  EXPECT_EQ(GetLensCount(kLegacy41), 2);
  EXPECT_EQ(GetLensType("junk"), -1);
  EXPECT_EQ(GetLensCount("junk"), 0);
  EXPECT_TRUE(HasLensConfig(kLegacy41));
  EXPECT_TRUE(IsDefaultOffset(kLegacy41));
  EXPECT_FALSE(IsDefaultOffset(kSolo2));
  EXPECT_EQ(ResolveCameraNameFromOffset(kLegacy41), kCameraNameSoloX2);
  EXPECT_EQ(ResolveCameraNameFromOffset("junk"), CameraName());
  EXPECT_EQ(LensTypeVariant(27), 2);
  EXPECT_EQ(LensTypeVariant(41), 0);
}

TEST(OffsetUtilTest, LensConfigTypes) {
  const std::string type62 = "2_1480_1520_1520_0_0_180_1480_4560_1520_0_0_0_6080_3040_62";
  // For lens type 62 the second argument decides between two config types, 36 without it and 37
  // with it.
  EXPECT_EQ(ResolveLensConfigType(type62, false), 36);
  EXPECT_EQ(ResolveLensConfigType(type62, true), 37);
  const std::string type24 = "2_1480_1520_1520_0_0_180_1480_4560_1520_0_0_0_6080_3040_24";
  EXPECT_EQ(ResolveLensConfigType(type24, true), 16);
  EXPECT_EQ(ResolveLensConfigType("junk", true), -1);
  AssetInfo info;
  info.offset = type62;
  info.isSelfie = true;
  // Through an AssetInfo, isSelfie takes the place of that second argument.
  EXPECT_EQ(ResolveLensConfigTypeFromAssetInfo(info), 37);
  EXPECT_EQ(ResolveLensConfigTypeFromAsset(nullptr), -1);
  // With both offsets empty, the camera name alone decides the gyro type.
  EXPECT_EQ(ResolveGyroTypeFromOffset("", "", "Corvana SoloR"), 17);
  EXPECT_EQ(ResolveGyroTypeFromOffset("", "", "Corvana Wisp"), 2);
  // A usable offset outranks the name: lens type 41 with version 12 gives 26, although the name
  // alone gives 2 as above.
  EXPECT_EQ(ResolveGyroTypeFromOffset(kLegacy41, "", "Corvana Wisp"), 26);
  EXPECT_EQ(ResolveGyroTypeFromOffset("", "", "Nobody"), -1);
}

TEST(OffsetUtilTest, Shell) {
  EXPECT_EQ(ResolveOffsetShell("", "junk", {}), "junk");
  OffsetConvertStates halo;
  halo.HaloProtect = true;
  EXPECT_EQ(ResolveOffsetShell("", kLegacy41, halo), Converted(kLegacy41, 30));
  OffsetConvertStates both;
  both.HaloProtect = true;
  both.WaterProof = true;
  const std::string solo = "2_1480_1520_1520_0_0_180_1480_4560_1520_0_0_0_6080_3040_13";
  // With both protections set this offset stays as it is, while WaterProof alone converts it with
  // code 4 below.
  EXPECT_EQ(ResolveOffsetShell("Corvana SOLO", solo, both), solo);
  OffsetConvertStates water;
  water.WaterProof = true;
  EXPECT_EQ(ResolveOffsetShell("Corvana SOLO", solo, water), Converted(solo, 4));
}

TEST(OffsetUtilTest, RenderOffsetRules) {
  AssetInfo plain;
  EXPECT_EQ(ResolveRenderOffset(plain, "", {}), "");
  // Too few words for an offset: the result is empty, unlike the unknown but well-formed offset
  // further down, which is kept.
  EXPECT_EQ(ResolveRenderOffset(plain, "2_1_2", {}), "");
  EXPECT_EQ(ResolveRenderOffset(plain, kLegacy41, {}), kLegacy41);
  // A lens type without a camera comes back unchanged.
  const std::string unknown = "2_1480_1520_1520_0_0_180_1480_4560_1520_0_0_0_6080_3040_99";
  EXPECT_EQ(ResolveRenderOffset(plain, unknown, {}), unknown);

  AssetInfo selfie;
  selfie.isSelfie = true;
  const std::string type33 = "2_1480_1520_1520_0_0_180_1480_4560_1520_0_0_0_6080_3040_33";
  std::string dual;
  // Selfie conversion depends on the lens type: the two-lens type 33 goes through
  // SelfieConvertDual and the one-lens type 58 through SelfieConvertSingle. Type 41 is left alone
  // even with isSelfie set.
  cvn::OffsetConvert::SelfieConvertDual(type33, dual, 0, 1);
  EXPECT_EQ(ResolveRenderOffset(selfie, type33, {}), dual);
  const std::string type58 = "1_1480_1520_1520_0_0_0_3040_3040_58";
  std::string single;
  cvn::OffsetConvert::SelfieConvertSingle(type58, single, 180, 0, 0);
  EXPECT_EQ(ResolveRenderOffset(selfie, type58, {}), single);
  EXPECT_EQ(ResolveRenderOffset(selfie, kLegacy41, {}), kLegacy41);
}

// Lens versions 5 and 9 render with the file's original offset when it is
// usable; a missing or broken one leaves the offset as it came.
TEST(OffsetUtilTest, OriginalOffsetOfLensVersions5And9) {
  // kLegacy41 with its lens word 0x0C29 (version 12) rewritten.
  auto withVersion = [](int version) {
    // Keeps everything up to and including the last underscore and replaces the packed word;
    // version 5 gives 5 * 256 + 41 = 1321.
    return kLegacy41.substr(0, kLegacy41.rfind('_') + 1) + std::to_string(version * 256 + 41);
  };
  const std::string original = kSolo2;
  struct Case {
    const char* what;
    int version;
    // Absent and empty are different cases: both keep the offset, but only the empty string is
    // logged as missing.
    std::optional<std::string> originalOffset;
    bool useOriginal;
    const char* log;
  };
  const Case cases[] = {
      {"version 5", 5, original, true, nullptr},
      {"version 9", 9, original, true, nullptr},
      {"version 12 keeps its own", 12, original, false, nullptr},
      {"no original offset", 5, std::nullopt, false, nullptr},
      {"empty original offset", 9, std::string(), false,
       "require original_offset in asset info, but it's missing"},
      {"broken original offset", 5, std::string("2_1_2"), false, "offset convert fail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string offset = withVersion(c.version);
    // Checks the rewritten string first, so a slip in withVersion fails here and not as a wrong
    // choice of offset.
    ASSERT_TRUE(IsValidOffset(offset));
    ASSERT_EQ(GetLensVersion(offset), c.version);
    AssetInfo info;
    info.originalOffset = c.originalOffset;
    llog::testing::LogCapture log;
    EXPECT_EQ(ResolveRenderOffset(info, offset, {}), c.useOriginal ? original : offset);
    // Rows without an expected message require that original_offset is not mentioned at all.
    if (c.log) EXPECT_NE(log.Text().find(c.log), std::string::npos) << log.Text();
    else EXPECT_EQ(log.Text().find("original_offset"), std::string::npos) << log.Text();
  }
}

TEST(OffsetUtilTest, Solo2WindowCrop) {
  struct Case {
    const char* what;
    std::optional<double> frameRate;
    int srcW, dstW;
    std::optional<std::string> firmware;
    // The conversion code expected for kSolo2, or -1 when it must come back unchanged.
    int code;
  };
  // The 1504 row also has a new firmware, which in the later rows leads to code 11, so its code 9
  // shows that the crop width is decided first. The row v1.2.0 guards against comparing versions
  // as text, where it would count as newer than v1.13.1.
  const Case cases[] = {
      {"100 fps", 100.0, 1000, 1000, std::nullopt, 9},
      {"1504 crop", std::nullopt, 1504, 1504, std::string("v9.9.9"), 9},
      {"2880 crop", std::nullopt, 3040, 2880, std::nullopt, 11},
      {"new firmware", std::nullopt, 1000, 1000, std::string("v1.13.1"), 11},
      {"newer firmware", std::nullopt, 1000, 1000, std::string("v1.20.0"), 11},
      {"old firmware", std::nullopt, 1000, 1000, std::string("v1.13.0"), -1},
      {"v1.2.0 is older", std::nullopt, 1000, 1000, std::string("v1.2.0"), -1},
  };
  for (const Case& c : cases) {
    AssetInfo info;
    info.isVideo = true;
    info.frameRate = c.frameRate;
    // Only the crop widths are set; they are enough to tell the 1504 and 2880 windows.
    info.cropSrcWidth = c.srcW;
    info.cropDstWidth = c.dstW;
    info.fwVersion = c.firmware;
    const std::string expected = c.code < 0 ? kSolo2 : Converted(kSolo2, c.code);
    EXPECT_EQ(ResolveRenderOffset(info, kSolo2, {}), expected) << c.what;
  }
}

TEST(OffsetUtilTest, CropThatFailsKeepsTheOffset) {
  AssetInfo info;
  info.cropSrcWidth = 1920;
  info.cropSrcHeight = 1080;  // not the lens frame's aspect: no crop
  info.cropDstWidth = 1920;
  info.cropDstHeight = 1080;
  EXPECT_EQ(ResolveRenderOffset(info, kLegacy41, {}), kLegacy41);
  AssetInfo crop;
  // A square source matches one lens's half of the 6080 x 3040 frame, so this crop is applied, and
  // the result must equal ConvertCrop called with the same sizes.
  crop.cropSrcWidth = 3040;
  crop.cropSrcHeight = 3040;
  crop.cropDstWidth = 2880;
  crop.cropDstHeight = 2880;
  std::string expected;
  cvn::OffsetConvert::ConvertCrop(kLegacy41, expected, 3040, 3040, 2880, 2880, 2880, 2880, 0, 0);
  EXPECT_EQ(ResolveRenderOffset(crop, kLegacy41, {}), expected);
}

TEST(OffsetUtilTest, ByPriority) {
  // The list gives the order of formats to try. The test spoils the candidates one after another:
  // V3 becomes unreadable, then V2 is removed, and each time the next format in the list is
  // returned. With no offset at all the result is empty.
  AssetInfo info;
  info.offset = kLegacy41;
  info.offsetV2 = cvn::LensOffset::DefaultOffset(41, 2);
  info.offsetV3 = cvn::LensOffset::DefaultOffset(41, 3);
  EXPECT_EQ(ResolveRenderOffsetByPriority(info, {3, 2, 1}, {}), *info.offsetV3);
  // Present but unreadable, which has to be passed over just like an absent offset.
  info.offsetV3 = "broken";
  EXPECT_EQ(ResolveRenderOffsetByPriority(info, {3, 2, 1}, {}), *info.offsetV2);
  info.offsetV2.reset();
  EXPECT_EQ(ResolveRenderOffsetByPriority(info, {3, 2, 1}, {}), kLegacy41);
  EXPECT_EQ(ResolveRenderOffsetByPriority(AssetInfo(), {3, 2, 1}, {}), "");
  EXPECT_EQ(MergeToV3Offset("", "", ""), "");
  EXPECT_EQ(MergeToV3Offset("junk", "", ""), "");
}

// A one-lens camera of lens type 58 with its three offsets: the merge gives a
// format-3 offset of lens type 74.
TEST(OffsetUtilTest, MergesTheThreeOffsetsOfALens) {
  // All three texts name lens type 58. V1 packs it with the lens version, 314 being 1 * 256 + 58,
  // while V2 and V3 have 58 as a word of its own.
  const std::string v1 = "1_1510.000_2001.000_1499.000_0.500_-0.250_0.125_4000_3000_314";
  const std::string v2 =
      "1_1300.000_2000.500_1500.500_1.000_-0.500_0.250_0.000000_0.000000_0.000000_1.00000000_"
      "-0.01500000_-0.02500000_0.00450000_4000_3000_58_131328";
  const std::string v3 =
      "1_1.100000_1200.000_1200.000_2000.000_1500.000_0.500_-0.250_0.125_0.000000_0.000000_0.000000_"
      "-0.10000000_0.01000000_-0.00100000_0.00000000_0.00000000_4000_3000_58_196864";
  const std::string merged = MergeToV3Offset(v1, v2, v3);
  // A merge that cannot be done returns an empty string, so this must hold before the result is
  // taken apart.
  ASSERT_FALSE(merged.empty());
  EXPECT_NE(merged, v3);
  EXPECT_EQ(GetOffsetVersion(merged), 3);
  EXPECT_EQ(GetLensType(merged), 74);
  // Without V2 the merge has nothing to blend; the V3 text serves alone.
  EXPECT_EQ(MergeToV3Offset(v1, "", v3), "");
}

TEST(OffsetUtilTest, FirmwareVersionsCompareAsNumbers) {
  // Compared field by field, 2 is less than 13; as text, "2" would sort after "13".
  EXPECT_LT(CompareFirmwareVersions("v1.2.0", "v1.13.1"), 0);
  EXPECT_GT(CompareFirmwareVersions("v1.13.2", "v1.13.1"), 0);
  EXPECT_EQ(CompareFirmwareVersions("v1.13.1", "v1.13.1"), 0);
  // An empty version ranks below a real one, so an unknown firmware counts as old.
  EXPECT_LT(CompareFirmwareVersions("", "v1.13.1"), 0);
  // The first field that differs decides, so "v2" needs no further fields; "v1.13" lacks the last
  // field and ranks below "v1.13.1".
  EXPECT_GT(CompareFirmwareVersions("v2", "v1.13.1"), 0);
  EXPECT_LT(CompareFirmwareVersions("v1.13", "v1.13.1"), 0);
}

}  // namespace
}  // namespace olmrender
