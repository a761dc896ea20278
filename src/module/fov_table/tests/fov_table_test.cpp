/*
 * Checks the key texts that describe a recording to the two distance tables, then the reading and
 * lookup of the tables themselves. Recordings are written to disk and read back through
 * MetaDataHelper, so the keys come from parsed metadata. The JSON tests write small tables of
 * their own, apart from the last, which reads the shipped ones. LoadTables replaces tables that
 * the static lookups share, so a test loads its own before it calls LookupTable1 or LookupTable2.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fov_table/fov_json_info.h"
#include "fov_table/fov_table.h"
#include "model/meta_data_helper.h"
#include "model/testing/camera_recording.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

constexpr double kPi = 3.141592653589793;

// The metadata of a recording of the camera (none: a phone's file without
// a trailer); a size of 0 is a recording whose container is lost.
std::shared_ptr<BaseMetaData> Meta(const char* camera, int width, int height, const char* rate = "30") {
  testing::EnsureApp();
  // Static like the counter below: metadata returned earlier keeps its file, and no later call
  // writes over it, as the first recording is clip1.mp4 and the second clip2.mp4.
  static const testing::ScopedTestEnv env;
  static int files = 0;
  testing::CameraRecording recording;
  recording.camera = camera ? camera : "";
  recording.trailer = camera != nullptr;
  recording.damaged = width == 0;
  if (width != 0) {
    recording.width = width;
    recording.height = height;
  }
  recording.rate = rate;
  const QString path = env.Path(QString("clip%1.mp4").arg(++files));
  EXPECT_TRUE(testing::WriteCameraRecording(path, recording));
  return MetaDataHelper::CreateMetaData(path);
}

// Key texts are case-sensitive: "linear" is unknown and falls back to 2, the same number "Linear"
// has, so only the log line tells the fallback from a match.
TEST(FovTableTest, KeysAndTypes) {
  testing::LogCapture log;
  EXPECT_EQ(FovTable::GetFovTypeFromKey("linear"), 2);
  EXPECT_EQ(FovTable::GetFovTypeFromKey("Fpv"), 8);
  EXPECT_EQ(FovTable::GetFovTypeFromKey("Super_perspective"), 101);
  EXPECT_EQ(FovTable::GetKeyFromFovType(3), "");
  EXPECT_EQ(FovTable::GetKeyFromFovType(12), "LinearHorizonWider");
  EXPECT_TRUE(log.Contains("not known key : linear"));
  EXPECT_TRUE(log.Contains("unsupported type 3"));
}

// The ratio decides, not the size: 3840x1920 and 5760x2880 both give 2:1, and 2160/800 = 2.7 gives
// 27:10. A ratio without a name, such as 1000/300, is written with the raw numbers, and a lost
// size counts as 2:1.
TEST(FovTableTest, OriginalScale) {
  const struct {
    int w, h;
    const char* scale;
  } cases[] = {{3840, 1920, "OriginalScale2:1"}, {5760, 2880, "OriginalScale2:1"},
               {2160, 800, "OriginalScale27:10"}, {1000, 300, "OriginalScale1000:300"},
               {0, 0, "OriginalScale2:1"},        {1920, 1080, "OriginalScale16:9"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FovTable::BuildTable1Keys(Meta(nullptr, c.w, c.h), 8, false).value("OriginalScale"), c.scale)
        << c.w << "x" << c.h;
  }
}

TEST(FovTableTest, CommonKeys) {
  // 30000/1001 is about 29.97 frames a second and must still give the table's "30fps".
  const FovKeyMap unnamed = FovTable::BuildTable1Keys(Meta(nullptr, 1920, 1080, "30000/1001"), 8, false);
  EXPECT_EQ(unnamed.value("CameraType"), "Unknown");
  EXPECT_EQ(unnamed.value("VideoOrPhoto"), "Video");
  EXPECT_EQ(unnamed.value("Mode"), "Sphere");
  EXPECT_EQ(unnamed.value("FPS"), "30fps");
  EXPECT_EQ(unnamed.value("GlideLock"), "glideLockOff");
  EXPECT_EQ(unnamed.value("Horizontal"), "Horizontal");
  EXPECT_EQ(FovTable::BuildTable1Keys(Meta("Corvana SOLO X2", 1920, 1080), 8, true).value("CameraType"), "SoloX2");
  EXPECT_EQ(FovTable::BuildTable1Keys(Meta("Corvana Dart 2", 1920, 1080), 8, true).value("CameraType"), "DART2");
  EXPECT_EQ(FovTable::BuildTable2Keys(Meta(nullptr, 1920, 1080), 1, 8, true).value("GlideLock"), "glideLockOn");
  // Null metadata gives an empty map, not a map of "Unknown" texts.
  EXPECT_TRUE(FovTable::BuildTable1Keys(nullptr, 8, true).isEmpty());
  EXPECT_TRUE(FovTable::BuildTable2Keys(nullptr, 1, 8, true).isEmpty());
}

// Aspect type 3 depends on the camera in table 1: 16:9 for the SoloRS, 9:16 for the other one.
// Table 2 drops the orientation, so types 8 and 3 share 16:9, and 6 and 7 share 4:3. Type 14 has
// no ratio and leaves the bare prefix.
TEST(FovTableTest, DisplayAndScreenRatios) {
  const auto solo_rs = Meta("Corvana SoloRS", 1920, 1080);
  const auto other = Meta("Corvana SOLO X2", 1920, 1080);
  EXPECT_EQ(FovTable::BuildTable1Keys(solo_rs, 3, false).value("DisplayScale"), "DisplayScale16:9");
  EXPECT_EQ(FovTable::BuildTable1Keys(other, 3, false).value("DisplayScale"), "DisplayScale9:16");
  EXPECT_EQ(FovTable::BuildTable1Keys(other, 5, false).value("DisplayScale"), "DisplayScale235:100");
  EXPECT_EQ(FovTable::BuildTable1Keys(other, 14, false).value("DisplayScale"), "DisplayScale");
  const struct {
    int type;
    const char* ratio;
  } screens[] = {{8, "16:9"}, {3, "16:9"}, {6, "4:3"}, {7, "4:3"}, {9, "27:10"}};
  for (const auto& c : screens) {
    EXPECT_EQ(FovTable::BuildTable2Keys(other, 1, c.type, false).value("ScreenRatio"), c.ratio) << c.type;
  }
}

// Half of 90 degrees has a tangent of 1; scaled by 9/16 for the height, it gives an angle of about
// 29.4 degrees, doubled to 58.7. The result is in radians although the input was in degrees.
TEST(FovTableTest, ConvertFovToAspect) {
  const Angle converted = FovTable::ConvertFovToAspect(Angle::Degrees(90), 8);
  EXPECT_EQ(converted.GetUnit(), Angle::Unit::Radian);
  EXPECT_NEAR(converted.ToDegrees(), 2 * std::atan(9.0 / 16.0) * 180 / kPi, 1e-9);
}

class FovJsonTest : public ::testing::Test {
 protected:
  QString Table(const QString& name, const QByteArray& json) {
    const QString path = env_.Path(name);
    EXPECT_TRUE(testing::WriteFile(path, json));
    return path;
  }
  testing::ScopedTestEnv env_;
};

TEST_F(FovJsonTest, UnreadableTablesAreEmpty) {
  // The array is valid JSON but no object, the second text breaks off, and the null content means
  // that the file is never written. Each case has its own log text.
  const struct {
    const char* name;
    const char* content;
    const char* log;
  } cases[] = {{"array.json", "[1, 2]", "parse json return nothing, check if file is valid"},
               {"broken.json", "{\"a\": ", "Parse Json Return Error Code : "},
               {"missing.json", nullptr, "can not open file"}};
  for (const auto& c : cases) {
    const QString path = c.content ? Table(c.name, c.content) : env_.Path(c.name);
    // Capturing starts before the table is made, so that messages logged while it loads are seen.
    testing::LogCapture log;
    FovJsonInfo table(path);
    EXPECT_TRUE(table.Entries().isEmpty()) << c.name;
    EXPECT_TRUE(log.Contains(c.log)) << c.name;
  }
}

// The values join to "A##B##C", which has no entry, so the last part is dropped and "A##B" is
// found before the shorter "A". In a value, the text before the bar is the default and the comma
// list after it holds the allowed types.
TEST_F(FovJsonTest, Table1TakesTheLongestKnownPrefix) {
  FovJsonInfo table(Table("t1.json",
                          R"({"version":"3","lastUpdate":"2024","format":"x","A##B":"Linear|Linear,Wide","A":"Wide|Wide"})"));
  EXPECT_EQ(table.Version(), "3");
  // The version, lastUpdate and format fields are not counted as entries.
  EXPECT_EQ(table.Entries().size(), 2);
  const FovKeyMap keys{{"CameraType", "A"}, {"LensType", "B"}, {"VideoOrPhoto", "C"}};
  const auto value = table.GetValueFromJson1(keys);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->default_key, "Linear");
  EXPECT_EQ(value->keys, (QStringList{"Linear", "Wide"}));
  // An empty value ends the key: only the camera remains.
  const auto short_value = table.GetValueFromJson1({{"CameraType", "A"}, {"LensType", ""}, {"VideoOrPhoto", "C"}});
  ASSERT_NE(short_value, nullptr);
  EXPECT_EQ(short_value->default_key, "Wide");
  testing::LogCapture log;
  EXPECT_EQ(table.GetValueFromJson1({{"CameraType", "Z"}}), nullptr);
  EXPECT_TRUE(log.Contains("can not get a valid value from json, something wrong!!!"));
}

// The camera has a name but no entry of its own, so the lookup ends at "Unknown".
// "Wide|Wide,Linear" then becomes default type 1 with types 1 and 2 allowed.
TEST_F(FovJsonTest, Table1FallbackForEveryRecording) {
  FovJsonInfo::LoadTables(Table("t1.json", R"({"Unknown":"Wide|Wide,Linear"})"), env_.Path("none.json"));
  testing::LogCapture log;
  const FovTypeChoice choice = FovJsonInfo::LookupTable1(Meta("Corvana SOLO X2", 1920, 1080), 8, true);
  EXPECT_EQ(choice.defaultFovType, 1);
  EXPECT_EQ(choice.fovTypes, (QList<int>{1, 2}));
  EXPECT_TRUE(log.Contains("get value from t\"Unknown\""));
  // Table 2 is missing: no value.
  EXPECT_FALSE(FovJsonInfo::LookupTable2(Meta(nullptr, 1920, 1080), 1, 8, true).valid);
}

// The six numbers alternate between an angle in degrees and a distance, and distances are divided
// by 800: 800, 1600 and 2400 become 1, 2 and 3.
TEST_F(FovJsonTest, Table2ValuesAndConversions) {
  FovJsonInfo::LoadTables(env_.Path("none.json"),
                          Table("t2.json", R"({"Wide##Unknown":"90,800,100,1600,120,2400","Linear##Unknown":"1,2,3,4,5"})"));
  const auto meta = Meta(nullptr, 1920, 1080);
  const FovDistanceValue landscape = FovJsonInfo::LookupTable2(meta, 1, 8, false);
  ASSERT_TRUE(landscape.valid);
  EXPECT_DOUBLE_EQ(landscape.fov1.ToDegrees(), 90);
  EXPECT_DOUBLE_EQ(landscape.distance1, 1.0);
  EXPECT_DOUBLE_EQ(landscape.distance2, 2.0);
  EXPECT_DOUBLE_EQ(landscape.distance3, 3.0);
  const double converted = 2 * std::atan(9.0 / 16.0);
  EXPECT_NEAR(landscape.viewFov.ToRadians(), converted, 1e-9);
  EXPECT_NEAR(landscape.viewFov.ToDegrees(), 58.7, 0.05);

  // For aspect type 3 the first angle is itself converted, from 90 to about 58.7 degrees, and the
  // view angle goes back by 16/9 to 90. The third angle stays as the table has it.
  const FovDistanceValue portrait = FovJsonInfo::LookupTable2(meta, 1, 3, false);
  ASSERT_TRUE(portrait.valid);
  EXPECT_NEAR(portrait.fov1.ToRadians(), converted, 1e-9);
  EXPECT_NEAR(portrait.viewFov.ToRadians(), 2 * std::atan(std::tan(converted / 2) * 16.0 / 9.0), 1e-9);
  EXPECT_DOUBLE_EQ(portrait.fov3.ToDegrees(), 120);

  testing::LogCapture log;
  // Five numbers instead of six still count as a valid entry, but one with zero angles and
  // distances, so a caller can't rely on the valid flag alone.
  const FovDistanceValue five = FovJsonInfo::LookupTable2(meta, 2, 8, false);
  EXPECT_TRUE(five.valid);
  EXPECT_DOUBLE_EQ(five.fov1.ToDegrees(), 0);
  EXPECT_DOUBLE_EQ(five.distance1, 0);
  EXPECT_TRUE(log.Contains("parse json value 2 wrong"));
  // FOV type 3 has no key text: "##Unknown" is not in the table.
  EXPECT_FALSE(FovJsonInfo::LookupTable2(meta, 3, 8, false).valid);
}

// The tables the program ships: every recording gets a default among its allowed types, and
// every type those allow has its three angles and distances.
TEST_F(FovJsonTest, TheShippedTablesGiveEveryAllowedTypeItsValues) {
  const QString data = QStringLiteral(SALVORA_SHIPPED_DATA_DIR);
  FovJsonInfo::LoadTables(data + "/fov_distance_table1.json", data + "/fov_distance_table2.json");
  testing::LogCapture log;
  const auto meta = Meta("Corvana SOLO X2", 1920, 1080);
  const FovTypeChoice choice = FovJsonInfo::LookupTable1(meta, 8, false);
  // Without this stop an empty list would skip the loop below and let the test pass with no type
  // checked.
  ASSERT_FALSE(choice.fovTypes.isEmpty());
  EXPECT_TRUE(choice.fovTypes.contains(choice.defaultFovType));
  for (const int type : choice.fovTypes) {
    SCOPED_TRACE(type);
    const FovDistanceValue value = FovJsonInfo::LookupTable2(meta, type, 8, false);
    ASSERT_TRUE(value.valid);
    EXPECT_GT(value.fov1.ToDegrees(), 30);
    EXPECT_LT(value.fov1.ToDegrees(), 180);
    EXPECT_GE(value.distance1, 0);
    EXPECT_LT(value.distance1, 1);
  }
  EXPECT_FALSE(log.Contains("parse json value"));
  EXPECT_FALSE(log.Contains("not known key"));
  // Paths without a file empty the shared tables again, so the shipped entries don't stay behind
  // for other tests.
  FovJsonInfo::LoadTables(env_.Path("none.json"), env_.Path("none.json"));
}

}  // namespace
}  // namespace repair
