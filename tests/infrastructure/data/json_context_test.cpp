/*
 * Checks how InfrastructureJsonContext turns the domain records into JSON text and back. Writing
 * puts members in a fixed order and writes enums as numbers, except pattern types, which become
 * objects holding a display name. Reading matches member names whatever their case, lets the last
 * of a repeated member win, skips unknown members and gives absent ones empty values. Input that
 * breaks the reader's rules, such as a wrongly typed value, a comment, nesting that is too deep or
 * bytes that are not UTF-8, makes Read throw JsonError.
 */
#include "infrastructure/data/json_context.h"

#include <gtest/gtest.h>

#include <regex>

namespace quenmarta {
namespace {

using Context = InfrastructureJsonContext;

TEST(JsonContextBrowserTest, WritesMembersInOrderWithTypeAsNumber) {
  const Browser browser("Google Chrome", BrowserType::Chrome, "/usr/bin/google-chrome");
  const std::string json = Context::Write(browser);
  EXPECT_EQ(json,
            R"({"Id":")" + browser.Id() +
                R"(","CosmeticName":"Google Chrome","Type":3,"Command":"/usr/bin/google-chrome"})");
  // The Id is made by the Browser itself as 40 lowercase hex digits, and it is written before the
  // three constructor members.
  EXPECT_TRUE(std::regex_match(browser.Id(), std::regex("[0-9a-f]{40}")));
  // A shared pointer to a browser writes the same text as the browser itself.
  EXPECT_EQ(Context::Write(std::make_shared<Browser>(browser)), json);
}

TEST(JsonContextBrowserTest, ReadingIgnoresIdAndKeepsTheCommandsId) {
  const Browser browser("Firefox", BrowserType::Firefox, "/usr/bin/firefox");
  const BrowserPtr read = Context::Read<BrowserPtr>(Context::Write(browser));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Id(), browser.Id());
  EXPECT_EQ(read->CosmeticName, "Firefox");
  EXPECT_EQ(read->Type, BrowserType::Firefox);
  EXPECT_EQ(read->Command, "/usr/bin/firefox");
  // The Id member of the text is never used. A reading that has only the same Command gets the
  // original browser's Id, so the Id depends on neither the name nor the type.
  const BrowserPtr forged =
      Context::Read<BrowserPtr>(R"({"Id":"forged","Command":"/usr/bin/firefox"})");
  EXPECT_EQ(forged->Id(), browser.Id());
}

TEST(JsonContextBrowserTest, TypeIsReadOnlyFromIntegers) {
  struct Case {
    std::string json;
    std::optional<BrowserType> type;  // none: reading fails
  };
  // Any integer that fits in 32 bits is kept, even one no BrowserType names, as 42 and -1 show.
  // Fractions, exponents, texts, booleans and null fail. So do the integers one past either end of
  // the 32-bit range (2147483648 and -2147483649). An absent Type leaves Unknown.
  const Case cases[] = {
      {R"({"Type":3})", BrowserType::Chrome},
      {R"({"type":3})", BrowserType::Chrome},
      {R"({"TYPE":11})", BrowserType::Vivaldi},
      {R"({"Type":42})", static_cast<BrowserType>(42)},
      {R"({"Type":-1})", static_cast<BrowserType>(-1)},
      {R"({})", BrowserType::Unknown},
      {R"({"Type":"Chrome"})", std::nullopt},
      {R"({"Type":"3"})", std::nullopt},
      {R"({"Type":3.0})", std::nullopt},
      {R"({"Type":3e0})", std::nullopt},
      {R"({"Type":true})", std::nullopt},
      {R"({"Type":null})", std::nullopt},
      {R"({"Type":2147483648})", std::nullopt},
      {R"({"Type":-2147483649})", std::nullopt},
      {R"({"Type":99999999999999999999})", std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.json);
    if (test.type) {
      EXPECT_EQ(Context::Read<BrowserPtr>(test.json)->Type, *test.type);
    } else {
      EXPECT_THROW(Context::Read<BrowserPtr>(test.json), JsonError);
    }
  }
}

TEST(JsonContextBrowserTest, AbsentCreationMembersAreEmpty) {
  // Unknown members are skipped however deeply they nest. A null text member reads as an empty
  // text, and null for the whole object reads as no browser.
  const BrowserPtr browser = Context::Read<BrowserPtr>(R"({"Unknown":[1,{"a":2}]})");
  EXPECT_EQ(browser->CosmeticName, "");
  EXPECT_EQ(browser->Type, BrowserType::Unknown);
  EXPECT_EQ(browser->Command, "");
  EXPECT_EQ(Context::Read<BrowserPtr>("null"), nullptr);
  EXPECT_EQ(Context::Read<BrowserPtr>(R"({"CosmeticName":null})")->CosmeticName, "");
}

TEST(JsonContextProfileTest, WritesBrowserAsNull) {
  const Profile profile("Default", "Person 1", "b1");
  // The Id is the browser id and the name joined by a hyphen. The Browser member is written as
  // null, since nothing here sets it.
  EXPECT_EQ(Context::Write(profile),
            R"({"Id":"b1-Default","Name":"Default","CosmeticName":"Person 1","Browser":null,)"
            R"("BrowserId":"b1"})");
  EXPECT_EQ(Context::Write(ProfilePtr()), "null");
}

TEST(JsonContextProfileTest, ReadsSettableMembersAndSkipsBrowser) {
  // Browser is skipped without being read; as a browser, its text Type would otherwise make
  // reading fail.
  const ProfilePtr profile = Context::Read<ProfilePtr>(
      R"({"id":"x-P","NAME":"P","CosmeticName":"Work","Browser":{"Type":"ignored"},)"
      R"("BrowserId":"x"})");
  EXPECT_EQ(profile->Id, "x-P");
  EXPECT_EQ(profile->Name, "P");
  EXPECT_EQ(profile->CosmeticName, "Work");
  EXPECT_EQ(profile->BrowserId, "x");
  // Absent members keep the parameterless constructor's empty texts.
  const ProfilePtr empty = Context::Read<ProfilePtr>("{}");
  EXPECT_EQ(empty->Id, "");
  EXPECT_EQ(empty->Name, "");
  EXPECT_EQ(empty->CosmeticName, "");
  EXPECT_EQ(empty->BrowserId, "");
}

TEST(JsonContextRuleTest, WritesPatternTypeAsObject) {
  const Rule rule(7, 100, "*.example.com*", PatternType::Glob, RuleType::App, "b1", std::nullopt);
  // PatternType is written as an object holding its display name, the rule's Type as a number and
  // an absent ProfileId as null. Reading the text back restores every member.
  EXPECT_EQ(Context::Write(rule),
            R"({"Id":7,"Priority":100,"Pattern":"*.example.com*",)"
            R"("PatternType":{"DisplayName":"Glob"},"Type":1,"BrowserId":"b1","ProfileId":null})");
  const RulePtr read = Context::Read<RulePtr>(Context::Write(rule));
  EXPECT_EQ(read->Id, 7);
  EXPECT_EQ(read->Priority, 100);
  EXPECT_EQ(read->Pattern, "*.example.com*");
  EXPECT_EQ(read->PatternType, PatternType::Glob);
  EXPECT_EQ(read->Type, RuleType::App);
  EXPECT_EQ(read->BrowserId, "b1");
  EXPECT_EQ(read->ProfileId, std::nullopt);
}

TEST(JsonContextRuleTest, AbsentMembersKeepTheEmptyRulesValues) {
  // Absent members leave Id and Priority at 0, Glob, Url and no BrowserId.
  const RulePtr rule = Context::Read<RulePtr>(R"({"pattern":"x","PROFILEID":"p"})");
  EXPECT_EQ(rule->Id, 0);
  EXPECT_EQ(rule->Priority, 0);
  EXPECT_EQ(rule->Pattern, "x");
  EXPECT_EQ(rule->PatternType, PatternType::Glob);
  EXPECT_EQ(rule->Type, RuleType::Url);
  EXPECT_EQ(rule->BrowserId, std::nullopt);
  EXPECT_EQ(rule->ProfileId, "p");
  // The display name inside the pattern type object is matched whatever its case too.
  EXPECT_EQ(Context::Read<RulePtr>(R"({"PatternType":{"displayname":"Regex"}})")->PatternType,
            PatternType::Regex);
  // A number given as a text, and a pattern type given as a bare text instead of an object, make
  // reading fail.
  EXPECT_THROW(Context::Read<RulePtr>(R"({"Type":"App"})"), JsonError);
  EXPECT_THROW(Context::Read<RulePtr>(R"({"Id":"7"})"), JsonError);
  EXPECT_THROW(Context::Read<RulePtr>(R"({"PatternType":"Glob"})"), JsonError);
}

TEST(JsonContextFilterTest, WritesAndReadsEveryMember) {
  const Filter filter(3, 2, true, "Unwrap", "^https://out\\.example/\\?u=(.*)$", PatternType::Regex,
                      "unescape($1)");
  const std::string json = Context::Write(filter);
  // The pattern's backslashes come out doubled. The last piece needs the j delimiter because it
  // contains a closing parenthesis followed by a quote, which would end a plain raw string.
  EXPECT_EQ(json, R"({"Id":3,"Priority":2,"IsEnabled":true,"Name":"Unwrap",)"
                  R"("Pattern":"^https://out\\.example/\\?u=(.*)$",)"
                  R"j("PatternType":{"DisplayName":"Regex"},"Template":"unescape($1)"})j");
  const FilterPtr read = Context::Read<FilterPtr>(json);
  EXPECT_EQ(read->Id, 3);
  EXPECT_EQ(read->Priority, 2);
  EXPECT_TRUE(read->IsEnabled);
  EXPECT_EQ(read->Name, "Unwrap");
  EXPECT_EQ(read->Pattern, filter.Pattern);
  EXPECT_EQ(read->PatternType, PatternType::Regex);
  EXPECT_EQ(read->Template, "unescape($1)");
}

TEST(JsonContextFilterTest, AbsentCreationMembersAreEmpty) {
  const FilterPtr filter = Context::Read<FilterPtr>(R"({"name":"n"})");
  EXPECT_EQ(filter->Id, 0);
  // IsEnabled accepts only JSON booleans; the number 1, the text "true" and null all fail.
  EXPECT_FALSE(filter->IsEnabled);  // Not Filter::Default's true.
  EXPECT_EQ(filter->Name, "n");
  // An absent PatternType reads as the value-initialised PatternType.
  EXPECT_EQ(filter->PatternType, PatternType{});
  EXPECT_EQ(filter->Template, "");
  EXPECT_THROW(Context::Read<FilterPtr>(R"({"IsEnabled":1})"), JsonError);
  EXPECT_THROW(Context::Read<FilterPtr>(R"({"IsEnabled":"true"})"), JsonError);
  EXPECT_THROW(Context::Read<FilterPtr>(R"({"IsEnabled":null})"), JsonError);
}

TEST(JsonContextRecordsTest, PatternTypeAndConfigRoundTrip) {
  // The display name may contain a space, and an empty object reads as the default pattern type.
  EXPECT_EQ(Context::Write(PatternType::StartsWith), R"({"DisplayName":"Starts With"})");
  EXPECT_EQ(Context::Read<PatternType>(R"({"DisplayName":"Starts With"})"),
            PatternType::StartsWith);
  EXPECT_EQ(Context::Read<PatternType>("{}"), PatternType{});
  const Config config{"DarkMode", "True", "bool"};
  // Config writes Id, Value and Type in that order. Its member names also match whatever their
  // case, and absent ones stay empty.
  EXPECT_EQ(Context::Write(config), R"({"Id":"DarkMode","Value":"True","Type":"bool"})");
  EXPECT_EQ(Context::Read<Config>(Context::Write(config)), config);
  EXPECT_EQ(Context::Read<Config>(R"({"VALUE":"1"})"), (Config{"", "1", ""}));
  // Each element of a list is read on its own, so elements may spell the same member differently.
  EXPECT_EQ(Context::Read<std::vector<Config>>(R"([{"Id":"a"},{"id":"b"}])"),
            (std::vector<Config>{{"a", "", ""}, {"b", "", ""}}));
}

TEST(JsonContextRepoDataTest, WritesTheFiveListsInOrder) {
  auto browser = std::make_shared<Browser>("B", BrowserType::Brave, "/usr/bin/brave");
  auto profile = std::make_shared<Profile>("Default", "D", browser->Id());
  auto rule = std::make_shared<Rule>(1, 1, "x", PatternType::Contains, RuleType::Url, browser->Id(),
                                     profile->Id);
  auto filter = std::make_shared<Filter>(1, 0, false, "f", "a", PatternType::Glob, "b");
  const RepoData data{{browser}, {profile}, {rule}, {filter}, {{"k", "v", "string"}}};
  const std::string json = Context::Write(data);
  // The five lists appear in the order Browsers, Profiles, Rules, Filters, Configs, and each
  // element is written exactly as it would be alone.
  EXPECT_EQ(json, R"({"Browsers":[)" + Context::Write(*browser) + R"(],"Profiles":[)" +
                      Context::Write(*profile) + R"(],"Rules":[)" + Context::Write(*rule) +
                      R"(],"Filters":[)" + Context::Write(*filter) +
                      R"(],"Configs":[{"Id":"k","Value":"v","Type":"string"}]})");

  const RepoData read = Context::Read<RepoData>(json);
  ASSERT_EQ(read.Browsers.size(), 1u);
  EXPECT_EQ(read.Browsers[0]->Id(), browser->Id());
  ASSERT_EQ(read.Profiles.size(), 1u);
  EXPECT_EQ(read.Profiles[0]->Id, profile->Id);
  ASSERT_EQ(read.Rules.size(), 1u);
  EXPECT_EQ(read.Rules[0]->PatternType, PatternType::Contains);
  ASSERT_EQ(read.Filters.size(), 1u);
  EXPECT_EQ(read.Filters[0]->Template, "b");
  EXPECT_EQ(read.Configs, data.Configs);
  // Entities compare by identity: equal content read anew is another object.
  EXPECT_NE(read, data);
  // A copy holds the same pointers, so it equals the original.
  EXPECT_EQ(RepoData(data), data);
}

TEST(JsonContextRepoDataTest, AbsentOrNullListsAreEmptyAndNullElementsStay) {
  // A null list and an absent list both read as empty. A null element inside a list stays an empty
  // pointer and is written back as null.
  const RepoData read = Context::Read<RepoData>(R"({"browsers":null,"Rules":[null],"configs":[]})");
  EXPECT_TRUE(read.Browsers.empty());
  EXPECT_TRUE(read.Profiles.empty());
  ASSERT_EQ(read.Rules.size(), 1u);
  EXPECT_EQ(read.Rules[0], nullptr);
  EXPECT_EQ(Context::Write(read),
            R"({"Browsers":[],"Profiles":[],"Rules":[null],"Filters":[],"Configs":[]})");
  // An object where a list is expected makes reading fail.
  EXPECT_THROW(Context::Read<RepoData>(R"({"Browsers":{}})"), JsonError);
}

TEST(JsonContextRepoDataTest, TextForm) {
  auto browser = std::make_shared<Browser>("B", BrowserType::Brave, "b");
  const RepoData data{{browser, nullptr}, {}, {}, {}, {{"k", "v", "string"}}};
  // The text form names a browser by its type name and prints an empty pointer as nothing, which
  // leaves the comma and space before the bracket.
  EXPECT_EQ(data.ToString(),
            "RepoData { Browsers = [Quenmarta.Domain.Browser, ], Profiles = [], Rules = [], "
            "Filters = [], Configs = [Config { Id = k, Value = v, Type = string }] }");
}

TEST(JsonContextPlainValuesTest, WriteAndRead) {
  EXPECT_EQ(Context::Write(true), "true");
  EXPECT_EQ(Context::Write(std::int32_t{-7}), "-7");
  // 1 << 40 is 1099511627776, which needs the 64-bit form.
  EXPECT_EQ(Context::Write(std::int64_t{1} << 40), "1099511627776");
  EXPECT_EQ(Context::Write(std::string("a\"b")), R"("a\"b")");
  EXPECT_EQ(Context::Write(BrowserType::Chrome), "3");
  EXPECT_EQ(Context::Write(RuleType::App), "1");
  EXPECT_TRUE(Context::Read<bool>("true"));
  // Whitespace around a top-level value is allowed.
  EXPECT_EQ(Context::Read<std::int32_t>(" -7 "), -7);
  EXPECT_EQ(Context::Read<std::int64_t>("1099511627776"), std::int64_t{1} << 40);
  EXPECT_EQ(Context::Read<std::string>(R"("\u00e9")"), "\xC3\xA9");
  EXPECT_EQ(Context::Read<BrowserType>("3"), BrowserType::Chrome);
  EXPECT_EQ(Context::Read<RuleType>("1"), RuleType::App);
  EXPECT_EQ(Context::Read<std::optional<bool>>("null"), std::nullopt);
  EXPECT_EQ(Context::Read<std::optional<std::string>>("null"), std::nullopt);
  // Null reads as an empty text for a string, but for a bool it fails.
  EXPECT_EQ(Context::Read<std::string>("null"), "");
  EXPECT_THROW(Context::Read<BrowserType>(R"("Chrome")"), JsonError);
  EXPECT_THROW(Context::Read<RuleType>(R"("App")"), JsonError);
  EXPECT_THROW(Context::Read<bool>("null"), JsonError);
  // 2147483648 is one past the largest 32-bit integer, so reading it fails; texts and numbers are
  // never converted into each other.
  EXPECT_THROW(Context::Read<std::int32_t>("2147483648"), JsonError);
  EXPECT_THROW(Context::Read<std::int32_t>(R"("1")"), JsonError);
  EXPECT_THROW(Context::Read<std::string>("1"), JsonError);
}

TEST(JsonContextReaderTest, ReaderRules) {
  struct Case {
    std::string name;
    std::string json;
    std::optional<std::string> command;  // none: reading fails
  };
  // The outer object counts as one level. So deep_ok, with 63 arrays, reaches 64 levels, the most
  // the reader accepts, and too_deep's 64 arrays make 65.
  std::string deep_ok = R"({"Command":"c","x":)";
  std::string too_deep = deep_ok;
  for (int i = 0; i < 63; ++i) deep_ok += "[";
  for (int i = 0; i < 63; ++i) deep_ok += "]";
  for (int i = 0; i < 64; ++i) too_deep += "[";
  for (int i = 0; i < 64; ++i) too_deep += "]";
  deep_ok += "}";
  too_deep += "}";
  // Among repeated members, the last wins whatever its spelling. Escapes in member names are
  // resolved before matching. Comments, trailing commas, truncated text, text after the value,
  // bytes that are not UTF-8, a top-level array and empty input all fail.
  const Case cases[] = {
      {"last of a repeated member counts", R"({"command":"a","Command":"b","COMMAND":"c"})", "c"},
      {"even after another spelling", R"({"Command":"a","command":"b","Command":"c"})", "c"},
      {"unknown members skipped", R"({"x":{"Command":"no"},"Command":"yes","y":[{}]})", "yes"},
      {"escaped member name", R"({"\u0043ommand":"c"})", "c"},
      {"64 levels", deep_ok, "c"},
      {"65 levels", too_deep, std::nullopt},
      {"comment", "{/* c */\"Command\":\"c\"}", std::nullopt},
      {"trailing comma", R"({"Command":"c",})", std::nullopt},
      {"truncated", R"({"Command":"c")", std::nullopt},
      {"text after", R"({"Command":"c"} x)", std::nullopt},
      {"not UTF-8", "{\"Command\":\"\xFF\"}", std::nullopt},
      {"not an object", R"(["Command"])", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    if (test.command) {
      EXPECT_EQ(Context::Read<BrowserPtr>(test.json)->Command, *test.command);
    } else {
      EXPECT_THROW(Context::Read<BrowserPtr>(test.json), JsonError);
    }
  }
}

TEST(JsonContextReaderTest, NullReadsAsNoneOrEmpty) {
  // Null gives an empty pointer or an empty optional, and empty values for a plain record or list.
  // An empty object read as an optional gives a present Config with empty members.
  EXPECT_EQ(Context::Read<ProfilePtr>("null"), nullptr);
  EXPECT_EQ(Context::Read<std::optional<Config>>("null"), std::nullopt);
  EXPECT_EQ(Context::Read<std::optional<Config>>("{}"), Config{});
  EXPECT_EQ(Context::Read<Config>("null"), Config{});
  EXPECT_EQ(Context::Read<std::vector<RulePtr>>("null"), std::vector<RulePtr>{});
  EXPECT_EQ(Context::Read<std::optional<std::vector<RulePtr>>>("null"), std::nullopt);
}

TEST(JsonContextWriterTest, ReplacesBytesThatAreNotUtf8) {
  const Config config{"k",
                      "a\xFF"
                      "b",
                      "string"};
  // The byte that is not UTF-8 is replaced by the UTF-8 bytes of the Unicode replacement
  // character, and the bytes around it stay unchanged.
  EXPECT_EQ(Context::Write(config),
            "{\"Id\":\"k\",\"Value\":\"a\xEF\xBF\xBD"
            "b\",\"Type\":\"string\"}");
}

}  // namespace
}  // namespace quenmarta
