/*
 * Tests for the `Regex` wrapper around PCRE2, with each case run both interpreted and with
 * `Regex::kJit`. Compile failures are checked against what PCRE2 reports for the same pattern and
 * options. The file also covers `Escape`, `IsMatch` and `Replace`, including the walk past empty
 * matches and over invalid UTF-8 bytes. Other tests cover backtracking limits, megabyte subjects
 * and agreement between the two engines. `Regex::Cached` is expected to hand back one shared
 * object per pattern and options, to switch to JIT after repeated use, and to work under
 * concurrent calls.
 */
#include "domain/regex.h"

#include <gtest/gtest.h>
#include <pcre2.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sample_text.h"

namespace quenmarta {
namespace {

using testing_text::HugeUrl;
using testing_text::RandomBytes;

// Builds a fixed-text replacement from `Replace`: the evaluator ignores the match and returns
// `with` for each match, so an empty `with` deletes every match.
std::string ReplaceAll(const Regex& regex, std::string_view subject, const std::string& with) {
  return regex.Replace(subject, [&](const RegexMatch&) { return with; });
}

// What PCRE2 itself reports for a pattern it rejects, under the options the
// wrapper uses.
struct EngineError {
  int code = 0;
  std::size_t offset = 0;
  std::string message;
};

// Runs `pcre2_compile` with the flags the wrapper is expected to use, giving reference values for
// the error tests. On success the code is freed at once and the returned error keeps `code` 0.
// PCRE2 compile error codes are positive, so 0 can stand for "accepted".
EngineError CompileDirectly(std::string_view pattern) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                    PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &code, &offset, nullptr);
  EngineError error;
  if (compiled != nullptr) {
    pcre2_code_free(compiled);
    return error;
  }
  // `pcre2_get_error_message` truncates to the buffer, so the message compared later is at most
  // 255 characters.
  PCRE2_UCHAR buffer[256];
  pcre2_get_error_message(code, buffer, sizeof buffer);
  error.code = code;
  error.offset = offset;
  error.message = reinterpret_cast<const char*>(buffer);
  return error;
}

struct RegexInvalidCase {
  std::string name;
  std::string pattern;
  std::size_t offset;
};

class RegexInvalidPatternTest : public testing::TestWithParam<RegexInvalidCase> {};

// Each offset is where PCRE2 reports the error. For "(abc" it is 4, the end of the pattern, where
// the closing parenthesis is still missing. For "ab\xff" it is 2, the index of the byte that is
// not valid UTF-8.
INSTANTIATE_TEST_SUITE_P(Patterns, RegexInvalidPatternTest,
                         testing::Values(RegexInvalidCase{"UnclosedGroup", "(abc", 4},
                                         RegexInvalidCase{"UnopenedGroup", "abc)", 3},
                                         RegexInvalidCase{"UnclosedClass", "[abc", 4},
                                         RegexInvalidCase{"TrailingBackslash", "abc\\", 4},
                                         RegexInvalidCase{"QuantifierOutOfOrder", "a{3,2}", 5},
                                         RegexInvalidCase{"NothingToRepeat", "*abc", 0},
                                         RegexInvalidCase{"UnknownGroupName", "\\k<missing>", 3},
                                         RegexInvalidCase{"InvalidUtf8", "ab\xff", 2}),
                         [](const auto& test_case) { return test_case.param.name; });

TEST_P(RegexInvalidPatternTest, ThrowsTheEngineMessageAndOffset) {
  const auto& param = GetParam();
  const EngineError engine = CompileDirectly(param.pattern);
  // Guards the case list: a pattern that PCRE2 accepts would make the rest of the test
  // meaningless.
  ASSERT_NE(engine.code, 0) << "the engine accepts " << param.pattern;
  try {
    const Regex regex(param.pattern);
    FAIL() << "no error for " << param.pattern;
  } catch (const RegexError& error) {
    EXPECT_EQ(error.code(), engine.code);
    EXPECT_EQ(error.offset(), engine.offset);
    // Checks the engine offset against the hand-written offset too, so a change in how the wrapper
    // maps PCRE2 offsets is caught even if both values move together.
    EXPECT_EQ(error.offset(), param.offset);
    const std::string what = error.what();
    EXPECT_NE(what.find(engine.message), std::string::npos) << what;
    // The message must carry both PCRE2's own text and the offset in the form "offset N".
    EXPECT_NE(what.find("offset " + std::to_string(param.offset)), std::string::npos) << what;
  }
  // The cache keeps nothing for a rejected pattern and fails the same way.
  EXPECT_THROW(Regex::Cached(param.pattern), RegexError);
  // A second call must throw again, so a failed compile must not leave an entry in the cache that
  // a later lookup would return.
  EXPECT_THROW(Regex::Cached(param.pattern), RegexError);
}

struct EscapeCase {
  std::string name;
  std::string text;
  std::string expected;
};

class RegexEscapeTest : public testing::TestWithParam<EscapeCase> {};

// Escaping works per byte. Metacharacters, space and '#' get a backslash. Control bytes, NUL and
// 0x7f become `\x{hh}` with two lowercase hex digits. Letters, digits, '_' and bytes of multi-byte
// UTF-8 sequences pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Texts, RegexEscapeTest,
    testing::Values(EscapeCase{"Empty", "", ""}, EscapeCase{"Alphanumeric", "azAZ09_", "azAZ09_"},
                    EscapeCase{"Metacharacters", ".*+?()[]{}|^$\\",
                               "\\.\\*\\+\\?\\(\\)\\[\\]\\{\\}\\|\\^\\$\\\\"},
                    EscapeCase{"Space", "a b", "a\\ b"}, EscapeCase{"Hash", "#", "\\#"},
                    EscapeCase{"ControlCharacters", std::string("\t\n\0\x7f", 4),
                               "\\x{09}\\x{0a}\\x{00}\\x{7f}"},
                    EscapeCase{"NonAsciiKept", "\xc3\xa9", "\xc3\xa9"}),
    [](const auto& test_case) { return test_case.param.name; });

TEST_P(RegexEscapeTest, EscapesEveryCharacterWithAMeaning) {
  EXPECT_EQ(Regex::Escape(GetParam().text), GetParam().expected);
}

struct IsMatchCase {
  std::string name;
  std::string pattern;
  std::string subject;
  bool expected;
};

class RegexIsMatchTest : public testing::TestWithParam<IsMatchCase> {};

// These cases show the compile options in effect: UTF mode (a three-byte sequence is one '.'), '.'
// not matching '\n', and '$' matching before a final newline. Bytes that are not valid UTF-8 are
// skipped rather than rejected.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegexIsMatchTest,
    testing::Values(IsMatchCase{"Found", "b+", "abbbc", true},
                    IsMatchCase{"NotFound", "x", "abc", false},
                    IsMatchCase{"CaseSensitive", "ABC", "abc", false},
                    IsMatchCase{"EmptyPatternMatchesEmpty", "", "", true},
                    IsMatchCase{"EmptySubject", "^$", "", true},
                    IsMatchCase{"DotIsOneCharacter", "^.$", "\xe2\x82\xac", true},
                    IsMatchCase{"DotStopsAtLineBreak", "^a.b$", "a\nb", false},
                    IsMatchCase{"DollarBeforeFinalLineBreak", "a$", "a\n", true},
                    IsMatchCase{"LookBehind", "(?<=https://)example", "https://example.com", true},
                    IsMatchCase{"NamedGroupBackReference", "(?<x>ab)\\k<x>", "abab", true},
                    IsMatchCase{"NulInSubject", "a\\x{00}b", std::string("a\0b", 3), true},
                    // Invalid bytes never match a character but do not stop the search.
                    IsMatchCase{"InvalidByteNotMatchedByDot", "^a.b$",
                                "a\xff"
                                "b",
                                false},
                    IsMatchCase{"ValidPartAfterInvalidByte", "example",
                                "\xff\xfe"
                                "example",
                                true},
                    IsMatchCase{"TruncatedSequence", "z", "\xe2\x82z", true}),
    [](const auto& test_case) { return test_case.param.name; });

TEST_P(RegexIsMatchTest, Matches) {
  const auto& param = GetParam();
  EXPECT_EQ(Regex(param.pattern).IsMatch(param.subject), param.expected);
  // The same expectation holds for the JIT build, so any case here that differs between engines
  // fails.
  EXPECT_EQ(Regex(param.pattern, Regex::kJit).IsMatch(param.subject), param.expected);
}

TEST(RegexTest, IgnoreCaseOption) {
  EXPECT_TRUE(Regex("ABC", Regex::kIgnoreCase).IsMatch("xabcx"));
  // UTF case folding: the two-byte sequences differ in a byte, yet ignore-case matches them.
  EXPECT_TRUE(Regex("\xc3\x89", Regex::kIgnoreCase).IsMatch("\xc3\xa9"));  // É and é
  // `options()` returns the flags as given, combined bitwise.
  EXPECT_EQ(Regex("x", Regex::kIgnoreCase | Regex::kJit).options(),
            Regex::kIgnoreCase | Regex::kJit);
  EXPECT_EQ(Regex("a+b").pattern(), "a+b");
}

struct RegexReplaceCase {
  std::string name;
  std::string pattern;
  std::string subject;
  std::string expected;  // every match replaced by "-"
};

class RegexReplaceTest : public testing::TestWithParam<RegexReplaceCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, RegexReplaceTest,
    testing::Values(RegexReplaceCase{"EveryMatch", "o", "foo boo", "f-- b--"},
                    RegexReplaceCase{"NoOverlap", "aa", "aaaaa", "--a"},
                    RegexReplaceCase{"NoMatchUnchanged", "x", "abc", "abc"},
                    RegexReplaceCase{"EmptySubjectNoMatch", "a", "", ""},
                    RegexReplaceCase{"EmptySubjectEmptyMatch", "x*", "", "-"},
                    // Empty matches at every position, also right after a
                    // non-empty match and at the end.
                    RegexReplaceCase{"EmptyMatches", "x*", "abc", "-a-b-c-"},
                    RegexReplaceCase{"EmptyAfterNonEmpty", "x*", "xab", "--a-b-"},
                    RegexReplaceCase{"EmptyAtEndAfterMatch", "x*", "ax", "-a--"},
                    // An empty match moves on by a whole character.
                    RegexReplaceCase{"EmptyMatchesMultiByte", "x*", "\xc3\xa9\xe2\x82\xac",
                                     "-\xc3\xa9-\xe2\x82\xac-"},
                    RegexReplaceCase{"EmptyMatchesAroundInvalidByte", "x*", "a\xff", "-a-\xff-"},
                    RegexReplaceCase{"DotPerCharacter", ".", "a\xc3\xa9z", "---"},
                    RegexReplaceCase{"InvalidBytesKept", ".",
                                     "a\xff"
                                     "b\xfe",
                                     "-\xff-\xfe"},
                    RegexReplaceCase{"Anchored", "^a", "aaa", "-aa"},
                    RegexReplaceCase{"WholeLine", "^.*$", "abc", "-"},
                    // After an empty match a non-empty one at the same place
                    // comes next.
                    RegexReplaceCase{"LazyEmptyThenNonEmpty", "a??", "ab", "---b-"},
                    // \G is where the search starts, also after an empty match.
                    RegexReplaceCase{"ContinuationAnchor", "\\Ga", "aab", "--b"},
                    RegexReplaceCase{"ContinuationAnchorEmpty", "\\Gx*", "ab", "-a-b-"},
                    RegexReplaceCase{"LookBehind", "(?<=a)b", "abab", "a-a-"}),
    [](const auto& test_case) { return test_case.param.name; });

TEST_P(RegexReplaceTest, ReplacesEveryMatchLeftToRight) {
  const auto& param = GetParam();
  EXPECT_EQ(ReplaceAll(Regex(param.pattern), param.subject, "-"), param.expected);
  EXPECT_EQ(ReplaceAll(Regex(param.pattern, Regex::kJit), param.subject, "-"), param.expected);
}

TEST(RegexTest, ReplaceGivesTheEvaluatorEachMatchWithItsGroups) {
  // Group 2 is optional, so it is unset for "b". Group 3 does not exist in the pattern.
  const Regex regex("(\\w)(\\d)?");
  std::vector<std::string> seen;
  const std::string result = regex.Replace("a1 b c3", [&](const RegexMatch& match) {
    seen.push_back(std::string(match.Group(0)) + "|" + std::string(match.Group(1)) + "|" +
                   std::string(match.Group(2)) + "|" + std::string(match.Group(3)) + "|" +
                   std::to_string(match.Start()) + "-" + std::to_string(match.End()));
    // The evaluator's return value replaces the whole match, so swapping the groups turns "a1"
    // into "1a" and leaves "b" as "b".
    return std::string(match.Group(2)) + std::string(match.Group(1));
  });
  EXPECT_EQ(result, "1a b 3c");
  // Each record is group0|group1|group2|group3|start-end. `Start` and `End` are byte offsets into
  // the subject, with `End` one past the match. Unset and nonexistent groups both read as empty.
  const std::vector<std::string> expected = {"a1|a|1||0-2", "b|b|||3-4", "c3|c|3||5-7"};
  EXPECT_EQ(seen, expected);
}

TEST(RegexTest, GroupOutsideThePatternIsEmpty) {
  const Regex regex("(a)|(b)");
  regex.Replace("b", [&](const RegexMatch& match) {
    EXPECT_EQ(match.Group(0), "b");
    EXPECT_EQ(match.Group(1), "");  // took no part in the match
    EXPECT_EQ(match.Group(2), "b");
    EXPECT_EQ(match.Group(3), "");
    // Negative indexes and ones far past the group count (2^40 here) must also give an empty view
    // rather than fail.
    EXPECT_EQ(match.Group(-1), "");
    EXPECT_EQ(match.Group(std::int64_t{1} << 40), "");
    return std::string();
  });
}

TEST(RegexTest, RunawayBacktrackingFailsInsteadOfHanging) {
  // Forty 'a's followed by '!' make "^(a+)+$" try an exponential number of splits before failing.
  // The test expects a `RegexError` in both modes instead of a result.
  const std::string subject = std::string(40, 'a') + "!";
  for (unsigned options : {Regex::kNone, Regex::kJit}) {
    const Regex regex("^(a+)+$", options);
    EXPECT_THROW(regex.IsMatch(subject), RegexError) << "options " << options;
  }
}

TEST(RegexTest, LargeAndBinarySubjectsDoNotCrash) {
  std::mt19937 random(99);
  const std::string huge = HugeUrl(1 << 20);
  const std::string binary = RandomBytes(random, 1 << 20);
  for (unsigned options : {Regex::kNone, Regex::kJit}) {
    // The expectation holds only if the generated URL contains "utm_source=x" and no line break,
    // since '.' stops at '\n'.
    const Regex contains("^.*utm_source=x.*$", options);
    EXPECT_TRUE(contains.IsMatch(huge));
    const Regex dots(".", options);
    // Every byte of a valid ASCII text is one match.
    EXPECT_EQ(ReplaceAll(dots, huge, ""), "");
    // Only ASCII code points match. Bytes of 0x80 and above, whether in valid multi-byte sequences
    // or invalid, survive, so the remaining length equals the count of such bytes.
    const Regex any("[\\x{00}-\\x{7f}]", options);
    const std::string stripped = ReplaceAll(any, binary, "");
    std::size_t high_bytes = 0;
    for (char c : binary) high_bytes += static_cast<unsigned char>(c) >= 0x80;
    EXPECT_EQ(stripped.size(), high_bytes);
  }
}

// Long walks over one subject switch to a JIT-compiled copy part way; the
// results are the same as those of a short walk.
TEST(RegexTest, ManyMatchesInALongSubject) {
  std::string subject;
  while (subject.size() < 600 * 1024) subject += "ab\xc3\xa9 x";
  // "x*" replaced by "-": a dash at every empty place and for every "x".
  std::string dashed;
  std::string without_x;
  // The subject grows in whole six-byte units, so each step here mirrors one unit. There are
  // dashes for the empty places before 'a', 'b', the two-byte character and the space, plus one
  // replacing 'x'. The empty place after 'x' is the next unit's leading dash.
  for (std::size_t i = 0; i < subject.size(); i += 6) {
    dashed += "-a-b-\xc3\xa9- -";
    without_x += "ab\xc3\xa9 ";
  }
  // The final empty match at the end of the subject.
  dashed += "-";
  // Compared with EXPECT_TRUE so that a failure does not print megabytes.
  for (unsigned options : {Regex::kNone, Regex::kJit}) {
    EXPECT_TRUE(ReplaceAll(Regex("x*", options), subject, "-") == dashed) << options;
    EXPECT_TRUE(ReplaceAll(Regex("x", options), subject, "") == without_x) << options;
    // `\G` forces each match to start where the last ended. "ab", one grapheme via `\X`, the
    // optional space and the optional 'x' consume one unit each time, so an empty result shows
    // that no unit was skipped or split.
    EXPECT_TRUE(ReplaceAll(Regex("\\Gab\\X\\s?x?", options), subject, "").empty()) << options;
  }
  // A long walk through a subject with an invalid byte.
  const std::string invalid = std::string(300 * 1024, 'a') + "\xff" + std::string(300 * 1024, 'a');
  // Every 'a' is removed and the invalid byte in the middle is kept, showing that the walk
  // continues past it in a subject of this length.
  EXPECT_EQ(ReplaceAll(Regex("a"), invalid, ""), "\xff");
}

// The JIT and the interpreter must give one answer for every subject, so
// that a pattern's answer does not change once it has been used often
// enough to be JIT-compiled. Subjects that are not valid UTF-8 are where
// the two engines part ways.
TEST(RegexTest, JitAndInterpreterAgreeAndCachedAnswersNeverChange) {
  // Patterns chosen to probe end anchors, word boundaries, look-behind, empty matches and a
  // literal 0xff byte. These are where handling of invalid UTF-8 can differ between engines.
  const std::string patterns[] = {"$",  "a$",  "\\z",    "^.*a.*$", "a",     "^a",   ".",
                                  "^$", "\\b", "(?<=a)", "x*",      "\\xff", "[^a]", "a.?$"};
  const std::string subjects[] = {"a", "", "abc", "a\n",
                                  "\xc3\xa9"
                                  "a",
                                  // Not valid UTF-8: a stray byte at the end, at the start, a
                                  // truncated sequence, a surrogate, an overlong form.
                                  "a\xff", "\xff",
                                  "\xff"
                                  "a",
                                  "a\xe2\x82", "a\xed\xa0\x80",
                                  "\xc0\xaf"
                                  "a",
                                  "ab\xfe\xff"
                                  "c"};
  std::size_t subject_index = 0;
  for (const std::string& subject : subjects) {
    for (const std::string& pattern : patterns) {
      const bool interpreted = Regex(pattern).IsMatch(subject);
      EXPECT_EQ(Regex(pattern, Regex::kJit).IsMatch(subject), interpreted)
          << "pattern " << pattern << ", subject " << subject_index;
      EXPECT_EQ(ReplaceAll(Regex(pattern, Regex::kJit), subject, "-"),
                ReplaceAll(Regex(pattern), subject, "-"))
          << "pattern " << pattern << ", subject " << subject_index;
      // Patterns no other test asks for, used more often than it takes the
      // cache to JIT-compile them.
      const std::string cached =
          "(?:" + pattern + ")(?#modes " + std::to_string(subject_index) + ")";
      for (int use = 0; use < 6; ++use) {
        // The expected value is the interpreter's result from the first run, so the answer must
        // stay the same after the cached entry switches to JIT.
        EXPECT_EQ(Regex::Cached(cached)->IsMatch(subject), interpreted)
            << "pattern " << pattern << ", subject " << subject_index << ", use " << use;
      }
    }
    ++subject_index;
  }
}

TEST(RegexTest, CachedReturnsTheSameCompiledPattern) {
  // A pattern no other test asks for.
  const std::string pattern = "cached-(\\d+)-only-here";
  const auto first = Regex::Cached(pattern);
  const auto second = Regex::Cached(pattern);
  ASSERT_NE(first, nullptr);
  // Both calls must return the same object, not two equal compilations.
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->pattern(), pattern);
  EXPECT_TRUE(second->IsMatch("cached-12-only-here"));
  // Asked for often, the pattern is compiled again with JIT and keeps working.
  for (int i = 0; i < 5; ++i) {
    const auto again = Regex::Cached(pattern);
    EXPECT_EQ(again->pattern(), pattern);
    EXPECT_FALSE(again->IsMatch("cached-x-only-here"));
    EXPECT_TRUE(again->IsMatch("cached-7-only-here"));
  }
  // After seven lookups the cached entry is expected to carry `kJit`.
  EXPECT_NE(Regex::Cached(pattern)->options() & Regex::kJit, 0u);
  const auto ignoring_case = Regex::Cached("ABC", Regex::kIgnoreCase);
  EXPECT_TRUE(ignoring_case->IsMatch("abc"));
  // Options are part of the cache key: the same text without `kIgnoreCase` gets a separate,
  // case-sensitive entry.
  EXPECT_FALSE(Regex::Cached("ABC")->IsMatch("abc"));
}

TEST(RegexTest, CachedIsSafeFromManyThreads) {
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so the counters need no locking.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 200; ++i) {
        const std::string number = std::to_string(i % 17);
        // `i % 17` makes all eight threads ask for the same 17 patterns, so lookups and first-time
        // compiles of one key happen at the same time in several threads.
        const auto regex = Regex::Cached("^thread-" + number + "-(\\d+)$");
        // The captured number differs per thread, so a mix-up between entries would show as a
        // failed match.
        if (!regex->IsMatch("thread-" + number + "-" + std::to_string(t))) ++failures[t];
        if (regex->IsMatch("thread-" + number + "-x")) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace quenmarta
