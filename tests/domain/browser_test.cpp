#include "domain/browser.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "domain/hash.h"

namespace quenmarta {
namespace {

constexpr char kEmptySha1[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

struct TypeNameCase {
  BrowserType type;
  int number;
  std::string name;
};

class BrowserTypeNameTest : public testing::TestWithParam<TypeNameCase> {};

INSTANTIATE_TEST_SUITE_P(AllTypes, BrowserTypeNameTest,
                         testing::Values(TypeNameCase{BrowserType::Unknown, 0, "Unknown"},
                                         TypeNameCase{BrowserType::Custom, 1, "Custom"},
                                         TypeNameCase{BrowserType::Brave, 2, "Brave"},
                                         TypeNameCase{BrowserType::Chrome, 3, "Chrome"},
                                         TypeNameCase{BrowserType::Chromium, 4, "Chromium"},
                                         TypeNameCase{BrowserType::DuckDuckGo, 5, "DuckDuckGo"},
                                         TypeNameCase{BrowserType::Firefox, 6, "Firefox"},
                                         TypeNameCase{BrowserType::FirefoxNightly, 7,
                                                      "FirefoxNightly"},
                                         TypeNameCase{BrowserType::Edge, 8, "Edge"},
                                         TypeNameCase{BrowserType::Opera, 9, "Opera"},
                                         TypeNameCase{BrowserType::Safari, 10, "Safari"},
                                         TypeNameCase{BrowserType::Vivaldi, 11, "Vivaldi"}),
                         [](const auto& test_case) { return test_case.param.name; });

TEST_P(BrowserTypeNameTest, NumberAndNameAreFixed) {
  const auto& param = GetParam();
  EXPECT_EQ(static_cast<int>(param.type), param.number);
  EXPECT_EQ(ToString(param.type), param.name);
  EXPECT_EQ(BrowserTypeFromName(param.name), param.type);
}

TEST(BrowserTypeTest, AllTypesListsEveryValueInNumericOrder) {
  ASSERT_EQ(kAllBrowserTypes.size(), 12u);
  for (std::size_t i = 0; i < kAllBrowserTypes.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(kAllBrowserTypes[i]), i);
  }
}

TEST(BrowserTypeTest, ValueOutsideTheEnumerationIsWrittenAsItsNumber) {
  EXPECT_EQ(ToString(static_cast<BrowserType>(12)), "12");
  EXPECT_EQ(ToString(static_cast<BrowserType>(-1)), "-1");
}

TEST(BrowserTypeTest, NameLookupIsExact) {
  for (const char* name : {"chrome", "CHROME", " Chrome", "Chrome ", "", "Firefox Nightly", "12"}) {
    EXPECT_EQ(BrowserTypeFromName(name), std::nullopt) << name;
  }
}

TEST(BrowserTest, IdIsTheHashOfTheCommandOnEveryRead) {
  Browser browser("Firefox", BrowserType::Firefox, "/Applications/Firefox.app");
  EXPECT_EQ(browser.Id(), Hash::ComputeSha1("/Applications/Firefox.app"));
  EXPECT_EQ(browser.GetKey(), browser.Id());

  browser.Command = "/usr/bin/firefox";
  EXPECT_EQ(browser.Id(), Hash::ComputeSha1("/usr/bin/firefox"));
  EXPECT_EQ(browser.GetKey(), browser.Id());

  // The name and the type take no part in the id.
  browser.CosmeticName = "Other";
  browser.Type = BrowserType::Custom;
  EXPECT_EQ(browser.Id(), Hash::ComputeSha1("/usr/bin/firefox"));
}

TEST(BrowserTest, ConstructorKeepsItsArguments) {
  const Browser browser("My Chrome", BrowserType::Chrome, "/opt/google/chrome/chrome");
  EXPECT_EQ(browser.CosmeticName, "My Chrome");
  EXPECT_EQ(browser.Type, BrowserType::Chrome);
  EXPECT_EQ(browser.Command, "/opt/google/chrome/chrome");
}

struct StaticBrowserCase {
  const char* name;
  BrowserPtr (*make)();
  BrowserType type;
};

class StaticBrowserTest : public testing::TestWithParam<StaticBrowserCase> {};

INSTANTIATE_TEST_SUITE_P(
    Statics, StaticBrowserTest,
    testing::Values(StaticBrowserCase{"Unknown", &Browser::Unknown, BrowserType::Unknown},
                    StaticBrowserCase{"Custom", &Browser::Custom, BrowserType::Custom}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_P(StaticBrowserTest, IsANewEmptyBrowserOnEveryRead) {
  const BrowserPtr first = GetParam().make();
  const BrowserPtr second = GetParam().make();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  for (const BrowserPtr& browser : {first, second}) {
    EXPECT_EQ(browser->Type, GetParam().type);
    EXPECT_EQ(browser->CosmeticName, "");
    EXPECT_EQ(browser->Command, "");
    EXPECT_EQ(browser->Id(), kEmptySha1);
  }
  // Changing one does not change the next.
  first->Command = "changed";
  EXPECT_EQ(GetParam().make()->Command, "");
}

TEST(BrowserTest, Families) {
  const std::set<BrowserType> chromium = {BrowserType::Brave, BrowserType::Chrome,
                                          BrowserType::Chromium, BrowserType::Edge,
                                          BrowserType::Vivaldi};
  const std::set<BrowserType> firefox = {BrowserType::Firefox, BrowserType::FirefoxNightly};
  EXPECT_EQ(Browser::ChromiumFamily(), chromium);
  EXPECT_EQ(Browser::FirefoxFamily(), firefox);
  EXPECT_FALSE(Browser::ChromiumFamily().contains(BrowserType::Opera));
  // Built once: every read gives the same set.
  EXPECT_EQ(&Browser::ChromiumFamily(), &Browser::ChromiumFamily());
  EXPECT_EQ(&Browser::FirefoxFamily(), &Browser::FirefoxFamily());
}

TEST(BrowserTest, KnownNamesInSearchOrder) {
  const std::vector<std::string> expected = {
      "brave", "brave-browser",  "chrome",  "google-chrome", "chromium", "DuckDuckGo",
      "edge",  "microsoft-edge", "firefox", "opera",         "safari",   "vivaldi"};
  EXPECT_EQ(Browser::KnownNames(), expected);
}

struct LaunchArgumentsCase {
  std::string name;
  BrowserType type;
  // Nothing for a missing profile.
  std::optional<std::pair<std::string, std::string>> profile;  // name, cosmetic name
  bool new_window;
  std::vector<std::string> expected;
};

class LaunchArgumentsTest : public testing::TestWithParam<LaunchArgumentsCase> {};

INSTANTIATE_TEST_SUITE_P(
    Browsers, LaunchArgumentsTest,
    testing::Values(
        LaunchArgumentsCase{"ChromeKeepsSpaceInOneArgument",
                            BrowserType::Chrome,
                            std::pair{"Profile 1", "Work"},
                            false,
                            {"--profile-directory=Profile 1"}},
        LaunchArgumentsCase{"ChromeNewWindow",
                            BrowserType::Chrome,
                            std::pair{"Profile 1", "Work"},
                            true,
                            {"--profile-directory=Profile 1", "--new-window"}},
        LaunchArgumentsCase{"Brave",
                            BrowserType::Brave,
                            std::pair{"Default", "Person 1"},
                            false,
                            {"--profile-directory=Default"}},
        LaunchArgumentsCase{"Chromium",
                            BrowserType::Chromium,
                            std::pair{"Default", "Person 1"},
                            true,
                            {"--profile-directory=Default", "--new-window"}},
        LaunchArgumentsCase{"Edge",
                            BrowserType::Edge,
                            std::pair{"Profile 2", "Home"},
                            false,
                            {"--profile-directory=Profile 2"}},
        LaunchArgumentsCase{"Vivaldi",
                            BrowserType::Vivaldi,
                            std::pair{"Default", "Me"},
                            false,
                            {"--profile-directory=Default"}},
        LaunchArgumentsCase{"FirefoxUsesCosmeticName",
                            BrowserType::Firefox,
                            std::pair{"abcd1234.default-release", "default release"},
                            false,
                            {"-P", "default release"}},
        LaunchArgumentsCase{"FirefoxNightlyNewWindow",
                            BrowserType::FirefoxNightly,
                            std::pair{"x.dev", "Dev Edition"},
                            true,
                            {"-P", "Dev Edition", "--new-window"}},
        LaunchArgumentsCase{
            "Safari", BrowserType::Safari, std::pair{"Default", "Default"}, true, {}},
        LaunchArgumentsCase{"Opera", BrowserType::Opera, std::pair{"Default", "Default"}, true, {}},
        LaunchArgumentsCase{
            "DuckDuckGo", BrowserType::DuckDuckGo, std::pair{"Default", "Default"}, true, {}},
        LaunchArgumentsCase{
            "Custom", BrowserType::Custom, std::pair{"Default", "Default"}, true, {}},
        LaunchArgumentsCase{
            "Unknown", BrowserType::Unknown, std::pair{"Default", "Default"}, false, {}},
        LaunchArgumentsCase{"MissingProfile", BrowserType::Chrome, std::nullopt, true, {}},
        LaunchArgumentsCase{
            "EmptyProfileName", BrowserType::Chrome, std::pair{"", "Work"}, true, {}},
        LaunchArgumentsCase{
            "FirefoxEmptyProfileName", BrowserType::Firefox, std::pair{"", "Work"}, true, {}},
        // A Firefox profile name that reads as an option is not passed.
        LaunchArgumentsCase{"FirefoxOptionLikeName",
                            BrowserType::Firefox,
                            std::pair{"x.default", "--headless"},
                            false,
                            {}},
        LaunchArgumentsCase{"FirefoxNightlyOptionLikeName",
                            BrowserType::FirefoxNightly,
                            std::pair{"x.dev", "-remote-debugging-port=9222"},
                            true,
                            {}},
        LaunchArgumentsCase{"FirefoxDashInsideTheName",
                            BrowserType::Firefox,
                            std::pair{"x.default", "work-stuff"},
                            false,
                            {"-P", "work-stuff"}},
        // Chromium takes the folder inside one argument: a dash is harmless.
        LaunchArgumentsCase{"ChromeDashFolderStaysInsideItsArgument",
                            BrowserType::Chrome,
                            std::pair{"--headless", "Work"},
                            false,
                            {"--profile-directory=--headless"}}),
    [](const auto& test_case) { return test_case.param.name; });

TEST_P(LaunchArgumentsTest, SelectsTheProfile) {
  const auto& param = GetParam();
  const Browser browser("Browser", param.type, "/usr/bin/browser");
  std::optional<Profile> profile;
  if (param.profile) profile.emplace(param.profile->first, param.profile->second, browser.Id());
  EXPECT_EQ(browser.GetLaunchArguments(profile ? &*profile : nullptr, param.new_window),
            param.expected);
}

TEST(ProfileTest, IdIsBrowserIdDashName) {
  const Profile profile("Default", "Person 1", "X");
  EXPECT_EQ(profile.Id, "X-Default");
  EXPECT_EQ(profile.GetKey(), "X-Default");
  EXPECT_EQ(profile.Name, "Default");
  EXPECT_EQ(profile.CosmeticName, "Person 1");
  EXPECT_EQ(profile.BrowserId, "X");
  EXPECT_EQ(profile.Browser(), nullptr);
}

TEST(ProfileTest, ParameterlessProfileIsEmpty) {
  const Profile profile;
  EXPECT_EQ(profile.Id, "");
  EXPECT_EQ(profile.Name, "");
  EXPECT_EQ(profile.CosmeticName, "");
  EXPECT_EQ(profile.BrowserId, "");
  EXPECT_EQ(profile.Browser(), nullptr);
}

TEST(ProfileTest, NoneIsANewProfileWithIdDash) {
  const ProfilePtr first = Profile::None();
  const ProfilePtr second = Profile::None();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->Id, "-");
  EXPECT_EQ(first->Name, "");
  EXPECT_EQ(first->CosmeticName, "");
  EXPECT_EQ(first->BrowserId, "");
  EXPECT_EQ(second->Id, "-");
}

TEST(ProfileTest, IdIsNotRecomputedWhenMembersChange) {
  Profile profile("Default", "Person 1", "X");
  profile.Name = "Other";
  EXPECT_EQ(profile.Id, "X-Default");
}

template <typename Key>
class RecordIdTest : public testing::Test {};

using RecordIdTypes = testing::Types<BrowserId, ProfileId>;
TYPED_TEST_SUITE(RecordIdTest, RecordIdTypes);

TYPED_TEST(RecordIdTest, EqualValuesAreEqualAndHashAlike) {
  const TypeParam a{"abc"};
  const TypeParam b{"abc"};
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<TypeParam>{}(a), std::hash<TypeParam>{}(b));
  EXPECT_NE(a, TypeParam{"ABC"});
  EXPECT_NE(a, TypeParam{"abc "});
}

TYPED_TEST(RecordIdTest, MissingValues) {
  const TypeParam missing{};
  EXPECT_EQ(missing, TypeParam{});
  EXPECT_EQ(std::hash<TypeParam>{}(missing), std::hash<TypeParam>{}(TypeParam{}));
  // A missing value is not the empty text.
  EXPECT_NE(missing, TypeParam{""});
  EXPECT_NE(missing, TypeParam{"abc"});
  EXPECT_EQ(missing.ToString(), "");
}

TYPED_TEST(RecordIdTest, TextFormIsTheValue) {
  EXPECT_EQ(TypeParam{"a1b2-Default"}.ToString(), "a1b2-Default");
  EXPECT_EQ(TypeParam{""}.ToString(), "");
}

TYPED_TEST(RecordIdTest, KeysADictionary) {
  std::unordered_set<TypeParam> keys;
  keys.insert(TypeParam{"a"});
  keys.insert(TypeParam{"a"});
  keys.insert(TypeParam{"b"});
  keys.insert(TypeParam{});
  keys.insert(TypeParam{});
  EXPECT_EQ(keys.size(), 3u);
  EXPECT_TRUE(keys.contains(TypeParam{"b"}));
  EXPECT_TRUE(keys.contains(TypeParam{}));
  EXPECT_FALSE(keys.contains(TypeParam{"c"}));
}

}  // namespace
}  // namespace quenmarta
