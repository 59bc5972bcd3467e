/*
 * Tests RuleMatcher: choosing a rule by priority for a link or an app name, completing a rule with
 * a browser and profile, and applying priority-sorted filters that rewrite a link. The fixture
 * holds three browsers and four profiles and sends the matcher's logging to an in-memory LogText,
 * so tests can assert on exact warnings and errors. Several tests run the same call twice and then
 * count log lines, to show that a broken rule or filter is reported once rather than on every use.
 */
#include "application/rule_matcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include <limits>
#include <sstream>

namespace quenmarta {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A logger whose lines ("[level] message") the test reads.
class LogText {
 public:
  // The sink writes into stream_, so stream_ must be declared before sink_ and logger_, because
  // members are built in declaration order.
  LogText()
      : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)),
        logger_("RuleMatcherTest", sink_) {
    // This gives lines like "[warning] Profile ...", which the expectations spell out in full,
    // trailing newline included.
    sink_->set_pattern("[%l] %v");
  }
  spdlog::logger& logger() { return logger_; }
  std::string Text() {
    // Flushing first makes buffered output visible in the stream.
    logger_.flush();
    return stream_.str();
  }
  // How often `part` occurs.
  std::size_t Count(const std::string& part) {
    const std::string text = Text();
    std::size_t count = 0;
    // Searching again from at + 1 counts overlapping occurrences: "aa" in "aaa" counts 2.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }

 private:
  std::ostringstream stream_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  spdlog::logger logger_;
};

// Url type, no browser and no profile unless given; Rule's constructor takes the type before
// browser and profile, unlike this helper's parameter order.
RulePtr MakeRule(std::int32_t id, std::int32_t priority, std::string pattern, PatternType kind,
                 std::optional<std::string> browser = std::nullopt,
                 std::optional<std::string> profile = std::nullopt, RuleType type = RuleType::Url) {
  return std::make_shared<Rule>(id, priority, std::move(pattern), kind, type, std::move(browser),
                                std::move(profile));
}

class RuleMatcherTest : public ::testing::Test {
 protected:
  // Every call shares the fixture's browsers, profiles and logger, so log counts add up across
  // calls within one test.
  std::optional<LaunchMatch> Match(std::vector<RulePtr> rules, std::string_view url,
                                   std::string_view app = "") {
    return RuleMatcher::Match(std::move(rules), browsers_, profiles_, url, app, log_.logger());
  }

  BrowserPtr chrome_ = std::make_shared<Browser>("Chrome", BrowserType::Chrome, "/usr/bin/chrome");
  BrowserPtr firefox_ =
      std::make_shared<Browser>("Firefox", BrowserType::Firefox, "/usr/bin/firefox-esr");
  BrowserPtr vivaldi_ =
      std::make_shared<Browser>("Vivaldi", BrowserType::Vivaldi, "/usr/bin/vivaldi");
  ProfilePtr work_ = std::make_shared<Profile>("Profile 1", "Work", chrome_->Id());
  ProfilePtr home_ = std::make_shared<Profile>("Default", "Home", chrome_->Id());
  ProfilePtr personal_ = std::make_shared<Profile>("personal", "Personal", firefox_->Id());
  ProfilePtr dev_ = std::make_shared<Profile>("dev", "Development", firefox_->Id());
  // Order matters: a gone browser falls back to the first one here, and a browser's fallback
  // profile is its first in profiles_, as the Complete cases show.
  std::vector<BrowserPtr> browsers_{chrome_, firefox_, vivaldi_};
  // Chrome's profiles are stored first.
  std::vector<ProfilePtr> profiles_{work_, home_, personal_, dev_};
  LogText log_;
};

TEST_F(RuleMatcherTest, HighestPriorityWinsAndEqualPrioritiesKeepTheirOrder) {
  const auto low = MakeRule(1, 1, "example", PatternType::Contains, chrome_->Id());
  const auto first_of_two = MakeRule(2, 9, "example.org", PatternType::Contains, firefox_->Id());
  const auto second_of_two = MakeRule(3, 9, "example", PatternType::Contains, chrome_->Id());
  const auto other = MakeRule(4, 20, "other.example", PatternType::Contains, chrome_->Id());

  // Two rules at priority 9 match, and the earlier one, id 2, beats id 3; id 4 at 20 outranks both
  // but does not match this link.
  const auto match = Match({low, first_of_two, second_of_two, other}, "https://example.org/a");
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->Rule, first_of_two);
  EXPECT_EQ(match->Browser, firefox_);
  EXPECT_FALSE(Match({low}, "https://elsewhere.test").has_value());
  EXPECT_FALSE(Match({}, "https://example.org").has_value());
  // An empty link matches nothing, not even the regex ".*".
  EXPECT_FALSE(Match({MakeRule(5, 1, ".*", PatternType::Regex, chrome_->Id())}, "").has_value());
}

TEST_F(RuleMatcherTest, ABlankPatternMatchesNoLinkOfAnyKind) {
  // Empty, spaces and tabs, and Unicode spaces (no-break, ideographic).
  const std::string blanks[] = {"", "   ", "\t \n", "\xC2\xA0", "\xE3\x80\x80 "};
  // For every kind and every blank, both the Url and the App rule are skipped, so only the
  // lowest-priority catch-all matches.
  for (const PatternType& kind : PatternType::All()) {
    for (const std::string& blank : blanks) {
      const auto rule = MakeRule(1, 5, blank, kind, chrome_->Id());
      const auto app_rule = MakeRule(2, 4, blank, kind, chrome_->Id(), std::nullopt, RuleType::App);
      const auto catch_all = MakeRule(3, std::numeric_limits<std::int32_t>::min(), ".*",
                                      PatternType::Regex, firefox_->Id());
      const auto match = Match({rule, app_rule, catch_all}, "https://example.org/a", "");
      ASSERT_TRUE(match.has_value()) << kind.DisplayName;
      EXPECT_EQ(match->Rule, catch_all) << kind.DisplayName << " '" << blank << "'";
    }
  }
  // Text around the spaces is a pattern.
  EXPECT_FALSE(IsBlankPattern(" a "));
  // A lone 0xFF byte is not valid UTF-8 and counts as text, while a multi-byte Unicode space
  // counts as blank.
  EXPECT_FALSE(IsBlankPattern("\xFF"));
  EXPECT_TRUE(IsBlankPattern("\xE2\x80\xAF"));
}

TEST_F(RuleMatcherTest, ApplicationRulesTestTheAppAndAnyOtherTypeNumberTheUrl) {
  const auto slack =
      MakeRule(1, 5, "^Slack$", PatternType::Regex, chrome_->Id(), std::nullopt, RuleType::App);
  // A type number that no kind has is kept and tests the URL.
  const auto numbered = MakeRule(2, 4, "example", PatternType::Contains, firefox_->Id(),
                                 std::nullopt, static_cast<RuleType>(7));
  // The App rule wins when the app name fits its regex; otherwise the type-7 rule finds "example"
  // in the link.
  EXPECT_EQ(Match({slack, numbered}, "https://example.org", "Slack")->Rule, slack);
  EXPECT_EQ(Match({slack, numbered}, "https://example.org", "Mail")->Rule, numbered);
  // The App regex rejects "Example", and the type-7 rule tests the link, not the app name, so
  // neither matches.
  EXPECT_FALSE(Match({slack, numbered}, "https://other.test", "Example").has_value());
}

TEST_F(RuleMatcherTest, TheProfileIsAlwaysOneOfTheChosenBrowsers) {
  struct Case {
    const char* name;
    std::optional<std::string> browser;
    std::optional<std::string> profile;
    BrowserPtr expected_browser;
    ProfilePtr expected_profile;
    std::string warning;  // empty: none
  };
  // Missing or empty profile ids take the browser's first profile silently. An id that does not
  // belong to the chosen browser warns and takes that browser's first profile, or none if it has
  // no profiles. An unknown browser id falls back to the first browser.
  const Case cases[] = {
      {"ItsOwnProfile", firefox_->Id(), dev_->Id, firefox_, dev_, ""},
      {"NoProfileTakesTheBrowsersFirstQuietly", firefox_->Id(), std::nullopt, firefox_, personal_,
       ""},
      {"AnEmptyProfileIdNamesNone", chrome_->Id(), "", chrome_, work_, ""},
      {"NoProfileAndNoneToTakeIsQuietToo", vivaldi_->Id(), std::nullopt, vivaldi_, nullptr, ""},
      {"AnotherBrowsersProfileIsNotFound", firefox_->Id(), work_->Id, firefox_, personal_,
       "Profile '" + work_->Id + "' not found, falling back to personal"},
      {"AGoneProfile", chrome_->Id(), "gone", chrome_, work_,
       "Profile 'gone' not found, falling back to Profile 1"},
      {"ABrowserWithoutProfilesStartsWithout", vivaldi_->Id(), work_->Id, vivaldi_, nullptr,
       "Profile '" + work_->Id + "' not found, falling back to no profile"},
      {"AGoneBrowserFallsBackToTheFirstAndItsProfile", "gone", personal_->Id, chrome_, work_,
       "Profile '" + personal_->Id + "' not found, falling back to Profile 1"},
  };
  for (const Case& c : cases) {
    LogText log;
    const auto match =
        RuleMatcher::Complete(MakeRule(1, 1, ".*", PatternType::Regex, c.browser, c.profile),
                              browsers_, profiles_, log.logger());
    ASSERT_TRUE(match.has_value()) << c.name;
    EXPECT_EQ(match->Browser, c.expected_browser) << c.name;
    EXPECT_EQ(match->Profile, c.expected_profile) << c.name;
    // Only the cases with a warning may log, and then exactly one warning line.
    EXPECT_EQ(log.Text(), c.warning.empty() ? "" : "[warning] " + c.warning + "\n") << c.name;
  }
  // With no browsers at all, Complete yields no match.
  EXPECT_FALSE(RuleMatcher::Complete(MakeRule(1, 1, ".*", PatternType::Regex, chrome_->Id()), {},
                                     profiles_, log_.logger())
                   .has_value());
}

TEST_F(RuleMatcherTest, RulesThatCannotBeTestedCountAsNotMatchingAndAreLoggedOnce) {
  const std::int32_t top = std::numeric_limits<std::int32_t>::max();
  // Each broken rule outranks the working one at priority 1, so matching id 104 shows all three
  // were passed over.
  const std::vector<RulePtr> rules = {
      MakeRule(101, top, "a(b", PatternType::Regex, chrome_->Id()),
      MakeRule(102, top - 1, "*[beta*", PatternType::Glob, chrome_->Id()),
      // Exceeds the engine's backtracking limit on a long run of letters.
      MakeRule(103, top - 2, "(a+)+$", PatternType::Regex, chrome_->Id()),
      MakeRule(104, 1, "example", PatternType::Contains, firefox_->Id()),
  };
  // The "!" after the run stops "$" from matching, so the nested quantifiers try ever more ways to
  // split the forty letters.
  const std::string url = "https://example.org/" + std::string(40, 'a') + "!";
  // Two rounds: a count of one afterwards shows that a failure is logged only once across repeated
  // matches.
  for (int i = 0; i < 2; ++i) {
    const auto match = Match(rules, url);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->Rule->Id, 104);
  }
  for (const char* id : {"Rule 101 ", "Rule 102 ", "Rule 103 "}) {
    EXPECT_EQ(log_.Count(std::string("[error] ") + id + "counts as not matching: "), 1u) << id;
  }
  EXPECT_THAT(log_.Text(), HasSubstr("Rule 101 counts as not matching: Invalid pattern 'a(b'"));
  EXPECT_THAT(log_.Text(), HasSubstr("Rule 103 counts as not matching: Matching '(a+)+$' failed"));
  // The matching rule writes nothing to the log.
  EXPECT_THAT(log_.Text(), Not(HasSubstr("Rule 104")));
}

// Expressions are compiled only for links that hold the text every match
// needs; one the engine rejects is still reported, whatever the link holds.
TEST_F(RuleMatcherTest, BrokenPatternsAreLoggedWhetherOrNotTheLinkHoldsTheirText) {
  const std::int32_t top = std::numeric_limits<std::int32_t>::max();
  // 201, 203 and 204 need text this link lacks, and 202 needs "example", which it holds; each is
  // still reported once. 205 is valid and just does not match, so it logs nothing.
  const std::vector<RulePtr> rules = {
      MakeRule(201, top, "nowhere(", PatternType::Regex, chrome_->Id()),
      MakeRule(202, top - 1, "example(", PatternType::Regex, chrome_->Id()),
      MakeRule(203, top - 2, "nowhere[z-a]", PatternType::Glob, chrome_->Id()),
      MakeRule(204, top - 3, "^https://nowhere\\.test/(a|b", PatternType::Regex, chrome_->Id()),
      MakeRule(205, top - 4, "^https://nowhere\\.test/", PatternType::Regex, chrome_->Id()),
      MakeRule(206, 1, "example", PatternType::Contains, firefox_->Id()),
  };
  for (int i = 0; i < 2; ++i) {
    const auto match = Match(rules, "https://example.org/page");
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->Rule->Id, 206);
  }
  for (const char* id : {"Rule 201 ", "Rule 202 ", "Rule 203 ", "Rule 204 "}) {
    EXPECT_EQ(log_.Count(std::string("[error] ") + id + "counts as not matching: "), 1u) << id;
  }
  EXPECT_THAT(log_.Text(), Not(HasSubstr("Rule 205")));

  auto make = [](std::int32_t id, std::string pattern, const PatternType& kind) {
    return std::make_shared<Filter>(id, 1, true, "f", std::move(pattern), kind, "x");
  };
  const std::vector<FilterPtr> filters = {
      make(11, "nowhere(", PatternType::Regex),
      make(12, "nowhere*[", PatternType::Glob),
      make(13, "nowhere", PatternType::Regex),
  };
  // Filter 13 is a valid regex that finds nothing, so it leaves the link alone and logs nothing.
  for (int i = 0; i < 2; ++i) {
    const FilterResult result =
        RuleMatcher::ApplyFilters(filters, "https://example.org", log_.logger());
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(result.result, "https://example.org");
  }
  EXPECT_EQ(log_.Count("[error] Filter 11 changes nothing: Invalid pattern 'nowhere('"), 1u);
  // The glob is reported in its converted form, with "*" written as ".*".
  EXPECT_EQ(log_.Count("[error] Filter 12 changes nothing: Invalid pattern 'nowhere.*['"), 1u);
  EXPECT_THAT(log_.Text(), Not(HasSubstr("Filter 13")));
}

TEST_F(RuleMatcherTest, FiltersApplyInTheOrderGivenAndBrokenOnesChangeNothing) {
  auto make = [](std::int32_t id, std::int32_t priority, std::string pattern,
                 std::string replacement) {
    return std::make_shared<Filter>(id, priority, true, "f", std::move(pattern), PatternType::Regex,
                                    std::move(replacement));
  };
  std::vector<FilterPtr> filters = {
      make(1, 1, "example", "low"),
      make(2, 5, "[", "broken"),
      make(3, 5, "example", "first-of-equals"),
      make(4, 5, "example", "second-of-equals"),
      make(5, 9, "nothing-here", "x"),
      make(6, 8, "(example)", "$99999999999"),
  };
  // Higher priority comes first, and equal priorities keep their given order: 2, 3 and 4 at
  // priority 5 stay as listed.
  RuleMatcher::SortByPriority(filters);
  std::vector<std::int32_t> order;
  for (const FilterPtr& filter : filters) order.push_back(filter->Id);
  EXPECT_THAT(order, ::testing::ElementsAre(5, 6, 2, 3, 4, 1));

  for (int i = 0; i < 2; ++i) {
    const FilterResult result =
        RuleMatcher::ApplyFilters(filters, "https://example.org", log_.logger());
    EXPECT_TRUE(result.changed);
    // Trace: 5 finds nothing; 6 refers to a group that does not exist and changes nothing; 2 is
    // invalid; 3 turns "example" into "first-of-equals"; after that, 4 and 1 find no "example" to
    // replace.
    EXPECT_EQ(result.result, "https://first-of-equals.org");
  }
  EXPECT_EQ(log_.Count("[error] Filter 2 changes nothing: Invalid pattern '['"), 1u);
  // The oversized group number is reported as written, and the remaining filters still run.
  EXPECT_EQ(log_.Count("[error] Filter 6 changes nothing: Group number 99999999999"), 1u);

  // When no filter matches, changed stays false and the link comes back unchanged.
  const FilterResult none = RuleMatcher::ApplyFilters(filters, "https://other.test", log_.logger());
  EXPECT_FALSE(none.changed);
  EXPECT_EQ(none.result, "https://other.test");
}

}  // namespace
}  // namespace quenmarta
