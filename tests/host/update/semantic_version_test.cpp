#include "host/update/semantic_version.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace quenmarta {
namespace {

struct ParseCase {
  std::string text;
  bool valid;
  std::string normal;  // the text form of the parsed version
  friend void PrintTo(const ParseCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }
};

class SemanticVersionParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SemanticVersionParseTest, ReadsOnlyTheStrictForm) {
  const ParseCase& c = GetParam();
  const std::optional<SemanticVersion> version = SemanticVersion::Parse(c.text);
  ASSERT_EQ(version.has_value(), c.valid) << c.text;
  if (c.valid) {
    EXPECT_EQ(version->ToString(), c.normal);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SemanticVersionParseTest,
    ::testing::Values(ParseCase{"1.2.3", true, "1.2.3"}, ParseCase{"0.0.0", true, "0.0.0"},
                      ParseCase{"10.20.30", true, "10.20.30"},
                      ParseCase{"1.0.0-rc.1", true, "1.0.0-rc.1"},
                      ParseCase{"1.0.0-alpha-beta.7", true, "1.0.0-alpha-beta.7"},
                      ParseCase{"1.0.0+build.5", true, "1.0.0+build.5"},
                      ParseCase{"1.0.0-rc.1+abc", true, "1.0.0-rc.1+abc"},
                      ParseCase{"18446744073709551615.0.0", true, "18446744073709551615.0.0"},
                      ParseCase{"18446744073709551616.0.0", false, ""}, ParseCase{"1.2", false, ""},
                      ParseCase{"1.2.3.4", false, ""}, ParseCase{"01.2.3", false, ""},
                      ParseCase{"1.2.3-01", false, ""}, ParseCase{"v1.2.3", false, ""},
                      ParseCase{"1.2.3-", false, ""}, ParseCase{"1.2.3+", false, ""},
                      ParseCase{"1.2.3-a..b", false, ""}, ParseCase{"1.2.x", false, ""},
                      ParseCase{" 1.2.3", false, ""}, ParseCase{"", false, ""},
                      ParseCase{"1.2.3-é", false, ""},
                      ParseCase{std::string(300, '1'), false, ""}));

struct OrderCase {
  std::string lower;
  std::string higher;
  friend void PrintTo(const OrderCase& c, std::ostream* out) {
    *out << c.lower << " < " << c.higher;
  }
};

class SemanticVersionOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SemanticVersionOrderTest, FollowsSemanticVersionPrecedence) {
  const auto lower = SemanticVersion::Parse(GetParam().lower);
  const auto higher = SemanticVersion::Parse(GetParam().higher);
  ASSERT_TRUE(lower && higher);
  EXPECT_LT(*lower, *higher);
  EXPECT_GT(*higher, *lower);
  EXPECT_NE(*lower, *higher);
}

// The precedence examples of semantic versioning, and numbers compared as
// numbers rather than text.
INSTANTIATE_TEST_SUITE_P(
    Pairs, SemanticVersionOrderTest,
    ::testing::Values(
        OrderCase{"1.2.3", "1.2.4"}, OrderCase{"1.2.9", "1.2.10"}, OrderCase{"1.9.0", "1.10.0"},
        OrderCase{"1.99.99", "2.0.0"}, OrderCase{"1.0.0-alpha", "1.0.0-alpha.1"},
        OrderCase{"1.0.0-alpha.1", "1.0.0-alpha.beta"}, OrderCase{"1.0.0-alpha.beta", "1.0.0-beta"},
        OrderCase{"1.0.0-beta", "1.0.0-beta.2"}, OrderCase{"1.0.0-beta.2", "1.0.0-beta.11"},
        OrderCase{"1.0.0-beta.11", "1.0.0-rc.1"}, OrderCase{"1.0.0-rc.1", "1.0.0"}));

TEST(SemanticVersionTest, BuildMetadataTakesNoPartInTheOrder) {
  const auto plain = SemanticVersion::Parse("1.2.3");
  const auto built = SemanticVersion::Parse("1.2.3+abc");
  ASSERT_TRUE(plain && built);
  EXPECT_EQ(*plain, *built);
  EXPECT_FALSE(*plain < *built);
  EXPECT_FALSE(*built < *plain);
}

}  // namespace
}  // namespace quenmarta
