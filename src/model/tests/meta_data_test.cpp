/*
 * Checks the metadata read from media files and the rules built on it: output size, sub media
 * type, lens groups, firmware test, render type and render offset. Most tests describe a file with
 * Clip, let Meta write it through WriteCameraRecording and compare what MetaDataHelper reads back.
 * The files lie in the folder of the test's ScopedTestEnv, which is declared before the metadata
 * and so outlives it. Several helpers are also called with null and must answer false or a fixed
 * value.
 */
#include <gtest/gtest.h>

#include "lens_offset/lens_offset.h"
#include "model/dual_file_video_repair_unit.h"
#include "model/meta_data_helper.h"
#include "render/render_model/render_model_helper.h"
#include "model/single_file_video_repair_unit.h"
#include "model/testing/camera_recording.h"
#include "Source/video_asset.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

using testing::CameraRecording;
using testing::Int32Value;
using testing::LegacyOffset;
using testing::PairValue;

extra_info::MetadataValue Text(const std::string& text) { return extra_info::MetadataValue(text); }

struct Fixture {
  QString name = "clip.mp4";
  CameraRecording recording;
};

Fixture Clip(const char* name, int width, int height, const char* rate, const char* camera,
             extra_info::MetadataMap keys = {}) {
  Fixture f{name, {}};
  f.recording.width = width;
  f.recording.height = height;
  f.recording.rate = rate;
  f.recording.camera = camera ? camera : "";
  f.recording.keys = std::move(keys);
  f.recording.trailer = camera != nullptr || !f.recording.keys.empty();
  return f;
}

// The metadata of the fixture's file, written into the test's folder.
std::shared_ptr<BaseMetaData> Meta(const testing::ScopedTestEnv& env, const Fixture& f) {
  const QString path = env.Path(f.name);
  // EXPECT and not ASSERT, since ASSERT can only be used in functions that return void.
  EXPECT_TRUE(testing::WriteCameraRecording(path, f.recording)) << f.name.toStdString();
  return MetaDataHelper::CreateMetaData(path);
}

TEST(MetaDataTest, MissingAndPhotoFiles) {
  testing::ScopedTestEnv env;
  {
    testing::LogCapture log;
    EXPECT_EQ(MetaDataHelper::CreateMetaData(env.Path("missing.mp4")), nullptr);
    EXPECT_TRUE(log.Contains("file is not exists"));
  }
  // The file holds four letters and no picture data, so it is taken as a photo while its width
  // stays 0 and IsValid is false.
  ASSERT_TRUE(testing::WriteFile(env.Path("photo.jpg"), "jpeg"));
  const auto photo = MetaDataHelper::CreateMetaData(env.Path("photo.jpg"));
  ASSERT_NE(photo, nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<ImageMetaData>(photo), nullptr);
  EXPECT_EQ(photo->GetMediaType(), 0);
  EXPECT_EQ(photo->GetPath(), env.Path("photo.jpg"));
  EXPECT_EQ(photo->GetWidth(), 0);
  EXPECT_EQ(photo->GetSubMediaType(), 1005);
  EXPECT_FALSE(photo->IsValid());
}

TEST(MetaDataTest, PlainVideoFromTheContainer) {
  testing::EnsureApp();
  testing::ScopedTestEnv env;
  const QString path = env.Path("plain.mp4");
  ASSERT_TRUE(testing::MakeVideo(path, 96, 54, 0.4));
  const auto meta = MetaDataHelper::CreateMetaData(path);
  ASSERT_NE(meta, nullptr);
  EXPECT_TRUE(meta->IsValid());
  EXPECT_EQ(meta->GetMediaType(), 1);
  EXPECT_EQ(meta->GetWidth(), 96);
  EXPECT_EQ(meta->GetHeight(), 54);
  EXPECT_DOUBLE_EQ(meta->GetFrameRate(), 25);
  EXPECT_NEAR(meta->GetDuration(), 0.4, 0.05);
  EXPECT_GT(meta->GetFileSize(), 0);
  // Without a trailer there is no camera and no lens, and the output size is simply that of the
  // stream, not turned.
  EXPECT_FALSE(meta->GetCameraModel());
  EXPECT_EQ(meta->GetLensType(), 0);
  EXPECT_EQ(meta->GetLensCount(), 0);
  EXPECT_EQ(meta->GetSubMediaType(), 0);
  EXPECT_TRUE(meta->GetRenderOffset().isEmpty());
  EXPECT_EQ(meta->GetFileName(), "plain.mp4");
  EXPECT_EQ(meta->GetOutputResolution(), (ExportResolution{96, 54, false}));
  EXPECT_EQ(meta->GetViewRoll().ToRadians(), 0.0);
}

// A camera takes the recorded roll only where one other than 0 is recorded.
TEST(MetaDataTest, ViewRollOnlyWhereRecorded) {
  // Only the roll matters here: Init is empty, so this type reads nothing from rolled.mp4.
  struct Rolled : BaseMetaData {
    Rolled(double degrees) : BaseMetaData("rolled.mp4"), roll(degrees) {}
    void Init() override {}
    Angle GetViewRoll() const override { return Angle::Degrees(roll); }
    double roll;
  };
  EXPECT_FALSE(MetaDataHelper::HasViewRoll(nullptr));
  EXPECT_FALSE(MetaDataHelper::HasViewRoll(std::make_shared<Rolled>(0.0)));
  EXPECT_TRUE(MetaDataHelper::HasViewRoll(std::make_shared<Rolled>(-12.5)));
  EXPECT_TRUE(MetaDataHelper::HasViewRoll(std::make_shared<Rolled>(90.0)));
}

// The colour predicates read what the file declares.
TEST(MetaDataTest, ColourPredicatesFromTheFile) {
  testing::EnsureApp();
  testing::ScopedTestEnv env;
  // Each row encodes its own file with the given tags. The two answers are independent: limited709
  // is BT.709 without full range, and a file that declares nothing gives false for both. The HEVC
  // row declares the colour space alone and so is not full range.
  const struct {
    const char* name;
    QStringList args;
    bool bt709, full;
  } cases[] = {
      {"declared.mp4", {"-c:v", "libx264", "-color_range", "pc", "-colorspace", "bt709"}, true, true},
      {"limited709.mp4", {"-c:v", "libx264", "-color_range", "tv", "-colorspace", "bt709"}, true, false},
      {"undeclared.mp4", {"-c:v", "libx264"}, false, false},
      {"hevc709.mp4",
       {"-c:v", "libx265", "-x265-params", "log-level=none", "-pix_fmt", "yuv420p", "-colorspace", "bt709"},
       true,
       false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const QString path = env.Path(row.name);
    ASSERT_TRUE(testing::MakeVideo(path, 64, 48, 0.2, row.args));
    const auto meta = MetaDataHelper::CreateMetaData(path);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(MetaDataHelper::IsBt709ColorSpace(meta), row.bt709);
    EXPECT_EQ(MetaDataHelper::IsFullColorRange(meta), row.full);
  }
  EXPECT_FALSE(MetaDataHelper::IsBt709ColorSpace(nullptr));
}

// A recording cut off before its index: nothing states a frame rate.
TEST(MetaDataTest, FrameRateDefaultsTo30) {
  testing::EnsureApp();
  testing::ScopedTestEnv env;
  // The cut removes the index but the trailer is still appended, so the camera is known while rate
  // and duration have no source: the rate falls back to 30 and the duration stays 0.
  Fixture damaged = Clip("VID_20240101_120000_00_002.mp4", 640, 320, "30", "Corvana SOLO X2",
                         {{"offset", Text(LegacyOffset(2, 640, 320, 41))}});
  damaged.recording.damaged = true;
  const auto meta = Meta(env, damaged);
  ASSERT_NE(meta, nullptr);
  EXPECT_TRUE(meta->IsValid());  // the trailer was read
  EXPECT_EQ(meta->GetCameraModel(), olmrender::kCameraNameSoloX2);
  EXPECT_DOUBLE_EQ(meta->GetFrameRate(), 30);
  EXPECT_DOUBLE_EQ(meta->GetDuration(), 0);
}

TEST(MetaDataTest, OutputResolutionRules) {
  testing::EnsureApp();
  testing::ScopedTestEnv env;
  // The SoloR pair becomes twice its width by its width, 2 x 2944 = 5888 by 2944. The wide-angle
  // frame of 4352 x 2448 is cut to 3840 x 2160, and posture 3 swaps these sides and sets the third
  // member. One 1440 x 1440 lens file answers for both lenses with 2880 x 1440. In the last row
  // the recorded 2560 x 1440 wins over the stream's 1920 x 1080.
  const struct {
    const char* what;
    Fixture fixture;
    ExportResolution expected;
  } cases[] = {
      {"SoloR fisheye pair size",
       Clip("a.mp4", 2944, 2880, "30", "Corvana SoloR", {{"offset", Text(LegacyOffset(2, 2944, 2880, 33))}}),
       {5888, 2944, false}},
      {"SoloR wide-angle crop",
       Clip("b.mp4", 4352, 2448, "30", "Corvana SoloRS", {{"offset", Text(LegacyOffset(1, 4352, 2448, 63))}}),
       {3840, 2160, false}},
      {"SoloR wide-angle crop, turned by the posture",
       Clip("c.mp4", 4352, 2448, "30", "Corvana SoloR",
            {{"offset", Text(LegacyOffset(1, 4352, 2448, 34))}, {"cam_posture", Int32Value(3)}}),
       {2160, 3840, true}},
      {"lens file of a dual-lens recording",
       Clip("VID_20230101_120000_00_001.cvnv", 1440, 1440, "30", "Corvana SOLO",
            {{"offset", Text(LegacyOffset(2, 2880, 1440, 17))}}),
       {2880, 1440, false}},
      {"recorded resolution of a single-lens camera",
       Clip("d.cvnv", 1920, 1080, "30", "Corvana Dart 2",
            {{"offset", Text(LegacyOffset(1, 2560, 1440, 50))}, {"resolution_size", PairValue(2560, 1440)}}),
       {2560, 1440, false}},
  };
  for (const auto& c : cases) {
    const auto meta = Meta(env, c.fixture);
    ASSERT_NE(meta, nullptr) << c.what;
    EXPECT_EQ(meta->GetOutputResolution(), c.expected) << c.what;
  }
}

TEST(MetaDataTest, ProxyAndDefaultExportResolution) {
  testing::EnsureApp();
  testing::ScopedTestEnv env;
  // The recorded width is 8 times that of the stream, 5888 / 736.
  const Fixture proxy = Clip("LRV_20240101_120000_01_001.lrv", 736, 368, "30", "Corvana SOLO X2",
                             {{"offset", Text(LegacyOffset(2, 5888, 2944, 41))},
                              {"resolution_size", PairValue(5888, 2944)}});
  EXPECT_TRUE(Meta(env, proxy)->IsLowResolutionProxy());
  // The same keys with a stream as large as the recorded size make no proxy; the name changes as
  // well, from LRV to VID.
  Fixture full = proxy;
  full.name = "VID_20240101_120000_00_001.mp4";
  full.recording.width = 5888;
  full.recording.height = 2944;
  EXPECT_FALSE(Meta(env, full)->IsLowResolutionProxy());

  testing::LogCapture log;
  EXPECT_EQ(MetaDataHelper::GetDefaultExportResolution(nullptr), (ExportResolution{10, 10, false}));
  EXPECT_TRUE(log.Contains("meta is null"));

  // A selfie proxy: the recorded 16:9 scaled by an even factor of the output.
  const Fixture selfie = Clip("LRV_20240101_120000_01_002.lrv", 480, 270, "30", "Corvana Apex3",
                              {{"sub_media_type", Int32Value(18)}, {"resolution_size", PairValue(1920, 1080)}});
  const auto meta = Meta(env, selfie);
  ASSERT_TRUE(meta->IsLowResolutionProxy());
  ASSERT_EQ(meta->GetSubMediaType(), 18);
  // The output is the proxy's own 480 x 270, not the recorded 1920 x 1080, and the default export
  // is scaled from it. With f at 14 that gives 14 x 16 = 224 by 14 x 9 = 126; 15 would give an odd
  // height of 135.
  EXPECT_EQ(meta->GetOutputResolution(), (ExportResolution{480, 270, false}));
  // f = 480 / 2 / 16 = 15, made even: 14.
  EXPECT_EQ(MetaDataHelper::GetDefaultExportResolution(meta), (ExportResolution{224, 126, false}));
}

TEST(MetaDataTest, SubMediaTypeAndSlowMotion) {
  testing::EnsureApp();
  testing::ScopedTestEnv env;
  const std::string single_lens = LegacyOffset(1, 1920, 1080, 41);
  // Slow motion has two sources: a stream of 120 frames per second, or a recorded type of 17,
  // which counts even at 30. Type and flag can differ: the plain 120 row has type 0 and is still
  // slow motion. For a single-lens SOLO X2 file the rate decides the type as well, 17 at 120 and
  // 1000 at 30. The 4 recorded in the HDR row does not come back as it is but as 1004.
  const struct {
    const char* what;
    Fixture fixture;
    int sub_media_type;
    bool slow_motion;
  } cases[] = {
      {"plain 30 fps", Clip("a.mp4", 1920, 1080, "30", nullptr), 0, false},
      {"plain 120 fps", Clip("b.mp4", 1920, 1080, "120", nullptr), 0, true},
      {"PC HDR", Clip("c.mp4", 1920, 1080, "30", "Corvana PC", {{"sub_media_type", Int32Value(4)}}), 1004, false},
      {"Dart 3 plain",
       Clip("d.mp4", 1920, 1080, "30", "Corvana Dart 3", {{"offset", Text(LegacyOffset(1, 1920, 1080, 81))}}),
       1002, false},
      {"single-lens 120 fps", Clip("e.cvnv", 1920, 1080, "120", "Corvana SOLO X2", {{"offset", Text(single_lens)}}),
       17, true},
      {"single-lens 30 fps", Clip("f.cvnv", 1920, 1080, "30", "Corvana SOLO X2", {{"offset", Text(single_lens)}}),
       1000, false},
      {"explicit slow motion", Clip("g.mp4", 1920, 1080, "30", nullptr, {{"sub_media_type", Int32Value(17)}}), 17,
       true},
  };
  for (const auto& c : cases) {
    const auto meta = Meta(env, c.fixture);
    ASSERT_NE(meta, nullptr) << c.what;
    EXPECT_EQ(meta->GetSubMediaType(), c.sub_media_type) << c.what;
    EXPECT_EQ(meta->IsSlowMotion(), c.slow_motion) << c.what;
  }
}

TEST(MetaDataTest, SizeTestsAndLensGroups) {
  testing::EnsureApp();
  testing::ScopedTestEnv env;
  EXPECT_TRUE(MetaDataHelper::IsFisheyeSize(1440, 1440));
  // The sides need not be equal: 2944 x 2880 still counts. 0 x 0 would fit both ratios, 1:1 and
  // 2:1, so it has to be refused separately.
  EXPECT_TRUE(MetaDataHelper::IsFisheyeSize(2944, 2880));
  EXPECT_FALSE(MetaDataHelper::IsFisheyeSize(0, 0));
  EXPECT_TRUE(MetaDataHelper::IsEquirectangularSize(3840, 1920));
  EXPECT_FALSE(MetaDataHelper::IsEquirectangularSize(0, 0));
  const auto meta =
      Meta(env, Clip("a.mp4", 1920, 1080, "30", nullptr, {{"offset", Text(LegacyOffset(1, 1920, 1080, 68))}}));
  // The type comes out of the offset's closing field, which LegacyOffset wrote as 12 * 256 + 68 =
  // 3140. The group checks below rest on it, so a wrong type stops the test here.
  ASSERT_EQ(meta->GetLensType(), 68);
  EXPECT_TRUE(MetaDataHelper::IsSensor577Lens(meta));
  EXPECT_TRUE(MetaDataHelper::IsSensor577WideAngleLens(meta));
  EXPECT_TRUE(MetaDataHelper::IsWideAngle(meta));
  EXPECT_FALSE(MetaDataHelper::IsSensor283Lens(meta));
  EXPECT_FALSE(MetaDataHelper::IsWideAngle(nullptr));
}

TEST(MetaDataTest, PostureAngles) {
  // A selfie turns the other way, by 360 minus the plain rotation: posture 1 gives 270 and 90,
  // posture 3 gives 90 and 270, and 180 is its own mirror. An absent posture, 0 and 4 all give 0.
  const struct {
    std::optional<int> posture;
    int rotation, selfie_rotation, angle;
  } cases[] = {
      {std::nullopt, 0, 0, 0}, {0, 0, 0, 0}, {1, 270, 90, 90}, {2, 180, 180, 180}, {3, 90, 270, 270}, {4, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const int posture = c.posture.value_or(-1);
    EXPECT_EQ(MetaDataHelper::PostureRotation(c.posture, false), c.rotation) << posture;
    EXPECT_EQ(MetaDataHelper::PostureRotation(c.posture, true), c.selfie_rotation) << posture;
    EXPECT_EQ(MetaDataHelper::PostureAngle(true, posture), c.angle) << posture;
    EXPECT_EQ(MetaDataHelper::PostureAngle(false, posture), 0) << posture;
  }
}

// The one-lens test and the glidelock-online size, each on the asset of a file.
TEST(MetaDataTest, SingleLensAndGlidelockOnlineSteps) {
  testing::EnsureApp();
  testing::ScopedTestEnv env;
  const extra_info::MetadataValue online = Int32Value(1);
  // With the online key set the one-lens test is false, even for a Dart 2 with a one-lens offset.
  // The size is then the recorded one or else the given start, with its sides swapped: 2560 x 1440
  // gives 1440 x 2560, and 1920 x 1080 gives 1080 x 1920. The Dart row has the key but gets no
  // size, and neither do the rows without the key.
  const struct {
    const char* what;
    Fixture fixture;
    bool single_lens;
    std::optional<ExportResolution> online_size;  // with the start 1920 x 1080, turned
  } cases[] = {
      {"one-lens Dart 2", Clip("a.mp4", 1920, 1080, "30", "Corvana Dart 2", {{"offset", Text(LegacyOffset(1, 1920, 1080, 50))}}),
       true, std::nullopt},
      {"glidelock-online SOLO X2 with a recorded size",
       Clip("b.mp4", 1920, 1080, "30", "Corvana SOLO X2",
            {{"offset", Text(LegacyOffset(1, 1920, 1080, 50))}, {"is_glidelock_online", online},
             {"resolution_size", PairValue(2560, 1440)}}),
       false, ExportResolution{1440, 2560, true}},
      {"glidelock-online Dart 2 without one",
       Clip("c.mp4", 1920, 1080, "30", "Corvana Dart 2",
            {{"offset", Text(LegacyOffset(1, 1920, 1080, 50))}, {"is_glidelock_online", online}}),
       false, ExportResolution{1080, 1920, true}},
      {"glidelock-online Dart", Clip("d.mp4", 1920, 1080, "30", "Corvana Dart", {{"is_glidelock_online", online}}),
       false, std::nullopt},
      {"two-lens SOLO", Clip("e.mp4", 2880, 1440, "30", "Corvana SOLO", {{"offset", Text(LegacyOffset(2, 2880, 1440, 17))}}),
       false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto meta = Meta(env, c.fixture);
    ASSERT_NE(meta, nullptr) << c.what;
    // A raw pointer to what meta holds, so meta has to stay alive for as long as asset is used.
    olmrender::VideoAsset* asset = meta->GetAsset().get();
    ASSERT_NE(asset, nullptr) << c.what;
    EXPECT_EQ(MetaDataHelper::IsSingleLensActionVideo(asset), c.single_lens) << c.what;
    olmrender::AssetInfo info;
    ASSERT_TRUE(asset->Parse(0x1021D)) << c.what;
    asset->GetDescMetadata(info);
    EXPECT_EQ(MetaDataHelper::GlidelockOnlineResolution(asset, info, {1920, 1080, false}, true), c.online_size)
        << c.what;
  }
  EXPECT_FALSE(MetaDataHelper::IsSingleLensActionVideo(nullptr));
  EXPECT_EQ(MetaDataHelper::GlidelockOnlineResolution(nullptr, {}, {1, 1, false}, false), std::nullopt);
}

TEST(MetaDataTest, SoloRWideAngleFirmwareAboveOneThreeEight) {
  testing::EnsureApp();
  testing::ScopedTestEnv env;
  // Version parts compare as numbers from the left: 1.2.99 is below 1.3.8 although 99 is above 8,
  // and v2 is above it with no further parts. 1.3.8 itself is not enough. The leading v is
  // required, while a suffix after an underscore does no harm. Lens type 33 and the SoloRS fail
  // however new the firmware is.
  const struct {
    const char* camera;
    int lens_type;
    const char* firmware;  // "fw_version"
    bool expected;
  } cases[] = {
      {"Corvana SoloR", 63, "v1.3.9_build", true},   {"Corvana SoloR", 34, "v1.4_a", true},
      {"Corvana SoloR", 63, "v2", true},             {"Corvana SoloR", 63, "v1.3.8_build", false},
      {"Corvana SoloR", 63, "v1.2.99_build", false}, {"Corvana SoloR", 63, "1.4.0", false},
      {"Corvana SoloR", 63, "", false},         {"Corvana SoloR", 33, "v1.4.0_a", false},
      {"Corvana SoloRS", 63, "v1.4.0_a", false},
  };
  int index = 0;
  for (const auto& c : cases) {
    extra_info::MetadataMap keys = {{"offset", Text(LegacyOffset(1, 4352, 2448, c.lens_type))}};
    // Replaces the fw_version that CameraKeys puts in by default, so the row with an empty text
    // stores an empty version and not the usual one.
    keys["fw_version"] = Text(c.firmware);
    const QString name = QString("fw%1.mp4").arg(index++);
    const auto meta = Meta(env, Clip(name.toUtf8().constData(), 4352, 2448, "30", c.camera, keys));
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(MetaDataHelper::IsSoloRWideAngleNewFirmware(meta), c.expected)
        << c.camera << " " << c.lens_type << " " << c.firmware;
  }
  EXPECT_FALSE(MetaDataHelper::IsSoloRWideAngleNewFirmware(nullptr));
}

TEST(RenderTypeTest, UnitsByTheirReferenceMetadata) {
  testing::EnsureApp();
  testing::ScopedTestEnv env;
  // The paths are made up; the expected render types follow from the reference metadata attached
  // here.
  auto record = [](std::shared_ptr<BaseMetaData> refer, bool with_refer = true) {
    auto info = std::make_shared<RepairFileInfo>();
    info->SetDir("/x");
    info->SetFileName("VID_1.cvnv");
    if (with_refer) info->SetReferFile("/x/ref.cvnv");
    info->SetRepairReferMeta(refer);
    return info;
  };
  const char* x2 = "Corvana SOLO X2";
  const auto pano = Meta(env, Clip("pano.cvnv", 5760, 2880, "30", x2, {{"offset", Text(LegacyOffset(2, 5760, 2880, 41))}}));
  // One lens of a pair: the stream is 1440 x 1440 while its offset describes two lenses over 2880
  // x 1440. Alone it resolves to Plain, and two such files in one unit make a Pano.
  const auto fisheye_pair =
      Meta(env, Clip("pair.cvnv", 1440, 1440, "30", x2, {{"offset", Text(LegacyOffset(2, 2880, 1440, 41))}}));
  const auto single_lens =
      Meta(env, Clip("single.cvnv", 1920, 1080, "30", x2, {{"offset", Text(LegacyOffset(1, 1920, 1080, 41))}}));
  const auto unnamed = Meta(env, Clip("phone.mp4", 1920, 1080, "30", nullptr));
  using RT = BaseRepairUnit::RenderType;
  const struct {
    const char* what;
    std::shared_ptr<BaseRepairUnit> unit;
    RT expected;
  } cases[] = {
      {"panorama in one file", std::make_shared<SingleFileVideoRepairUnit>(record(pano)), RT::Pano},
      {"one lens file of a pair", std::make_shared<SingleFileVideoRepairUnit>(record(fisheye_pair)), RT::Plain},
      {"both lens files", std::make_shared<DualFileVideoRepairUnit>(record(fisheye_pair), record(fisheye_pair)), RT::Pano},
      {"single-lens fisheye", std::make_shared<SingleFileVideoRepairUnit>(record(single_lens)), RT::SingleFishEye},
      {"no camera", std::make_shared<SingleFileVideoRepairUnit>(record(unnamed)), RT::Unknown},
      {"no unit", nullptr, RT::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RenderModelHelper::ResolveRenderType(c.unit), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace repair

namespace repair {
namespace {

// A camera file: a real recording with a metadata trailer appended.
TEST(CameraTrailerTest, MetadataComesFromTheTrailer) {
  testing::EnsureApp();
  testing::ScopedTestEnv env;
  const std::string offset = LegacyOffset(2, 128, 64, 41);
  // Not more than twice the stream: no proxy.
  const auto meta = Meta(env, Clip("VID_20240101_120000_00_001.cvnv", 128, 64, "30", "Corvana SOLO X2",
                                   {{"offset", Text(offset)}, {"resolution_size", PairValue(256, 128)}}));
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->GetCameraModel(), olmrender::kCameraNameSoloX2);
  EXPECT_EQ(meta->GetOffset().toStdString(), offset);
  EXPECT_EQ(meta->GetRenderOffset().toStdString(), offset);
  EXPECT_EQ(meta->GetLensCount(), 2);
  EXPECT_EQ(meta->GetLensType(), 41);
  EXPECT_EQ(meta->GetWidth(), 128);
  EXPECT_EQ(meta->GetImageLayout(), 2);
  EXPECT_FALSE(meta->IsLowResolutionProxy());
  // The recorded 256 x 128 is exactly twice the stream, which is still no proxy, and the recorded
  // size becomes the output.
  EXPECT_EQ(meta->GetOutputResolution(), (ExportResolution{256, 128, false}));
  ASSERT_TRUE(meta->GetAssetInfo()->resolutionWidth.has_value());
  EXPECT_EQ(*meta->GetAssetInfo()->resolutionWidth, 256);
  // The container still plays: the trailer follows the boxes.
  EXPECT_TRUE(meta->GetAsset()->HasVideoStream());
}

// The render offset is the newest version the file carries, except that a
// SOLO X2 whose newest offset is the factory default falls back to version 1.
TEST(CameraTrailerTest, RenderOffsetByVersion) {
  testing::EnsureApp();
  testing::ScopedTestEnv env;
  const std::string v1 = LegacyOffset(2, 5760, 2880, 41);
  const std::string default_v3 = cvn::LensOffset::DefaultOffset(41, 3);
  const std::string default_v2 = cvn::LensOffset::DefaultOffset(41, 2);
  ASSERT_FALSE(default_v3.empty());
  // Calibrated offsets: the first lens's first distortion coefficient is its own.
  std::string own_v3 = default_v3;
  // The underscores on both sides make the match a whole field. If the default no longer holds
  // this number, find returns npos and replace throws std::out_of_range, so the test cannot go on
  // with an unchanged offset.
  own_v3.replace(own_v3.find("_0.23352458_"), 12, "_0.23391458_");
  std::string own_v2 = default_v2;
  own_v2.replace(own_v2.find("_-0.15885615_"), 13, "_-0.15811615_");
  ASSERT_EQ(cvn::LensOffset::IsDefaultOffset(own_v3), 0);
  ASSERT_EQ(cvn::LensOffset::IsDefaultOffset(own_v2), 0);
  // The highest version present wins, v3 over v1 and v2 over v1. A SOLO X2 goes back to v1 when
  // that version is the factory default; the SoloR row carries the same default v3 and keeps it.
  const struct {
    const char* what;
    const char* camera;
    std::vector<std::pair<const char*, std::string>> offsets;
    std::string expected;
    std::string logged_default;  // empty: no switch
  } cases[] = {
      {"SOLO X2 with the default v3", "Corvana SOLO X2", {{"offset", v1}, {"offset_v3", default_v3}}, v1, default_v3},
      {"SOLO X2 with its own v3", "Corvana SOLO X2", {{"offset", v1}, {"offset_v3", own_v3}}, own_v3, ""},
      {"another camera keeps the default v3", "Corvana SoloR", {{"offset", v1}, {"offset_v3", default_v3}},
       default_v3, ""},
      {"SOLO X2 with the default v2", "Corvana SOLO X2", {{"offset", v1}, {"offset_v2", default_v2}}, v1, default_v2},
      {"v2 before v1", "Corvana SOLO X2", {{"offset", v1}, {"offset_v2", own_v2}}, own_v2, ""},
      {"v1 alone", "Corvana SOLO X2", {{"offset", v1}}, v1, ""},
  };
  int file = 0;
  for (const auto& c : cases) {
    extra_info::MetadataMap keys;
    for (const auto& [key, text] : c.offsets) keys[key] = Text(text);
    // The counter gives each row its own file name, ending in 001, 002 and so on.
    const QString name = QString("VID_20240101_120000_00_%1.cvnv").arg(++file, 3, 10, QChar('0'));
    // Has to exist before Meta runs, since the switch is logged while the metadata is made and not
    // when GetRenderOffset is called.
    testing::LogCapture log;
    const auto meta = Meta(env, Clip(name.toLatin1().constData(), 5760, 2880, "30", c.camera, keys));
    const bool switched = log.Contains("default offset value is : ");
    const bool logged = log.Contains("default offset value is : " + c.logged_default + ", switch to v1");
    ASSERT_NE(meta, nullptr) << c.what;
    EXPECT_EQ(meta->GetRenderOffset().toStdString(), c.expected) << c.what;
    // switched looks for the start of the message alone, so it also catches a switch in a row that
    // expects none; logged checks which offset the message names.
    EXPECT_EQ(switched, !c.logged_default.empty()) << c.what;
    if (!c.logged_default.empty()) EXPECT_TRUE(logged) << c.what;
  }
}

}  // namespace
}  // namespace repair
