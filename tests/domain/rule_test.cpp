/*
 * Checks Rule's default construction, its positional constructor, the Default and CatchAll factory
 * rules, and how RuleType converts to numbers and names.
 */
#include "domain/rule.h"

#include <gtest/gtest.h>

#include <limits>

#include "domain/hash.h"

namespace quenmarta {
namespace {

TEST(RuleTest, ParameterlessRuleMatchesUrlsWithAGlob) {
  const Rule rule;
  EXPECT_EQ(rule.Id, 0);
  EXPECT_EQ(rule.Priority, 0);
  EXPECT_EQ(rule.Pattern, "");
  EXPECT_EQ(rule.PatternType, PatternType::Glob);
  EXPECT_EQ(rule.Type, RuleType::Url);
  EXPECT_EQ(rule.BrowserId, std::nullopt);
  EXPECT_EQ(rule.ProfileId, std::nullopt);
}

TEST(RuleTest, ConstructorKeepsItsArgumentsInOrder) {
  // The arguments run id, priority, pattern, pattern type, rule type, browser id and profile id; a
  // negative priority is kept as given.
  const Rule rule(3, -7, "^Slack$", PatternType::Regex, RuleType::App, "browser", "profile");
  EXPECT_EQ(rule.Id, 3);
  EXPECT_EQ(rule.Priority, -7);
  EXPECT_EQ(rule.Pattern, "^Slack$");
  EXPECT_EQ(rule.PatternType, PatternType::Regex);
  EXPECT_EQ(rule.Type, RuleType::App);
  EXPECT_EQ(rule.BrowserId, "browser");
  EXPECT_EQ(rule.ProfileId, "profile");
}

TEST(RuleTest, DefaultHasTheLargestPriorityAndIsNewEachTime) {
  const RulePtr first = Rule::Default();
  const RulePtr second = Rule::Default();
  ASSERT_NE(first, nullptr);
  // Two calls yield different pointers, so Default builds a new rule each time rather than handing
  // out a shared one.
  EXPECT_NE(first, second);
  EXPECT_EQ(first->Id, 0);
  EXPECT_EQ(first->Priority, std::numeric_limits<std::int32_t>::max());
  // Both the named limit and its literal value are checked, pinning the priority to the largest
  // int32.
  EXPECT_EQ(first->Priority, 2147483647);
  EXPECT_EQ(first->Pattern, "");
  EXPECT_EQ(first->PatternType, PatternType::Glob);
  EXPECT_EQ(first->Type, RuleType::Url);
  EXPECT_EQ(first->BrowserId, std::nullopt);
  EXPECT_EQ(first->ProfileId, std::nullopt);
}

TEST(RuleTest, CatchAllSendsEverythingToTheBrowserWithTheSmallestPriority) {
  const std::string browser_id = Hash::ComputeSha1("/usr/bin/firefox");
  const RulePtr rule = Rule::CatchAll(browser_id);
  ASSERT_NE(rule, nullptr);
  EXPECT_NE(rule, Rule::CatchAll(browser_id));
  EXPECT_EQ(rule->Id, 0);
  EXPECT_EQ(rule->Priority, std::numeric_limits<std::int32_t>::min());
  // The minimum is written as -2147483647 - 1 because 2147483648 does not fit in an int, so its
  // negation is not an int literal.
  EXPECT_EQ(rule->Priority, -2147483647 - 1);
  EXPECT_EQ(rule->Pattern, ".*");
  EXPECT_EQ(rule->Pattern, Rule::kCatchAllPattern);
  EXPECT_EQ(rule->PatternType, PatternType::Regex);
  EXPECT_EQ(rule->Type, RuleType::Url);
  EXPECT_EQ(rule->BrowserId, browser_id);
  EXPECT_EQ(rule->ProfileId, std::nullopt);
}

TEST(RuleTypeTest, StoredNumbersAndNames) {
  EXPECT_EQ(static_cast<int>(RuleType::Url), 0);
  EXPECT_EQ(static_cast<int>(RuleType::App), 1);
  EXPECT_EQ(ToString(RuleType::Url), "Url");
  EXPECT_EQ(ToString(RuleType::App), "App");
  // A value outside the enumerators converts to its number as text.
  EXPECT_EQ(ToString(static_cast<RuleType>(5)), "5");
}

}  // namespace
}  // namespace quenmarta
