#include "domain/browser_name_mapper.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace quenmarta {
namespace {

struct JaccardCase {
  std::string name;
  std::string a;
  std::string b;
  double expected;
};

class JaccardTest : public testing::TestWithParam<JaccardCase> {};

INSTANTIATE_TEST_SUITE_P(
    Texts, JaccardTest,
    testing::Values(JaccardCase{"BothEmpty", "", "", 1.0}, JaccardCase{"OneEmpty", "abc", "", 0.0},
                    JaccardCase{"Identical", "chrome", "chrome", 1.0},
                    JaccardCase{"Disjoint", "abc", "xyz", 0.0},
                    // Letter case and repeated characters do not count.
                    JaccardCase{"IgnoresCase", "ABC", "abc", 1.0},
                    JaccardCase{"DistinctCharactersOnly", "aaab", "ab", 1.0},
                    // {a, b, c} and {b, c, d}: 2 of 4.
                    JaccardCase{"Partial", "abc", "bcd", 0.5},
                    // {c, u, s, t, o, m, space, h, r, e} against {c, u, s, t, o, m}.
                    JaccardCase{"CustomChromeAgainstCustom", "Custom Chrome", "Custom", 0.6},
                    JaccardCase{"CustomChromeAgainstChrome", "Custom Chrome", "Chrome", 0.6},
                    // A multi-byte character is one character.
                    JaccardCase{"MultiByteCharacter", "\xc3\xa9t\xc3\xa9", "t\xc3\xa9", 1.0},
                    JaccardCase{"MultiByteAgainstAscii", "\xc3\xa9", "e", 0.0}),
    [](const auto& test_case) { return test_case.param.name; });

TEST_P(JaccardTest, SharesOfDistinctLowerCaseCharacters) {
  const auto& param = GetParam();
  EXPECT_DOUBLE_EQ(TextSimilarity::Jaccard(param.a, param.b), param.expected);
  EXPECT_DOUBLE_EQ(TextSimilarity::Jaccard(param.b, param.a), param.expected);
}

struct MapCase {
  std::string name;
  std::string path;
  BrowserType expected;
};

class BrowserNameMapperMapTest : public testing::TestWithParam<MapCase> {};

INSTANTIATE_TEST_SUITE_P(
    Paths, BrowserNameMapperMapTest,
    testing::Values(
        // Both Firefox and FirefoxNightly occur; the closer name wins.
        MapCase{"FirefoxNightly", "/Applications/Firefox Nightly.app", BrowserType::FirefoxNightly},
        MapCase{"Firefox", "/Applications/Firefox.app", BrowserType::Firefox},
        MapCase{"GoogleChrome", "/Applications/Google Chrome.app", BrowserType::Chrome},
        // Chrome occurs in Chromium as well; the closer name wins.
        MapCase{"Chromium", "/Applications/Chromium.app", BrowserType::Chromium},
        MapCase{"MicrosoftEdge", "/Applications/Microsoft Edge.app", BrowserType::Edge},
        MapCase{"Brave", "/Applications/Brave Browser.app", BrowserType::Brave},
        MapCase{"DuckDuckGo", "/Applications/DuckDuckGo.app", BrowserType::DuckDuckGo},
        // Spaces are removed before the containment test.
        MapCase{"DuckDuckGoWithSpaces", "/Applications/Duck Duck Go.app", BrowserType::DuckDuckGo},
        MapCase{"Opera", "/Applications/Opera.app", BrowserType::Opera},
        MapCase{"Safari", "/Applications/Safari.app", BrowserType::Safari},
        MapCase{"Vivaldi", "/Applications/Vivaldi.app", BrowserType::Vivaldi},
        MapCase{"LinuxPathIgnoresCase", "/usr/bin/google-chrome-stable", BrowserType::Chrome},
        MapCase{"LinuxFirefox", "/usr/lib/firefox/firefox", BrowserType::Firefox},
        MapCase{"UpperCase", "/APPLICATIONS/VIVALDI.APP", BrowserType::Vivaldi},
        // Equal distance: the lower value wins.
        MapCase{"CustomChromeTieGoesToCustom", "Custom Chrome", BrowserType::Custom},
        MapCase{"Empty", "", BrowserType::Unknown},
        MapCase{"NoKnownName", "/Applications/Preview.app", BrowserType::Unknown},
        // Names split by other characters do not occur.
        MapCase{"SplitName", "/Applications/Fire-fox.app", BrowserType::Unknown},
        MapCase{"InvalidUtf8", "/Applications/\xff\xfe.app", BrowserType::Unknown}),
    [](const auto& test_case) { return test_case.param.name; });

TEST_P(BrowserNameMapperMapTest, MapsTheClosestContainedName) {
  EXPECT_EQ(BrowserNameMapper::Map(GetParam().path), GetParam().expected);
}

// Among the contained names, the one with the smallest distance wins, and
// among equal distances the lower enumeration value.
TEST(BrowserNameMapperTest, ChoosesTheContainedNameOfSmallestDistance) {
  for (const char* name : {"/Applications/Firefox Nightly.app", "Custom Chrome", "ChromeCustom",
                           "chromium-browser chrome", "/opt/brave.com/brave/brave-browser"}) {
    const BrowserType mapped = BrowserNameMapper::Map(name);
    ASSERT_NE(mapped, BrowserType::Unknown) << name;
    const double mapped_distance = 1.0 - TextSimilarity::Jaccard(name, ToString(mapped));
    std::string compact(name);
    std::erase(compact, ' ');
    for (BrowserType other : kAllBrowserTypes) {
      std::string other_name = ToString(other);
      std::string lower_compact = compact;
      for (char& c : lower_compact) c = static_cast<char>(std::tolower(c));
      for (char& c : other_name) c = static_cast<char>(std::tolower(c));
      if (lower_compact.find(other_name) == std::string::npos) continue;
      const double distance = 1.0 - TextSimilarity::Jaccard(name, ToString(other));
      EXPECT_TRUE(mapped_distance < distance || (mapped_distance == distance && mapped <= other))
          << name << ": " << ToString(mapped) << " chosen over " << ToString(other);
    }
  }
}

// Program names of browsers, as distributions and vendors install them, and
// names that merely hold a browser's name.
TEST(BrowserNameMapperTest, ProgramsMapByTheirExactNamesEntryProgramsAlsoByAnEdition) {
  struct Case {
    std::string file_name;
    BrowserType program;  // MapProgram
    BrowserType entry;    // MapEntryProgram
  };
  const std::vector<Case> cases = {
      {"firefox", BrowserType::Firefox, BrowserType::Firefox},
      {"firefox-esr", BrowserType::Firefox, BrowserType::Firefox},
      {"firefox-nightly", BrowserType::FirefoxNightly, BrowserType::FirefoxNightly},
      {"chromium", BrowserType::Chromium, BrowserType::Chromium},
      {"chromium-browser", BrowserType::Chromium, BrowserType::Chromium},
      {"google-chrome-stable", BrowserType::Chrome, BrowserType::Chrome},
      {"brave-browser", BrowserType::Brave, BrowserType::Brave},
      {"microsoft-edge-stable", BrowserType::Edge, BrowserType::Edge},
      {"vivaldi-stable", BrowserType::Vivaldi, BrowserType::Vivaldi},
      {"opera", BrowserType::Opera, BrowserType::Opera},
      // An edition after a known name counts only in a web browser's entry.
      {"firefox-developer-edition", BrowserType::Unknown, BrowserType::Firefox},
      {"google-chrome-canary", BrowserType::Unknown, BrowserType::Chrome},
      {"microsoft-edge-canary", BrowserType::Unknown, BrowserType::Edge},
      // Names that hold a browser's name and are no browsers.
      {"pamedge", BrowserType::Unknown, BrowserType::Unknown},
      {"wedge", BrowserType::Unknown, BrowserType::Unknown},
      {"operator-x", BrowserType::Unknown, BrowserType::Unknown},
      {"knowledge-x", BrowserType::Unknown, BrowserType::Unknown},
      {"chromedriver", BrowserType::Unknown, BrowserType::Unknown},
      {"chrome-gnome-shell", BrowserType::Unknown, BrowserType::Chrome},
      {"gnome-browser-connector", BrowserType::Unknown, BrowserType::Unknown},
      {"firefox.real", BrowserType::Unknown, BrowserType::Unknown},
      {"Firefox", BrowserType::Unknown, BrowserType::Firefox},
      {"", BrowserType::Unknown, BrowserType::Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BrowserNameMapper::MapProgram(c.file_name), c.program) << c.file_name;
    EXPECT_EQ(BrowserNameMapper::MapEntryProgram(c.file_name), c.entry) << c.file_name;
  }
}

struct DisplayNameCase {
  BrowserType type;
  std::string expected;
};

class DisplayNameTest : public testing::TestWithParam<DisplayNameCase> {};

INSTANTIATE_TEST_SUITE_P(AllTypes, DisplayNameTest,
                         testing::Values(DisplayNameCase{BrowserType::Unknown, "Unknown"},
                                         DisplayNameCase{BrowserType::Custom, "Unknown"},
                                         DisplayNameCase{BrowserType::Brave, "Brave"},
                                         DisplayNameCase{BrowserType::Chrome, "Google Chrome"},
                                         DisplayNameCase{BrowserType::Chromium, "Chromium"},
                                         DisplayNameCase{BrowserType::DuckDuckGo, "DuckDuckGo"},
                                         DisplayNameCase{BrowserType::Firefox, "Firefox"},
                                         DisplayNameCase{BrowserType::FirefoxNightly,
                                                         "Firefox Nightly"},
                                         DisplayNameCase{BrowserType::Edge, "Microsoft Edge"},
                                         DisplayNameCase{BrowserType::Opera, "Opera"},
                                         DisplayNameCase{BrowserType::Safari, "Safari"},
                                         DisplayNameCase{BrowserType::Vivaldi, "Vivaldi"},
                                         DisplayNameCase{static_cast<BrowserType>(42), "Unknown"}));

TEST_P(DisplayNameTest, NamesTheBrowser) {
  EXPECT_EQ(BrowserNameMapper::GetDisplayName(GetParam().type), GetParam().expected);
}

TEST(BrowserNameMapperTest, DisplayNamesOfKnownBrowsersMapBack) {
  for (BrowserType type : kAllBrowserTypes) {
    if (type == BrowserType::Unknown || type == BrowserType::Custom) continue;
    EXPECT_EQ(
        BrowserNameMapper::Map("/Applications/" + BrowserNameMapper::GetDisplayName(type) + ".app"),
        type)
        << ToString(type);
  }
}

TEST(NameDistanceTest, TextFormAndEquality) {
  const NameDistance pair{BrowserType::Chrome, 0.5};
  EXPECT_EQ(pair.ToString(), "{ name = Chrome, distance = 0.5 }");
  EXPECT_EQ((NameDistance{BrowserType::FirefoxNightly, 0.25}.ToString()),
            "{ name = FirefoxNightly, distance = 0.25 }");
  EXPECT_EQ((NameDistance{BrowserType::Unknown, 1}.ToString()), "{ name = Unknown, distance = 1 }");
  EXPECT_EQ(pair, (NameDistance{BrowserType::Chrome, 0.5}));
  EXPECT_NE(pair, (NameDistance{BrowserType::Chrome, 0.25}));
  EXPECT_NE(pair, (NameDistance{BrowserType::Chromium, 0.5}));
}

}  // namespace
}  // namespace quenmarta
