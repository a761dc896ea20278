/*
 * Checks the JSON form of the metadata one direction at a time, with a table of cases for each.
 * Reading cases turn a JSON text into a map and compare the stored bytes, so the width and sign of
 * an expected value count. Writing cases turn a map into text and compare the whole document. The
 * two are not run as a round trip: reading converts gyro units, while writing puts out the stored
 * numbers unchanged.
 */
#include "extra_info/serializer/cpp_json_serializer.h"

#include <gtest/gtest.h>

#include <optional>

#include "extra_info/serializer/metadata_keys.h"
#include "serializer_test_util.h"

namespace extra_info::test {
namespace {

// Deserialize adds to the map it is given, so each case starts with one unrelated entry, which
// must still be counted afterwards whether the parse succeeds or fails.
TEST(CppJsonSerializerTest, ReadsMembersIntoKeys) {
  struct Case {
    const char* name;
    const char* json;
    bool ok;
    // Keys to look up after the call; nullopt means the key must be absent. The list may be
    // partial: "texts" names five of its eight stored keys, and count covers the rest.
    std::vector<std::pair<const char*, std::optional<MetadataValue>>> keys;
    size_t count;  // keys stored in all
  };
  // Expected result for a JSON "ax" of 180, which is read as degrees and stored in radians. In the
  // same case a "gx" of 9.80665 is stored as 1.0.
  const double pi = 3.141592653589793;
  // Wrong types are not treated alike. A time that is no integer is skipped and the parse goes on,
  // while a wrong text, boolean or record component fails the whole document. Null counts as
  // absent for texts and booleans. The time 18446744073709551615 is 2^64 - 1, whose 64 bits read
  // as a signed number are -1.
  const Case cases[] = {
      {"empty object", "{}", true, {}, 0},
      {"version only", "{\"version\":1}", true, {}, 0},
      {"texts",
       R"({"fileType":"video","info":{"serialNumber":"SN","cameraType":"cam","firmwareVersion":"1.2","offset":"2_1","ip":"10.0.0.1"},"extraData":{"filter":"f","befilter":""}})",
       true,
       {{kKeyFileType, MetadataValue("video")},
        {kKeySerialNumber, MetadataValue("SN")},
        {kKeyFwVersion, MetadataValue("1.2")},
        {kKeyOffset, MetadataValue("2_1")},
        {kKeyBefilter, MetadataValue("")}},
       8},
      {"integer time", R"({"info":{"creationTime":12}})", true,
       {{kKeyCreationTime, Words(int64_t{12})}}, 1},
      {"fractional time is skipped", R"({"info":{"creationTime":1.5,"exportTime":"x"}})", true,
       {{kKeyCreationTime, std::nullopt}}, 0},
      {"unsigned time keeps its bits", R"({"info":{"exportTime":18446744073709551615}})", true,
       {{kKeyExportTime, Words(int64_t{-1})}}, 1},
      {"gyro units",
       R"({"info":{"gyro":{"gx":9.80665,"gy":0,"gz":0,"ax":180,"ay":0,"az":0}}})", true,
       {{kKeyGyro, Words(int64_t{0}, 1.0, 0.0, 0.0, pi, 0.0, 0.0)}}, 1},
      {"records",
       R"({"info":{"gps":{"latitude":1,"longitude":2.5,"altitude":-3},"orientation":{"x":0,"y":0,"z":0,"w":1}},"extraData":{"euler":{"pitch":1,"yaw":2,"roll":3}}})",
       true,
       {{kKeyGps, Words(1.0, 2.5, -3.0)},
        {kKeyOrientation, Words(0.0, 0.0, 0.0, 1.0)},
        {kKeyEuler, Words(1.0, 2.0, 3.0)}},
       3},
      {"booleans", R"({"extraData":{"rmPurple":true,"gyroEnabled":false,"eulerEnabled":null}})",
       true,
       {{kKeyRmPurple, Words(uint8_t{1})},
        {kKeyGyroCalibrateMode, Words(uint8_t{0})},
        {kKeyEulerEnable, std::nullopt}},
       2},
      {"null and empty are absent", R"({"fileType":null,"info":{},"extraData":[]})", true, {}, 0},
      {"unknown members are ignored", R"({"other":5,"info":{"other":"x","serialNumber":"s"}})",
       true, {{kKeySerialNumber, MetadataValue("s")}}, 1},
      {"info that is not an object is skipped", R"({"info":"x"})", true, {}, 0},
      {"missing component", R"({"info":{"serialNumber":"s","gps":{"latitude":1,"longitude":2}}})",
       false, {}, 0},
      {"component of the wrong type",
       R"({"info":{"orientation":{"x":"0","y":0,"z":0,"w":1}}})", false, {}, 0},
      {"text of the wrong type", R"({"fileType":3})", false, {}, 0},
      {"boolean of the wrong type", R"({"extraData":{"rmPurple":1}})", false, {}, 0},
      {"not JSON", "{\"info\":", false, {}, 0},
      {"not an object", "[1,2]", false, {}, 0},
  };
  CppJsonSerializer serializer;
  for (const Case& c : cases) {
    MetadataMap values;
    values.emplace("kept", MetadataValue("k"));
    EXPECT_EQ(serializer.Deserialize(c.json, &values), c.ok) << c.name;
    // The extra one is "kept". For failing cases this demands a size of 1, so in "missing
    // component" the valid serial number must not be stored either.
    EXPECT_EQ(values.size(), c.count + 1) << c.name;
    for (const auto& [key, expected] : c.keys) {
      if (!expected) {
        EXPECT_EQ(values.count(key), 0u) << c.name << ": " << key;
      } else {
        // Stops the test here if the key is missing, because at() would throw on the next line.
        ASSERT_EQ(values.count(key), 1u) << c.name << ": " << key;
        EXPECT_EQ(BytesOf(values.at(key)), BytesOf(*expected)) << c.name << ": " << key;
      }
    }
  }
}

// Compares the exact text, so member order, number format and the absence of spaces are all part
// of what is expected.
TEST(CppJsonSerializerTest, WritesTheDocument) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, MetadataValue>> values;
    const char* json;
  };
  // A value that cannot be written is dropped without failing the call, and its parent object does
  // not appear if nothing else is in it: two doubles are 16 bytes, short of the 24 that the three
  // GPS numbers take. A time stored in four bytes is still written, and an empty flag value
  // becomes false.
  const Case cases[] = {
      {"empty", {}, R"({"version":1})"},
      {"flag", {{kKeyRmPurple, Words(uint8_t{1})}}, R"({"extraData":{"rmPurple":true},"version":1})"},
      {"keys of other forms", {{kKeyGyroType, Words(1u)}, {kKeyEulerEnable, MetadataValue()}},
       R"({"extraData":{"eulerEnabled":false},"version":1})"},
      {"texts and times",
       {{kKeySerialNumber, MetadataValue("SN")},
        {kKeyFileType, MetadataValue("photo")},
        {kKeyCreationTime, Words(int32_t{7})}},
       R"({"fileType":"photo","info":{"creationTime":7,"serialNumber":"SN"},"version":1})"},
      {"gyro keeps its stored numbers",
       {{kKeyGyro, Words(int64_t{0}, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0)}},
       R"({"info":{"gyro":{"ax":4.0,"ay":5.0,"az":6.0,"gx":1.0,"gy":2.0,"gz":3.0}},"version":1})"},
      {"short records are left out",
       {{kKeyGps, Words(1.0, 2.0)}, {kKeyGyro, Words(1.0)}}, R"({"version":1})"},
      {"text that is not UTF-8 is left out", {{kKeyOffset, Raw({0xff})}}, R"({"version":1})"},
  };
  CppJsonSerializer serializer;
  for (const Case& c : cases) {
    MetadataMap values;
    for (const auto& [key, value] : c.values) values.emplace(key, value);
    // Old content shows that Serialize replaces the string and does not append to it.
    std::string out = "old";
    ASSERT_TRUE(serializer.Serialize(&out, values)) << c.name;
    EXPECT_EQ(out, c.json) << c.name;
  }
}

// Here the buffer comes back unchanged in place of the old text; the protobuf serializer appends
// its debug text instead.
TEST(CppJsonSerializerTest, DebugTextIsTheBuffer) {
  CppJsonSerializer serializer;
  std::string text = "old";
  ASSERT_TRUE(serializer.DebugStringOfBuffer("{\"a\":1}", &text));
  EXPECT_EQ(text, "{\"a\":1}");
}

}  // namespace
}  // namespace extra_info::test
