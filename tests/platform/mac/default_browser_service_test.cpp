#include "platform/mac/default_browser_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mac/case_name.h"
#include "platform/mac/fakes.h"

namespace quenmarta::mac {
namespace {

using testing::CallLog;
using ::testing::ElementsAre;
using testing::FakeBundle;
using testing::FakeBundles;
using testing::FakeLaunchServices;
using testing::FakeOperatingSystem;
using testing::FakeRunningApplication;
using testing::FakeWorkspace;
using ::testing::IsEmpty;

constexpr char kOwnId[] = "org.quenmarta.Quenmarta";
const SystemUrl kOwnUrl = SystemUrl::FromFilePath("/Applications/Quenmarta.app", true);
const SystemUrl kSafariFile = SystemUrl::FromFilePath("/Applications/Safari.app", false);
const SystemUrl kSafariUrl = SystemUrl::FromFilePath("/Applications/Safari.app", true);
const SystemUrl kHttps = SystemUrl::FromText("https:");

// The service over fakes of every port, on a given macOS version.
class DefaultBrowserServiceTest : public ::testing::Test {
 protected:
  void Build(int major, int minor = 0, int patch = 0) {
    os_ = std::make_shared<FakeOperatingSystem>(log_, major, minor, patch);
    service_ = std::make_unique<DefaultBrowserService>(
        workspace_, bundles_, launch_services_, os_,
        [this](std::string text) { diagnostics_.push_back(std::move(text)); });
  }
  void SetUp() override {
    bundles_->main_bundle = std::make_shared<FakeBundle>(kOwnId, kOwnUrl);
    bundles_->at_url.emplace_back(kSafariFile,
                                  std::make_shared<FakeBundle>("com.apple.Safari", kSafariUrl));
    Build(14, 2, 1);
  }
  // Makes the bundle at `url` (with `id`) the handler of "https:".
  void HttpsOpensWith(const SystemUrl& url, std::optional<std::string> id) {
    workspace_->handlers.emplace_back(kHttps, url);
    bundles_->at_url.emplace_back(url, std::make_shared<FakeBundle>(std::move(id), url));
  }
  std::shared_ptr<FakeRunningApplication> AddRunning(std::optional<std::string> id, int pid,
                                                     bool activates = true) {
    auto app = std::make_shared<FakeRunningApplication>(log_, std::move(id), "App", pid, activates);
    workspace_->running.push_back(app);
    return app;
  }

  std::shared_ptr<CallLog> log_ = std::make_shared<CallLog>();
  std::shared_ptr<FakeWorkspace> workspace_ = std::make_shared<FakeWorkspace>(log_);
  std::shared_ptr<FakeBundles> bundles_ = std::make_shared<FakeBundles>(log_);
  std::shared_ptr<FakeLaunchServices> launch_services_ = std::make_shared<FakeLaunchServices>(log_);
  std::shared_ptr<FakeOperatingSystem> os_;
  std::vector<std::string> diagnostics_;
  std::unique_ptr<DefaultBrowserService> service_;
};

TEST_F(DefaultBrowserServiceTest, SetAsDefaultOnMacOs12RegistersBothSchemesThenActivatesTheAgent) {
  AddRunning("com.apple.finder", 10);
  AddRunning("com.apple.coreservices.uiagent", 11);

  EXPECT_TRUE(service_->SetAsDefault().get());

  EXPECT_THAT(log_->Calls(),
              ElementsAre("MainBundle()", "IsVersionAtLeast(12.0.0)",
                          "SetDefaultApplication(file:/Applications/Quenmarta.app/, http)",
                          "SetDefaultApplication(file:/Applications/Quenmarta.app/, https)",
                          "RunningApplications()", "Activate(11, 1)"));
  EXPECT_THAT(diagnostics_, IsEmpty());
}

TEST_F(DefaultBrowserServiceTest, SetAsDefaultBeforeMacOs12UsesLaunchServices) {
  Build(11, 7, 10);
  AddRunning("com.apple.coreservices.uiagent", 11);

  EXPECT_TRUE(service_->SetAsDefault().get());

  EXPECT_THAT(
      log_->Calls(),
      ElementsAre("MainBundle()", "IsVersionAtLeast(12.0.0)", "IsVersionAtLeast(12.0.0)",
                  "LSSetDefaultHandlerForURLScheme(http, org.quenmarta.Quenmarta)",
                  "LSSetDefaultHandlerForURLScheme(https, org.quenmarta.Quenmarta)",
                  "LSSetDefaultRoleHandlerForContentType(public.html, 2, org.quenmarta.Quenmarta)",
                  "RunningApplications()", "Activate(11, 1)"));
}

struct VersionCase {
  int major, minor, patch;
  bool modern;
};

class VersionSwitchTest : public DefaultBrowserServiceTest,
                          public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionSwitchTest, Version12AndLaterRegisterThroughTheWorkspace) {
  const VersionCase& version = GetParam();
  Build(version.major, version.minor, version.patch);

  EXPECT_TRUE(service_->SetDefaultHandlers(bundles_->main_bundle));

  const std::vector<std::string> calls = log_->Calls();
  const auto count = [&](const std::string& prefix) {
    return std::count_if(calls.begin(), calls.end(),
                         [&](const std::string& call) { return call.starts_with(prefix); });
  };
  EXPECT_EQ(count("SetDefaultApplication("), version.modern ? 2 : 0);
  EXPECT_EQ(count("LSSetDefault"), version.modern ? 0 : 3);
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionSwitchTest,
                         ::testing::Values(VersionCase{10, 15, 7, false},
                                           VersionCase{11, 99, 99, false},
                                           VersionCase{12, 0, 0, true}, VersionCase{12, 0, 1, true},
                                           VersionCase{13, 1, 0, true}));

TEST_F(DefaultBrowserServiceTest, ModernRegistrationYieldsTrueBeforeTheSystemAnswers) {
  EXPECT_TRUE(service_->SetDefaultHandlersModern(bundles_->main_bundle));
  ASSERT_EQ(workspace_->completions.size(), 2u);
  EXPECT_THAT(diagnostics_, IsEmpty());

  workspace_->completions[0](std::nullopt);
  workspace_->completions[1](ReportedError{256, "The user cancelled."});

  EXPECT_THAT(diagnostics_, ElementsAre("Error setting default app for HTML: The user cancelled."));
}

TEST_F(DefaultBrowserServiceTest, ModernCompletionArrivingAfterTheServiceIsGoneStillReports) {
  EXPECT_TRUE(service_->SetDefaultHandlersModern(bundles_->main_bundle));
  service_.reset();

  workspace_->completions.at(1)(ReportedError{1, "Denied"});

  EXPECT_THAT(diagnostics_, ElementsAre("Error setting default app for HTML: Denied"));
}

TEST_F(DefaultBrowserServiceTest, ModernRegistrationWithoutABundleIsFalse) {
  EXPECT_FALSE(service_->SetDefaultHandlersModern(nullptr));
  EXPECT_THAT(log_->Calls(), IsEmpty());
}

struct LegacyStatusCase {
  std::vector<std::int32_t> statuses;
  bool result;
  std::size_t calls;
};

class LegacyStatusTest : public DefaultBrowserServiceTest,
                         public ::testing::WithParamInterface<LegacyStatusCase> {};

TEST_P(LegacyStatusTest, StopsAtTheFirstNonZeroStatus) {
  Build(11);
  launch_services_->statuses = GetParam().statuses;

  EXPECT_EQ(service_->SetDefaultHandlersLegacy(bundles_->main_bundle), GetParam().result);

  std::vector<std::string> registrations;
  for (const std::string& call : log_->Calls()) {
    if (call.starts_with("LS")) registrations.push_back(call);
  }
  EXPECT_EQ(registrations.size(), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(Statuses, LegacyStatusTest,
                         ::testing::Values(LegacyStatusCase{{0, 0, 0}, true, 3},
                                           LegacyStatusCase{{-54}, false, 1},
                                           LegacyStatusCase{{0, -10814}, false, 2},
                                           LegacyStatusCase{{0, 0, 1}, false, 3},
                                           LegacyStatusCase{{0, 0, -1}, false, 3}));

struct LegacyRefusalCase {
  const char* name;
  int major;
  bool has_bundle;
  std::optional<std::string> id;
};

class LegacyRefusalTest : public DefaultBrowserServiceTest,
                          public ::testing::WithParamInterface<LegacyRefusalCase> {};

TEST_P(LegacyRefusalTest, IsFalseWithoutRegistering) {
  const LegacyRefusalCase& refusal = GetParam();
  Build(refusal.major);
  const std::shared_ptr<IBundle> bundle =
      refusal.has_bundle ? std::make_shared<FakeBundle>(refusal.id, kOwnUrl) : nullptr;

  EXPECT_FALSE(service_->SetDefaultHandlersLegacy(bundle));

  for (const std::string& call : log_->Calls()) EXPECT_FALSE(call.starts_with("LS")) << call;
}

INSTANTIATE_TEST_SUITE_P(Refusals, LegacyRefusalTest,
                         ::testing::Values(LegacyRefusalCase{"NoBundle", 11, false, kOwnId},
                                           LegacyRefusalCase{"NoIdentifier", 11, true,
                                                             std::nullopt},
                                           LegacyRefusalCase{"EmptyIdentifier", 11, true, ""},
                                           LegacyRefusalCase{"MacOs12", 12, true, kOwnId},
                                           LegacyRefusalCase{"MacOs15", 15, true, kOwnId}),
                         testing::CaseName());

TEST_F(DefaultBrowserServiceTest, TheAgentIsActivatedWhateverTheRegistrationGave) {
  bundles_->main_bundle = nullptr;
  AddRunning("com.apple.coreservices.uiagent", 11);

  EXPECT_FALSE(service_->SetAsDefault().get());

  EXPECT_THAT(log_->Calls(), ElementsAre("MainBundle()", "IsVersionAtLeast(12.0.0)",
                                         "RunningApplications()", "Activate(11, 1)"));
}

TEST_F(DefaultBrowserServiceTest, AMissingAgentDoesNotChangeTheRegistrationsResult) {
  AddRunning("com.apple.finder", 10);

  EXPECT_TRUE(service_->SetAsDefault().get());
  EXPECT_FALSE(service_->ActivateConfirmationAgent());
}

TEST_F(DefaultBrowserServiceTest, OnlyTheFirstRunningAgentIsActivatedWithAllItsWindows) {
  AddRunning(std::nullopt, 9);
  AddRunning("com.apple.coreservices.uiagent.helper", 10);
  AddRunning("COM.APPLE.CORESERVICES.UIAGENT", 11);
  AddRunning("com.apple.coreservices.uiagent", 12, /*activates=*/false);
  AddRunning("com.apple.coreservices.uiagent", 13);

  EXPECT_FALSE(service_->ActivateConfirmationAgent());

  EXPECT_THAT(log_->Calls(), ElementsAre("RunningApplications()", "Activate(12, 1)"));
}

TEST_F(DefaultBrowserServiceTest, AnExceptionIsWrittenToTheDiagnosticsAndYieldsFalse) {
  workspace_->throw_on_running_applications = true;
  EXPECT_FALSE(service_->SetAsDefault().get());
  EXPECT_THAT(diagnostics_, ElementsAre("workspace went away"));

  diagnostics_.clear();
  bundles_->throw_on_main_bundle = true;
  EXPECT_FALSE(service_->SetAsDefault().get());
  EXPECT_THAT(diagnostics_, ElementsAre("no main bundle today"));
}

struct IsDefaultCase {
  const char* name;
  std::optional<std::string> handler_id;  // no handler when "<none>"
  std::optional<std::string> main_id;
  bool expected;
};

class IsDefaultTest : public DefaultBrowserServiceTest,
                      public ::testing::WithParamInterface<IsDefaultCase> {};

TEST_P(IsDefaultTest, ComparesBundleIdentifiersExactly) {
  const IsDefaultCase& test = GetParam();
  bundles_->main_bundle = std::make_shared<FakeBundle>(test.main_id, kOwnUrl);
  const SystemUrl handler = SystemUrl::FromFilePath("/Applications/Handler.app", true);
  if (test.handler_id != "<none>") HttpsOpensWith(handler, test.handler_id);

  EXPECT_EQ(service_->IsDefault(), test.expected);
  EXPECT_EQ(service_->IsDefaultAsync().get(), test.expected);
  EXPECT_EQ(log_->Calls().front(), "ApplicationUrlForUrl(https:)");
}

INSTANTIATE_TEST_SUITE_P(
    Identifiers, IsDefaultTest,
    ::testing::Values(IsDefaultCase{"Same", kOwnId, kOwnId, true},
                      IsDefaultCase{"OtherApp", "com.apple.Safari", kOwnId, false},
                      IsDefaultCase{"LetterCase", "org.quenmarta.quenmarta", kOwnId, false},
                      IsDefaultCase{"TrailingSpace", "org.quenmarta.Quenmarta ", kOwnId, false},
                      IsDefaultCase{"Prefix", "org.quenmarta", kOwnId, false},
                      IsDefaultCase{"NoHandler", "<none>", kOwnId, false},
                      IsDefaultCase{"HandlerWithoutId", std::nullopt, kOwnId, false},
                      IsDefaultCase{"NeitherHasAnId", std::nullopt, std::nullopt, false},
                      IsDefaultCase{"MainWithoutId", kOwnId, std::nullopt, false}),
    testing::CaseName());

TEST_F(DefaultBrowserServiceTest, IsDefaultAsksOnlyAboutHttps) {
  // This program opens "https:" and something else opens "http:": still the
  // default.
  workspace_->handlers.emplace_back(SystemUrl::FromText("http:"), kSafariUrl);
  HttpsOpensWith(kOwnUrl, kOwnId);

  EXPECT_TRUE(service_->IsDefault());
  for (const std::string& call : log_->Calls()) EXPECT_NE(call, "ApplicationUrlForUrl(http:)");
}

TEST_F(DefaultBrowserServiceTest, AppBundleForSchemeLooksUpTheSchemeWithAColon) {
  const SystemUrl mail = SystemUrl::FromFilePath("/System/Applications/Mail.app", true);
  workspace_->handlers.emplace_back(SystemUrl::FromText("mailto:"), mail);
  bundles_->at_url.emplace_back(mail, std::make_shared<FakeBundle>("com.apple.mail", mail));

  const std::shared_ptr<IBundle> bundle = service_->AppBundleForScheme("mailto");

  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle->BundleIdentifier(), "com.apple.mail");
  EXPECT_EQ(service_->AppBundleForScheme("gopher"), nullptr);
  EXPECT_THAT(log_->Calls(), ElementsAre("ApplicationUrlForUrl(mailto:)",
                                         "BundleAtUrl(file:/System/Applications/Mail.app/)",
                                         "ApplicationUrlForUrl(gopher:)"));
}

TEST_F(DefaultBrowserServiceTest, ToggleWhileDefaultHandsTheLinksToSafariWithoutTheAgent) {
  HttpsOpensWith(kOwnUrl, kOwnId);
  AddRunning("com.apple.coreservices.uiagent", 11);

  EXPECT_TRUE(service_->ToggleDefaultAsync().get());

  EXPECT_THAT(log_->Calls(),
              ElementsAre("ApplicationUrlForUrl(https:)",
                          "BundleAtUrl(file:/Applications/Quenmarta.app/)", "MainBundle()",
                          "BundleAtUrl(file:/Applications/Safari.app)", "IsVersionAtLeast(12.0.0)",
                          "SetDefaultApplication(file:/Applications/Safari.app/, http)",
                          "SetDefaultApplication(file:/Applications/Safari.app/, https)"));
}

TEST_F(DefaultBrowserServiceTest, ToggleWhileDefaultBeforeMacOs12RegistersSafarisIdentifier) {
  Build(11, 6);
  HttpsOpensWith(kOwnUrl, kOwnId);
  launch_services_->statuses = {0, -54};

  EXPECT_FALSE(service_->ToggleDefaultAsync().get());

  const std::vector<std::string> calls = log_->Calls();
  EXPECT_THAT(std::vector(calls.end() - 2, calls.end()),
              ElementsAre("LSSetDefaultHandlerForURLScheme(http, com.apple.Safari)",
                          "LSSetDefaultHandlerForURLScheme(https, com.apple.Safari)"));
}

TEST_F(DefaultBrowserServiceTest, ToggleWhileDefaultWithoutSafariIsFalse) {
  HttpsOpensWith(kOwnUrl, kOwnId);
  bundles_->at_url.erase(bundles_->at_url.begin());  // Safari

  EXPECT_FALSE(service_->ToggleDefaultAsync().get());
  for (const std::string& call : log_->Calls()) {
    EXPECT_FALSE(call.starts_with("SetDefaultApplication")) << call;
  }
}

TEST_F(DefaultBrowserServiceTest, ToggleWhileNotDefaultSetsThisProgramAsDefault) {
  HttpsOpensWith(kSafariUrl, "com.apple.Safari");
  AddRunning("com.apple.coreservices.uiagent", 11);

  service_->ToggleDefault().get();

  EXPECT_THAT(
      log_->Calls(),
      ElementsAre("ApplicationUrlForUrl(https:)", "BundleAtUrl(file:/Applications/Safari.app/)",
                  "MainBundle()", "MainBundle()", "IsVersionAtLeast(12.0.0)",
                  "SetDefaultApplication(file:/Applications/Quenmarta.app/, http)",
                  "SetDefaultApplication(file:/Applications/Quenmarta.app/, https)",
                  "RunningApplications()", "Activate(11, 1)"));
}

TEST_F(DefaultBrowserServiceTest, ToggleWhileNotDefaultYieldsSetAsDefaultsResult) {
  Build(11);
  launch_services_->statuses = {5};

  EXPECT_FALSE(service_->ToggleDefaultAsync().get());
}

TEST(StandardErrorSinkTest, WritesALineToStandardErrorAndNothingToStandardOutput) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  StandardErrorSink()("Error setting default app for HTML: denied");
  const std::string error = ::testing::internal::GetCapturedStderr();
  const std::string output = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(error, "Error setting default app for HTML: denied\n");
  EXPECT_EQ(output, "");
}

}  // namespace
}  // namespace quenmarta::mac
