#include "domain/text.h"

#include <gtest/gtest.h>

#include "domain/pattern_type.h"
#include "domain/utf8.h"

namespace quenmarta {
namespace {

TEST(TextTest, TrimRemovesUnicodeWhiteSpaceFromBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a b \t\r\n", "a b"},
      {"\u00a0https://example.org\u00a0", "https://example.org"},
      {"\u3000\u2003x\u2028\u2029\u202f\u205f\u1680\u0085", "x"},
      {"\u3000 \u00a0", ""},
      {"", ""},
      // Inner white space stays; so do characters that only look blank.
      {"a\u00a0b", "a\u00a0b"},
      {"\u200bx\ufeff", "\u200bx\ufeff"},
      // A lone continuation byte or a cut-off sequence is not white space.
      {"x\xa0", "x\xa0"},
      {"\xe3\x80x", "\xe3\x80x"},
      // "é" ends in the same byte as U+00A0 does.
      {"caf\u00e9\u00a0", "caf\u00e9"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(TrimWhiteSpace(text), expected) << text;
}

TEST(TextTest, PatternKindsAreInferredWithUnicodeWhiteSpaceAround) {
  EXPECT_EQ(PatternType::Infer("\u3000^https://a\u00a0"), PatternType::StartsWith);
  EXPECT_EQ(PatternType::Infer("\u00a0*.example.org\u3000"), PatternType::Glob);
}

TEST(TextTest, InvalidUtf8BecomesOneReplacementPerMaximalSequence) {
  const std::string r = "\xef\xbf\xbd";
  const std::pair<std::string, std::string> cases[] = {
      {"plain \u00e9\u20ac\U0001f600", "plain \u00e9\u20ac\U0001f600"},
      {"a\xff", "a" + r},
      {"\xe2\x82z", r + "z"},               // a cut-off three-byte sequence
      {"\xf0\x9f\x98", r},                  // a cut-off four-byte sequence at the end
      {"\xc0\xaf", r + r},                  // an overlong form: two stray bytes
      {"\xed\xa0\x80", r + r + r},          // a surrogate
      {"\xf4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\x80\x80x", r + r + "x"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ReplaceInvalidSequences(text), expected) << text;
    EXPECT_TRUE(IsValidUtf8(ReplaceInvalidSequences(text))) << text;
  }
}

}  // namespace
}  // namespace quenmarta
