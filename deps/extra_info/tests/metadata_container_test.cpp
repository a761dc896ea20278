/*
 * Checks MetadataContainer as an ordered key-value store and as the front of a serializer. Values
 * go in and out by exact key; when a serializer is given, Deserialize merges parsed text into the
 * stored values and Serialize writes them back out.
 */
#include "extra_info/serializer/metadata_container.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "extra_info/serializer/cpp_json_serializer.h"
#include "serializer_test_util.h"

namespace extra_info::test {
namespace {

TEST(MetadataContainerTest, KeysAndValues) {
  MetadataContainer container(nullptr);
  EXPECT_THROW(container.Get("missing"), std::out_of_range);
  container.Set("empty", MetadataValue(std::string()));
  // An empty value still counts as present, although its data pointer is null; only Has tells it
  // from a missing key.
  EXPECT_TRUE(container.Has("empty"));
  EXPECT_EQ(container.Get("empty").Length(), 0u);
  EXPECT_EQ(container.Get("empty").Data(), nullptr);

  container.Set("gyro", MetadataValue("first"));
  // Setting a key again replaces the value whole: 8 bytes of int64_t, with nothing left of
  // "first".
  container.Set("gyro", Words(int64_t{5}));
  EXPECT_EQ(WordOf<int64_t>(container.Get("gyro")), 5);
  EXPECT_EQ(container.Get("gyro").Length(), 8u);
  EXPECT_FALSE(container.Has("gyro_type"));
  container.Set("Gyro", MetadataValue("G"));
  // Keys are case-sensitive and sorted by byte, so the capital G comes before "gyro".
  EXPECT_EQ(container.Values().begin()->first, "Gyro");
  container.Remove("gyro");
  container.Remove("never set");
  EXPECT_FALSE(container.Has("gyro"));
  EXPECT_EQ(container.Get("Gyro").ToString(), "G");
}

TEST(MetadataContainerTest, ACopiedMapIsOwned) {
  MetadataMap source;
  source.emplace("offset", MetadataValue("2_1"));
  MetadataContainer container(source, nullptr);
  container.Set("offset", MetadataValue("changed"));
  EXPECT_EQ(source.at("offset").ToString(), "2_1");
  MetadataValue copy = container.Get("offset");
  container.Set("offset", MetadataValue("again"));
  EXPECT_EQ(copy.ToString(), "changed");
}

TEST(MetadataContainerTest, DeserializeMergesAndNeedsASerializer) {
  MetadataContainer without(nullptr);
  EXPECT_FALSE(without.Deserialize("{}"));
  // Starts non-empty to show that a failed Serialize clears the output.
  std::string out = "old";
  EXPECT_FALSE(without.Serialize(&out));
  EXPECT_TRUE(out.empty());

  MetadataContainer container(std::make_shared<CppJsonSerializer>());
  ASSERT_TRUE(container.Deserialize(R"({"info":{"serialNumber":"A","ip":"1"}})"));
  // The second text names only the serial number, so that is replaced while the ip from the first
  // stays.
  ASSERT_TRUE(container.Deserialize(R"({"info":{"serialNumber":"B"}})"));
  EXPECT_EQ(container.Get("serial_number").ToString(), "B");
  EXPECT_EQ(container.Get("ip").ToString(), "1");
  ASSERT_TRUE(container.Serialize(&out));
  EXPECT_EQ(out, R"({"info":{"ip":"1","serialNumber":"B"},"version":1})");
}

}  // namespace
}  // namespace extra_info::test
