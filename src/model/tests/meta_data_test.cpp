#include <gtest/gtest.h>

#include <cstring>

#include "extra_info/file_source.h"
#include "extra_info/frame_type.h"
#include "extra_info/io_tool.h"
#include "extra_info/serializer/cpp_pb_serializer.h"
#include "extra_info/serializer/metadata_container.h"

#include "model/meta_data_helper.h"
#include "model/render_type_resolver.h"
#include "model/single_file_video_repair_unit.h"
#include "model/dual_file_video_repair_unit.h"
#include "model/video_asset.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

std::string Le32(int32_t value) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

std::string Size(int w, int h) { return Le32(w) + Le32(h); }

struct Fixture {
  const char* path = "/x/clip.mp4";
  int width = 0;
  int height = 0;
  double fps = 30;
  CameraMetadata camera;
};

std::shared_ptr<VideoMetaData> Meta(const Fixture& f) {
  ContainerInfo container;
  container.has_video = true;
  container.width = f.width;
  container.height = f.height;
  container.frame_rate = f.fps;
  auto meta = std::make_shared<VideoMetaData>(f.path);
  meta->InitFromAsset(std::make_shared<VideoAsset>(f.path, container, f.camera), false);
  return meta;
}

TEST(MetaDataTest, MissingAndPhotoFiles) {
  testing::ScopedTestEnv env;
  {
    testing::LogCapture log;
    EXPECT_EQ(MetaDataHelper::CreateMetaData(env.Path("missing.mp4")), nullptr);
    EXPECT_TRUE(log.Contains("file is not exists"));
  }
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
  EXPECT_EQ(meta->GetCameraModel(), nullptr);
  EXPECT_EQ(meta->GetLensType(), 0);
  EXPECT_EQ(meta->GetLensCount(), 0);
  EXPECT_EQ(meta->GetSubMediaType(), 0);
  EXPECT_TRUE(meta->GetRenderOffset().isEmpty());
  EXPECT_EQ(meta->GetFileName(), "plain.mp4");
  EXPECT_EQ(meta->GetOutputResolution(), (ExportResolution{96, 54, false}));
}

// The colour predicates read what the file declares.
TEST(MetaDataTest, ColourPredicatesFromTheFile) {
  testing::EnsureApp();
  testing::ScopedTestEnv env;
  const struct {
    const char* name;
    QStringList args;
    bool bt709, full;
  } cases[] = {
      {"declared.mp4", {"-c:v", "libx264", "-color_range", "pc", "-colorspace", "bt709"}, true, true},
      {"limited709.mp4", {"-c:v", "libx264", "-color_range", "tv", "-colorspace", "bt709"}, true, false},
      {"undeclared.mp4", {"-c:v", "libx264"}, false, false},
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

TEST(MetaDataTest, FrameRateDefaultsTo30) {
  ContainerInfo container;
  container.has_video = true;
  auto meta = std::make_shared<VideoMetaData>("/x/a.mp4");
  meta->InitFromAsset(std::make_shared<VideoAsset>("/x/a.mp4", container, std::nullopt), false);
  EXPECT_DOUBLE_EQ(meta->GetFrameRate(), 30);
}

TEST(MetaDataTest, OutputResolutionRules) {
  const struct {
    const char* what;
    Fixture fixture;
    ExportResolution expected;
  } cases[] = {
      {"SoloR fisheye pair size", {"/x/a.mp4", 2944, 2880, 30, {{"camera_type", "Corvana SoloR"}}}, {5888, 2944, false}},
      {"SoloR wide-angle crop",
       {"/x/a.mp4", 4352, 2448, 30, {{"camera_type", "Corvana SoloRS"}, {"lens_type", Le32(34)}}},
       {3840, 2160, false}},
      {"SoloR wide-angle crop, turned by the posture",
       {"/x/a.mp4", 4352, 2448, 30,
        {{"camera_type", "Corvana SoloR"}, {"lens_type", Le32(34)}, {"cam_posture", Le32(3)}}},
       {2160, 3840, true}},
      {"lens file of a dual-lens recording",
       {"/x/VID_20230101_120000_00_001.cvnv", 1440, 1440, 30,
        {{"camera_type", "Corvana SOLO"}, {"offset", "2_1_2_3_40"}}},
       {2880, 1440, false}},
      {"recorded resolution of a single-lens camera",
       {"/x/a.cvnv", 1920, 1080, 30,
        {{"camera_type", "Corvana Dart 2"}, {"offset", "1_1_2_3_40"}, {"resolution_size", Size(2560, 1440)}}},
       {2560, 1440, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Meta(c.fixture)->GetOutputResolution(), c.expected) << c.what;
  }
}

TEST(MetaDataTest, ProxyAndDefaultExportResolution) {
  Fixture proxy{"/x/LRV_1.lrv", 736, 368, 30, {{"camera_type", "Corvana SOLO X2"}, {"resolution_size", Size(5888, 2944)}}};
  EXPECT_TRUE(Meta(proxy)->IsLowResolutionProxy());
  Fixture full = proxy;
  full.width = 5888;
  full.height = 2944;
  EXPECT_FALSE(Meta(full)->IsLowResolutionProxy());

  testing::LogCapture log;
  EXPECT_EQ(MetaDataHelper::GetDefaultExportResolution(nullptr), (ExportResolution{10, 10, false}));
  EXPECT_TRUE(log.Contains("meta is null"));

  // A selfie proxy: the recorded 16:9 scaled by an even factor of the output.
  Fixture selfie{"/x/LRV_2.lrv", 480, 270, 30,
                 {{"camera_type", "Corvana Apex3"}, {"sub_media_type", Le32(18)}, {"resolution_size", Size(1920, 1080)}}};
  const auto meta = Meta(selfie);
  ASSERT_TRUE(meta->IsLowResolutionProxy());
  ASSERT_EQ(meta->GetSubMediaType(), 18);
  EXPECT_EQ(meta->GetOutputResolution(), (ExportResolution{480, 270, false}));
  // f = 480 / 2 / 16 = 15, made even: 14.
  EXPECT_EQ(MetaDataHelper::GetDefaultExportResolution(meta), (ExportResolution{224, 126, false}));
}

TEST(MetaDataTest, SubMediaTypeAndSlowMotion) {
  const struct {
    const char* what;
    Fixture fixture;
    int sub_media_type;
    bool slow_motion;
  } cases[] = {
      {"plain 30 fps", {"/x/a.mp4", 1920, 1080, 30, {}}, 0, false},
      {"plain 120 fps", {"/x/a.mp4", 1920, 1080, 120, {}}, 0, true},
      {"PC HDR", {"/x/a.mp4", 1920, 1080, 30, {{"camera_type", "Corvana PC"}, {"sub_media_type", Le32(4)}}}, 1004, false},
      {"Dart 3 plain", {"/x/a.mp4", 1920, 1080, 30, {{"camera_type", "Corvana Dart 3"}}}, 1002, false},
      {"single-lens 120 fps",
       {"/x/a.cvnv", 1920, 1080, 120, {{"camera_type", "Corvana SOLO X2"}, {"offset", "1_1_2_40"}}}, 17, true},
      {"single-lens 30 fps",
       {"/x/a.cvnv", 1920, 1080, 30, {{"camera_type", "Corvana SOLO X2"}, {"offset", "1_1_2_40"}}}, 1000, false},
      {"explicit slow motion", {"/x/a.mp4", 1920, 1080, 30, {{"sub_media_type", Le32(17)}}}, 17, true},
  };
  for (const auto& c : cases) {
    const auto meta = Meta(c.fixture);
    EXPECT_EQ(meta->GetSubMediaType(), c.sub_media_type) << c.what;
    EXPECT_EQ(meta->IsSlowMotion(), c.slow_motion) << c.what;
  }
}

TEST(MetaDataTest, SizeTestsAndLensGroups) {
  EXPECT_TRUE(MetaDataHelper::IsFisheyeSize(1440, 1440));
  EXPECT_TRUE(MetaDataHelper::IsFisheyeSize(2944, 2880));
  EXPECT_FALSE(MetaDataHelper::IsFisheyeSize(0, 0));
  EXPECT_TRUE(MetaDataHelper::IsEquirectangularSize(3840, 1920));
  EXPECT_FALSE(MetaDataHelper::IsEquirectangularSize(0, 0));
  const auto meta = Meta({"/x/a.mp4", 10, 10, 30, {{"lens_type", Le32(68)}}});
  EXPECT_TRUE(MetaDataHelper::IsSensor577Lens(meta));
  EXPECT_TRUE(MetaDataHelper::IsSensor577WideAngleLens(meta));
  EXPECT_TRUE(MetaDataHelper::IsWideAngle(meta));
  EXPECT_FALSE(MetaDataHelper::IsSensor283Lens(meta));
  EXPECT_FALSE(MetaDataHelper::IsWideAngle(nullptr));
}

TEST(RenderTypeTest, UnitsByTheirReferenceMetadata) {
  auto record = [](std::shared_ptr<BaseMetaData> refer, bool with_refer = true) {
    auto info = std::make_shared<RepairFileInfo>();
    info->SetDir("/x");
    info->SetFileName("VID_1.cvnv");
    if (with_refer) info->SetReferFile("/x/ref.cvnv");
    info->SetRepairReferMeta(refer);
    return info;
  };
  const auto pano = Meta({"/x/a.cvnv", 5760, 2880, 30, {{"camera_type", "Corvana SOLO X2"}, {"offset", "2_1_2_40"}}});
  const auto fisheye_pair = Meta({"/x/a.cvnv", 1440, 1440, 30, {{"camera_type", "Corvana SOLO X2"}, {"offset", "2_1_2_40"}}});
  const auto single_lens = Meta({"/x/a.cvnv", 1920, 1080, 30, {{"camera_type", "Corvana SOLO X2"}, {"offset", "1_1_2_40"}}});
  const auto unnamed = Meta({"/x/a.mp4", 1920, 1080, 30, {}});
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
    EXPECT_EQ(RenderTypeResolver::ResolveRenderType(c.unit), c.expected) << c.what;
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
  const QString path = env.Path("VID_20240101_120000_00_001.cvnv");
  ASSERT_TRUE(testing::MakeVideo(path, 128, 64, 0.3, {"-c:v", "mpeg4", "-f", "mp4"}));
  struct Pair {
    uint32_t x, y;
  } resolution{256, 128};  // not more than twice the stream: no proxy
  extra_info::MetadataContainer record(std::make_shared<extra_info::CppPbSerializer>());
  record.Set("camera_type", extra_info::MetadataValue("Corvana SOLO X2"));
  record.Set("offset", extra_info::MetadataValue("2_1_2_3_4_5_6_40"));
  record.Set("resolution_size", extra_info::MetadataValue(resolution));
  std::string payload;
  ASSERT_TRUE(record.Serialize(&payload));
  {
    extra_info::FileSource source(path.toStdString());
    extra_info::IOTool tool(&source);
    ASSERT_EQ(tool.CreateExtraInfo(3), 0);
    ASSERT_EQ(tool.AppendFrame(extra_info::FrameTypeMetadata, reinterpret_cast<const uint8_t*>(payload.data()),
                               static_cast<int32_t>(payload.size())),
              0);
  }
  const auto meta = MetaDataHelper::CreateMetaData(path);
  ASSERT_NE(meta, nullptr);
  EXPECT_TRUE(CameraModels::Is(meta->GetCameraModel(), "Corvana SOLO X2"));
  EXPECT_EQ(meta->GetOffset(), "2_1_2_3_4_5_6_40");
  EXPECT_EQ(meta->GetRenderOffset(), "2_1_2_3_4_5_6_40");
  EXPECT_EQ(meta->GetLensCount(), 2);
  EXPECT_EQ(meta->GetLensType(), 40);
  EXPECT_EQ(meta->GetWidth(), 128);
  EXPECT_EQ(meta->GetImageLayout(), 2);
  EXPECT_FALSE(meta->IsLowResolutionProxy());
  EXPECT_EQ(meta->GetOutputResolution(), (ExportResolution{256, 128, false}));
  ASSERT_TRUE(meta->GetAssetInfo()->resolution_size.has_value());
  EXPECT_EQ(meta->GetAssetInfo()->resolution_size->first, 256);
  // The container still plays: the trailer follows the boxes.
  EXPECT_TRUE(meta->GetAsset()->Container().has_value());
}

}  // namespace
}  // namespace repair
