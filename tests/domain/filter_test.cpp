/*
 * Checks the Filter type: its constructor, the Default factory, TryApply on one URL, and the
 * static ApplyList that runs a list of filters over a URL. Every filter here is built through
 * MakeFilter, and TryApply is compared with FindReplacer::Replace on the same arguments, so a
 * filter's result is the find-and-replace output plus a flag telling whether the text changed.
 * ApplyList tries the filters in list order, each on the original URL, stops at the first one that
 * changes it, and pays no attention to IsEnabled. Errors from a filter it reaches, RegexError and
 * std::overflow_error, escape to the caller. The last test runs empty, 1 MiB and random-byte URLs
 * through filters of all five pattern kinds.
 */
#include "domain/filter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "domain/find_replacer.h"
#include "domain/regex.h"
#include "sample_text.h"

namespace quenmarta {
namespace {

using testing_text::HugeUrl;
using testing_text::RandomBytes;

// Builds a shared filter with id 0, priority 0 and the name "filter"; only the pattern, its kind,
// the template and IsEnabled vary between tests.
FilterPtr MakeFilter(std::string pattern, PatternType kind, std::string template_text,
                     bool is_enabled = true) {
  return std::make_shared<Filter>(0, 0, is_enabled, "filter", std::move(pattern), std::move(kind),
                                  std::move(template_text));
}

TEST(FilterTest, ConstructorKeepsItsArguments) {
  // Each argument must land in the public field of the same position, a negative priority and a
  // false IsEnabled included.
  const Filter filter(7, -3, false, "Unwrap", "^x(.*)$", PatternType::Regex, "unescape($1)");
  EXPECT_EQ(filter.Id, 7);
  EXPECT_EQ(filter.Priority, -3);
  EXPECT_FALSE(filter.IsEnabled);
  EXPECT_EQ(filter.Name, "Unwrap");
  EXPECT_EQ(filter.Pattern, "^x(.*)$");
  EXPECT_EQ(filter.PatternType, PatternType::Regex);
  EXPECT_EQ(filter.Template, "unescape($1)");
}

TEST(FilterTest, DefaultIsANewEnabledGlobFilter) {
  const FilterPtr first = Filter::Default();
  const FilterPtr second = Filter::Default();
  ASSERT_NE(first, nullptr);
  // Two calls give two distinct objects, so changing one default leaves the other alone.
  EXPECT_NE(first, second);
  EXPECT_EQ(first->Id, 0);
  EXPECT_EQ(first->Priority, 0);
  EXPECT_TRUE(first->IsEnabled);
  EXPECT_EQ(first->Name, "");
  EXPECT_EQ(first->Pattern, "");
  EXPECT_EQ(first->Template, "");
  EXPECT_EQ(first->PatternType, PatternType::Glob);
}

// One TryApply case: the filter's pattern, kind and template, the URL, and the expected pair of
// changed flag and result; name becomes the test name.
struct TryApplyCase {
  std::string name;
  std::string pattern;
  PatternType kind;
  std::string template_text;
  std::string input;
  FilterResult expected;
};

class FilterTryApplyTest : public testing::TestWithParam<TryApplyCase> {};

// The empty Glob pattern matches the empty string at every position, so on "ab" it matches at
// offsets 0, 1 and 2 and the template "-" gives "-a-b-"; with an empty template the same matches
// insert nothing and the URL is reported unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterTryApplyTest,
    testing::Values(
        TryApplyCase{"Changes",
                     "^http://",
                     PatternType::Regex,
                     "https://",
                     "http://a.com",
                     {true, "https://a.com"}},
        TryApplyCase{"NoMatch",
                     "^ftp://",
                     PatternType::Regex,
                     "https://",
                     "http://a.com",
                     {false, "http://a.com"}},
        // A match replaced by the same text is no change.
        TryApplyCase{"SameText", "(a)", PatternType::Regex, "$1", "banana", {false, "banana"}},
        TryApplyCase{
            "EmptyPatternGlob", "", PatternType::Glob, "", "http://a.com", {false, "http://a.com"}},
        TryApplyCase{
            "EmptyPatternInsertsTemplate", "", PatternType::Glob, "-", "ab", {true, "-a-b-"}},
        TryApplyCase{
            "EmptyUrl", "^$", PatternType::Regex, "about:blank", "", {true, "about:blank"}}),
    [](const auto& test_case) { return test_case.param.name; });

TEST_P(FilterTryApplyTest, ReportsWhetherTheUrlChanged) {
  const auto& param = GetParam();
  const FilterPtr filter = MakeFilter(param.pattern, param.kind, param.template_text);
  EXPECT_EQ(filter->TryApply(param.input), param.expected);
  // The result part must equal a direct FindReplacer::Replace call, so TryApply adds only the
  // flag; the SameText case shows the flag is false whenever the output equals the input, even
  // after a match.
  EXPECT_EQ(filter->TryApply(param.input).result,
            FindReplacer::Replace(param.input, param.pattern, param.kind, param.template_text));
}

TEST(FilterTest, ApplyListWithoutFiltersLeavesTheUrl) {
  // An empty list returns the input with changed false, also for an empty URL.
  EXPECT_EQ(Filter::ApplyList({}, "https://example.com/"),
            (FilterResult{false, "https://example.com/"}));
  EXPECT_EQ(Filter::ApplyList({}, ""), (FilterResult{false, ""}));
}

TEST(FilterTest, ApplyListFirstChangeWins) {
  const std::vector<FilterPtr> filters = {
      MakeFilter("nothing", PatternType::Contains, "x"),
      MakeFilter("http://", PatternType::StartsWith, "https://"),
      MakeFilter("example", PatternType::Regex, "EXAMPLE"),
  };
  EXPECT_EQ(Filter::ApplyList(filters, "http://example.com"),
            (FilterResult{true, "https://example.com"}));
  // The second filter does not match here; the third does.
  EXPECT_EQ(Filter::ApplyList(filters, "https://example.com"),
            (FilterResult{true, "https://EXAMPLE.com"}));
  // No filter changes this URL, so it comes back as it was with changed false.
  EXPECT_EQ(Filter::ApplyList(filters, "https://other.org"),
            (FilterResult{false, "https://other.org"}));
}

TEST(FilterTest, ApplyListDoesNotChainFilters) {
  // The second filter would match the first one's output; it never sees it.
  const std::vector<FilterPtr> filters = {
      MakeFilter("a", PatternType::Regex, "b"),
      MakeFilter("b", PatternType::Regex, "c"),
  };
  EXPECT_EQ(Filter::ApplyList(filters, "a"), (FilterResult{true, "b"}));
  EXPECT_EQ(Filter::ApplyList(filters, "b"), (FilterResult{true, "c"}));
  // On "ab" only the "a" is changed by the first filter; the second filter would turn both "b"s
  // into "c", but it runs only when the first changes nothing.
  EXPECT_EQ(Filter::ApplyList(filters, "ab"), (FilterResult{true, "bb"}));
}

TEST(FilterTest, ApplyListWithTwoChangingFiltersReturnsTheFirstResult) {
  const std::string url = "https://www.google.com/url?q=https%3A%2F%2Fexample.com%2F&sa=D";
  const std::vector<FilterPtr> filters = {
      MakeFilter("^https://www\\.google\\.com/url\\?q=([^&]*).*$", PatternType::Regex,
                 "unescape($1)"),
      MakeFilter("&sa=D", PatternType::EndsWith, ""),
  };
  // The regex filter matches first and decodes the q parameter; "&sa=D" goes with the rest of the
  // match, and the EndsWith filter never runs.
  EXPECT_EQ(Filter::ApplyList(filters, url), (FilterResult{true, "https://example.com/"}));
  const std::vector<FilterPtr> reversed = {filters[1], filters[0]};
  // Reversed, the EndsWith filter strips "&sa=D" first and its output, still percent-encoded, is
  // returned without the regex filter being tried.
  EXPECT_EQ(Filter::ApplyList(reversed, url),
            (FilterResult{true, "https://www.google.com/url?q=https%3A%2F%2Fexample.com%2F"}));
}

TEST(FilterTest, ApplyListAppliesDisabledFiltersToo) {
  const std::vector<FilterPtr> filters = {
      MakeFilter("http://", PatternType::StartsWith, "https://", /*is_enabled=*/false)};
  // A disabled filter still changes the URL.
  EXPECT_EQ(Filter::ApplyList(filters, "http://a.com"), (FilterResult{true, "https://a.com"}));
}

TEST(FilterTest, ApplyListFailsOnAnInvalidPatternWithMessageAndOffset) {
  const std::vector<FilterPtr> filters = {
      MakeFilter("nothing", PatternType::Contains, "x"),
      MakeFilter("(unclosed", PatternType::Regex, "$1"),
      MakeFilter("example", PatternType::Contains, "x"),
  };
  // The first filter changes nothing, so the second is compiled and its RegexError escapes; the
  // third, which would match, is never tried.
  try {
    Filter::ApplyList(filters, "https://example.com");
    FAIL() << "no error";
  } catch (const RegexError& error) {
    // Offset 9 is the length of "(unclosed", where the engine found the group unclosed; the
    // message carries the pattern, the offset and the engine's own wording.
    EXPECT_EQ(error.offset(), 9u);
    const std::string what = error.what();
    EXPECT_NE(what.find("(unclosed"), std::string::npos) << what;
    EXPECT_NE(what.find("offset 9"), std::string::npos) << what;
    EXPECT_NE(what.find("missing closing parenthesis"), std::string::npos) << what;
  }
}

TEST(FilterTest, ApplyListStopsBeforeAnInvalidPatternOnceAFilterChanged) {
  const std::vector<FilterPtr> filters = {
      MakeFilter("example", PatternType::Regex, "EXAMPLE"),
      MakeFilter("(unclosed", PatternType::Regex, "$1"),
  };
  // Once the first filter changes the URL, the broken second pattern is never compiled, so there
  // is no error; on a URL the first filter leaves alone, the second one runs and throws.
  EXPECT_EQ(Filter::ApplyList(filters, "https://example.com"),
            (FilterResult{true, "https://EXAMPLE.com"}));
  EXPECT_THROW(Filter::ApplyList(filters, "https://other.org"), RegexError);
}

TEST(FilterTest, ApplyListFailsOnTemplateOverflowOnlyWhenItMatches) {
  const std::vector<FilterPtr> filters = {MakeFilter("(x)", PatternType::Regex, "$9999999999")};
  // The group number in "$9999999999" does not fit in 32 bits; it throws when the template is
  // expanded for a match, while on "y", where "(x)" finds nothing, the template is never read.
  EXPECT_THROW(Filter::ApplyList(filters, "x"), std::overflow_error);
  EXPECT_EQ(Filter::ApplyList(filters, "y"), (FilterResult{false, "y"}));
}

// Seven filters of all five kinds: tracking-parameter removal, two redirect unwrappers using
// unescape, a scheme upgrade, a suffix strip, a Glob block rule and a Contains rewrite.
std::vector<FilterPtr> RealisticFilters() {
  return {
      MakeFilter("[?&](utm_[a-z]+|fbclid|gclid)=[^&#]*", PatternType::Regex, ""),
      MakeFilter("^https://www\\.google\\.com/url\\?q=([^&]*).*$", PatternType::Regex,
                 "unescape($1)"),
      MakeFilter("^https?://l\\.facebook\\.com/l\\.php\\?u=([^&]*).*$", PatternType::Regex,
                 "unescape($1)"),
      MakeFilter("http://", PatternType::StartsWith, "https://"),
      MakeFilter("/amp", PatternType::EndsWith, ""),
      MakeFilter("*.tracker.example/*", PatternType::Glob, "about:blank"),
      MakeFilter("twitter.com", PatternType::Contains, "https://nitter.net"),
  };
}

TEST(FilterTest, ApplyListSurvivesEmptyHugeAndBinaryUrls) {
  // A fixed seed makes the random bytes, and any failure, repeat from run to run.
  std::mt19937 random(5);
  const std::vector<FilterPtr> filters = RealisticFilters();
  const std::string huge = HugeUrl(1 << 20);
  const std::string binary = RandomBytes(random, 1 << 20);
  const std::string invalid_utf8 = "https://example.com/\xff\xfe?q=\xc3";

  // Empty and invalid UTF-8 URLs match none of the filters and come back unchanged.
  EXPECT_EQ(Filter::ApplyList(filters, ""), (FilterResult{false, ""}));
  EXPECT_EQ(Filter::ApplyList(filters, invalid_utf8), (FilterResult{false, invalid_utf8}));

  // The huge URL is expected to hold utm_source parameters, which the first filter removes.
  const FilterResult cleaned = Filter::ApplyList(filters, huge);
  EXPECT_TRUE(cleaned.changed);
  EXPECT_EQ(cleaned.result.find("utm_source"), std::string::npos);

  // Whatever the bytes, the answer is one of the filters' own results.
  const FilterResult from_binary = Filter::ApplyList(filters, binary);
  // found starts true only if ApplyList left the bytes untouched; the loop finds the first filter
  // that changes them on its own and requires ApplyList to have returned exactly that result, the
  // first-change-wins rule checked on arbitrary bytes.
  bool found = !from_binary.changed && from_binary.result == binary;
  for (const FilterPtr& filter : filters) {
    const FilterResult single = filter->TryApply(binary);
    if (single.changed) {
      EXPECT_TRUE(from_binary == single);
      found = true;
      break;
    }
  }
  EXPECT_TRUE(found);

  // Invalid bytes do not hide the rest of the link from a filter.
  EXPECT_EQ(Filter::ApplyList(filters, "http://example.com/\xff"),
            (FilterResult{true, "https://example.com/\xff"}));
  // The first filter removes "?utm_source=x" although a byte that is not UTF-8 comes before it.
  EXPECT_EQ(Filter::ApplyList(filters, "https://example.com/\xff?utm_source=x"),
            (FilterResult{true, "https://example.com/\xff"}));
}

}  // namespace
}  // namespace quenmarta
