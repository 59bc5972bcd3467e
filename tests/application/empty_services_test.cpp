#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <string>
#include <vector>

#include "application/contracts/roles.h"
#include "application/sync_helpers.h"
#include "domain/rule.h"

namespace quenmarta {
namespace {

using test_support::IsReadyNow;
using ::testing::IsEmpty;

TEST(EmptyBrowserServiceTest, SaysYesAndFindsNothing) {
  EmptyBrowserService service;

  using Answer = std::future<bool> (EmptyBrowserService::*)();
  for (Answer call : {&EmptyBrowserService::SetAsDefault, &EmptyBrowserService::IsDefaultAsync}) {
    auto answer = (service.*call)();
    ASSERT_TRUE(IsReadyNow(answer));
    EXPECT_TRUE(answer.get());
  }
  auto toggled = service.ToggleDefault();
  ASSERT_TRUE(IsReadyNow(toggled));
  EXPECT_NO_THROW(toggled.get());

  auto browsers = service.FindBrowsersAsync();
  ASSERT_TRUE(IsReadyNow(browsers));
  EXPECT_THAT(browsers.get(), IsEmpty());

  for (BrowserType type : kAllBrowserTypes) {
    SCOPED_TRACE(ToString(type));
    EXPECT_THAT(service.GetProfiles(type), IsEmpty());
  }

  EXPECT_TRUE(
      service.LaunchBrowser(Browser::Unknown(), "https://example.org", Profile::None(), true));
}

TEST(EmptyLaunchServiceTest, LaunchCompletesAtOnce) {
  EmptyLaunchService service;
  auto launched = service.LaunchAsync({"https://example.org", "https://example.com"});
  ASSERT_TRUE(IsReadyNow(launched));
  EXPECT_NO_THROW(launched.get());
}

TEST(EmptyLaunchServiceTest, EveryUrlGetsTheNoMatchResult) {
  EmptyLaunchService service;
  struct Case {
    std::string url;
    std::string app;
  };
  for (const Case& c :
       {Case{"https://example.org", "Mail"}, Case{"", ""}, Case{"not a url", "?"}}) {
    SCOPED_TRACE(c.url);
    auto match_future = service.GetMatchAsync(c.url, c.app);
    ASSERT_TRUE(IsReadyNow(match_future));
    const LaunchMatch match = match_future.get();

    ASSERT_NE(match.Browser, nullptr);
    EXPECT_EQ(match.Browser->Type, BrowserType::Unknown);
    ASSERT_NE(match.Profile, nullptr);
    EXPECT_EQ(match.Profile->Id, "-");
    ASSERT_NE(match.Rule, nullptr);
    EXPECT_EQ(match.Rule->Priority, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(match.Rule->Id, 0);
  }
}

TEST(EmptyLaunchServiceTest, EachMatchIsANewObject) {
  EmptyLaunchService service;
  const LaunchMatch first = service.GetMatchAsync("https://example.org", "").get();
  const LaunchMatch second = service.GetMatchAsync("https://example.org", "").get();
  EXPECT_NE(first.Browser, second.Browser);
  EXPECT_NE(first.Profile, second.Profile);
  EXPECT_NE(first.Rule, second.Rule);
}

TEST(EmptySystemSyncServiceTest, CompletesAtOnce) {
  EmptySystemSyncService service;
  using Step = std::future<void> (EmptySystemSyncService::*)();
  for (Step call : {&EmptySystemSyncService::Run, &EmptySystemSyncService::SyncWithSystem}) {
    auto done = (service.*call)();
    ASSERT_TRUE(IsReadyNow(done));
    EXPECT_NO_THROW(done.get());
  }
}

}  // namespace
}  // namespace quenmarta
