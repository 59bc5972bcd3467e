#include "host/app/quenmarta_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "application/env.h"
#include "application/native_messaging.h"
#include "host/app/host_fakes.h"
#include "host/app/typed_logger.h"
#include "integration/test_repo.h"

namespace quenmarta {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The host over a resolver of recording services, as the process entry
// creates it.
class QuenmartaAppTest : public ::testing::Test {
 protected:
  QuenmartaAppTest() {
    resolver_->Bind(std::make_shared<TypedLogger<QuenmartaApp>>(log_.logger()));
    resolver_->Bind<ILaunchesUrls>(launcher_);
    resolver_->Bind<INativeMessageService>(native_);
  }
  ~QuenmartaAppTest() override { Env::SetLogger(nullptr); }

  QuenmartaApp& Init(std::vector<std::string> args) {
    app_.Init(std::move(args), [this] { ++before_ui_; });
    return app_;
  }

  static std::string ManifestPath() {
    return "/home/user/.mozilla/native-messaging-hosts/" +
           std::string(NativeMessageService::kManifestFileName);
  }

  testing::CapturedLog log_{"QuenmartaApp"};
  std::shared_ptr<testing::FakeResolver> resolver_ = std::make_shared<testing::FakeResolver>();
  std::shared_ptr<testing::RecordingLauncher> launcher_ =
      std::make_shared<testing::RecordingLauncher>();
  std::shared_ptr<testing::RecordingNativeMessageService> native_ =
      std::make_shared<testing::RecordingNativeMessageService>();
  QuenmartaApp app_{resolver_};
  int before_ui_ = 0;
  const NativeHostIdentity identity_ = NativeHostIdentity::ForThisProcess();
};

TEST_F(QuenmartaAppTest, RunsOnLinux) { EXPECT_EQ(Env::Platform(), Platform::Linux); }

TEST_F(QuenmartaAppTest, LogsItsArgumentsAndBecomesTheProcessLogger) {
  Init({"https://a.example", "-x", ""});
  EXPECT_THAT(log_.Text(), HasSubstr("[debug] QuenmartaApp.InitAsync(https://a.example, -x, )\n"));
  EXPECT_EQ(Env::Logger(), log_.logger());
  EXPECT_EQ(app_.Resolver(), resolver_);
}

TEST_F(QuenmartaAppTest, UiTogetherWithUrlsIsWindowModeAndLaunchesNothing) {
  const QuenmartaApp& app = Init({"https://a.example", "--ui", "https://b.example"});
  EXPECT_TRUE(app.IsUi);
  EXPECT_FALSE(app.HasUrls);
  EXPECT_FALSE(app.IsNativeMessaging);
  EXPECT_EQ(before_ui_, 1);
  EXPECT_THAT(launcher_->Launches(), IsEmpty());
  EXPECT_EQ(native_->runs, 0);
}

TEST_F(QuenmartaAppTest, NoArgumentsIsWindowModeOnLinux) {
  const QuenmartaApp& app = Init({});
  EXPECT_TRUE(app.IsUi);
  EXPECT_EQ(before_ui_, 1);
  EXPECT_THAT(launcher_->Launches(), IsEmpty());
}

TEST_F(QuenmartaAppTest, ArgumentsThatAllBeginWithADashCarryNoUrls) {
  const QuenmartaApp& app = Init({"-psn_0_12345", "--new-window"});
  EXPECT_FALSE(app.IsUi);
  EXPECT_FALSE(app.HasUrls);
  EXPECT_FALSE(app.IsNativeMessaging);
  EXPECT_EQ(before_ui_, 0);
  EXPECT_THAT(launcher_->Launches(), IsEmpty());
  EXPECT_EQ(native_->runs, 0);
}

TEST_F(QuenmartaAppTest, UrlArgumentsAreLaunchedTogetherInTheirOrder) {
  const QuenmartaApp& app = Init({"https://b.example", "-flag", "https://a.example"});
  EXPECT_TRUE(app.HasUrls);
  EXPECT_FALSE(app.IsUi);
  EXPECT_THAT(launcher_->Launches(),
              ElementsAre(ElementsAre("https://b.example", "https://a.example")));
}

TEST_F(QuenmartaAppTest, AnEmptyArgumentIsAUrl) {
  const QuenmartaApp& app = Init({""});
  EXPECT_TRUE(app.HasUrls);
  EXPECT_THAT(launcher_->Launches(), ElementsAre(ElementsAre("")));
}

TEST_F(QuenmartaAppTest, InitEndsOnlyAfterTheLaunchAndPassesItsFailureOn) {
  std::atomic<bool> finished{false};
  launcher_->behaviour = [&](const std::vector<std::string>&) {
    return Tasks::Run([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished = true;
    });
  };
  Init({"https://a.example"});
  EXPECT_TRUE(finished);

  launcher_->behaviour = [](const std::vector<std::string>&) {
    return Tasks::Run([] { throw std::runtime_error("no browser"); });
  };
  QuenmartaApp other(resolver_);
  EXPECT_THROW(other.Init({"https://a.example"}, nullptr), std::runtime_error);
}

TEST_F(QuenmartaAppTest, TheFirefoxFormRunsTheConversation) {
  const QuenmartaApp& app = Init({ManifestPath(), identity_.firefox_extension_id});
  EXPECT_TRUE(app.IsNativeMessaging);
  EXPECT_FALSE(app.HasUrls);
  EXPECT_FALSE(app.IsUi);
  EXPECT_EQ(native_->runs, 1);
  EXPECT_THAT(launcher_->Launches(), IsEmpty());
  EXPECT_THAT(log_.Text(), HasSubstr("[debug] The browser is finished talking to us.\n"));
}

TEST_F(QuenmartaAppTest, TheChromeFormWithOurExtensionRunsTheConversation) {
  const QuenmartaApp& app =
      Init({"chrome-extension://" + identity_.chromium_extension_id + "/", "--parent-window=0"});
  EXPECT_TRUE(app.IsNativeMessaging);
  EXPECT_EQ(native_->runs, 1);
  EXPECT_THAT(launcher_->Launches(), IsEmpty());
  EXPECT_THAT(log_.Text(), Not(HasSubstr("does not match")));
}

TEST_F(QuenmartaAppTest, AnotherChromeExtensionIsWarnedAboutAndNotServed) {
  const std::string other(32, identity_.chromium_extension_id[0] == 'b' ? 'c' : 'b');
  const QuenmartaApp& app = Init({"chrome-extension://" + other + "/"});
  EXPECT_EQ(native_->runs, 0);
  EXPECT_FALSE(app.HasUrls);
  EXPECT_FALSE(app.IsUi);
  EXPECT_THAT(launcher_->Launches(), IsEmpty());
  EXPECT_THAT(log_.Text(), HasSubstr("[warning] Warning: Chrome Extension ID does not match\n"));
}

TEST_F(QuenmartaAppTest, TwoArgumentsWithoutTheFirefoxExtensionAreUrls) {
  const QuenmartaApp& app = Init({ManifestPath(), "someone-else@example.invalid"});
  EXPECT_FALSE(app.IsNativeMessaging);
  EXPECT_EQ(native_->runs, 0);
  EXPECT_TRUE(app.HasUrls);
  EXPECT_THAT(launcher_->Launches(),
              ElementsAre(ElementsAre(ManifestPath(), "someone-else@example.invalid")));
}

TEST_F(QuenmartaAppTest, TheFirefoxFormNeedsExactlyTwoArguments) {
  const QuenmartaApp& app = Init({ManifestPath(), identity_.firefox_extension_id, "third"});
  EXPECT_FALSE(app.IsNativeMessaging);
  EXPECT_EQ(native_->runs, 0);
  EXPECT_EQ(launcher_->Launches().size(), 1u);
}

TEST_F(QuenmartaAppTest, TryRunNativeMessagingAloneTellsTheFormsApart) {
  Init({"-x"});  // resolves the logger and launcher
  EXPECT_FALSE(app_.TryRunNativeMessaging({}));
  EXPECT_FALSE(app_.TryRunNativeMessaging({"https://example.org"}));
  EXPECT_FALSE(app_.TryRunNativeMessaging({identity_.firefox_extension_id, ManifestPath()}));
  EXPECT_EQ(native_->runs, 0);
  EXPECT_TRUE(app_.TryRunNativeMessaging({ManifestPath(), identity_.firefox_extension_id}));
  EXPECT_EQ(native_->runs, 1);
}

}  // namespace
}  // namespace quenmarta
