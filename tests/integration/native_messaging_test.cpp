#include "application/native_messaging.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <utility>

#include "application/tasks.h"
#include "test_repo.h"

extern char** environ;

namespace quenmarta {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string Frame(std::string_view json) {
  const auto length = static_cast<std::int32_t>(json.size());
  std::string frame(4, '\0');
  std::memcpy(frame.data(), &length, 4);
  return frame + std::string(json);
}

std::string RawLength(std::int32_t length) {
  std::string frame(4, '\0');
  std::memcpy(frame.data(), &length, 4);
  return frame;
}

// Splits framed replies.
std::vector<std::string> Replies(std::string_view bytes) {
  std::vector<std::string> replies;
  while (bytes.size() >= 4) {
    std::int32_t length = 0;
    std::memcpy(&length, bytes.data(), 4);
    bytes.remove_prefix(4);
    replies.emplace_back(bytes.substr(0, static_cast<std::size_t>(length)));
    bytes.remove_prefix(static_cast<std::size_t>(length));
  }
  EXPECT_TRUE(bytes.empty()) << "trailing bytes on the reply stream";
  return replies;
}

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    ASSERT_GT(n, 0);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string ReadAll(int fd) {
  std::string data;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    data.append(buffer, static_cast<std::size_t>(n));
  return data;
}

NativeHostIdentity TestIdentity(const std::string& home, const std::string& executable,
                                Platform platform = Platform::Linux) {
  return {executable,
          home,
          home + "/data",
          "abcdefghijklmnopabcdefghijklmnop",
          "quenmarta@tests.invalid",
          platform,
          ""};
}

// The service over a pair of pipes, in this process.
class ConversationTest : public ::testing::Test {
 protected:
  ConversationTest() {
    ::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    to_host_ = in[1];
    from_host_ = out[0];
    subscription_ = events_->Subscribe<LaunchRequestEvent::FromBrowser>(
        [this](const LaunchRequestEvent::FromBrowser& request) {
          launched_.push_back(request.Url);
        });
    service_ = std::make_unique<NativeMessageService>(
        events_, log_.logger(), TestIdentity("/nonexistent", "/usr/bin/quenmarta"), in[0], out[1]);
  }
  ~ConversationTest() override {
    if (to_host_ >= 0) ::close(to_host_);
    ::close(from_host_);
  }

  // Sends `input`, ends it, and returns the framed replies.
  std::vector<std::string> Converse(const std::string& input, bool expect_failure = false) {
    auto run = service_->RunAsync();
    std::thread writer([&] {
      WriteAll(to_host_, input);
      ::close(to_host_);
      to_host_ = -1;
    });
    const std::string output = ReadAll(from_host_);
    writer.join();
    if (expect_failure) {
      EXPECT_ANY_THROW(run.get());
    } else {
      run.get();
    }
    return Replies(output);
  }

  testing::CapturedLog log_{"NativeMessageService"};
  std::shared_ptr<EventService> events_ = std::make_shared<EventService>();
  std::vector<std::string> launched_;
  Subscriber subscription_;
  std::unique_ptr<NativeMessageService> service_;
  int to_host_ = -1;
  int from_host_ = -1;
};

TEST_F(ConversationTest, AnswersEachRequestAfterItsLaunchWithTheUrlEscaped) {
  const auto replies = Converse(Frame(R"({"Url":"https://a.example/?x=1&y=<2>'é"})") +
                                Frame(R"({"url":"https://lower.example","Other":5})") +
                                Frame("{}") + Frame(R"({"Url":""})") + Frame("null"));
  EXPECT_THAT(launched_,
              ElementsAre("https://a.example/?x=1&y=<2>'é", "https://lower.example", ""));
  EXPECT_THAT(
      replies,
      ElementsAre(R"({"Ok":true,"Url":"https://a.example/?x=1\u0026y=\u003C2\u003E\u0027\u00E9"})",
                  R"({"Ok":true,"Url":"https://lower.example"})", R"({"Ok":true,"Url":""})",
                  R"({"Ok":true,"Url":""})", R"({"Ok":true,"Url":""})"));
  const std::string log = log_.Text();
  EXPECT_THAT(log, HasSubstr("[debug] NativeMessageService.RunAsync(): Listening for messages from "
                             "browser extension..."));
  EXPECT_THAT(log, HasSubstr("[info] NativeMessageService.RunAsync(): Received command "
                             "LaunchUrlCommand { Url = https://lower.example }"));
  EXPECT_THAT(log,
              HasSubstr("[debug] NativeMessageService.RunAsync(): Received 2 bytes of data: {}"));
  EXPECT_THAT(log, HasSubstr("[debug] NativeMessageService.RunAsync(): No more data; exiting"));
}

TEST_F(ConversationTest, BadMessagesGetNoReplyAndTheNextIsServed) {
  const auto replies = Converse(Frame("not json") + Frame("") + Frame("[1,2]") +
                                Frame(R"({"Url":5})") + Frame(R"({"Url":"https://ok.example"})"));
  EXPECT_THAT(launched_, ElementsAre("https://ok.example"));
  EXPECT_THAT(replies, ElementsAre(R"({"Ok":true,"Url":"https://ok.example"})"));
  EXPECT_THAT(log_.Text(),
              HasSubstr("[error] NativeMessageService.RunAsync(): Could not parse json "
                        "message\n"));
}

TEST_F(ConversationTest, AFailedLaunchIsAnsweredAsNotOk) {
  bool fail = true;
  auto failing = events_->Subscribe<LaunchRequestEvent::FromBrowser>(
      [&fail](const LaunchRequestEvent::FromBrowser&) -> std::future<void> {
        if (!std::exchange(fail, false)) return Tasks::Completed();
        return Tasks::FromException(std::make_exception_ptr(std::runtime_error("no browser")));
      });
  // Only the first publication fails; the conversation goes on.
  const auto replies =
      Converse(Frame(R"({"Url":"https://a.example"})") + Frame(R"({"Url":"https://b.example"})"));
  EXPECT_THAT(replies, ElementsAre(R"({"Ok":false,"Url":"https://a.example"})",
                                   R"({"Ok":true,"Url":"https://b.example"})"));
  EXPECT_THAT(log_.Text(), HasSubstr("Could not publish launch request\nno browser"));
}

TEST_F(ConversationTest, InvalidBytesBecomeOneReplacementCharacterPerSequence) {
  // A three-byte sequence cut after two bytes, then a stray continuation byte.
  const auto replies = Converse(Frame("{\"Url\":\"https://a.example/\xE2\x82/\x80\"}"));
  EXPECT_THAT(launched_, ElementsAre("https://a.example/\uFFFD/\uFFFD"));
  EXPECT_THAT(replies, ElementsAre(R"({"Ok":true,"Url":"https://a.example/\uFFFD/\uFFFD"})"));
}

TEST_F(ConversationTest, ABadLengthEndsTheConversationBeforeAllocating) {
  const auto replies = Converse(Frame(R"({"Url":"https://a.example"})") + RawLength(-5) +
                                    Frame(R"({"Url":"https://never.example"})"),
                                true);
  EXPECT_THAT(replies, ElementsAre(R"({"Ok":true,"Url":"https://a.example"})"));
  EXPECT_THAT(launched_, ElementsAre("https://a.example"));
  EXPECT_THAT(log_.Text(), HasSubstr("Message length -5 is outside 0 to 67108864; exiting"));
}

TEST_F(ConversationTest, AHugeLengthEndsTheConversation) {
  const auto replies = Converse(RawLength(0x7fffffff) + "{}", true);
  EXPECT_TRUE(replies.empty());
  EXPECT_THAT(log_.Text(), HasSubstr("Message length 2147483647 is outside"));
}

TEST_F(ConversationTest, EndOfInputInsideAMessageEndsCleanly) {
  const std::string whole = Frame(R"({"Url":"https://cut.example"})");
  const auto replies = Converse(whole.substr(0, whole.size() - 3));
  EXPECT_TRUE(replies.empty());
  EXPECT_TRUE(launched_.empty());
  EXPECT_THAT(log_.Text(), HasSubstr("Input ended inside a message; exiting"));
}

TEST_F(ConversationTest, AOneMebibyteUrlAndTenThousandMessages) {
  const std::string big = "https://big.example/" + std::string(1 << 20, 'a');
  std::string input = Frame(R"({"Url":")" + big + R"("})");
  for (int i = 0; i < 10000; ++i)
    input += Frame(R"({"Url":"https://n.example/)" + std::to_string(i) + R"("})");
  const auto replies = Converse(input);
  ASSERT_EQ(replies.size(), 10001u);
  EXPECT_EQ(replies[0], R"({"Ok":true,"Url":")" + big + R"("})");
  EXPECT_EQ(replies.back(), R"({"Ok":true,"Url":"https://n.example/9999"})");
  ASSERT_EQ(launched_.size(), 10001u);
}

TEST(NativeMessagingJsonTest, WritesAstralCharactersAsSurrogatePairs) {
  EXPECT_EQ(ApplicationJsonContext::Write({true, "😀\"\\\n"}),
            R"({"Ok":true,"Url":"\uD83D\uDE00\u0022\\\n"})");
  EXPECT_EQ(ApplicationJsonContext::Write({false, "+`"}), R"({"Ok":false,"Url":"\u002B\u0060"})");
}

struct ReadCase {
  std::string json;
  // The URL read; "<none>" for a command without one, "<no command>" for
  // none, "<error>" for a message that is refused.
  std::string expected;
};

std::string Nested(int depth, std::string_view url) {
  return R"({"x":)" + std::string(static_cast<std::size_t>(depth - 1), '[') +
         std::string(static_cast<std::size_t>(depth - 1), ']') + R"(,"Url":")" + std::string(url) +
         R"("})";
}

TEST(NativeMessagingJsonTest, ReadsOnlyTheTopLevelUrlMember) {
  const std::vector<ReadCase> cases = {
      {R"({"Url":"a","url":"b"})", "b"},
      {R"({"url":"b","URL":"a"})", "a"},
      {R"({"Other":{"Url":5,"list":[1,{"Url":[]}]},"Url":"a"})", "a"},
      {R"({"Url":"a","Url":null})", "<none>"},
      {R"({"Other":"x"})", "<none>"},
      {"null", "<no command>"},
      {R"({"Url":["a"]})", "<error>"},
      {R"({"Url":{}})", "<error>"},
      {R"({"Url":true})", "<error>"},
      {R"({"Url":1.5})", "<error>"},
      {R"("https://a.example")", "<error>"},
      {"[]", "<error>"},
      {"5", "<error>"},
      {R"({"Url":"a"} x)", "<error>"},
      {"null null", "<error>"},
      {R"({"Url":"a")", "<error>"},
      // Sixty-four levels are read; one more is refused.
      {Nested(64, "deep"), "deep"},
      {Nested(65, "deep"), "<error>"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.json.size() > 80 ? c.json.substr(0, 80) + "..." : c.json);
    std::string got;
    try {
      const auto command = ApplicationJsonContext::ReadCommand(c.json);
      got = !command ? "<no command>" : command->Url.value_or("<none>");
    } catch (const std::exception&) {
      got = "<error>";
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(ConversationTest, DeepOrBulkyMessagesAreServedWithinTheirSize) {
  std::string bulky = R"({"x":[)";
  for (int i = 0; i < 200000; ++i) bulky += R"({"a":[1,2,3]},)";
  bulky += R"(0],"Url":"https://after.example"})";
  const auto replies = Converse(Frame(std::string(1 << 20, '[')) + Frame(Nested(65, "deep")) +
                                Frame(bulky) + Frame(Nested(64, "https://deep.example")));
  EXPECT_THAT(replies, ElementsAre(R"({"Ok":true,"Url":"https://after.example"})",
                                   R"({"Ok":true,"Url":"https://deep.example"})"));
  EXPECT_THAT(launched_, ElementsAre("https://after.example", "https://deep.example"));
  EXPECT_THAT(log_.Text(), HasSubstr("The message is nested deeper than 64 levels"));
}

class ManifestTest : public ::testing::Test {
 protected:
  testing::TempFolder home_;
  testing::CapturedLog log_{"NativeMessageService"};
  std::shared_ptr<EventService> events_ = std::make_shared<EventService>();
};

TEST_F(ManifestTest, WritesBothFormsByteForByte) {
  NativeMessageService service(events_, log_.logger(),
                               TestIdentity(home_.path().string(), "C:\\a\\b.exe"));
  EXPECT_EQ(service.ChromiumManifest(),
            "{\r\n"
            "  \"name\": \"com.tarnovique.quenmarta.extension\",\r\n"
            "  \"description\": \"Quenmarta Native Messaging Host\",\r\n"
            "  \"path\": \"C:\\\\a\\\\b.exe\",\r\n"
            "  \"type\": \"stdio\",\r\n"
            "  \"allowed_origins\": [\r\n"
            "    \"chrome-extension://abcdefghijklmnopabcdefghijklmnop/\"\r\n"
            "  ]\r\n"
            "}");
  EXPECT_EQ(service.FirefoxManifest(),
            "{\r\n"
            "  \"name\": \"com.tarnovique.quenmarta.extension\",\r\n"
            "  \"description\": \"Quenmarta Native Messaging Host\",\r\n"
            "  \"path\": \"C:\\\\a\\\\b.exe\",\r\n"
            "  \"type\": \"stdio\",\r\n"
            "  \"allowed_extensions\": [\r\n"
            "    \"quenmarta@tests.invalid\"\r\n"
            "  ]\r\n"
            "}");
}

TEST_F(ManifestTest, InstallsPerBrowserIntoTheUsersFolders) {
  const std::string home = home_.path().string();
  NativeMessageService service(events_, log_.logger(),
                               TestIdentity(home, "/opt/Quenmarta/quenmarta"));
  for (BrowserType type : kAllBrowserTypes) service.InstallAsync(type).get();
  service.InstallAsync(BrowserType::Chrome).get();

  auto read = [](const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  const auto chrome = home_.path() / ".config/google-chrome/NativeMessagingHosts" /
                      "com.tarnovique.quenmarta.extension.json";
  const auto chromium = home_.path() / ".config/chromium/NativeMessagingHosts" /
                        "com.tarnovique.quenmarta.extension.json";
  const auto firefox =
      home_.path() / ".mozilla/native-messaging-hosts" / "com.tarnovique.quenmarta.extension.json";
  EXPECT_EQ(read(chrome), service.ChromiumManifest());
  EXPECT_EQ(read(chromium), service.ChromiumManifest());
  EXPECT_EQ(read(firefox), service.FirefoxManifest());
  // Nothing else was written: Brave, Edge, Vivaldi, Safari … have no folder here.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
    files += entry.is_regular_file();
  }
  EXPECT_EQ(files, 3u);
}

TEST_F(ManifestTest, ThePathIsAJsonStringWhateverItHolds) {
  const std::vector<std::string> paths = {
      "/opt/my \"quoted\" apps/quenmarta",
      "C:\\a\\b.exe",
      "/home/u/tab\there/new\nline/\x01/quenmarta",
      "/home/ünï/c++/<q>&'/quenmarta",
      "/home/u/trailing\\",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    NativeMessageService service(events_, log_.logger(), TestIdentity(home_.path().string(), path));
    for (const std::string& manifest : {service.ChromiumManifest(), service.FirefoxManifest()}) {
      nlohmann::json parsed;
      ASSERT_NO_THROW(parsed = nlohmann::json::parse(manifest)) << manifest;
      EXPECT_EQ(parsed.at("path"), path);
      EXPECT_EQ(parsed.at("name"), "com.tarnovique.quenmarta.extension");
      EXPECT_EQ(parsed.at("type"), "stdio");
    }
  }
  // The layout stays line for line; only the path's own characters change.
  NativeMessageService quoted(events_, log_.logger(),
                              TestIdentity(home_.path().string(), "/opt/a\"b\\c\td"));
  EXPECT_EQ(quoted.FirefoxManifest(),
            "{\r\n"
            "  \"name\": \"com.tarnovique.quenmarta.extension\",\r\n"
            "  \"description\": \"Quenmarta Native Messaging Host\",\r\n"
            "  \"path\": \"/opt/a\\\"b\\\\c\\td\",\r\n"
            "  \"type\": \"stdio\",\r\n"
            "  \"allowed_extensions\": [\r\n"
            "    \"quenmarta@tests.invalid\"\r\n"
            "  ]\r\n"
            "}");
}

TEST_F(ManifestTest, ChromiumFamilyManifestsFollowTheConfigurationFolder) {
  const std::string home = (home_.path() / "home").string();
  const std::string config = (home_.path() / "xdg-config").string();
  NativeHostIdentity identity = TestIdentity(home, "/opt/q/quenmarta");
  identity.config_home = config;
  NativeMessageService service(events_, log_.logger(), identity);
  const std::string file = "/com.tarnovique.quenmarta.extension.json";
  EXPECT_EQ(service.ManifestPath(BrowserType::Chromium)->string(),
            config + "/chromium/NativeMessagingHosts" + file);
  EXPECT_EQ(service.ManifestPath(BrowserType::Chrome)->string(),
            config + "/google-chrome/NativeMessagingHosts" + file);
  // Firefox reads its user folder under the home folder in every case.
  EXPECT_EQ(service.ManifestPath(BrowserType::Firefox)->string(),
            home + "/.mozilla/native-messaging-hosts" + file);
  EXPECT_EQ(service.ManifestPath(BrowserType::FirefoxNightly)->string(),
            home + "/.mozilla/native-messaging-hosts" + file);
}

struct ConfigHomeCase {
  std::optional<std::string> value;
  std::string expected;
};

TEST(NativeHostIdentityTest, TheConfigurationFolderIsAnAbsoluteXdgConfigHome) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> restore =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  const std::vector<ConfigHomeCase> cases = {
      {"/tmp/elsewhere/config", "/tmp/elsewhere/config"},
      {std::nullopt, ""},
      {"", ""},
      // Relative values are not valid and are ignored.
      {"relative/config", ""},
  };
  for (const ConfigHomeCase& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    if (c.value) {
      ::setenv("XDG_CONFIG_HOME", c.value->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(NativeHostIdentity::ForThisProcess().config_home, c.expected);
  }
  if (restore) {
    ::setenv("XDG_CONFIG_HOME", restore->c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

TEST_F(ManifestTest, AManifestIsWrittenAgainOnlyWhenMissingOrDifferent) {
  NativeMessageService service(events_, log_.logger(),
                               TestIdentity(home_.path().string(), "/opt/new/quenmarta"));
  const auto path = *service.ManifestPath(BrowserType::Chromium);
  auto read = [&] {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  service.InstallAsync(BrowserType::Chromium).get();
  ASSERT_EQ(read(), service.ChromiumManifest());
  // Ours already: not touched, so its time stays the one set here.
  const auto long_ago =
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  std::filesystem::last_write_time(path, long_ago);
  service.InstallAsync(BrowserType::Chromium).get();
  EXPECT_EQ(std::filesystem::last_write_time(path), long_ago);

  // One that names the program where it used to be, or is cut short, or
  // has text after ours, is replaced.
  NativeMessageService old_place(events_, log_.logger(),
                                 TestIdentity(home_.path().string(), "/opt/old/quenmarta"));
  for (const std::string& stale :
       {old_place.ChromiumManifest(), service.ChromiumManifest().substr(0, 40),
        service.ChromiumManifest() + "\n"}) {
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << stale; }
    service.InstallAsync(BrowserType::Chromium).get();
    EXPECT_EQ(read(), service.ChromiumManifest());
  }

  // A deleted one comes back; nothing is left beside it.
  std::filesystem::remove(path);
  service.InstallAsync(BrowserType::Chromium).get();
  EXPECT_EQ(read(), service.ChromiumManifest());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(ManifestTest, MacFoldersLieInApplicationSupport) {
  NativeMessageService service(
      events_, log_.logger(),
      TestIdentity("/Users/u", "/Applications/X.app/Contents/MacOS/x", Platform::Mac));
  EXPECT_EQ(service.ManifestPath(BrowserType::Edge)->string(),
            "/Users/u/Library/Application Support/Microsoft Edge/NativeMessagingHosts/"
            "com.tarnovique.quenmarta.extension.json");
  EXPECT_EQ(service.ManifestPath(BrowserType::FirefoxNightly)->string(),
            "/Users/u/Library/Application Support/Mozilla/NativeMessagingHosts/"
            "com.tarnovique.quenmarta.extension.json");
  EXPECT_FALSE(service.ManifestPath(BrowserType::Safari));
  EXPECT_THAT(service.ChromiumManifest(),
              HasSubstr("\"path\": \"/Applications/X.app/Contents/MacOS/x\","));
}

TEST_F(ManifestTest, AFailedInstallIsLoggedAndFails) {
  // The home folder is a regular file: no folder can be made under it.
  const auto blocker = home_.path() / "file";
  { std::ofstream(blocker) << "x"; }
  NativeMessageService service(events_, log_.logger(), TestIdentity(blocker.string(), "/q"));
  EXPECT_ANY_THROW(service.InstallAsync(BrowserType::Firefox).get());
  EXPECT_THAT(log_.Text(), HasSubstr("[error] Could not install native message handler: "));
}

// The real host program in a child process.
TEST(NativeHostProcessTest, ServesFramedMessagesOverStandardInputAndOutput) {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::string program = QUENMARTA_NATIVE_TEST_HOST;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);

  std::string errors;
  std::thread error_reader([&] { errors = ReadAll(err[0]); });
  std::thread writer([&] {
    WriteAll(in[1], Frame(R"({"Url":"https://a.example/?q=1&r=2"})") + Frame("broken") +
                        Frame(R"({"url":"https://b.example"})"));
    ::close(in[1]);
  });
  const auto replies = Replies(ReadAll(out[0]));
  writer.join();
  error_reader.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(out[0]);
  ::close(err[0]);

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors;
  EXPECT_THAT(replies, ElementsAre(R"({"Ok":true,"Url":"https://a.example/?q=1\u0026r=2"})",
                                   R"({"Ok":true,"Url":"https://b.example"})"));
  EXPECT_THAT(errors, HasSubstr("launch https://a.example/?q=1&r=2\n"));
  EXPECT_THAT(errors, HasSubstr("launch https://b.example\n"));
  EXPECT_THAT(errors, HasSubstr("No more data; exiting"));
}

}  // namespace
}  // namespace quenmarta
