/*
 * Checks how an offset string is parsed, written and carried in Base64. The text holds a lens
 * count, six numbers per lens, two values and an optional lens type, joined by underscores. Parse
 * and CheckOffsetString must agree on each input, and ParseBase64 decodes first and then applies
 * the same parsing.
 */
#include "extra_info/serializer/offset_serializer.h"

#include <gtest/gtest.h>

#include "extra_info/serializer/base64.h"

namespace extra_info::test {
namespace {

const std::string kTwoLenses = "2_1_2_3_4_5_6_7_8_9_10_11_12_3008_1504";

TEST(OffsetSerializerTest, Parse) {
  struct Case {
    std::string text;
    bool ok;
    size_t lenses;
    int32_t lensType;
  };
  // A lens type is optional but has to be positive when an underscore announces it. Between the
  // two closing values a '.' passes as separator and a '/' does not. The count -4294967295 would
  // become 1 if wrapped to 32 bits, and the rest of that text would then fit one lens exactly, so
  // it must be refused on its true value.
  const Case cases[] = {
      {kTwoLenses, true, 2, 0},
      {kTwoLenses + "_7", true, 2, 7},
      {kTwoLenses + "_0", false, 2, 0},
      {kTwoLenses + "_-3", false, 2, 0},
      {kTwoLenses + "_x", false, 2, 0},
      {kTwoLenses + " 9", true, 2, 0},  // no '_' after value B: no lens type
      {"2_1_2_3_4_5_6_7_8_9_10_11_12_3008.1504", true, 2, 0},
      {"2_1_2_3_4_5_6_7_8_9_10_11_12_3008/1504", false, 2, 0},
      {"0_3008_1504", false, 0, 0},
      {"5_1_2_3", false, 0, 0},
      {"1_1_2_3_4_5_3008_1504", false, 1, 0},  // five numbers in the lens entry
      {"1_1.5_-2_3e1_4_5_6_3008_1504", true, 1, 0},
      {"1 _ 1 _2_3_4_5_6_3008_1504", true, 1, 0},
      {"", false, 0, 0},
      // Counts no text of this length could hold are refused before any lens is sized.
      {"1000000000_1_2_3_4_5_6_1_2", false, 0, 0},
      {"357913942_1_2_3_4_5_6_7_8_9_10_11_12_13_14_15_16_17_18_19_20_21_22", false, 0, 0},
      {"4294967295_1_2_3_4_5_6_3008_1504", false, 0, 0},
      {"-4294967295_1_2_3_4_5_6_3008_1504", false, 0, 0},
      {"99999999999999999999_1_2", false, 0, 0},
  };
  for (const Case& c : cases) {
    OffsetData data;
    EXPECT_EQ(OffsetSerializer::Parse(c.text, &data), c.ok) << c.text;
    EXPECT_EQ(OffsetSerializer::CheckOffsetString(c.text), c.ok) << c.text;
    if (!c.ok) {
      // A failed parse may leave some data behind, but a huge count must not have sized the list.
      EXPECT_LE(data.lenses.size(), 2u) << c.text;
      continue;
    }
    EXPECT_EQ(data.lenses.size(), c.lenses) << c.text;
    EXPECT_EQ(data.lensType, c.lensType) << c.text;
  }
  OffsetData data;
  ASSERT_TRUE(OffsetSerializer::Parse(kTwoLenses + "_7", &data));
  // Numbers fill one lens completely before the next begins.
  EXPECT_EQ(data.lenses[0], (std::array<float, 6>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(data.lenses[1], (std::array<float, 6>{7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(data.valueA, 3008u);
  EXPECT_EQ(data.valueB, 1504u);
}

TEST(OffsetSerializerTest, SerializeWritesFixedDecimals) {
  OffsetData data;
  ASSERT_TRUE(OffsetSerializer::Parse(kTwoLenses + "_7", &data));
  // The precision applies to the lens numbers only; the count, the two values and the lens type
  // stay whole.
  EXPECT_EQ(OffsetSerializer::Serialize(data, 3),
            "2_1.000_2.000_3.000_4.000_5.000_6.000_7.000_8.000_9.000_10.000_11.000_12.000_"
            "3008_1504_7");
  OffsetData parsedAgain;
  EXPECT_TRUE(OffsetSerializer::Parse(OffsetSerializer::Serialize(data, 3), &parsedAgain));
  // Exact comparison works because whole numbers lose nothing at three decimals.
  EXPECT_EQ(parsedAgain.lenses, data.lenses);
}

TEST(OffsetSerializerTest, Base64) {
  struct Case {
    std::string plain;
    std::string encoded;
  };
  const Case cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>(c.plain.data()), c.plain.size()),
              c.encoded);
    const std::vector<uint8_t> decoded = Base64Decode(c.encoded);
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), c.plain) << c.encoded;
  }
  auto text = [](const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
  EXPECT_EQ(text(Base64Decode("Zm9v=Zm9v")), "foo") << "stops at '='";
  EXPECT_EQ(text(Base64Decode("Zm9v Zm9v")), "foo") << "stops outside the alphabet";
  // One character carries 6 bits, too few for a byte; the two in "Zm" carry 12, enough for one
  // even without padding.
  EXPECT_EQ(text(Base64Decode("Zm9vZ")), "foo") << "a single final character gives nothing";
  EXPECT_EQ(text(Base64Decode("Zm")), "f");

  OffsetData data;
  const std::string offset = kTwoLenses + "_3";
  EXPECT_TRUE(OffsetSerializer::ParseBase64(
      Base64Encode(reinterpret_cast<const uint8_t*>(offset.data()), offset.size()), &data));
  EXPECT_EQ(data.lensType, 3);
  // No character here belongs to the alphabet, so no offset text comes out to parse.
  EXPECT_FALSE(OffsetSerializer::ParseBase64("!!!", &data));
}

}  // namespace
}  // namespace extra_info::test
