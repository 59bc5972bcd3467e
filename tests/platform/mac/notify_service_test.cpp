/*
 * Tests NotifyService, which sends each notification through one of two notifiers. The AppleScript
 * notifier starts /usr/bin/osascript through the injected launcher, and the other notifier adds
 * requests to the notification centre. Init installs an UncDelegate and reads the current
 * settings. Unless the status is authorized, it then asks for authorization. Once permission is
 * known to be granted, later notifications go to the centre, and this switch is never undone.
 * Until then, or after a refusal, they go through osascript. The fake centre records its calls in
 * a shared CallLog and can hold back its settings reply, which lets tests send notifications in
 * the middle of the switch.
 */
#include "platform/mac/notify_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mac/captured_log.h"
#include "platform/mac/case_name.h"
#include "platform/mac/fakes.h"
#include "platform/mac/unc_delegate.h"

namespace quenmarta::mac {
namespace {

using testing::CallLog;
using testing::CapturedLog;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::FakeNotificationCenter;
using ::testing::IsEmpty;
using ::testing::Not;

// First line of every permission request, whether made by Init or called directly.
constexpr char kRequesting[] =
    "[info] NotifyService.RequestPermissionAsync(): Requesting notification permissions...";
// Logged only for a refusal whose error code is 1. A refusal with code 3 logs just the error text,
// and a grant with code 1 logs nothing extra.
constexpr char kErrorCode1[] =
    "[debug] NotifyService.RequestPermissionAsync():   Error code is 1. Either the app is not "
    "codesigned, NSApplication.Init() was not called, NSApplication.SharedApplication.Delegate "
    "was not set, or the user denied permission.";

// One osascript start as the AppleScript notifier asked for it.
struct OsascriptStart {
  std::string file;
  std::vector<std::string> args;
};

class NotifyServiceTest : public ::testing::Test {
 protected:
  // Copies under the mutex because the launcher may run on several sender threads at once.
  std::vector<OsascriptStart> StartedProcesses() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  // Titles of the centre's requests, in the order they were added.
  std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    for (const NotificationRequest& request : center_->Requests()) titles.push_back(request.Title);
    return titles;
  }

  std::shared_ptr<CallLog> log_ = std::make_shared<CallLog>();
  std::shared_ptr<FakeNotificationCenter> center_ = std::make_shared<FakeNotificationCenter>(log_);
  CapturedLog captured_{"NotifyService"};
  std::mutex mutex_;
  std::vector<OsascriptStart> started_;
  // Declared last so the mutex and started_ exist before the launcher can run. The launcher
  // records each start instead of starting a process.
  NotifyService service_{center_, captured_.logger(),
                         [this](const std::string& file, const std::vector<std::string>& args) {
                           std::lock_guard lock(mutex_);
                           started_.push_back({file, args});
                         }};
};

TEST_F(NotifyServiceTest, InitInstallsTheDelegateBeforeCheckingThePermission) {
  // An already authorized status means Init makes no RequestAuthorization call at all.
  center_->status = AuthorizationStatus::kAuthorized;

  service_.Init().get();

  // The delegate must be installed before the settings are read, and the order of these two calls
  // is asserted exactly.
  EXPECT_THAT(log_->Calls(), ElementsAre("SetDelegate()", "GetNotificationSettings()"));
  ASSERT_NE(std::dynamic_pointer_cast<UncDelegate>(center_->Delegate()), nullptr);
  std::uint64_t options = 0;
  // The delegate passes the fixed options value 18 to the completion handler it is given.
  center_->Delegate()->WillPresentNotification([&](std::uint64_t given) { options = given; });
  EXPECT_EQ(options, 18u);
}

TEST_F(NotifyServiceTest, AlreadyAuthorizedMakesNoRequestAndUsesTheNotificationCentre) {
  center_->status = AuthorizationStatus::kAuthorized;

  service_.Init().get();
  service_.Notify("Opened", "https://example.com");

  EXPECT_THAT(log_->Calls(), Not(Contains(::testing::StartsWith("RequestAuthorization"))));
  EXPECT_THAT(
      captured_.Lines(),
      ElementsAre("[info] NotifyService.Init(): Current notification permission: Authorized",
                  "[debug] NotifyAsync(Opened, https://example.com)"));
  EXPECT_THAT(Titles(), ElementsAre("Opened"));
  EXPECT_THAT(StartedProcesses(), IsEmpty());
}

struct StatusCase {
  AuthorizationStatus status;
  const char* name;
};

class InitStatusTest : public NotifyServiceTest,
                       public ::testing::WithParamInterface<StatusCase> {};

TEST_P(InitStatusTest, AnyOtherStatusAsksForAlertAndSound) {
  center_->status = GetParam().status;
  // Refused with no error, so the log ends at the "Approved?: False" line with no error lines
  // after it.
  center_->authorization = {false, std::nullopt};

  service_.Init().get();

  // Any status other than authorized leads to a request with the option value 6.
  EXPECT_THAT(log_->Calls(),
              ElementsAre("SetDelegate()", "GetNotificationSettings()", "RequestAuthorization(6)"));
  EXPECT_THAT(captured_.Lines(),
              ElementsAre(std::string("[info] NotifyService.Init(): Current notification "
                                      "permission: ") +
                              GetParam().name,
                          kRequesting,
                          "[info] NotifyService.RequestPermissionAsync():   Approved?: False"));
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, InitStatusTest,
    ::testing::Values(StatusCase{AuthorizationStatus::kNotDetermined, "NotDetermined"},
                      StatusCase{AuthorizationStatus::kDenied, "Denied"},
                      StatusCase{AuthorizationStatus::kProvisional, "Provisional"},
                      StatusCase{AuthorizationStatus::kEphemeral, "Ephemeral"},
                      StatusCase{static_cast<AuthorizationStatus>(7), "7"}));

TEST_F(NotifyServiceTest, GrantedAtInitSwitchesToTheNotificationCentre) {
  // The status is left at the fake's default, which the expected log shows as NotDetermined. The
  // grant then switches Notify to the centre.
  center_->authorization = {true, std::nullopt};

  service_.Init().get();
  service_.Notify("Title", "Body");

  EXPECT_THAT(
      captured_.Lines(),
      ElementsAre("[info] NotifyService.Init(): Current notification permission: "
                  "NotDetermined",
                  kRequesting, "[info] NotifyService.RequestPermissionAsync():   Approved?: True",
                  "[debug] NotifyAsync(Title, Body)"));
  EXPECT_THAT(Titles(), ElementsAre("Title"));
  EXPECT_THAT(StartedProcesses(), IsEmpty());
}

TEST_F(NotifyServiceTest, RefusedKeepsTheAppleScriptNotifier) {
  center_->status = AuthorizationStatus::kDenied;
  center_->authorization = {false, ReportedError{1, "Notifications are not allowed."}};

  service_.Init().get();
  service_.Notify("Title", "Body");

  EXPECT_THAT(center_->Requests(), IsEmpty());
  const std::vector<OsascriptStart> started = StartedProcesses();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].file, "/usr/bin/osascript");
  // osascript gets the script after -e, then "--" and the arguments title, an empty subtitle and
  // body. Notify takes no subtitle, so that slot is always "".
  EXPECT_THAT(started[0].args, ElementsAre("-e", std::string(AppleScriptNotifier::kScript), "--",
                                           "Title", "", "Body"));
}

struct RefusalCase {
  const char* name;
  bool granted;
  std::optional<ReportedError> error;
  std::vector<std::string> lines_after_approval;
};

class RefusalLogTest : public NotifyServiceTest,
                       public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalLogTest, LogsEachStepOfTheRequest) {
  // Called without Init, so the only recorded centre call is the request itself, with no delegate
  // or settings call.
  center_->authorization = {GetParam().granted, GetParam().error};

  EXPECT_EQ(service_.RequestPermissionAsync().get(), GetParam().granted);

  std::vector<std::string> expected = {
      kRequesting, std::string("[info] NotifyService.RequestPermissionAsync():   Approved?: ") +
                       (GetParam().granted ? "True" : "False")};
  for (const std::string& line : GetParam().lines_after_approval) expected.push_back(line);
  EXPECT_EQ(captured_.Lines(), expected);
  EXPECT_THAT(log_->Calls(), ElementsAre("RequestAuthorization(6)"));
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RefusalLogTest,
    ::testing::Values(
        RefusalCase{"Granted", true, std::nullopt, {}},
        RefusalCase{"GrantedWithAnError", true, ReportedError{1, "ignored"}, {}},
        RefusalCase{"RefusedWithoutError", false, std::nullopt, {}},
        RefusalCase{"RefusedNotAllowed",
                    false,
                    ReportedError{1, "Notifications are not allowed for this application"},
                    {"[debug] NotifyService.RequestPermissionAsync():   Error: Notifications are "
                     "not allowed for this application",
                     kErrorCode1}},
        RefusalCase{"RefusedOtherCode",
                    false,
                    ReportedError{3, "Something else"},
                    {"[debug] NotifyService.RequestPermissionAsync():   Error: Something else"}}),
    testing::CaseName());

TEST_F(NotifyServiceTest, NotifyAsyncShowsLineBreaksInTheLogOnlyAndSendsNoSubtitle) {
  // Without Init the AppleScript notifier is used. The log shows the line feed as backslash-n
  // while quotes and backslashes pass through, and osascript receives the raw body.
  service_.Notify("Two lines", "first line\nsecond \"quoted\" \\ line");

  EXPECT_THAT(
      captured_.Lines(),
      ElementsAre("[debug] NotifyAsync(Two lines, first line\\nsecond \"quoted\" \\ line)"));
  const std::vector<OsascriptStart> started = StartedProcesses();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_THAT(started[0].args,
              ElementsAre("-e", std::string(AppleScriptNotifier::kScript), "--", "Two lines", "",
                          "first line\nsecond \"quoted\" \\ line"));
}

TEST_F(NotifyServiceTest, TheNotificationCentreGetsTheBodyUnchanged) {
  center_->status = AuthorizationStatus::kAuthorized;
  service_.Init().get();

  // The centre receives CRLF and LF unchanged. Only the log rewrites each of them to backslash-n,
  // giving a\nb\nc.
  service_.Notify("T", "a\r\nb\nc");

  ASSERT_EQ(center_->Requests().size(), 1u);
  const NotificationRequest request = center_->Requests()[0];
  EXPECT_EQ(request.Title, "T");
  EXPECT_EQ(request.Subtitle, "");
  EXPECT_EQ(request.Body, "a\r\nb\nc");
  EXPECT_THAT(captured_.Lines(), Contains("[debug] NotifyAsync(T, a\\nb\\nc)"));
}

struct LineBreakCase {
  const char* text;
  const char* shown;
};

class ShowLineBreaksTest : public ::testing::TestWithParam<LineBreakCase> {};

TEST_P(ShowLineBreaksTest, WritesEachLineBreakAsBackslashN) {
  EXPECT_EQ(NotifyService::ShowLineBreaks(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ShowLineBreaksTest,
    ::testing::Values(LineBreakCase{"", ""}, LineBreakCase{"one", "one"},
                      LineBreakCase{"a\nb", "a\\nb"}, LineBreakCase{"a\r\nb", "a\\nb"},
                      LineBreakCase{"\n\n", "\\n\\n"}, LineBreakCase{"a\rb", "a\rb"},
                      LineBreakCase{"end\r", "end\r"}, LineBreakCase{"x\\ny", "x\\ny"}));

TEST_F(NotifyServiceTest, NotificationsBeforeThePermissionArrivesGoThroughAppleScript) {
  center_->status = AuthorizationStatus::kAuthorized;
  // Holding the settings reply keeps Init's future pending, so the switch has not happened when
  // "early" is sent and it goes through osascript.
  center_->HoldSettings();

  std::future<void> init = service_.Init();
  service_.Notify("early", "1");
  center_->ReleaseSettings();
  init.get();
  service_.Notify("late", "2");

  const std::vector<OsascriptStart> started = StartedProcesses();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].args[3], "early");
  EXPECT_THAT(Titles(), ElementsAre("late"));
}

TEST_F(NotifyServiceTest, EveryNotificationSentDuringTheSwitchGoesThroughExactlyOneNotifier) {
  center_->status = AuthorizationStatus::kAuthorized;
  center_->HoldSettings();
  std::future<void> init = service_.Init();

  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  // Senders spin until go is set, which happens just before the settings are released, so their
  // calls overlap the switch.
  std::atomic<bool> go = false;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kPerThread; ++i) {
        service_.Notify(std::to_string(t) + "-" + std::to_string(i), "b");
      }
    });
  }
  go = true;
  center_->ReleaseSettings();
  init.get();
  for (std::thread& sender : senders) sender.join();
  service_.Notify("after", "b");

  // Each notification must land in exactly one notifier, so the two counts add up to 4 × 200 + 1 =
  // 801. "after" is sent once the switch is done and the senders have joined, so it is the
  // centre's last title.
  EXPECT_EQ(StartedProcesses().size() + center_->Requests().size(), kThreads * kPerThread + 1u);
  EXPECT_EQ(Titles().back(), "after");
}

TEST_F(NotifyServiceTest, ALaterRefusalNeverSwitchesBack) {
  center_->status = AuthorizationStatus::kAuthorized;
  service_.Init().get();
  // The switch has already happened. A later refusal makes RequestPermissionAsync return false,
  // yet Notify stays on the centre.
  center_->authorization = {false, std::nullopt};

  EXPECT_FALSE(service_.RequestPermissionAsync().get());
  service_.Notify("still", "centre");

  EXPECT_THAT(Titles(), ElementsAre("still"));
  EXPECT_THAT(StartedProcesses(), IsEmpty());
}

}  // namespace
}  // namespace quenmarta::mac
