/*
 * Tests the UTF-8 helpers. ReplaceInvalidSequences and ReplaceInvalidBytes substitute U+FFFD for
 * invalid input at two granularities, DecodeUtf8Sequence decodes or measures the first sequence,
 * and AppendUtf8, IsValidUtf8 and ForEachCodePoint are covered as well. Tables pin the
 * replacements and decodings case by case. An exhaustive pass encodes every scalar value and
 * checks that all the helpers agree on the result.
 */
#include "domain/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quenmarta {
namespace {

// A named case: the input bytes and the text expected after replacement.
struct ReplacementCase {
  std::string name;
  std::string bytes;
  std::string text;
};

// A maximal invalid sequence is the longest prefix of a well-formed sequence. "E2 82" before "z"
// could begin a three-byte character, so it becomes one U+FFFD, while no valid byte may follow C0,
// so "C0 AF" gives one per byte.
TEST(Utf8Test, EachMaximalInvalidSequenceBecomesOneReplacementCharacter) {
  const std::vector<ReplacementCase> cases = {
      {"valid text stays", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z",
       "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"},
      {"a cut three-byte sequence is one", "a\xE2\x82z", "a\uFFFDz"},
      {"a cut sequence at the end is one", "a\xE2\x82", "a\uFFFD"},
      {"a cut four-byte sequence is one", "\xF0\x9F\x98!", "\uFFFD!"},
      {"a lead byte before another lead byte", "\xE2\xC3\xA9", "\uFFFD\xC3\xA9"},
      {"stray continuation bytes are one each", "\x80\xBF", "\uFFFD\uFFFD"},
      {"an overlong form is one per byte", "\xC0\xAF", "\uFFFD\uFFFD"},
      {"an overlong three-byte form", "\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},
      {"a surrogate is one per byte", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF is one per byte", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"bytes that start nothing", "\xF5\xFF", "\uFFFD\uFFFD"},
      {"the highest code point stays", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"empty", "", ""},
  };
  for (const ReplacementCase& c : cases) {
    EXPECT_EQ(ReplaceInvalidSequences(c.bytes), c.text) << c.name;
    // The result is valid, and valid text is its own result.
    EXPECT_TRUE(IsValidUtf8(ReplaceInvalidSequences(c.bytes))) << c.name;
    // An input is valid exactly when its replacement leaves it unchanged, which each row's
    // expected text makes checkable.
    EXPECT_EQ(IsValidUtf8(c.bytes), c.bytes == c.text) << c.name;
  }
}

// Here every byte of a cut sequence is replaced on its own, so "E2 82" gives two U+FFFD. A lone
// lead byte before a new lead byte still leaves the valid sequence that follows it intact.
TEST(Utf8Test, EachInvalidByteBecomesOneReplacementCharacter) {
  const std::vector<ReplacementCase> cases = {
      {"valid text stays", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z",
       "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"},
      {"a cut three-byte sequence is one per byte", "a\xE2\x82z", "a\uFFFD\uFFFDz"},
      {"a cut sequence at the end", "a\xE2\x82", "a\uFFFD\uFFFD"},
      {"a cut four-byte sequence", "\xF0\x9F\x98!", "\uFFFD\uFFFD\uFFFD!"},
      {"a lead byte before another lead byte", "\xE2\xC3\xA9", "\uFFFD\xC3\xA9"},
      {"stray continuation bytes", "\x80\xBF", "\uFFFD\uFFFD"},
      {"an overlong form", "\xC0\xAF", "\uFFFD\uFFFD"},
      {"a surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"bytes that start nothing", "\xF5\xFF", "\uFFFD\uFFFD"},
      {"empty", "", ""},
  };
  for (const ReplacementCase& c : cases) {
    EXPECT_EQ(ReplaceInvalidBytes(c.bytes), c.text) << c.name;
  }
}

TEST(Utf8Test, DecodesOneSequenceAndMeasuresTheInvalidPart) {
  struct Case {
    std::string bytes;
    Utf8Sequence sequence;
  };
  // For valid input the fields are the code point, the length in bytes and true. For invalid input
  // the first field holds the lead byte and the length covers the maximal invalid prefix: "F0 9F
  // 98" measures 3, while "E0 80 80" measures 1 because 80 cannot follow E0.
  const std::vector<Case> cases = {
      {"A", {U'A', 1, true}},
      {"\xC3\xA9x", {0xE9, 2, true}},
      {"\xE2\x82\xAC", {0x20AC, 3, true}},
      {"\xF0\x9F\x98\x80", {0x1F600, 4, true}},
      {"\xE2\x82", {0xE2, 2, false}},
      {"\xE2\x82"
       "A",
       {0xE2, 2, false}},
      {"\xF0\x9F\x98", {0xF0, 3, false}},
      {"\xE0\x80\x80", {0xE0, 1, false}},  // overlong: no second byte fits
      {"\xED\xA0\x80", {0xED, 1, false}},  // surrogate
      {"\xF4\x90\x80\x80", {0xF4, 1, false}},
      {"\xC1\x81", {0xC1, 1, false}},
      {"\x80", {0x80, 1, false}},
      {"\xFF", {0xFF, 1, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeUtf8Sequence(c.bytes), c.sequence) << ::testing::PrintToString(c.bytes);
  }
}

// Every scalar value survives AppendUtf8 and decoding; each encoded form has
// the shortest length; and the walk and the validity check agree with it.
TEST(Utf8Test, EveryScalarValueRoundTrips) {
  std::string all;
  for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
    // Surrogates D800 through DFFF are skipped because they are not scalar values and have no
    // valid UTF-8 form.
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    std::string bytes;
    AppendUtf8(bytes, code_point);
    // For example, U+07FF still takes two bytes and U+0800 takes three.
    const std::size_t shortest = code_point < 0x80      ? 1
                                 : code_point < 0x800   ? 2
                                 : code_point < 0x10000 ? 3
                                                        : 4;
    const Utf8Sequence sequence = DecodeUtf8Sequence(bytes);
    if (sequence != Utf8Sequence{code_point, shortest, true} || bytes.size() != shortest) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(code_point);
      // Returns at the first failure so that one faulty encoding does not report a failure for
      // every later code point.
      return;
    }
    all += bytes;
  }
  EXPECT_TRUE(IsValidUtf8(all));
  EXPECT_EQ(ReplaceInvalidSequences(all), all);
  EXPECT_EQ(ReplaceInvalidBytes(all), all);
  std::size_t count = 0;
  char32_t expected = 0;
  bool in_order = true;
  ForEachCodePoint(all, [&](char32_t code_point, bool valid) {
    // The walk yields the scalar values in the order they were appended, so the expected value
    // jumps over the surrogate gap from D800 to E000.
    if (expected == 0xD800) expected = 0xE000;
    in_order = in_order && valid && code_point == expected;
    ++expected;
    ++count;
  });
  EXPECT_TRUE(in_order);
  // 0x110000 code points minus the 0x800 surrogates leaves 1,112,064 scalar values.
  EXPECT_EQ(count, 0x110000u - 0x800u);
}

TEST(Utf8Test, TheWalkReportsEachInvalidByteOnItsOwn) {
  std::vector<std::pair<char32_t, bool>> seen;
  // The walk reports each byte of an invalid sequence separately, with the byte value and false,
  // whereas ReplaceInvalidSequences merges "E2 82" into one replacement.
  ForEachCodePoint("a\xE2\x82\xC3\xA9\xFF",
                   [&](char32_t code_point, bool valid) { seen.emplace_back(code_point, valid); });
  const std::vector<std::pair<char32_t, bool>> expected = {
      {U'a', true}, {0xE2, false}, {0x82, false}, {0xE9, true}, {0xFF, false}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace quenmarta
