#include "host/update/release_feed.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "domain/errors.h"
#include "host/update/release_feed_checker.h"
#include "host/update/update_errors.h"
#include "update_test_support.h"

namespace quenmarta {
namespace {

using update_testing::FeedAsset;
using update_testing::FeedJson;

const std::string kFeedDigest = std::string(32, 'a') + std::string(32, 'B');

FeedAsset Asset(std::string version, std::string type, std::string file = "p.tar.gz") {
  return {std::move(version), std::move(type), std::move(file), 100, kFeedDigest};
}

TEST(ReleaseFeedTest, ReadsEveryMemberOfAnAsset) {
  const ReleaseFeed feed = ReleaseFeed::Parse(FeedJson({Asset("1.2.4", "\"full\"")}));
  ASSERT_EQ(feed.Assets.size(), 1u);
  const ReleaseAsset& asset = feed.Assets[0];
  EXPECT_EQ(asset.Version.ToString(), "1.2.4");
  EXPECT_EQ(asset.Type, AssetType::kFull);
  EXPECT_EQ(asset.File, "p.tar.gz");
  EXPECT_EQ(asset.Size, 100u);
  EXPECT_EQ(asset.Sha256, std::string(32, 'a') + std::string(32, 'b'));  // lower case
}

struct NewestCase {
  std::string name;
  std::vector<FeedAsset> assets;
  std::string newest_full;  // "" for none
  friend void PrintTo(const NewestCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }
};

class NewestFullTest : public ::testing::TestWithParam<NewestCase> {};

TEST_P(NewestFullTest, TakesTheGreatestFullVersion) {
  const ReleaseFeed feed = ReleaseFeed::Parse(FeedJson(GetParam().assets));
  const std::optional<ReleaseAsset> newest = feed.NewestFull();
  EXPECT_EQ(newest ? newest->Version.ToString() : "", GetParam().newest_full);
}

INSTANTIATE_TEST_SUITE_P(
    Feeds, NewestFullTest,
    ::testing::Values(
        NewestCase{"Empty", {}, ""},
        NewestCase{"OnlyDeltas", {Asset("1.2.4", "\"delta\""), Asset("9.0.0", "2")}, ""},
        NewestCase{"FullAmongDeltas",
                   {Asset("9.0.0", "\"delta\""), Asset("1.2.4", "\"full\""),
                    Asset("1.2.10", "\"full\""), Asset("1.2.9", "1")},
                   "1.2.10"},
        NewestCase{"NumericTypes", {Asset("1.0.0", "1"), Asset("2.0.0", "2")}, "1.0.0"},
        NewestCase{"ReleaseAbovePreRelease",
                   {Asset("2.0.0-rc.1", "\"full\""), Asset("2.0.0", "\"full\"")},
                   "2.0.0"},
        NewestCase{"UnknownTypesSkipped",
                   {Asset("5.0.0", "\"patch\""), Asset("6.0.0", "7"), Asset("1.0.0", "\"full\"")},
                   "1.0.0"}),
    [](const auto& test) { return test.param.name; });

TEST(ReleaseFeedTest, SkipsAnAssetOfAnUnknownTypeWithoutReadingIt) {
  // A later kind of asset may carry members this program cannot read.
  const ReleaseFeed feed = ReleaseFeed::Parse(
      R"({"format": 1, "extra": true, "assets": [{"type": "signature", "version": 3},
          {"type": "full", "version": "1.0.0", "file": "a.tar.gz", "size": 5,
           "sha256": ")" +
      kFeedDigest + R"(", "notes": "ignored"}]})");
  ASSERT_EQ(feed.Assets.size(), 1u);
  EXPECT_EQ(feed.Assets[0].File, "a.tar.gz");
}

struct MalformedCase {
  std::string name;
  std::string text;
  std::string message;  // a part of the error's message
  friend void PrintTo(const MalformedCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }
};

class MalformedFeedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedFeedTest, IsAnErrorThatSaysWhy) {
  try {
    ReleaseFeed::Parse(GetParam().text);
    FAIL() << "no error for " << GetParam().name;
  } catch (const UpdateError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
        << error.what();
  }
}

std::string WithAsset(const std::string& asset) {
  return R"({"format": 1, "assets": [)" + asset + "]}";
}

INSTANTIATE_TEST_SUITE_P(
    Feeds, MalformedFeedTest,
    ::testing::Values(
        MalformedCase{"NotJson", "<html>Not found</html>", "not JSON"},
        MalformedCase{"Empty", "", "not JSON"},
        MalformedCase{"Truncated", R"({"format": 1, "assets": [)", "not JSON"},
        MalformedCase{"List", "[]", "not a JSON object"},
        MalformedCase{"NoFormat", R"({"assets": []})", "\"format\" is not 1"},
        MalformedCase{"OtherFormat", R"({"format": 2, "assets": []})", "\"format\" is not 1"},
        MalformedCase{"NoAssets", R"({"format": 1})", "\"assets\" is not a list"},
        MalformedCase{"TooDeep",
                      R"({"format": 1, "assets": [], "x": )" + std::string(50, '[') +
                          std::string(50, ']') + "}",
                      "nested deeper"},
        MalformedCase{"TooLong", std::string(ReleaseFeed::kMaxBytes + 1, ' '), "longer than"},
        MalformedCase{"AssetNotObject", WithAsset("5"), "asset 0: not an object"},
        MalformedCase{"NoType", WithAsset(R"({"version": "1.0.0"})"), "\"type\" is missing"},
        MalformedCase{"BadVersion",
                      WithAsset(R"({"type": "full", "version": "1.0", "file": "a", "size": 1,
                                    "sha256": ")" +
                                kFeedDigest + "\"}"),
                      "is not a version"},
        MalformedCase{"PathInFile",
                      WithAsset(R"({"type": "full", "version": "1.0.0", "file": "../a", "size": 1,
                                    "sha256": ")" +
                                kFeedDigest + "\"}"),
                      "\"file\" is not a bare file name"},
        MalformedCase{"ZeroSize",
                      WithAsset(R"({"type": "delta", "version": "1.0.0", "file": "a", "size": 0,
                                    "sha256": ")" +
                                kFeedDigest + "\"}"),
                      "\"size\""},
        MalformedCase{"HugeSize",
                      WithAsset(R"({"type": "full", "version": "1.0.0", "file": "a",
                                    "size": 9999999999999, "sha256": ")" +
                                kFeedDigest + "\"}"),
                      "\"size\""},
        MalformedCase{"SizeAsText",
                      WithAsset(R"({"type": "full", "version": "1.0.0", "file": "a", "size": "1",
                                    "sha256": ")" +
                                kFeedDigest + "\"}"),
                      "\"size\""},
        MalformedCase{"ShortDigest",
                      WithAsset(R"({"type": "full", "version": "1.0.0", "file": "a", "size": 1,
                                    "sha256": "abc"})"),
                      "\"sha256\""}),
    [](const auto& test) { return test.param.name; });

TEST(ReleaseFeedTest, BracketsInsideTextDoNotCountAsNesting) {
  const ReleaseFeed feed =
      ReleaseFeed::Parse(R"({"format": 1, "notes": "[[[[[[[[[[{{{{{{{{{{ \" [[[[[",
                                                  "assets": []})");
  EXPECT_TRUE(feed.Assets.empty());
}

TEST(ReleaseFeedTest, RefusesMoreAssetsThanTheBound) {
  std::string assets;
  for (std::size_t i = 0; i <= ReleaseFeed::kMaxAssets; ++i) assets += (i ? ",{}" : "{}");
  EXPECT_THROW(ReleaseFeed::Parse(WithAsset(assets)), UpdateError);
}

TEST(ReleaseFeedAddressTest, IsTheSiteReleasesAndTheRuntimeIdentifier) {
  EXPECT_EQ(ReleaseFeedAddress("https://example.invalid/", "linux-x64"),
            "https://example.invalid/releases/linux-x64");
  EXPECT_EQ(ReleaseFeedAddress("https://example.invalid", "osx-arm64"),
            "https://example.invalid/releases/osx-arm64");
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(RuntimeIdentifier(), "linux-x64");
#endif
  EXPECT_EQ(RuntimeIdentifier().find("unknown"), std::string::npos);
}

TEST(ReleaseFeedAddressTest, ABuildWithoutAnUpdateSiteHasNoFeed) {
  EXPECT_EQ(BuiltInReleaseFeedAddress(""), "");
  EXPECT_EQ(BuiltInReleaseFeedAddress(" \t"), "");
  EXPECT_EQ(BuiltInReleaseFeedAddress("https://updates.example/"),
            "https://updates.example/releases/" + RuntimeIdentifier());
}

TEST(ReleaseFeedAddressTest, TheEnvironmentMayPointElsewhere) {
  const char* saved = std::getenv("QUENMARTA_UPDATE_FEED");
  const std::string before = saved ? saved : "";
  ::unsetenv("QUENMARTA_UPDATE_FEED");
  const std::string built_in = DefaultReleaseFeedAddress();

  ::setenv("QUENMARTA_UPDATE_FEED", " http://127.0.0.1:9/feed ", 1);
  EXPECT_EQ(DefaultReleaseFeedAddress(), "http://127.0.0.1:9/feed");
  ::setenv("QUENMARTA_UPDATE_FEED", "  ", 1);
  EXPECT_EQ(DefaultReleaseFeedAddress(), built_in);

  if (saved) {
    ::setenv("QUENMARTA_UPDATE_FEED", before.c_str(), 1);
  } else {
    ::unsetenv("QUENMARTA_UPDATE_FEED");
  }
}

struct CurrentVersionCase {
  std::string text;
  std::string version;  // "" for none
  bool error;
  friend void PrintTo(const CurrentVersionCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
  }
};

class CurrentVersionTest : public ::testing::TestWithParam<CurrentVersionCase> {};

TEST_P(CurrentVersionTest, TakesTheFirstThreeNumericParts) {
  const CurrentVersionCase& c = GetParam();
  ReleaseFeedOptions options;
  options.VersionText = c.text;
  const ReleaseFeedChecker checker(options);
  if (c.error) {
    EXPECT_THROW(checker.CurrentVersion(), FormatError) << c.text;
    return;
  }
  const std::optional<SemanticVersion> version = checker.CurrentVersion();
  EXPECT_EQ(version ? version->ToString() : "", c.version) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CurrentVersionTest,
    ::testing::Values(
        CurrentVersionCase{"1.2.3", "1.2.3", false}, CurrentVersionCase{"0.1.0", "0.1.0", false},
        CurrentVersionCase{"1.2.3.4", "1.2.3", false},
        CurrentVersionCase{"01.02.03", "1.2.3", false}, CurrentVersionCase{"1.2", "", false},
        CurrentVersionCase{"7", "", false}, CurrentVersionCase{"1.x.3", "", true},
        CurrentVersionCase{"1.2.3-beta", "", true}, CurrentVersionCase{"1..3", "", true},
        CurrentVersionCase{"Unknown Version", "", true}, CurrentVersionCase{"", "", true},
        CurrentVersionCase{"1.2.99999999999999999999", "", true}));

}  // namespace
}  // namespace quenmarta
