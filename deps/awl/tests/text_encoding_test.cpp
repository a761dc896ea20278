/*
 * Pins how awl checks UTF-8 and converts between UTF-8, wide and local text. The converters to and
 * from wide text report failure by an empty result, so an empty input and a refused one look alike
 * to the caller. Local text is expected to be UTF-8 as well, which is why the last test can demand
 * that file name bytes come through unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "awl/text_encoding.h"

namespace {

TEST(TextEncoding, Utf8Validation) {
  struct Case {
    std::string text;
    bool valid;
    const char* what;
  } cases[] = {
      {"", true, "empty"},
      {"plain ascii", true, "ascii"},
      {"caf\xC3\xA9", true, "two-byte"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", true, "three-byte"},
      {"\xF0\x9F\x8E\xA5", true, "four-byte"},
      {"\xF4\x8F\xBF\xBF", true, "U+10FFFF"},
      {"a\x80z", false, "stray continuation byte"},
      {"\xC3", false, "sequence cut at the end"},
      {"\xE6\x97", false, "three-byte sequence cut"},
      {"\xC3\x41", false, "lead byte without continuation"},
      {"\xC0\xAF", false, "overlong '/'"},
      {"\xE0\x80\xAF", false, "overlong three-byte"},
      {"\xF0\x80\x80\xAF", false, "overlong four-byte"},
      {"\xED\xA0\x80", false, "surrogate U+D800"},
      {"\xF4\x90\x80\x80", false, "past U+10FFFF"},
      {"\xF8\x88\x80\x80\x80", false, "five-byte form"},
      {"\xFF", false, "0xFF"},
      {"x.MP4\xE9", false, "Latin-1 e-acute"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(awl::IsValidUtf8(c.text), c.valid) << c.what;
    // The result is empty for two reasons: the text was refused, or there was nothing to convert.
    EXPECT_EQ(awl::Utf8ToWide(c.text).empty(), !c.valid || c.text.empty()) << c.what;
  }
}

TEST(TextEncoding, RoundTrips) {
  std::string text = "VID_\xE6\x97\xA5\xF0\x9F\x8E\xA5_caf\xC3\xA9.mp4";
  std::wstring wide = awl::Utf8ToWide(text);
  // One wide character per code point: 4 for "VID_", 1 and 1 for the two symbols, 4 for "_caf", 1
  // for the accented e and 4 for ".mp4". This needs a wchar_t that holds 0x1F3A5 in one unit.
  ASSERT_EQ(wide.size(), 15u);
  EXPECT_EQ(wide[4], static_cast<wchar_t>(0x65E5));
  EXPECT_EQ(wide[5], static_cast<wchar_t>(0x1F3A5));
  EXPECT_EQ(awl::WideToUtf8(wide), text);
  EXPECT_EQ(awl::WideToLocal(awl::LocalToWide(text)), text);
  EXPECT_EQ(awl::Utf8ToLocal(text), text);
}

TEST(TextEncoding, UnencodableWideTextGivesEmpty) {
  // The valid 'a' before the lone surrogate is dropped too: no partial text comes back.
  EXPECT_EQ(awl::WideToUtf8(std::wstring{L'a', static_cast<wchar_t>(0xD800)}), "");
  EXPECT_EQ(awl::WideToUtf8(std::wstring{static_cast<wchar_t>(0x110000)}), "");
}

TEST(TextEncoding, LocalTextIsUtf8AndFileNameBytesAreKept) {
  // The usual caller: keep valid UTF-8, convert anything else.
  for (std::string name : {std::string(""), std::string("abc"), std::string("caf\xC3\xA9"),
                           std::string("caf\xE9.mp4")}) {
    std::string utf8 = awl::IsValidUtf8(name) ? name : awl::LocalToUtf8(name);
    EXPECT_EQ(utf8, name);
    EXPECT_EQ(awl::Utf8ToLocal(name), name);
  }
  // The same kind of bytes that LocalToUtf8 passes through unchanged have no wide form, so this
  // route gives empty.
  EXPECT_TRUE(awl::LocalToWide("caf\xE9").empty());
  EXPECT_EQ(awl::LocalToWide("caf\xC3\xA9"), awl::Utf8ToWide("caf\xC3\xA9"));
}

}  // namespace
