/*
 * Tests the notification centre notifier and its delegate. UNNotifier turns each Notify(title,
 * subtitle, body) into one centre request with the default sound and a fresh identifier, passing
 * the text through unescaped. It does not throw when the centre reports a delivery error.
 * UncDelegate presents with the options value 18 and registers under a fixed runtime class name.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "platform/mac/fakes.h"
#include "platform/mac/mac_notifiers.h"
#include "platform/mac/unc_delegate.h"

namespace quenmarta::mac {
namespace {

using testing::CallLog;
using ::testing::ElementsAre;
using testing::FakeNotificationCenter;
using ::testing::MatchesRegex;

TEST(UNNotifierTest, AddsAnImmediateRequestWithTheDefaultSound) {
  auto log = std::make_shared<CallLog>();
  auto center = std::make_shared<FakeNotificationCenter>(log);
  UNNotifier notifier(center);

  notifier.Notify("Title \"q\"", "Sub\\title", "line 1\nline 2");

  ASSERT_EQ(center->Requests().size(), 1u);
  const NotificationRequest request = center->Requests()[0];
  EXPECT_EQ(request.Title, "Title \"q\"");
  EXPECT_EQ(request.Subtitle, "Sub\\title");
  EXPECT_EQ(request.Body, "line 1\nline 2");
  EXPECT_EQ(request.Sound, NotificationSound::kDefault);
  EXPECT_THAT(log->Calls(), ElementsAre("AddRequest(Title \"q\")"));
}

TEST(UNNotifierTest, EachRequestGetsANewVersion7Uuid) {
  auto center = std::make_shared<FakeNotificationCenter>(std::make_shared<CallLog>());
  UNNotifier notifier(center);

  notifier.Notify("a", "", "1");
  notifier.Notify("b", "", "2");

  const auto requests = center->Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const NotificationRequest& request : requests) {
    // Lowercase hex with version nibble 7 and a variant nibble from 8 to b, checked on every
    // request.
    EXPECT_THAT(
        request.Identifier,
        MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  }
  EXPECT_NE(requests[0].Identifier, requests[1].Identifier);
}

TEST(UNNotifierTest, AFailedRequestIsIgnored) {
  auto center = std::make_shared<FakeNotificationCenter>(std::make_shared<CallLog>());
  // The fake centre reports this error to the request's completion. Notify must still not throw,
  // and the request is still recorded.
  center->completion_error = ReportedError{5, "The notification could not be delivered."};
  UNNotifier notifier(center);

  EXPECT_NO_THROW(notifier.Notify("a", "", "1"));
  EXPECT_EQ(center->Requests().size(), 1u);
}

TEST(UncDelegateTest, PresentsAsBannerWithSoundWhileInFront) {
  UncDelegate delegate;
  std::vector<std::uint64_t> given;

  delegate.WillPresentNotification([&](std::uint64_t options) { given.push_back(options); });

  // The same options value the NotifyService test reads from the installed delegate.
  EXPECT_THAT(given, ElementsAre(18u));
  EXPECT_EQ(UncDelegate::kRuntimeClassName, "Quenmarta_Mac_UncDelegate");
}

}  // namespace
}  // namespace quenmarta::mac
