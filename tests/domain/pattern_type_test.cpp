/*
 * Specifies PatternType, a value identified only by its DisplayName, with five predefined kinds
 * listed by All. FromDisplayName maps text to a kind ignoring case and falls back to Glob; Infer
 * guesses a kind from a typed pattern; ToRegex turns a kind and a pattern into an expression for
 * Regex; and IsMatch answers whether a pattern of a kind matches a subject. The first tests pin
 * names, equality, hashing and text form, the middle ones pin Infer and ToRegex output and show
 * that the three literal kinds escape their text. The last three tests require IsMatch, which may
 * answer by plain text comparison or a wildcard walk, to agree with the compiled expression on
 * every input, errors included.
 */
#include "domain/pattern_type.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "domain/regex.h"
#include "sample_text.h"

namespace quenmarta {
namespace {

using testing_text::AllAscii;
using testing_text::AsciiPunctuationAndControls;
using testing_text::RandomUtf8;

bool Matches(const PatternType& kind, std::string_view pattern, std::string_view subject) {
  // Compiles the expression afresh each call and asks whether it matches anywhere in the subject.
  return Regex(PatternType::ToRegex(kind, pattern)).IsMatch(subject);
}

TEST(PatternTypeTest, FiveKindsWithTheirDisplayNames) {
  EXPECT_EQ(PatternType::StartsWith.DisplayName, "Starts With");
  EXPECT_EQ(PatternType::EndsWith.DisplayName, "Ends With");
  EXPECT_EQ(PatternType::Contains.DisplayName, "Contains");
  EXPECT_EQ(PatternType::Regex.DisplayName, "Regex");
  EXPECT_EQ(PatternType::Glob.DisplayName, "Glob");
}

TEST(PatternTypeTest, AllListsTheKindsInMenuOrder) {
  const std::vector<PatternType> expected = {PatternType::StartsWith, PatternType::EndsWith,
                                             PatternType::Contains, PatternType::Regex,
                                             PatternType::Glob};
  EXPECT_EQ(PatternType::All(), expected);
  // A new list each time: changing one leaves the next alone.
  std::vector<PatternType> first = PatternType::All();
  first.clear();
  EXPECT_EQ(PatternType::All(), expected);
}

TEST(PatternTypeTest, EqualityAndHashByDisplayName) {
  // A PatternType built from the text "Glob" equals the predefined kind and hashes the same, so
  // nothing beyond the display name identifies a kind.
  EXPECT_EQ(PatternType{"Glob"}, PatternType::Glob);
  EXPECT_EQ(std::hash<PatternType>{}(PatternType{"Glob"}),
            std::hash<PatternType>{}(PatternType::Glob));
  // Case-sensitive.
  EXPECT_NE(PatternType{"glob"}, PatternType::Glob);
  EXPECT_NE(PatternType{"starts with"}, PatternType::StartsWith);

  std::unordered_set<PatternType> kinds;
  for (const PatternType& kind : PatternType::All()) kinds.insert(kind);
  kinds.insert(PatternType{"Regex"});
  // Adding a fresh "Regex" to the five kinds leaves five entries, since equal names compare and
  // hash as one kind.
  EXPECT_EQ(kinds.size(), 5u);
}

TEST(PatternTypeTest, TextForm) {
  EXPECT_EQ(PatternType::StartsWith.ToString(), "PatternType { DisplayName = Starts With }");
  EXPECT_EQ(PatternType::Glob.ToString(), "PatternType { DisplayName = Glob }");
  // An empty display name still gives the full form, with nothing after "= ".
  EXPECT_EQ(PatternType{""}.ToString(), "PatternType { DisplayName =  }");
}

struct FromDisplayNameCase {
  std::string name;
  std::string text;
  PatternType expected;
};

class FromDisplayNameTest : public testing::TestWithParam<FromDisplayNameCase> {};

// Only the five names, compared without case, are recognised; anything else yields Glob, including
// a name followed by a NUL byte.
INSTANTIATE_TEST_SUITE_P(
    Names, FromDisplayNameTest,
    testing::Values(FromDisplayNameCase{"StartsWith", "Starts With", PatternType::StartsWith},
                    FromDisplayNameCase{"LowerCase", "starts with", PatternType::StartsWith},
                    FromDisplayNameCase{"UpperCase", "ENDS WITH", PatternType::EndsWith},
                    FromDisplayNameCase{"Contains", "cOnTaInS", PatternType::Contains},
                    FromDisplayNameCase{"Regex", "regex", PatternType::Regex},
                    FromDisplayNameCase{"Glob", "Glob", PatternType::Glob},
                    FromDisplayNameCase{"Empty", "", PatternType::Glob},
                    FromDisplayNameCase{"Unknown", "Wildcard", PatternType::Glob},
                    // No trimming and no fuzzy matching.
                    FromDisplayNameCase{"SurroundingSpace", " Regex ", PatternType::Glob},
                    FromDisplayNameCase{"WithoutSpace", "StartsWith", PatternType::Glob},
                    FromDisplayNameCase{"Prefix", "Reg", PatternType::Glob},
                    FromDisplayNameCase{"Binary", std::string("Regex\0", 6), PatternType::Glob}),
    [](const auto& test_case) { return test_case.param.name; });

TEST_P(FromDisplayNameTest, FindsTheKindIgnoringCase) {
  EXPECT_EQ(PatternType::FromDisplayName(GetParam().text), GetParam().expected);
}

TEST(PatternTypeTest, FromDisplayNameRoundTripsEveryKind) {
  for (const PatternType& kind : PatternType::All()) {
    // Each display name maps back to its own kind.
    EXPECT_EQ(PatternType::FromDisplayName(kind.DisplayName), kind) << kind.DisplayName;
  }
}

struct InferCase {
  std::string name;
  std::string text;
  PatternType expected;
};

class InferTest : public testing::TestWithParam<InferCase> {};

// Infer trims white space, then tests in this order: "^.*" at the start with ".*$" at the end
// gives Contains, "^" at the start gives StartsWith, "$" at the end gives EndsWith, ".*" gives
// Regex, a "*" gives Glob, and anything else, the empty text included, gives Regex.
INSTANTIATE_TEST_SUITE_P(
    Texts, InferTest,
    testing::Values(InferCase{"Contains", "^.*google\\.com.*$", PatternType::Contains},
                    InferCase{"ContainsShortest", "^.*.*$", PatternType::Contains},
                    InferCase{"StartsWith", "^https://", PatternType::StartsWith},
                    // Starts with "^" and ends with "$" but not "^.*": the earlier test wins.
                    InferCase{"AnchoredBothEnds", "^abc$", PatternType::StartsWith},
                    InferCase{"CaretDotStarOnly", "^.*abc", PatternType::StartsWith},
                    InferCase{"DotStarDollarOnly", "abc.*$", PatternType::EndsWith},
                    InferCase{"EndsWith", "\\.pdf$", PatternType::EndsWith},
                    InferCase{"DotStar", "https://.*\\.example\\.com", PatternType::Regex},
                    // ".*" wins over a lone "*".
                    InferCase{"DotStarAndStar", "a.*b*c", PatternType::Regex},
                    InferCase{"Glob", "*.example.com/*", PatternType::Glob},
                    InferCase{"Plain", "example.com", PatternType::Regex},
                    InferCase{"Empty", "", PatternType::Regex},
                    InferCase{"WhiteSpaceOnly", " \t\n", PatternType::Regex},
                    InferCase{"CaretOnly", "^", PatternType::StartsWith},
                    InferCase{"DollarOnly", "$", PatternType::EndsWith},
                    // White space around the text changes nothing.
                    InferCase{"PaddedContains", "  ^.*x.*$\t", PatternType::Contains},
                    InferCase{"PaddedStartsWith", "\n^abc ", PatternType::StartsWith},
                    InferCase{"PaddedEndsWith", " abc$\r\n", PatternType::EndsWith},
                    InferCase{"PaddedGlob", " *.pdf ", PatternType::Glob},
                    // White space inside the text is kept.
                    InferCase{"InnerSpace", "^ .*", PatternType::StartsWith}),
    [](const auto& test_case) { return test_case.param.name; });

TEST_P(InferTest, GuessesTheKind) {
  EXPECT_EQ(PatternType::Infer(GetParam().text), GetParam().expected);
}

struct ToRegexCase {
  std::string name;
  PatternType kind;
  std::string pattern;
  std::string expected;
};

class ToRegexTest : public testing::TestWithParam<ToRegexCase> {};

// The literal kinds escape their text and add "^", "$" or "^.*" with ".*$"; Glob only widens each
// "*" to ".*"; Regex and any kind other than the five, a lower-case name included, return the
// pattern as it is.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ToRegexTest,
    testing::Values(
        ToRegexCase{"StartsWith", PatternType::StartsWith, "abc", "^abc"},
        ToRegexCase{"StartsWithEscapes", PatternType::StartsWith, "a.b", "^a\\.b"},
        ToRegexCase{"EndsWith", PatternType::EndsWith, "pdf", "pdf$"},
        ToRegexCase{"ContainsOneLetter", PatternType::Contains, "a", "^.*a.*$"},
        ToRegexCase{"ContainsEmpty", PatternType::Contains, "", "^.*.*$"},
        ToRegexCase{"RegexUnchanged", PatternType::Regex, "^(a|b)*\\d+$", "^(a|b)*\\d+$"},
        ToRegexCase{"GlobStars", PatternType::Glob, "*.example.com/*", ".*.example.com/.*"},
        ToRegexCase{"GlobDoubleStar", PatternType::Glob, "a**b", "a.*.*b"},
        // Nothing but "*" changes in a glob.
        ToRegexCase{"GlobKeepsMetacharacters", PatternType::Glob, "^a.b?[c]$", "^a.b?[c]$"},
        ToRegexCase{"GlobEmpty", PatternType::Glob, "", ""},
        // A kind that is none of the five leaves the pattern alone.
        ToRegexCase{"LowerCaseKind", PatternType{"starts with"}, "a.b", "a.b"},
        ToRegexCase{"UnknownKind", PatternType{"Wildcard"}, "*.x", "*.x"},
        ToRegexCase{"EmptyKind", PatternType{""}, "a*", "a*"}),
    [](const auto& test_case) { return test_case.param.name; });

TEST_P(ToRegexTest, BuildsTheExpression) {
  const auto& param = GetParam();
  EXPECT_EQ(PatternType::ToRegex(param.kind, param.pattern), param.expected);
}

TEST(PatternTypeTest, StartsWithDotMatchesOnlyADot) {
  // StartsWith escapes ".", so only a real dot matches, and the "^" anchor rejects the text when
  // it appears later in the subject.
  EXPECT_TRUE(Matches(PatternType::StartsWith, "a.b", "a.bc"));
  EXPECT_FALSE(Matches(PatternType::StartsWith, "a.b", "axbc"));
  EXPECT_FALSE(Matches(PatternType::StartsWith, "a.b", "xa.b"));
}

TEST(PatternTypeTest, GlobKeepsRegularExpressionMeaning) {
  EXPECT_TRUE(Matches(PatternType::Glob, "a.b", "axb"));
  EXPECT_TRUE(Matches(PatternType::Glob, "*.example.com/*", "https://www.example.com/x"));
  // Unanchored: it may match anywhere.
  EXPECT_TRUE(Matches(PatternType::Glob, "example", "https://example.org"));
  // "a*b" becomes "a.*b", which needs an "a" somewhere before a "b"; "ba" has none.
  EXPECT_FALSE(Matches(PatternType::Glob, "a*b", "ba"));
}

TEST(PatternTypeTest, MatchingIsCaseSensitive) {
  for (const PatternType& kind : PatternType::All()) {
    // For every kind the pattern "Example" builds an expression that finds itself but not the
    // lower-case text.
    EXPECT_TRUE(Matches(kind, "Example", "Example")) << kind.DisplayName;
    EXPECT_FALSE(Matches(kind, "Example", "example")) << kind.DisplayName;
  }
}

// Each ASCII character, escaped, matches that character and no other.
TEST(PatternTypeEscapingTest, EveryAsciiCharacterMatchesOnlyItself) {
  const std::string ascii = AllAscii();
  for (const PatternType& kind :
       {PatternType::StartsWith, PatternType::EndsWith, PatternType::Contains}) {
    for (char c : ascii) {
      const Regex regex(PatternType::ToRegex(kind, std::string(1, c)));
      for (char d : ascii) {
        // For Contains, "^.*c.*$" on the one-character subject d can only match when d is c, since
        // the ".*" parts may be empty but have nothing else to take.
        EXPECT_EQ(regex.IsMatch(std::string(1, d)), c == d)
            << kind.DisplayName << ": pattern byte " << int(c) << ", subject byte " << int(d);
      }
    }
  }
}

struct LiteralCase {
  std::string name;
  std::string text;
};

// Texts that must be taken literally by StartsWith, EndsWith and Contains.
std::vector<LiteralCase> LiteralCases() {
  // Texts chosen to break escaping: regex metacharacters, quoting and group syntax, white space an
  // extended mode would skip, an embedded NUL, non-ASCII characters and the empty text; forty
  // random UTF-8 texts of lengths 1 to 40 follow.
  std::vector<LiteralCase> cases = {
      {"AllPunctuationAndControls", AsciiPunctuationAndControls()},
      {"AllAscii", AllAscii()},
      {"Url", "https://example.com/a?b=c&d=[1]+(2)*{3}|^$\\"},
      {"QuotingEscapes", "\\Qa.b\\E.*"},
      {"GroupSyntax", "(?i)(?<name>x)(?#comment)"},
      {"WhiteSpace", " \t\r\n\f\v"},
      {"HashAndSpaceLikeExtendedMode", "a # b"},
      {"Backslashes", "\\\\\\"},
      {"Nul", std::string("a\0b", 3)},
      {"NonAscii", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbd"},
      {"Empty", ""},
  };
  // A fixed seed keeps the random texts, and so the test names, the same in every run.
  std::mt19937 random(7);
  for (int i = 0; i < 40; ++i) {
    cases.push_back({"Random" + std::to_string(i), RandomUtf8(random, 1 + i)});
  }
  return cases;
}

class PatternTypeLiteralTest : public testing::TestWithParam<LiteralCase> {};

INSTANTIATE_TEST_SUITE_P(Texts, PatternTypeLiteralTest, testing::ValuesIn(LiteralCases()),
                         [](const auto& test_case) { return test_case.param.name; });

// Changes the first character of `text` to one that cannot be confused with
// it; nothing for the empty text.
std::string Mutated(const std::string& text) {
  std::string mutated = text;
  // 'x' and 'y' swap, so the new first byte always differs from the old one.
  mutated[0] = mutated[0] == 'x' ? 'y' : 'x';
  return mutated;
}

TEST_P(PatternTypeLiteralTest, StartsWithMatchesTheTextExactly) {
  const std::string& text = GetParam().text;
  const Regex regex(PatternType::ToRegex(PatternType::StartsWith, text));
  EXPECT_TRUE(regex.IsMatch(text));
  // StartsWith has no end anchor, so any tail after the text, a line break included, is accepted.
  EXPECT_TRUE(regex.IsMatch(text + "tail\n."));
  // An empty text matches everything, so the negative checks apply only to non-empty texts.
  if (text.empty()) return;
  EXPECT_FALSE(regex.IsMatch(Mutated(text)));
  // Dropping the last character must fail, so every character of the text takes part in the match.
  EXPECT_FALSE(regex.IsMatch(text.substr(0, text.size() - 1)));
  // The "^" anchor must hold: the text moved one place right no longer matches.
  EXPECT_FALSE(regex.IsMatch("x" + text));
}

TEST_P(PatternTypeLiteralTest, EndsWithMatchesTheTextExactly) {
  const std::string& text = GetParam().text;
  const Regex regex(PatternType::ToRegex(PatternType::EndsWith, text));
  EXPECT_TRUE(regex.IsMatch(text));
  // EndsWith has no start anchor, so a head holding a line break is accepted.
  EXPECT_TRUE(regex.IsMatch("head\n." + text));
  if (text.empty()) return;
  EXPECT_FALSE(regex.IsMatch(Mutated(text)));
  // Dropping the first character must fail, so the whole text is required.
  EXPECT_FALSE(regex.IsMatch(text.substr(1)));
  // A trailing "x" after the text breaks the match, so "$" holds the text to the end.
  EXPECT_FALSE(regex.IsMatch(text + "x"));
}

TEST_P(PatternTypeLiteralTest, ContainsMatchesTheTextExactly) {
  const std::string& text = GetParam().text;
  const Regex regex(PatternType::ToRegex(PatternType::Contains, text));
  EXPECT_TRUE(regex.IsMatch(text));
  // "." does not cross a line break, so the text is surrounded on one line.
  if (text.find('\n') == std::string::npos) {
    EXPECT_TRUE(regex.IsMatch("head" + text + "tail"));
  }
  if (text.empty()) return;
  EXPECT_FALSE(regex.IsMatch(Mutated(text)));
  // Dropping the first character must fail, so the escaped text is not matched in part.
  EXPECT_FALSE(regex.IsMatch(text.substr(1)));
}

// The expressions of the three literal kinds are the text's escaped form with
// fixed anchors, so the escaped form alone matches the text in full.
TEST_P(PatternTypeLiteralTest, EscapedFormMatchesTheWholeText) {
  const std::string& text = GetParam().text;
  // "\\z" anchors at the very end, unlike "$", which also matches before a final line break, so
  // the escaped text alone must cover every byte.
  const Regex whole("^" + Regex::Escape(text) + "\\z");
  EXPECT_TRUE(whole.IsMatch(text));
  // The built expressions must be exactly the escaped text between these fixed anchors, with
  // nothing else added.
  EXPECT_EQ(PatternType::ToRegex(PatternType::StartsWith, text), "^" + Regex::Escape(text));
  EXPECT_EQ(PatternType::ToRegex(PatternType::EndsWith, text), Regex::Escape(text) + "$");
  EXPECT_EQ(PatternType::ToRegex(PatternType::Contains, text), "^.*" + Regex::Escape(text) + ".*$");
}

}  // namespace
}  // namespace quenmarta

namespace quenmarta {
namespace {

// The text comparison of the literal kinds must answer exactly as their
// expressions do, on every input, line breaks and broken UTF-8 included.
TEST(PatternTypeIsMatchTest, AnswersAsTheExpressionForEveryKindAndInput) {
  // Texts mix matches, near misses, line breaks, "\r\n", multi-byte and broken UTF-8; each serves
  // both as a pattern and as a subject.
  const std::vector<std::string> texts = {"",
                                          "a",
                                          "example.org",
                                          "https://example.org/a?b=c&d=e",
                                          "exa",
                                          "org",
                                          "a.b",
                                          "axb",
                                          "line\nbreak",
                                          "end\n",
                                          "\r\n",
                                          "caf\xC3\xA9",
                                          "bad\xFFutf",
                                          "\xE2\x80\xA8",
                                          "x\0y"};
  // The subjects also get a three-byte text with an embedded NUL, built with an explicit length so
  // the NUL is kept, and the patterns a lone NUL.
  std::vector<std::string> inputs = texts;
  inputs.push_back(std::string("x\0y", 3));
  std::vector<std::string> patterns = texts;
  patterns.push_back(std::string("\0", 1));
  // All five kinds, so patterns that fail to compile as Regex or Glob are part of the comparison
  // too.
  for (const PatternType& kind : PatternType::All()) {
    for (const std::string& pattern : patterns) {
      for (const std::string& input : inputs) {
        bool expected = false;
        bool expected_throws = false;
        try {
          // The reference answer comes from the cached compiled expression; a RegexError there
          // means IsMatch must throw the same type.
          expected = Regex::Cached(PatternType::ToRegex(kind, pattern))->IsMatch(input);
        } catch (const RegexError&) {
          expected_throws = true;
        }
        if (expected_throws) {
          EXPECT_THROW(PatternType::IsMatch(kind, pattern, input), RegexError)
              << kind.DisplayName << " '" << pattern << "' on '" << input << "'";
        } else {
          EXPECT_EQ(PatternType::IsMatch(kind, pattern, input), expected)
              << kind.DisplayName << " '" << pattern << "' on '" << input << "'";
        }
      }
    }
  }
}

}  // namespace
}  // namespace quenmarta

namespace quenmarta {
namespace {

// Expressions of literal characters, "." and ".*" are walked as wildcards;
// the walk must answer exactly as the engine does, and everything else
// (quantifiers, classes, escapes of letters, misplaced anchors, broken
// expressions) must still reach the engine.
TEST(PatternTypeIsMatchTest, WildcardWalkAnswersAsTheEngine) {
  const std::vector<std::string> patterns = {"",
                                             ".*",
                                             "^$",
                                             ".",
                                             "^.$",
                                             "^..$",
                                             "a.b",
                                             "^a.*b$",
                                             ".*a.*b.*",
                                             "\\.",
                                             "a\\.b",
                                             "a\\$",
                                             "a\\\\$",
                                             "\\\\",
                                             "a$",
                                             "$a",
                                             "^",
                                             "x^",
                                             "^^a",
                                             "a$$",
                                             ".*.*a",
                                             "a.*",
                                             "*a",
                                             ".+",
                                             ".?",
                                             "a*",
                                             ".**",
                                             ".*?a",
                                             "a{2}",
                                             "{",
                                             "}",
                                             "]",
                                             "(a)",
                                             "a|b",
                                             "\\d",
                                             "\\",
                                             "a\\",
                                             "\\ ",
                                             "a b",
                                             "#a",
                                             "\\/",
                                             "-",
                                             "caf\xC3\xA9",
                                             "\xC3\xA9.",
                                             "^.af.$",
                                             "\xF0\x9F\x98\x80",
                                             ".\xF0\x9F\x98\x80.",
                                             "bad\xFF",
                                             "*://*.example.org/*",
                                             "^https://.*\\.example\\.org/.*$",
                                             "^Application1$"};
  const std::vector<std::string> inputs = {"",
                                           "a",
                                           "ab",
                                           "axb",
                                           "a.b",
                                           "aab",
                                           "ba",
                                           "a$",
                                           "a\\",
                                           "\\",
                                           "a b",
                                           "#a",
                                           "-",
                                           "/",
                                           "caf\xC3\xA9",
                                           "\xC3\xA9x",
                                           "\xF0\x9F\x98\x80",
                                           "x\xF0\x9F\x98\x80y",
                                           "xcaf\xC3\xA9y",
                                           "https://www.example.org/a",
                                           "https://example.org/",
                                           "ftp://x.example.org/",
                                           "Application1",
                                           "Application12",
                                           "line\nbreak",
                                           "bad\xFF",
                                           std::string("a\0b", 3)};
  // Only Regex and Glob: their patterns reach the expression as typed or with "*" widened, so the
  // walk meets raw regex syntax.
  for (const PatternType& kind : {PatternType::Regex, PatternType::Glob}) {
    for (const std::string& pattern : patterns) {
      // Stays empty when the expression is rejected; IsMatch must then throw RegexError for every
      // subject rather than answer from its own walk.
      std::optional<Regex> regex;
      try {
        regex.emplace(PatternType::ToRegex(kind, pattern));
      } catch (const RegexError&) {
      }
      for (const std::string& input : inputs) {
        if (!regex) {
          EXPECT_THROW(PatternType::IsMatch(kind, pattern, input), RegexError)
              << kind.DisplayName << " '" << pattern << "'";
          continue;
        }
        // Every accepted pattern is compared on every subject, so each shortcut the walk takes
        // must agree with the engine, line breaks and broken bytes included.
        EXPECT_EQ(PatternType::IsMatch(kind, pattern, input), regex->IsMatch(input))
            << kind.DisplayName << " '" << pattern << "' on '" << input << "'";
      }
    }
  }
}

}  // namespace
}  // namespace quenmarta

namespace quenmarta {
namespace {

// Whether a text has a line break or bytes that are not UTF-8 decides how
// patterns are tested; the check reads long texts eight bytes at a time, so
// the odd character is put at every offset of a longer text.
TEST(PatternTypeIsMatchTest, LineBreaksAndBrokenUtf8AnywhereInALongTextAreSeen) {
  // Line breaks of several kinds, other ASCII control bytes, multi-byte UTF-8 characters, and lone
  // bytes that are not valid UTF-8.
  const std::vector<std::string> odd = {"\n",       "\r",           "\v",           "\f",
                                        "\t",       "\x08",         "\x0E",         "\x0F",
                                        "\x10",     "\xC2\x85",     "\xE2\x80\xA8", "\xE2\x80\xA9",
                                        "\xC3\xA9", "\xE2\x80\xA7", "\xFF",         "\xC2"};
  // Offsets 0 to 25 put the character in each of the first four eight-byte blocks and at every
  // position within a block.
  for (std::size_t offset = 0; offset < 26; ++offset) {
    for (const std::string& character : odd) {
      const std::string text = std::string(offset, 'a') + character + "bbbbb";
      // "." takes no line break and no broken byte; "$" also matches
      // before a final line break.
      for (const auto& [kind, pattern] : std::vector<std::pair<PatternType, std::string>>{
               {PatternType::Regex, "^.*a.b.*$"},
               {PatternType::Regex, "^.*.bbbbb$"},
               {PatternType::Glob, "*a?b*"},
               {PatternType::Glob, "*.bbbbb"},
               {PatternType::EndsWith, character + "bbbbb"},
               {PatternType::Contains, "a" + character + "b"}}) {
        // 0 no match, 1 a match, 2 the pattern is rejected.
        const auto answer = [&](auto&& is_match) {
          try {
            return is_match() ? 1 : 0;
          } catch (const RegexError&) {
            return 2;
          }
        };
        // Mapping a throw to 2 lets the fast path and the engine be compared in one EXPECT_EQ,
        // errors included.
        EXPECT_EQ(answer([&] { return PatternType::IsMatch(kind, pattern, text); }),
                  answer([&] { return Matches(kind, pattern, text); }))
            << kind.DisplayName << " '" << pattern << "' on '" << text << "'";
      }
      // Here the character comes last, after "bbbbb", so EndsWith must agree with the engine on
      // whether "$" accepts that trailing character.
      const std::string ending = std::string(offset, 'a') + "bbbbb" + character;
      EXPECT_EQ(PatternType::IsMatch(PatternType::EndsWith, "bbbbb", ending),
                Matches(PatternType::EndsWith, "bbbbb", ending))
          << "'" << ending << "'";
    }
  }
}

}  // namespace
}  // namespace quenmarta
