/*
 * Checks Hash::ComputeSha1, which returns a SHA-1 digest as 40 lowercase hex digits. Known vectors
 * pin the digest of plain ASCII text, while the other tests show that text is not hashed byte for
 * byte: each valid multi-byte UTF-8 character, and each byte that belongs to none, is hashed as
 * one "?". ASCII bytes, control bytes and NUL included, are hashed as they are, so letter case
 * still changes the digest.
 */
#include "domain/hash.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quenmarta {
namespace {

// Accepts only '0'-'9' and 'a'-'f'; an upper-case hex letter makes it false, and the empty text
// counts as true.
bool IsLowerHex(const std::string& text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

struct Sha1Case {
  std::string text;
  std::string digest;
};

class HashKnownVectorTest : public testing::TestWithParam<Sha1Case> {};

// Published SHA-1 test vectors (FIPS 180 examples and the usual pangram).
INSTANTIATE_TEST_SUITE_P(
    Vectors, HashKnownVectorTest,
    testing::Values(Sha1Case{"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
                    Sha1Case{"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
                    Sha1Case{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                             "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
                    Sha1Case{"The quick brown fox jumps over the lazy dog",
                             "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
                    Sha1Case{std::string(1'000'000, 'a'),
                             "34aa973cd4c4daa4f61eeb2bdbad27316534016f"}));

// The million-character case also covers input far longer than one 64-byte SHA-1 block.
TEST_P(HashKnownVectorTest, MatchesPublishedDigest) {
  EXPECT_EQ(Hash::ComputeSha1(GetParam().text), GetParam().digest);
}

struct QuestionMarkCase {
  std::string name;
  std::string text;
  // The same text with every character outside ASCII written as "?".
  std::string ascii;
};

class HashNonAsciiTest : public testing::TestWithParam<QuestionMarkCase> {};

INSTANTIATE_TEST_SUITE_P(
    Characters, HashNonAsciiTest,
    testing::Values(
        // Two-, three- and four-byte characters each count as one "?".
        QuestionMarkCase{"Latin", "/Applications/Caf\xc3\xa9.app", "/Applications/Caf?.app"},
        QuestionMarkCase{"Euro", "\xe2\x82\xac", "?"},
        QuestionMarkCase{"Emoji", "a\xf0\x9f\x98\x80z", "a?z"},
        QuestionMarkCase{"Mixed", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "???"},
        // Bytes that are not UTF-8 count as "?" one by one.
        QuestionMarkCase{"InvalidByte", "a\xff", "a?"},
        QuestionMarkCase{"TruncatedSequence", "\xe2\x82", "??"},
        QuestionMarkCase{"OverlongSlash", "\xc0\xaf", "??"},
        QuestionMarkCase{"Surrogate", "\xed\xa0\x80", "???"}),
    [](const auto& test_case) { return test_case.param.name; });

TEST_P(HashNonAsciiTest, HashesLikeQuestionMarks) {
  const auto& param = GetParam();
  EXPECT_EQ(Hash::ComputeSha1(param.text), Hash::ComputeSha1(param.ascii));
  // Appending "x" must change the digest, so mapping to "?" does not make every input hash alike.
  EXPECT_NE(Hash::ComputeSha1(param.text), Hash::ComputeSha1(param.text + "x"));
}

TEST(HashTest, NonAsciiCharacterHashesAsTheDigestOfAQuestionMark) {
  // SHA-1 of "?" itself.
  EXPECT_EQ(Hash::ComputeSha1("\xc3\xa9"), "5bab61eb53176449e25c2c82f172b82cb13ffb9d");
}

TEST(HashTest, AsciiControlBytesAndNulAreHashedAsTheyAre) {
  const std::string with_nul("a\0b", 3);
  EXPECT_NE(Hash::ComputeSha1(with_nul), Hash::ComputeSha1("a?b"));
  EXPECT_NE(Hash::ComputeSha1(with_nul), Hash::ComputeSha1("ab"));
  // 0x7f is still ASCII, so it is hashed as itself and not as "?".
  EXPECT_NE(Hash::ComputeSha1("\x7f"), Hash::ComputeSha1("?"));
}

TEST(HashTest, AlwaysFortyLowercaseHexDigits) {
  // Lengths from 0 to 300 with every byte value, so empty text and invalid UTF-8 are both covered.
  std::mt19937 random(20240501);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 300);
  for (int i = 0; i < 500; ++i) {
    std::string text(static_cast<std::size_t>(length(random)), '\0');
    for (char& c : text) c = static_cast<char>(byte(random));
    const std::string digest = Hash::ComputeSha1(text);
    ASSERT_EQ(digest.size(), 40u) << "input #" << i;
    ASSERT_TRUE(IsLowerHex(digest)) << digest;
  }
}

TEST(HashTest, DistinctCommandsGiveDistinctIds) {
  // Paths that differ only in letter case give different digests, because ASCII letters are hashed
  // unchanged.
  EXPECT_NE(Hash::ComputeSha1("/Applications/Firefox.app"),
            Hash::ComputeSha1("/Applications/firefox.app"));
}

}  // namespace
}  // namespace quenmarta
