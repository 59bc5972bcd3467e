/*
 * Tests RequiredLiteral::Find, which reads a regular expression and, when it can, reports a
 * non-empty run of literal text that every match must contain. A table pins the exact literal or
 * its absence, including syntax the reader declines and expressions the engine rejects. A
 * randomized check then builds expressions from small pieces and compares every answer with the
 * Regex engine, PatternType::IsMatch and FindReplacer::Replace. Counters gathered across that
 * check keep it from passing vacuously.
 */
#include "domain/required_literal.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "domain/find_replacer.h"
#include "domain/pattern_type.h"
#include "domain/regex.h"

namespace quenmarta {
namespace {

// The output is seeded with text, so a Find that reported success without writing the literal
// would return "left over" and fail the comparison.
std::optional<std::string> RequiredLiteralOf(std::string_view regex) {
  std::string literal = "left over";
  if (!RequiredLiteral::Find(regex, literal)) return std::nullopt;
  return literal;
}

// One table row: an expression and the literal Find must report, or nullopt when it must fail.
struct RequiredLiteralCase {
  std::string regex;
  std::optional<std::string> literal;
};

// Each row fixes both the choice and the length. In "xab+cdef" the plus keeps at least one b, so
// "b" joins "cdef" to give "bcdef" (5 bytes) over "xab" (3). In "xy*z" the runs "x" and "z" tie
// and the first one wins.
TEST(RequiredLiteralTest, FindsTheLongestRunEveryMatchHolds) {
  const std::vector<RequiredLiteralCase> cases = {
      {"example", "example"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"^https?://(www\\.)?site3\\.test/(docs|wiki)/.*$", "site3.test/"},
      {"^https?://([a-z]+\\.)*example\\.(org|com)/", "example."},
      {"^https?://l\\.facebook\\.com/l\\.php\\?(?:.*&)?(?:u|url|q|to|uddg)=([^&]+).*$",
       "://l.facebook.com/l.php?"},
      {"([?&])utm_source=[^&#]*&?", "utm_source="},
      {".*://mirror3.test/.*", "://mirror3"},
      {"abcd?ef", "abc"},
      {"xab+cdef", "bcdef"},
      {"xy*z", "x"},
      {"ab+?c", "ab"},
      {"abc?+", "ab"},
      {"(abc)*def", "def"},
      {"(abcd)+e", "abcd"},
      {"(?:abcd)?e", "e"},
      {"(ab(cd|ef)gh)ijk", "ijk"},
      {"((a|b)cdef)", "cdef"},
      {"[a-z]+\\.example\\.com\\b", ".example.com"},
      {"\\d+-\\w\\s\\S\\D\\W-xyz", "-xyz"},
      {"a\\Bb", "a"},
      {"\\x{0a}ab\\x{7f}", "\nab\x7f"},
      {"a\\ b\\#c", "a b#c"},
      {"[\\]\\-]x[-a][a-][^a]", "x"},
      {"[\xC3\xA0-\xC3\xBF]yz", "yz"},
      {PatternType::ToRegex(PatternType::StartsWith, "https://a.b/c d?e=\t"),
       "https://a.b/c d?e=\t"},
      {PatternType::ToRegex(PatternType::Contains, "x+y"), "x+y"},
      // Nothing every match must hold.
      {"", std::nullopt},
      {".*", std::nullopt},
      {"\\d+", std::nullopt},
      {"a?", std::nullopt},
      {"(abc)?", std::nullopt},
      {"abc|def", std::nullopt},
      {"(?:abc)|(def)", std::nullopt},
      // Syntax that is not read: left to the engine.
      {"(?i)example", std::nullopt},
      {"(?=abc)abc", std::nullopt},
      {"(?<name>abc)", std::nullopt},
      {"(*UTF)abc", std::nullopt},
      {"\\Qabc\\E", std::nullopt},
      {"abc{2}", std::nullopt},
      {"abc{", std::nullopt},
      {"abc}", std::nullopt},
      {"abc]", std::nullopt},
      {"(abc)\\1", std::nullopt},
      {"abc\\p{L}", std::nullopt},
      {"abc\\x41", std::nullopt},
      {"abc\\x{100}", std::nullopt},
      {"abc\\\xC3\xA9", std::nullopt},
      {"abc\n", std::nullopt},
      {"[[:alpha:]]abc", std::nullopt},
      {"[:alpha:]abc", std::nullopt},
      {"[\\d-z]abc", std::nullopt},
      {"[a-c-e]abc", std::nullopt},
      {"[--a]abc", std::nullopt},
      {"[!--]abc", std::nullopt},
      // Expressions the engine rejects.
      {"abc(", std::nullopt},
      {"abc)", std::nullopt},
      {"abc\\", std::nullopt},
      {"x[z-a]abc", std::nullopt},
      {"[]abc", std::nullopt},
      {"[abc", std::nullopt},
      {"*abc", std::nullopt},
      {"abc**", std::nullopt},
      {"abc+?+", std::nullopt},
      {"^*abc", std::nullopt},
      {"abc\\b+", std::nullopt},
      {"(+abc)", std::nullopt},
      {"bad\xFF", std::nullopt},
      {"\xED\xA0\x80x", std::nullopt},
      // Too long or too deep to be read.
      {std::string(RequiredLiteral::kMaxLength + 1, 'a'), std::nullopt},
      {std::string(RequiredLiteral::kMaxDepth + 1, '(') + "a" +
           std::string(RequiredLiteral::kMaxDepth + 1, ')'),
       std::nullopt},
  };
  for (const RequiredLiteralCase& c : cases) {
    EXPECT_EQ(RequiredLiteralOf(c.regex), c.literal) << c.regex;
  }
  // The limits are inclusive: an expression of exactly kMaxLength bytes, or nested exactly
  // kMaxDepth deep, is still read, while one more of either fails in the table above.
  EXPECT_EQ(RequiredLiteralOf(std::string(RequiredLiteral::kMaxLength, 'a')),
            std::string(RequiredLiteral::kMaxLength, 'a'));
  EXPECT_EQ(RequiredLiteralOf(std::string(RequiredLiteral::kMaxDepth, '(') + "a" +
                              std::string(RequiredLiteral::kMaxDepth, ')')),
            "a");
}

// Pieces of expressions: what the reader takes, what it leaves to the
// engine, and what the engine rejects.
const std::vector<std::string>& Pieces() {
  // Static, so the vector is built once and the returned reference stays valid across calls.
  static const std::vector<std::string> pieces = {
      "a",   "b",   "ab",      "c",       "\xC3\xA9", ".",    "\\.",   "\\d",  "\\w",
      "\\s", "\\W", "\\b",     "\\B",     "[ab]",     "[^a]", "[a-c]", "[-a]", "[a-]",
      "[.]", "[]",  "[\\d.]",  "[c-a]",   "[:a:]",    "(",    "(?:",   ")",    "|",
      "?",   "*",   "+",       "??",      "*+",       "+?",   "^",     "$",    "{2}",
      "{",   "}",   "]",       "[",       "\\",       "-",    "\n",    "(?i)", "\\1",
      "\\Q", "\\E", "\\x{0a}", "\\x{62}", "\\x41",    "\\ ",  "(?=a)", "\xFF", "\\-"};
  return pieces;
}

// Every answer of the reader is checked against PCRE2 itself: an expression
// it reads compiles, and no text without its literal matches it. And
// PatternType::IsMatch and FindReplacer::Replace, which skip the engine on
// such texts, answer exactly as the engine does.
void CheckAgainstTheEngine(const std::string& regex, const std::vector<std::string>& texts,
                           std::size_t& read, std::size_t& skipped, std::size_t& matched) {
  std::string literal;
  // Find's answer is taken before compiling, so an expression the engine rejects can be checked to
  // have been declined.
  const bool found = RequiredLiteral::Find(regex, literal);
  std::optional<Regex> compiled;
  try {
    // A RegexError from the constructor means the engine rejects the expression. Then Find must
    // have failed, and both entry points must throw the same error rather than answer.
    compiled.emplace(regex);
  } catch (const RegexError& error) {
    EXPECT_FALSE(found) << "'" << regex << "' does not compile: " << error.what();
    EXPECT_THROW(PatternType::IsMatch(PatternType::Regex, regex, texts.front()), RegexError)
        << regex;
    EXPECT_THROW(FindReplacer::Replace(texts.front(), regex, PatternType::Regex, "<$0>"),
                 RegexError)
        << regex;
    return;
  }
  if (found) {
    ++read;
    // A read expression must yield a non-empty literal, since an empty one is contained in every
    // text and would tell nothing.
    EXPECT_FALSE(literal.empty()) << regex;
  }
  // Texts the engine is skipped for cost nothing; of the others (each a
  // compile in PatternType::IsMatch) a few are compared.
  int compared = 0;
  for (const std::string& text : texts) {
    bool expected = false;
    try {
      expected = compiled->IsMatch(text);
    } catch (const RegexError&) {
      continue;  // a runaway match: not what is compared here
    }
    if (expected) ++matched;
    // A text counts as skippable when Find succeeded and the text lacks the literal; the engine
    // must then report no match for it.
    const bool skip = found && text.find(literal) == std::string::npos;
    if (skip) {
      ++skipped;
      EXPECT_FALSE(expected) << "'" << regex << "' matches '" << text << "' without '" << literal
                             << "'";
    } else if (++compared > 3) {
      continue;
    }
    // Both entry points compile the expression themselves and are held to the precompiled result.
    // "<$0>" wraps each whole match in angle brackets, as the lambda does on the compiled Regex.
    EXPECT_EQ(PatternType::IsMatch(PatternType::Regex, regex, text), expected)
        << "'" << regex << "' on '" << text << "'";
    const std::string replaced = compiled->Replace(
        text, [](const RegexMatch& match) { return "<" + std::string(match.Group(0)) + ">"; });
    EXPECT_EQ(FindReplacer::Replace(text, regex, PatternType::Regex, "<$0>"), replaced)
        << "'" << regex << "' on '" << text << "'";
  }
}

TEST(RequiredLiteralTest, NeverSkipsATextTheEngineMatches) {
  const std::vector<std::string>& pieces = Pieces();
  const std::vector<std::string> letters = {"a", "b",  "c", "\xC3\xA9", ".",  "1",
                                            " ", "\n", "-", "x",        "ab", "abc"};
  // A fixed seed makes the random expressions and texts the same on every run, so a failure can be
  // reproduced.
  std::mt19937 random(20261217);
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  const auto make_texts = [&] {
    // Each batch is the empty text, two fixed texts and twelve random texts of up to eight letters
    // each, 15 texts per expression.
    std::vector<std::string> texts = {"", "ab", "abc.b-1"};
    for (int t = 0; t < 12; ++t) {
      std::string text;
      const int length = std::uniform_int_distribution<int>(0, 8)(random);
      for (int i = 0; i < length; ++i) text += pick(letters);
      texts.push_back(std::move(text));
    }
    return texts;
  };

  std::string literal;
  std::size_t read = 0;
  std::size_t skipped = 0;
  std::size_t matched = 0;
  // Every piece and every pair of pieces, then longer random expressions.
  for (const std::string& first : pieces) {
    CheckAgainstTheEngine(first, make_texts(), read, skipped, matched);
    for (const std::string& second : pieces) {
      // With 54 pieces this checks 54 single pieces and 2916 pairs.
      CheckAgainstTheEngine(first + second, make_texts(), read, skipped, matched);
    }
  }
  // Longer ones, half of them of pieces the reader takes.
  std::vector<std::string> readable;
  for (const std::string& piece : pieces) {
    // A piece is readable when Find succeeds with it between two letters. The grouping and
    // alternation pieces are added by hand, because "x(y" or "x|y" alone yields no literal.
    if (RequiredLiteral::Find("x" + piece + "y", literal) || piece == "(" || piece == "(?:" ||
        piece == ")" || piece == "|") {
      readable.push_back(piece);
    }
  }
  for (int i = 0; i < 4000; ++i) {
    std::string regex;
    const int length = std::uniform_int_distribution<int>(3, 10)(random);
    // Even iterations draw from all pieces and odd ones only from readable pieces, so that many of
    // the 4000 expressions are read.
    for (int p = 0; p < length; ++p) regex += pick(i % 2 == 0 ? pieces : readable);
    CheckAgainstTheEngine(regex, make_texts(), read, skipped, matched);
  }
  // The comparison means something only when many expressions are read,
  // many texts skipped and many matched.
  EXPECT_GT(read, 600u);
  EXPECT_GT(skipped, 6000u);
  EXPECT_GT(matched, 5000u);
}

}  // namespace
}  // namespace quenmarta
