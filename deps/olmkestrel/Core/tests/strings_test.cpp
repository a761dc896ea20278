// Shared strings, interned atoms and the atom hash.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Core/String/String.h"
#include "Core/String/StringAtom.h"
#include "Core/String/stringAtomBuffer.h"
#include "kestrel_death.h"

using namespace Kestrel;

// An empty string has no counted block, hence RefCount 0, yet AsCStr must still return a readable
// "".
TEST(KestrelString, EmptyFormsAreEmptyAndNeverNull) {
  const String fromNull(static_cast<const char*>(nullptr));
  const String fromEmpty("");
  // The range covers NUL, a and b, but the text ends at the first NUL, so the length is 0 rather
  // than 3.
  const String fromNulFirst("\0abc", 0, 3);
  for (const String* s : {&fromNull, &fromEmpty, &fromNulFirst}) {
    EXPECT_TRUE(s->Empty());
    EXPECT_NE(s->AsCStr(), nullptr);
    EXPECT_STREQ(s->AsCStr(), "");
    EXPECT_EQ(s->Length(), 0);
    EXPECT_EQ(s->RefCount(), 0);
  }
}

// The first string lives on the heap so that it can be destroyed while the copy is in use. Equal
// AsCStr pointers prove that the text is shared, not duplicated.
TEST(KestrelString, CopiesShareOneBlockUntilTheLastGoes) {
  auto* first = new String("shared");
  String copy(*first);
  EXPECT_EQ(copy.RefCount(), 2);
  EXPECT_EQ(copy.AsCStr(), first->AsCStr());
  delete first;
  EXPECT_EQ(copy.RefCount(), 1);
  EXPECT_STREQ(copy.AsCStr(), "shared");
}

TEST(KestrelString, RangesAndComparisons) {
  EXPECT_STREQ(String("abcdef", 1, 4).AsCStr(), "bcd");
  EXPECT_STREQ(String(String("abcdef"), 2, EndOfString).AsCStr(), "cdef");
  String s("abc");
  // The old block has to stay alive until the new text is taken from it; releasing it first would
  // read freed memory.
  s.Assign(s, 1, EndOfString);  // the source may be the string's own text
  EXPECT_STREQ(s.AsCStr(), "bc");
  EXPECT_TRUE(String("a") < String("b"));
  EXPECT_TRUE(String("\x80") > String("a"));  // unsigned byte order
  EXPECT_TRUE(String("x") == "x");
  EXPECT_TRUE("x" == String("x"));
  EXPECT_FALSE(String() == String("x"));
  EXPECT_TRUE(String("x") == StringAtom("x"));
}

TEST(KestrelString, RefusesBadRanges) {
  // An empty range such as 2 to 2 is refused, not turned into an empty string.
  EXPECT_KESTREL_DEATH(String("abc", 2, 2), "KESTREL ASSERT: startIndex < endIndex\n");
  // Construction from null is accepted, but comparison with null asserts. The cast gives the null
  // its const char* type, and the (void) discards the unused result.
  EXPECT_KESTREL_DEATH((void)(String("abc") == static_cast<const char*>(nullptr)), "KESTREL ASSERT: 0 != s1\n");
}

// Eight threads intern the same 500 texts at once, each in a different order, and must all get the
// same address for the same text.
TEST(KestrelStringAtom, OneAtomPerTextFromEightThreads) {
  constexpr int kThreads = 8, kTexts = 500;
  std::vector<std::vector<const char*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen] {
      for (int i = 0; i < kTexts; ++i) {
        // 7 and 500 share no factor, so each thread visits every text exactly once. The offset t *
        // 13 staggers them: thread 1 asks for 13, 20, 27 and so on.
        const std::string text = "atom-" + std::to_string((i * 7 + t * 13) % kTexts);
        // Each thread appends only to its own inner vector, and the outer one was sized
        // beforehand, so no lock is needed. The stored pointer outlives the temporary atom, so the
        // interned text must too.
        seen[t].push_back(StringAtom(text.c_str()).AsCStr());
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int i = 0; i < kTexts; ++i) {
    const std::string text = "atom-" + std::to_string(i);
    // Interning the text again after the join must find the stored one. EXPECT_EQ on const char*
    // compares addresses, not characters.
    const char* stored = StringAtom(text.c_str()).AsCStr();
    // Exactly one k matches for each t and i: thread 1 asked for text 20 at step 1, as 7 + 13 =
    // 20. So every recorded pointer is checked once.
    for (int t = 0; t < kThreads; ++t) {
      // thread t asked for text i at step k where (k * 7 + t * 13) % kTexts == i
      for (int k = 0; k < kTexts; ++k)
        if ((k * 7 + t * 13) % kTexts == i) EXPECT_EQ(seen[t][k], stored);
    }
  }
}

TEST(KestrelStringAtom, ComparesByIdentityAndWithCStrings) {
  const StringAtom a("same"), b(String("same")), c("other");
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  // The empty atom equals both null and "". Unlike String, an atom compared with null gives an
  // answer instead of asserting.
  EXPECT_TRUE(StringAtom() == static_cast<const char*>(nullptr));
  EXPECT_TRUE(StringAtom() == "");
  EXPECT_FALSE(a == static_cast<const char*>(nullptr));
  EXPECT_TRUE(a == "same");
  EXPECT_TRUE(StringAtom() < a);
  EXPECT_STREQ(StringAtom().AsCStr(), "");
}

// Published values of the one-at-a-time hash, and the sign rule: a byte from
// 0x80 adds a negative amount.
TEST(KestrelStringAtom, HashPublishedValuesAndSignRule) {
  EXPECT_EQ(static_cast<uint32_t>(StringAtom::HashForString("a")), 0xca2e9442u);
  EXPECT_EQ(static_cast<uint32_t>(StringAtom::HashForString("The quick brown fox jumps over the lazy dog")),
            0x519e91f5u);
  // For one byte b: h = b; h += h<<10; h ^= h>>6; then the final mix.
  auto oneByte = [](uint32_t h) {
    // uint32_t arithmetic wraps modulo 2^32, which the mix relies on.
    h += h << 10;
    h ^= h >> 6;
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
  };
  // As a signed char 0x80 is -128, or 0xFFFFFF80 in 32 bits, and the hash must start from that.
  // The next check rules out the unsigned reading, 128.
  EXPECT_EQ(static_cast<uint32_t>(StringAtom::HashForString("\x80")), oneByte(0xFFFFFF80u));
  EXPECT_NE(static_cast<uint32_t>(StringAtom::HashForString("\x80")), oneByte(0x80u));
  EXPECT_EQ(static_cast<uint32_t>(StringAtom::HashForString("\xff")), oneByte(0xFFFFFFFFu));
}

TEST(KestrelStringAtom, RecordSizeIsBoundedByTheChunk) {
  const size_t header = sizeof(stringAtomBuffer::Header);
  // Header, text and terminating NUL add up to chunkSize - 1 here, the largest size that passes
  // the strict comparison. One more character makes the sum equal chunkSize, which is refused.
  const std::string fits(stringAtomBuffer::chunkSize - header - 2, 'f');
  EXPECT_STREQ(StringAtom(fits.c_str()).AsCStr(), fits.c_str());
  const std::string tooLong(stringAtomBuffer::chunkSize - header - 1, 't');
  EXPECT_KESTREL_DEATH(StringAtom(tooLong.c_str()), "KESTREL ASSERT: requiredSize < this->chunkSize\n");
}

// Every comparison between a string and a C string or an atom, in either
// order, against the byte order of the texts.
TEST(KestrelString, ComparisonsWithCStringsAndAtomsFollowTheByteOrder) {
  struct Case {
    const char* lhs;
    const char* rhs;
  };
  // Covers both orders, equal texts, empty texts on either side or both, and a byte above 0x7f,
  // where signed and unsigned order disagree.
  const Case cases[] = {{"abc", "abd"}, {"abd", "abc"}, {"same", "same"}, {"", "a"}, {"a", ""},
                        {"\x80", "a"},  {"a", "\x80"},  {"", ""}};
  for (const Case& c : cases) {
    // std::string compares bytes as unsigned, so "\x80" (128) against "a" (97) gives 1. The result
    // is reduced to -1, 0 or 1 for the checks below.
    const int expected = std::string(c.lhs).compare(c.rhs) < 0 ? -1 : (std::string(c.lhs) == c.rhs ? 0 : 1);
    const String s(c.lhs), t(c.rhs);
    const StringAtom sa(c.lhs), ta(c.rhs);
    SCOPED_TRACE(std::string(c.lhs) + " vs " + c.rhs);
    // string and C string
    EXPECT_EQ(s == c.rhs, expected == 0);
    // Each operator is checked directly, not inferred from another, because each could be wrong on
    // its own. The forms with c.lhs on the left exercise the overloads that take the C string
    // first.
    EXPECT_EQ(s != c.rhs, expected != 0);
    EXPECT_EQ(s < c.rhs, expected < 0);
    EXPECT_EQ(s > c.rhs, expected > 0);
    EXPECT_EQ(s <= c.rhs, expected <= 0);
    EXPECT_EQ(s >= c.rhs, expected >= 0);
    EXPECT_EQ(c.lhs == t, expected == 0);
    EXPECT_EQ(c.lhs != t, expected != 0);
    EXPECT_EQ(c.lhs < t, expected < 0);
    EXPECT_EQ(c.lhs > t, expected > 0);
    EXPECT_EQ(c.lhs <= t, expected <= 0);
    EXPECT_EQ(c.lhs >= t, expected >= 0);
    // string and atom
    EXPECT_EQ(s == ta, expected == 0);
    EXPECT_EQ(s != ta, expected != 0);
    EXPECT_EQ(s < ta, expected < 0);
    EXPECT_EQ(s > ta, expected > 0);
    EXPECT_EQ(s <= ta, expected <= 0);
    EXPECT_EQ(s >= ta, expected >= 0);
    EXPECT_EQ(sa == t, expected == 0);
    EXPECT_EQ(sa != t, expected != 0);
    EXPECT_EQ(sa < t, expected < 0);
    EXPECT_EQ(sa > t, expected > 0);
    EXPECT_EQ(sa <= t, expected <= 0);
    EXPECT_EQ(sa >= t, expected >= 0);
  }
  // The assertion names the side that was null: s0 for the left operand here, s1 for the right one
  // in RefusesBadRanges.
  EXPECT_KESTREL_DEATH((void)(static_cast<const char*>(nullptr) <= String("x")), "KESTREL ASSERT: 0 != s0\n");
}
