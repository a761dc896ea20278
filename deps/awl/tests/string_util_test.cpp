/*
 * Runs pairs of text and affix through the case-sensitive and case-ignoring prefix and suffix
 * checks, then pins which bytes the case converters may change.
 */
#include <gtest/gtest.h>

#include <string>

#include "awl/string_util.h"

namespace {

TEST(StringUtil, PrefixAndSuffixTests) {
  struct Case {
    // An empty affix is expected to match even an empty text, while an affix longer than the text
    // ("ab" against "a") has to fail without reading past its end.
    std::string text, affix;
    bool starts, ends, startsIgnoreCase, endsIgnoreCase;
  } cases[] = {
      {"ABCdef", "abc", false, false, true, false},
      {"x.MP4", ".mp4", false, false, false, true},
      {"x.mp4", ".mp4", false, true, false, true},
      {"a", "ab", false, false, false, false},
      {"anything", "", true, true, true, true},
      {"", "", true, true, true, true},
      {"http://h", "http://", true, false, true, false},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9", false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "' / '" + c.affix + "'");
    EXPECT_EQ(awl::StartsWith(c.text, c.affix), c.starts);
    EXPECT_EQ(awl::EndsWith(c.text, c.affix), c.ends);
    EXPECT_EQ(awl::StartsWithIgnoreCase(c.text, c.affix), c.startsIgnoreCase);
    EXPECT_EQ(awl::EndsWithIgnoreCase(c.text, c.affix), c.endsIgnoreCase);
  }
}

TEST(StringUtil, CaseChangesOnlyAsciiLetters) {
  EXPECT_EQ(awl::ToUpper("x.MP4"), "X.MP4");
  EXPECT_EQ(awl::ToLower("HTTPS://Host/A"), "https://host/a");
  // Bytes of a multi-byte character, a lone 0xFF, and the direct neighbours of the letter ranges:
  // '@' and '[' enclose A-Z, '`' and '{' enclose a-z, so a range check off by one shows here.
  std::string high = "\xC3\xA9\xFF@[`{";
  EXPECT_EQ(awl::ToUpper(high), high);
  EXPECT_EQ(awl::ToLower(high), high);
}

}  // namespace
