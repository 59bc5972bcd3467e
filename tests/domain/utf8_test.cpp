#include "domain/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenmarta {
namespace {

struct ReplacementCase {
  std::string name;
  std::string bytes;
  std::string text;
};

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
    EXPECT_EQ(IsValidUtf8(c.bytes), c.bytes == c.text) << c.name;
  }
}

}  // namespace
}  // namespace quenmarta
