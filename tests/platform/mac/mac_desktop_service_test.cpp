/*
 * Tests MacDesktopService over a fake workspace. On construction the service registers one
 * observer with the workspace, and on destruction it removes it. Each activation notification that
 * carries a running application under kWorkspaceApplicationKey replaces the remembered name and
 * logs one debug line. Activations from the workspace's own pid are skipped, and notifications
 * without a usable application are ignored. Every test starts from a fresh fixture, so no
 * remembered name carries over between tests.
 */
#include "platform/mac/mac_desktop_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>

#include "platform/mac/captured_log.h"
#include "platform/mac/case_name.h"
#include "platform/mac/fakes.h"

namespace quenmarta::mac {
namespace {

using testing::CallLog;
using testing::CapturedLog;
using ::testing::ElementsAre;
using testing::FakeRunningApplication;
using testing::FakeWorkspace;
using ::testing::IsEmpty;

class MacDesktopServiceTest : public ::testing::Test {
 protected:
  // Builds a fake application whose bundle id comes from the pid, so pid 100 gives
  // "com.example.100". A nullopt name stands for an application that reports no name.
  std::shared_ptr<FakeRunningApplication> App(std::optional<std::string> name, int pid) {
    return std::make_shared<FakeRunningApplication>(log_, "com.example." + std::to_string(pid),
                                                    std::move(name), pid);
  }
  std::string LastName() { return service_->GetLastActiveAppName(); }

  // Members initialize in declaration order, so log_ and captured_ must come before the workspace
  // and the service that take them.
  std::shared_ptr<CallLog> log_ = std::make_shared<CallLog>();
  std::shared_ptr<FakeWorkspace> workspace_ = std::make_shared<FakeWorkspace>(log_);
  CapturedLog captured_{"MacDesktopService"};
  // Declared last, so its constructor registers an observer with an already built workspace_. That
  // is the single observer the first test counts.
  std::unique_ptr<MacDesktopService> service_ =
      std::make_unique<MacDesktopService>(workspace_, captured_.logger());
};

TEST_F(MacDesktopServiceTest, NoActivationSinceConstructionGivesAnEmptyName) {
  EXPECT_EQ(workspace_->ObserverCount(), 1u);
  EXPECT_EQ(LastName(), "");
  EXPECT_THAT(captured_.Lines(), IsEmpty());
}

TEST_F(MacDesktopServiceTest, RemembersTheApplicationActivatedLast) {
  workspace_->PostActivated(App("Mail", 100));
  workspace_->PostActivated(App("Slack", 101));

  EXPECT_EQ(LastName(), "Slack");
  EXPECT_THAT(captured_.Lines(),
              ElementsAre("[debug] App 'Mail' activated", "[debug] App 'Slack' activated"));
}

TEST_F(MacDesktopServiceTest, TheProgramActivatingItselfLeavesTheLastApplicationUnchanged) {
  workspace_->PostActivated(App("Mail", 100));
  // An activation under own_pid is dropped before anything is logged, so only Mail's line appears
  // and the name stays "Mail".
  workspace_->PostActivated(App("Quenmarta", workspace_->own_pid));

  EXPECT_EQ(LastName(), "Mail");
  EXPECT_THAT(captured_.Lines(), ElementsAre("[debug] App 'Mail' activated"));
}

TEST_F(MacDesktopServiceTest, TheProgramActivatingItselfFirstLeavesTheNameEmpty) {
  // Skipping self keeps the empty name the service starts with rather than storing "Quenmarta".
  workspace_->PostActivated(App("Quenmarta", workspace_->own_pid));

  EXPECT_EQ(LastName(), "");
}

TEST_F(MacDesktopServiceTest, AnApplicationWithoutANameIsRememberedAsEmpty) {
  workspace_->PostActivated(App("Mail", 100));
  // A nameless application is not skipped like self. It replaces "Mail" with "" and still logs an
  // empty quoted name.
  workspace_->PostActivated(App(std::nullopt, 102));

  EXPECT_EQ(LastName(), "");
  EXPECT_THAT(captured_.Lines(),
              ElementsAre("[debug] App 'Mail' activated", "[debug] App '' activated"));
}

struct IgnoredCase {
  const char* name;
  WorkspaceNotification notification;
};

class IgnoredNotificationTest : public MacDesktopServiceTest,
                                public ::testing::WithParamInterface<IgnoredCase> {};

TEST_P(IgnoredNotificationTest, LeavesTheLastApplicationUnchanged) {
  workspace_->PostActivated(App("Mail", 100));

  workspace_->Post(GetParam().notification);
  // The same notification reaches the service twice, once through the workspace observer and once
  // by a direct call. Neither path may change the name or log, so only Mail's single line remains.
  service_->OnAppActivated(GetParam().notification);

  EXPECT_EQ(LastName(), "Mail");
  EXPECT_EQ(captured_.Lines().size(), 1u);
}

// The OtherKey case stores a valid application under the literal key "NSWorkspaceApplication" and
// expects it ignored, so the service must not read that key. The other cases put a string, an
// empty any or a null application pointer under the real key.
INSTANTIATE_TEST_SUITE_P(
    Notifications, IgnoredNotificationTest,
    ::testing::Values(IgnoredCase{"NoUserInformation", {}},
                      IgnoredCase{"OtherKey",
                                  {{{"NSWorkspaceApplication",
                                     std::any(std::shared_ptr<IRunningApplication>(
                                         std::make_shared<FakeRunningApplication>(
                                             std::make_shared<CallLog>(), "x", "Other", 7)))}}}},
                      IgnoredCase{"NotAnApplication",
                                  {{{kWorkspaceApplicationKey, std::any(std::string("Safari"))}}}},
                      IgnoredCase{"EmptyValue", {{{kWorkspaceApplicationKey, std::any()}}}},
                      IgnoredCase{"NullApplication",
                                  {{{kWorkspaceApplicationKey,
                                     std::any(std::shared_ptr<IRunningApplication>())}}}}),
    testing::CaseName());

TEST_F(MacDesktopServiceTest, OnAppActivatedCalledDirectlyRemembersTheApplication) {
  // std::any_cast matches only the exact stored type, so the fake is upcast to
  // shared_ptr<IRunningApplication> before being wrapped.
  service_->OnAppActivated({{{kWorkspaceApplicationKey,
                              std::any(std::shared_ptr<IRunningApplication>(App("Notes", 55)))}}});

  EXPECT_EQ(LastName(), "Notes");
}

TEST_F(MacDesktopServiceTest, ANewServiceKnowsNothingOfEarlierActivations) {
  workspace_->PostActivated(App("Mail", 100));
  // A second service on the same workspace starts empty even though Mail was posted earlier. It
  // then receives Slack alongside the first service.
  MacDesktopService later(workspace_, captured_.logger());

  EXPECT_EQ(later.GetLastActiveAppName(), "");
  workspace_->PostActivated(App("Slack", 101));
  EXPECT_EQ(later.GetLastActiveAppName(), "Slack");
  EXPECT_EQ(LastName(), "Slack");
}

TEST_F(MacDesktopServiceTest, TheObservationEndsWithTheService) {
  // Destroying the service must remove its observer. A post afterwards then reaches no handler and
  // logs nothing.
  service_.reset();

  EXPECT_EQ(workspace_->ObserverCount(), 0u);
  workspace_->PostActivated(App("Mail", 100));
  EXPECT_THAT(captured_.Lines(), IsEmpty());
}

}  // namespace
}  // namespace quenmarta::mac
