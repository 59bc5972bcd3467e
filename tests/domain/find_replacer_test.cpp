/*
 * Specifies FindReplacer::Replace, which builds an expression from a pattern and its PatternType
 * and replaces every match in the input by an expanded template, and
 * FindReplacer::UnescapeDataString, its percent decoder. A template knows only "$n", with n the
 * longest run of digits after "$", and the exact form "unescape($n)", which percent-decodes group
 * n and then expands the "$n" references found in the decoded text. Groups the match lacks give
 * empty text, and numbers above 2147483647 throw std::overflow_error, but only once a match makes
 * the template be read. Invalid patterns surface as RegexError with an offset into the built
 * expression. The last tests run empty, 1 MiB and random-byte inputs.
 */
#include "domain/find_replacer.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "domain/regex.h"
#include "sample_text.h"

namespace quenmarta {
namespace {

using testing_text::HugeUrl;
using testing_text::RandomBytes;
using testing_text::RandomUtf8;

// One Replace case: input, pattern, kind, template and expected output; name becomes the test
// name.
struct ReplaceCase {
  std::string name;
  std::string input;
  std::string pattern;
  PatternType kind;
  std::string template_text;
  std::string expected;
};

class FindReplacerTest : public testing::TestWithParam<ReplaceCase> {};

// Worked cases: "$02$0001" reads groups 2 and 1 despite leading zeros, giving "ba"; in "$$1" the
// first "$" has no digits after it and stays, giving "$x"; "(.*)" on "abc" matches "abc" and then
// the empty end, giving "[abc][]"; in "a=%241", unescape($2) decodes "%241" to "$1", which then
// becomes group 1, "a"; "unescape(unescape($1))" decodes only the inner form, leaving
// "unescape(%41)"; Contains spans the whole line, so the whole URL is replaced.
INSTANTIATE_TEST_SUITE_P(
    Templates, FindReplacerTest,
    testing::Values(
        ReplaceCase{"NoMatchLeavesInputAlone", "https://example.com/", "nothing",
                    PatternType::Regex, "x", "https://example.com/"},
        ReplaceCase{"EveryMatchReplaced", "a1b2c3", "(\\d)", PatternType::Regex, "[$1]",
                    "a[1]b[2]c[3]"},
        ReplaceCase{"GroupZeroIsTheWholeMatch", "abc", "b", PatternType::Regex, "<$0>", "a<b>c"},
        ReplaceCase{"SwapsGroups", "john-smith", "^(\\w+)-(\\w+)$", PatternType::Regex, "$2-$1",
                    "smith-john"},
        ReplaceCase{"MissingGroupIsEmpty", "a-b", "(a)-(b)", PatternType::Regex, "[$3]", "[]"},
        ReplaceCase{"MissingGroupReplacesMatchWithNothing", "keep-drop", "-drop",
                    PatternType::Regex, "$1", "keep"},
        ReplaceCase{"GroupThatTookNoPartIsEmpty", "b", "(a)|(b)", PatternType::Regex, "[$1|$2]",
                    "[|b]"},
        // The longest run of digits is the number: "$10" is group 10, not group 1 and "0".
        ReplaceCase{"NumberTakesAllDigits", "x", "(x)", PatternType::Regex, "$10", ""},
        ReplaceCase{"LeadingZeros", "ab", "(a)(b)", PatternType::Regex, "$02$0001", "ba"},
        // No escapes and no other reference forms.
        ReplaceCase{"DoubledDollarNotSpecial", "x", "(x)", PatternType::Regex, "$$1", "$x"},
        ReplaceCase{"BracesNotSpecial", "x", "(x)", PatternType::Regex, "${1}", "${1}"},
        ReplaceCase{"NamedGroupNotSpecial", "x", "(?<n>x)", PatternType::Regex, "$n/${n}",
                    "$n/${n}"},
        ReplaceCase{"LoneDollar", "x", "x", PatternType::Regex, "$", "$"},
        ReplaceCase{"BackslashNotSpecial", "x", "(x)", PatternType::Regex, "\\$1", "\\x"},
        ReplaceCase{"TemplateWithoutReferences", "aXbXc", "X", PatternType::Regex, "--", "a--b--c"},
        ReplaceCase{"EmptyTemplateRemoves", "https://example.com/?utm_source=x&id=5",
                    "utm_source=[^&]*&?", PatternType::Regex, "", "https://example.com/?id=5"},
        // Both the whole text and the empty match at its end are replaced.
        ReplaceCase{"EmptyMatchAtTheEnd", "abc", "(.*)", PatternType::Regex, "[$1]", "[abc][]"},
        // unescape($n): group n percent-decoded.
        ReplaceCase{
            "UnwrapsRedirect",
            "https://www.google.com/url?q=https%3A%2F%2Fexample.com%2Fa%3Fb%3D1%26c%3D2&sa=D",
            "^https://www\\.google\\.com/url\\?q=([^&]*).*$", PatternType::Regex, "unescape($1)",
            "https://example.com/a?b=1&c=2"},
        ReplaceCase{"UnescapeAndRawTogether", "k=a%20b", "^k=(.*)$", PatternType::Regex,
                    "unescape($1)|$1", "a b|a%20b"},
        ReplaceCase{"UnescapeKeepsPlus", "a+b%20c", "^(.*)$", PatternType::Regex, "unescape($1)",
                    "a+b c"},
        ReplaceCase{"UnescapeUtf8", "%E2%82%AC%C3%A9", "^(.*)$", PatternType::Regex, "unescape($1)",
                    "\xe2\x82\xac\xc3\xa9"},
        ReplaceCase{"UnescapeMissingGroup", "abc", "b", PatternType::Regex, "<unescape($4)>",
                    "a<>c"},
        ReplaceCase{"UnescapeGroupZero", "x%41y", "%41", PatternType::Regex, "unescape($0)", "xAy"},
        // The decoded value is itself searched for "$n" in the second step.
        ReplaceCase{"DecodedReferenceIsSubstituted", "a=%241", "^(\\w)=(.*)$", PatternType::Regex,
                    "unescape($2)", "a"},
        ReplaceCase{"DecodedMissingReferenceIsEmpty", "a=x%249y", "^(\\w)=(.*)$",
                    PatternType::Regex, "unescape($2)", "xy"},
        // Only the exact form "unescape($n)" decodes.
        ReplaceCase{"UnclosedUnescape", "%41", "^(.*)$", PatternType::Regex, "unescape($1",
                    "unescape(%41"},
        ReplaceCase{"SpacedUnescape", "%41", "^(.*)$", PatternType::Regex, "unescape( $1)",
                    "unescape( %41)"},
        ReplaceCase{"UpperCaseUnescape", "%41", "^(.*)$", PatternType::Regex, "UNESCAPE($1)",
                    "UNESCAPE(%41)"},
        ReplaceCase{"NestedUnescape", "%2541", "^(.*)$", PatternType::Regex,
                    "unescape(unescape($1))", "unescape(%41)"},
        // The pattern kinds.
        ReplaceCase{"StartsWith", "http://example.com/http://", "http://", PatternType::StartsWith,
                    "https://", "https://example.com/http://"},
        ReplaceCase{"StartsWithIsLiteral", "a.b?c", "a.b?", PatternType::StartsWith, "X", "Xc"},
        ReplaceCase{"EndsWith", "https://example.com/index.html", "/index.html",
                    PatternType::EndsWith, "/", "https://example.com/"},
        ReplaceCase{"ContainsReplacesTheWholeLine", "https://a.com/?utm=1",
                    "utm=", PatternType::Contains, "blocked", "blocked"},
        ReplaceCase{"GlobStar", "https://www.example.com/x", "*.example.com", PatternType::Glob,
                    "X", "X/x"},
        ReplaceCase{"GlobDotIsAnyCharacter", "axb", "a.b", PatternType::Glob, "ok", "ok"},
        ReplaceCase{"EmptyInputEmptyMatch", "", "^$", PatternType::Regex, "about:blank",
                    "about:blank"},
        ReplaceCase{"EmptyInputNoMatch", "", "x", PatternType::Regex, "y", ""},
        ReplaceCase{"UnknownKindReadsPatternAsIs", "a.c", "a.c", PatternType{"whatever"}, "$0!",
                    "a.c!"},
        ReplaceCase{"NonAsciiGroup", "caf\xc3\xa9-bar", "^([^-]+)-([^-]+)$", PatternType::Regex,
                    "$2-$1", "bar-caf\xc3\xa9"}),
    [](const auto& test_case) { return test_case.param.name; });

TEST_P(FindReplacerTest, Replaces) {
  const auto& param = GetParam();
  EXPECT_EQ(FindReplacer::Replace(param.input, param.pattern, param.kind, param.template_text),
            param.expected);
}

// One template whose group number does not fit in a signed 32-bit integer.
struct OverflowCase {
  std::string name;
  std::string template_text;
};

class FindReplacerOverflowTest : public testing::TestWithParam<OverflowCase> {};

// Each number is at least 2147483648; the AfterAValidReference case shows that a valid "$1"
// earlier in the template does not spare it, so the whole call throws and no partial output is
// returned.
INSTANTIATE_TEST_SUITE_P(Templates, FindReplacerOverflowTest,
                         testing::Values(OverflowCase{"JustAbove32Bits", "$2147483648"},
                                         OverflowCase{"Above32BitsUnsigned", "$4294967296"},
                                         OverflowCase{"Above64Bits", "$99999999999999999999999999"},
                                         OverflowCase{"InUnescape", "unescape($2147483648)"},
                                         OverflowCase{"AfterAValidReference", "$1 $3000000000"}),
                         [](const auto& test_case) { return test_case.param.name; });

TEST_P(FindReplacerOverflowTest, GroupNumberBeyond32BitsFails) {
  // "(b)" matches "abc", so the template is expanded and its number throws.
  EXPECT_THROW(FindReplacer::Replace("abc", "(b)", PatternType::Regex, GetParam().template_text),
               std::overflow_error);
  // The template is read only for a match.
  EXPECT_EQ(FindReplacer::Replace("abc", "(x)", PatternType::Regex, GetParam().template_text),
            "abc");
}

TEST(FindReplacerTest, LargestGroupNumberIsAMissingGroup) {
  // 2147483647 is the largest number taken; with a single group it is simply missing and gives
  // empty text, and leading zeros, here nineteen of them, do not count towards the limit.
  EXPECT_EQ(FindReplacer::Replace("abc", "(b)", PatternType::Regex, "[$2147483647]"), "a[]c");
  EXPECT_EQ(FindReplacer::Replace("abc", "(b)", PatternType::Regex,
                                  "[unescape($00000000000000000002147483647)]"),
            "a[]c");
}

// An invalid pattern, its kind and the offset the engine reports for it.
struct InvalidPatternCase {
  std::string name;
  std::string pattern;
  PatternType kind;
  std::size_t offset;
};

class FindReplacerInvalidPatternTest : public testing::TestWithParam<InvalidPatternCase> {};

// Offsets count in the expression built by ToRegex, not in the text as typed: the Glob "*(x*"
// becomes ".*(x.*", six characters long, so its unclosed group is reported at 6, and "+x" has
// nothing to repeat at offset 0.
INSTANTIATE_TEST_SUITE_P(
    Patterns, FindReplacerInvalidPatternTest,
    testing::Values(InvalidPatternCase{"RegexUnclosedGroup", "(abc", PatternType::Regex, 4},
                    InvalidPatternCase{"RegexUnclosedClass", "[a-", PatternType::Regex, 3},
                    InvalidPatternCase{"GlobUnclosedGroup", "*(x*", PatternType::Glob, 6},
                    InvalidPatternCase{"GlobLeadingQuantifier", "+x", PatternType::Glob, 0}),
    [](const auto& test_case) { return test_case.param.name; });

TEST_P(FindReplacerInvalidPatternTest, FailsWithTheEngineError) {
  const auto& param = GetParam();
  try {
    // "$1" is never expanded, since compiling fails before any match is sought.
    FindReplacer::Replace("https://example.com/", param.pattern, param.kind, "$1");
    FAIL() << "no error for " << param.pattern;
  } catch (const RegexError& error) {
    EXPECT_EQ(error.offset(), param.offset);
    EXPECT_NE(std::string(error.what()).find("offset " + std::to_string(param.offset)),
              std::string::npos)
        << error.what();
  }
}

// These three kinds escape their text, so regex syntax such as "(", "\\" or "a{2,1}" compiles as
// plain characters and never throws.
TEST(FindReplacerTest, LiteralKindsNeverFailOnAnyText) {
  for (const PatternType& kind :
       {PatternType::StartsWith, PatternType::EndsWith, PatternType::Contains}) {
    for (const char* pattern : {"(", "[", "\\", "*", "a{2,1}", "(?<", ")"}) {
      EXPECT_NO_THROW(FindReplacer::Replace("x", pattern, kind, "$1")) << pattern;
      // The expression built from each text matches that text from start to end, so the whole
      // input is replaced by "ok".
      EXPECT_EQ(FindReplacer::Replace(pattern, pattern, kind, "ok"), "ok") << pattern;
    }
  }
}

// A text and its percent-decoded form.
struct UnescapeCase {
  std::string name;
  std::string text;
  std::string expected;
};

class UnescapeDataStringTest : public testing::TestWithParam<UnescapeCase> {};

// Decoding makes one pass, leaves "+" alone, accepts either hex case, keeps a "%" not followed by
// two hex digits, and decodes a run of escaped bytes only where it forms valid UTF-8: "%FF%41"
// gives "%FFA" because 0xFF starts no UTF-8 sequence while 0x41 alone is valid. Raw bytes in the
// input, valid or not, are copied through.
INSTANTIATE_TEST_SUITE_P(
    Texts, UnescapeDataStringTest,
    testing::Values(
        UnescapeCase{"Empty", "", ""}, UnescapeCase{"Plain", "abc", "abc"},
        UnescapeCase{"Space", "a%20b", "a b"}, UnescapeCase{"PlusStays", "a+b", "a+b"},
        UnescapeCase{"EncodedPlus", "a%2Bb", "a+b"}, UnescapeCase{"LowerCaseHex", "%2f%3a", "/:"},
        UnescapeCase{"PercentItself", "100%25", "100%"},
        // One pass only.
        UnescapeCase{"DoubleEncoded", "%2541", "%41"}, UnescapeCase{"NotHex", "%zz%g1", "%zz%g1"},
        UnescapeCase{"TruncatedAtEnd", "a%4", "a%4"}, UnescapeCase{"LonePercent", "%", "%"},
        UnescapeCase{"PercentAtEnd", "abc%", "abc%"},
        UnescapeCase{"Nul", "a%00b", std::string("a\0b", 3)},
        UnescapeCase{"TwoByteCharacter", "caf%C3%A9", "caf\xc3\xa9"},
        UnescapeCase{"ThreeByteCharacter", "%E2%82%AC", "\xe2\x82\xac"},
        UnescapeCase{"FourByteCharacter", "%F0%9F%98%80", "\xf0\x9f\x98\x80"},
        // Bytes that do not form UTF-8 keep their escapes.
        UnescapeCase{"InvalidLeadByte", "%FF%41", "%FFA"},
        UnescapeCase{"BrokenSequence", "%C3%28", "%C3("},
        UnescapeCase{"TruncatedSequence", "%E2%82", "%E2%82"},
        UnescapeCase{"SequenceCutByText", "%E2x%82%AC", "%E2x%82%AC"},
        UnescapeCase{"Overlong", "%C0%AF", "%C0%AF"},
        UnescapeCase{"Surrogate", "%ED%A0%80", "%ED%A0%80"},
        UnescapeCase{"ValidAfterInvalid", "%FF%C3%A9", "%FF\xc3\xa9"},
        UnescapeCase{"RawNonAsciiKept", "\xc3\xa9%20", "\xc3\xa9 "},
        UnescapeCase{"RawInvalidByteKept", "\xff%20", "\xff "}),
    [](const auto& test_case) { return test_case.param.name; });

TEST_P(UnescapeDataStringTest, PercentDecodesAsAUriComponent) {
  EXPECT_EQ(FindReplacer::UnescapeDataString(GetParam().text), GetParam().expected);
}

// Percent-encodes every byte, the way a link carries another link.
std::string EncodeAll(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    encoded += '%';
    // High nibble first: byte 0x2F gives '2' then 'F', so "%2F"; every byte becomes three
    // characters.
    encoded += kHex[byte >> 4];
    encoded += kHex[byte & 0x0f];
  }
  return encoded;
}

TEST(UnescapeDataStringTest, DecodesWhatWasEncoded) {
  // A fixed seed keeps the 200 texts the same in every run.
  std::mt19937 random(3);
  for (int i = 0; i < 200; ++i) {
    // Lengths cycle through 0 to 39; escaping every byte of valid UTF-8 must decode back to
    // exactly the same text.
    const std::string text = RandomUtf8(random, i % 40);
    ASSERT_EQ(FindReplacer::UnescapeDataString(EncodeAll(text)), text) << i;
  }
}

TEST(FindReplacerTest, NothingCrashesOnEmptyHugeOrBinaryInput) {
  std::mt19937 random(11);
  const std::string huge = HugeUrl(1 << 20);
  const std::string binary = RandomBytes(random, 1 << 20);
  // Compared with EXPECT_TRUE so that a failure does not print megabytes.
  for (const std::string& input : {std::string(), huge, binary}) {
    // A pattern that never matches leaves the input alone.
    EXPECT_TRUE(FindReplacer::Replace(input, "(?!)", PatternType::Regex, "x") == input);
    // "^" matches once, the empty string at the start, so the template lands in front of the
    // input.
    EXPECT_TRUE(FindReplacer::Replace(input, "^", PatternType::Regex, "x") == "x" + input);
    // Each character replaced by itself, raw or decoded, gives the input back
    // (on a quarter of it, to keep the test quick).
    const std::string part = input.substr(0, input.size() / 4);
    // Any byte "." does not take stays unmatched and is copied as it is, so every case gives the
    // part back.
    EXPECT_TRUE(FindReplacer::Replace(part, "(.)", PatternType::Regex, "$1") == part);
    // "[^%]" never takes a "%", so each match is one character with no escape in it and decodes to
    // itself.
    EXPECT_TRUE(FindReplacer::Replace(part, "[^%]", PatternType::Regex, "unescape($0)") == part);
  }
  // Tracking parameters removed from a 1 MiB link.
  const std::string cleaned =
      FindReplacer::Replace(huge, "utm_source=[^&]*&", PatternType::Regex, "");
  EXPECT_EQ(cleaned.find("utm_source=x&"), std::string::npos);
  // The text must get shorter, so at least one "utm_source=...&" run was in it and was removed.
  EXPECT_LT(cleaned.size(), huge.size());
  // A decoded 1 MiB group.
  const std::string decoded =
      FindReplacer::Replace(huge, "^https://([^/]*)/.*$", PatternType::Regex, "unescape($0)");
  // Group 0 is the whole match and the pattern runs from start to end, so the output is the whole
  // text decoded.
  EXPECT_TRUE(decoded == FindReplacer::UnescapeDataString(huge));
  // The decoded text must hold "abc def", so the huge URL carries an escape that decodes to a
  // space.
  EXPECT_NE(decoded.find("abc def"), std::string::npos);
}

}  // namespace
}  // namespace quenmarta
