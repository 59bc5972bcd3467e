/*
 * Table-driven checks pin down three string helpers: Escape puts a backslash before each
 * occurrence of one chosen character, Quote wraps text in double quotes without escaping anything
 * inside, and RemoveAll deletes tokens one after another in list order. Each table row runs under
 * SCOPED_TRACE, so a failure names its row.
 */
#include "application/string_extensions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenmarta {
namespace {

TEST(StringExtensionsEscapeTest, PutsABackslashBeforeEveryOccurrence) {
  struct Case {
    std::string text;
    char character;
    std::string expected;
  };
  // The two rows with backslash-then-quote input show that only the chosen character gets a
  // backslash: choosing the backslash or the quote gives backslash, backslash, quote either way.
  const std::vector<Case> cases = {
      {"say \"hi\"", '"', "say \\\"hi\\\""},
      {"\"", '"', "\\\""},
      {"C:\\Program Files\\App", '\\', "C:\\\\Program Files\\\\App"},
      {"\\\"", '\\', "\\\\\""},
      {"\\\"", '"', "\\\\\""},
      {"nothing to do", '"', "nothing to do"},
      {"", '"', ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StringExtensions::Escape(c.text, c.character), c.expected);
  }
}

TEST(StringExtensionsQuoteTest, EnclosesInDoubleQuotesAsItIs) {
  EXPECT_EQ(StringExtensions::Quote(""), "\"\"");
  EXPECT_EQ(StringExtensions::Quote("abc"), "\"abc\"");
  // Inner quotes stay bare; escaping them first, as the next line does, is the caller's job.
  EXPECT_EQ(StringExtensions::Quote("a \"b\""), "\"a \"b\"\"");
  EXPECT_EQ(StringExtensions::Quote(StringExtensions::Escape("a \"b\"", '"')), "\"a \\\"b\\\"\"");
}

TEST(StringExtensionsRemoveAllTest, RemovesEachTokenInListOrder) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> tokens;
    std::string expected;
  };
  // In the aabb row, each ab found is removed once, leaving ab behind, and the result is not
  // searched again.
  const std::vector<Case> cases = {
      {"every occurrence", "a-b-c-", {"-"}, "abc"},
      {"several tokens", "Google Chrome.app", {".app", "Google "}, "Chrome"},
      // Removing "b" first joins "a" and "c"; the second token then matches.
      {"order b then ac", "abc", {"b", "ac"}, ""},
      {"order ac then b", "abc", {"ac", "b"}, "ac"},
      {"one pass per token", "aabb", {"ab"}, "ab"},
      {"ordinal comparison", "ABC abc", {"b"}, "ABC ac"},
      {"no tokens", "text", {}, "text"},
      {"empty text", "", {"x"}, ""},
      {"whole text", "same", {"same"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StringExtensions::RemoveAll(c.text, c.tokens), c.expected);
  }
}

}  // namespace
}  // namespace quenmarta
