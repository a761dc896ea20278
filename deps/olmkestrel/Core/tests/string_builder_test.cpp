// The string builder's growth, formatting, searches, substitution and tokens.
#include <gtest/gtest.h>

#include "Core/String/StringBuilder.h"
#include "kestrel_death.h"

using namespace Kestrel;

// One character already takes the first 128 step. At 127 characters the capacity is 256, although
// the text and a terminating NUL would just fill 128.
TEST(KestrelStringBuilder, GrowsInStepsOf128) {
  StringBuilder b;
  b.Append('x');
  EXPECT_EQ(b.Capacity(), 128);
  for (int i = 1; i < 127; ++i) b.Append('x');
  EXPECT_EQ(b.Length(), 127);
  EXPECT_EQ(b.Capacity(), 256);
}

TEST(KestrelStringBuilder, AppendRangePastTheTextFillsWithNul) {
  StringBuilder b;
  // The range 0 to 3 takes in index 2, where the literal's NUL stands, so Length counts 3 while a
  // C-string comparison stops after "ab".
  b.Append("ab", 0, 3);
  EXPECT_EQ(b.Length(), 3);
  EXPECT_STREQ(b.AsCStr(), "ab");
  StringBuilder e;
  e.Append(String());
  EXPECT_EQ(e.Length(), 0);
  // Appending a whole empty string is allowed, but a range over it is not: start 0 passes the
  // first half of the assertion, so it is startIndex < endIndex that fails.
  EXPECT_KESTREL_DEATH(e.Append(String(), 0, EndOfString), "\\(startIndex >= 0\\) && \\(startIndex < endIndex\\)");
}

TEST(KestrelStringBuilder, FormatRespectsMaxLength) {
  StringBuilder b("v=");
  // A refused format must leave the earlier text as it was: the seven digits fail at a limit of 8
  // and pass at 9.
  EXPECT_FALSE(b.AppendFormat(8, "%d", 1234567));
  EXPECT_STREQ(b.AsCStr(), "v=");
  EXPECT_TRUE(b.AppendFormat(9, "%d", 1234567));
  EXPECT_STREQ(b.AsCStr(), "v=1234567");
  // Format replaces the text, where AppendFormat adds to it.
  EXPECT_TRUE(b.Format(16, "%s-%d", "a", 2));
  EXPECT_STREQ(b.AsCStr(), "a-2");
}

// One table row. The lambdas capture nothing, so they convert to the plain function pointer.
struct SearchCase {
  const char* text;
  int (*search)(const StringBuilder&);
  int expected;
};

TEST(KestrelStringBuilder, Searches) {
  // The end index is exclusive and bounds where a match may start, not where it finishes: "world"
  // at 6 is found with end 7 though it runs on to 11, while "wor" with end 6 is missed.
  const SearchCase cases[] = {
      {"abxcx", [](const StringBuilder& b) { return b.FindLastOf(2, EndOfString, "x"); }, 2},
      {"abxcx", [](const StringBuilder& b) { return b.FindFirstOf(0, EndOfString, "cx"); }, 2},
      {"abxcx", [](const StringBuilder& b) { return b.FindFirstOf(0, 2, "x"); }, InvalidIndex},
      {"  ab", [](const StringBuilder& b) { return b.FindFirstNotOf(0, EndOfString, " "); }, 2},
      {"ab  ", [](const StringBuilder& b) { return b.FindLastNotOf(0, EndOfString, " "); }, 1},
      {"hello world", [](const StringBuilder& b) { return b.FindSubString(0, EndOfString, "wor"); }, 6},
      {"hello world", [](const StringBuilder& b) { return b.FindSubString(0, 6, "wor"); }, InvalidIndex},
      {"hello world", [](const StringBuilder& b) { return b.FindSubString(0, 7, "world"); }, 6},
  };
  for (const SearchCase& c : cases) {
    StringBuilder b(c.text);
    EXPECT_EQ(c.search(b), c.expected) << c.text;
  }
}

// Asks for a name that was present just before Clear, so a search that ran into leftover
// characters would report a hit.
TEST(KestrelStringBuilder, ContainsAfterClearIsFalse) {
  StringBuilder b("GL_ARB_debug_output GL_EXT_foo");
  EXPECT_TRUE(b.Contains("GL_EXT_foo"));
  b.Clear();
  EXPECT_FALSE(b.Contains("GL_EXT_foo"));
}

TEST(KestrelStringBuilder, Substitution) {
  StringBuilder b("aba");
  // Inserted text is not searched again: each original "a" becomes "aa" once, giving a count of 2
  // rather than endless replacement.
  EXPECT_EQ(b.SubstituteAll("a", "aa"), 2);
  EXPECT_STREQ(b.AsCStr(), "aabaa");
  StringBuilder ext("A B C");
  EXPECT_EQ(ext.SubstituteAll(" ", "\n"), 2);
  EXPECT_STREQ(ext.AsCStr(), "A\nB\nC");
  StringBuilder f("one two two");
  EXPECT_TRUE(f.SubstituteFirst("two", "2"));
  EXPECT_STREQ(f.AsCStr(), "one 2 two");
  f.SubstituteRange(0, 3, "ONE!");
  EXPECT_STREQ(f.AsCStr(), "ONE! 2 two");
  // A longer replacement forces growth in the middle of the text.
  StringBuilder g(std::string(126, 'a').c_str());
  EXPECT_EQ(g.SubstituteAll("a", "bb"), 126);
  EXPECT_EQ(g.Length(), 252);
}

TEST(KestrelStringBuilder, TokenizeConsumesTheText) {
  Array<String> tokens;
  StringBuilder b("a, b,,c");
  // The delimiters act as a set and runs of them yield no empty tokens, so ", " and ",," each
  // separate just two tokens.
  EXPECT_EQ(b.Tokenize(", ", tokens), 3);
  EXPECT_STREQ(tokens[0].AsCStr(), "a");
  EXPECT_STREQ(tokens[1].AsCStr(), "b");
  EXPECT_STREQ(tokens[2].AsCStr(), "c");
  EXPECT_EQ(b.Length(), 0);

  StringBuilder f("x 'a b' y");
  // The array still holds a, b and c from above, so finding "x" at index 0 shows that old tokens
  // are not kept in front. The fence characters are stripped and the space between them survives.
  EXPECT_EQ(f.TokenizeFenced(" ", '\'', tokens), 3);
  EXPECT_STREQ(tokens[0].AsCStr(), "x");
  EXPECT_STREQ(tokens[1].AsCStr(), "a b");
  EXPECT_STREQ(tokens[2].AsCStr(), "y");
  EXPECT_EQ(f.Length(), 0);
}

TEST(KestrelStringBuilder, JoinWithSeparator) {
  StringBuilder b(',', {String("a"), String("b"), String("c")});
  EXPECT_STREQ(b.AsCStr(), "a,b,c");
  EXPECT_STREQ(b.GetSubString(2, EndOfString).AsCStr(), "b,c");
}
