/*
 * Tests the Linux notifier end to end and in isolation. The fixture starts a private dbus-daemon
 * with a FakeNotificationServer on it, and RoundTrip drives the real helper program so the test
 * can read what the server received. Tests that pass a RecordingRunner check the helper's argument
 * list instead, without starting it. The cases cover text cleaning (line breaks, invalid UTF-8,
 * the length cap), markup escaping chosen by server capability, a single warning when the bus or
 * helper is unusable, helper-written logs for undelivered notifications, and direct checks of the
 * helper and the D-Bus client.
 */
#include "platform/linux/linux_notifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "infrastructure/services/browser_service_test_support.h"
#include "linux_test_support.h"
#include "platform/linux/dbus_client.h"
#include "platform/linux/notification_text.h"

namespace quenmarta {
namespace {

using linux_testing::CapturedLog;
using linux_testing::FakeNotificationServer;
using linux_testing::ReceivedNotification;
using linux_testing::SilentUnixSocket;
using linux_testing::TestSessionBus;
using quenmarta::testing::RecordingRunner;
using quenmarta::testing::ScopedEnv;
using quenmarta::testing::TempFolder;
using namespace std::chrono_literals;

// The helper program the real-bus tests start, taken from the QUENMARTA_DBUS_HELPER macro.
constexpr const char* kDbusHelper = QUENMARTA_DBUS_HELPER;

class LinuxNotifierTest : public ::testing::Test {
 protected:
  // The fields are helper, bus address, reply timeout and log folder. The empty log folder adds no
  // sixth argument: the helper gets five arguments here but six when the folder is "/l".
  LinuxNotifierOptions Options() const { return {kDbusHelper, bus_.address(), 1000ms, ""}; }

  // Sends one notification through the real helper and returns what the
  // server received.
  ReceivedNotification RoundTrip(const std::string& title, const std::string& body) {
    // No runner is passed, so the notifier starts the real helper. WaitFor blocks until one
    // notification arrives or ten seconds pass.
    LinuxNotifier notifier(log_.logger(), Options());
    notifier.Notify(title, body);
    const auto received = server_.WaitFor(1);
    EXPECT_EQ(received.size(), 1u);
    EXPECT_TRUE(log_.LinesAt("warning").empty());
    // An empty record on failure lets the callers' field checks fail cleanly instead of reading
    // past an empty vector.
    return received.empty() ? ReceivedNotification{} : received.front();
  }

  // Declaration order matters: server_'s initializer reads bus_.address(), so bus_ must be built
  // first.
  TestSessionBus bus_;
  // The capabilities lack "body-markup", so bodies arrive unescaped.
  FakeNotificationServer server_{bus_.address(), {"body", "actions"}};
  CapturedLog log_{"LinuxNotifier"};
};

TEST_F(LinuxNotifierTest, SendsTheNotificationWithTheFixedFields) {
  const ReceivedNotification received = RoundTrip("Opening Firefox", "URL: https://a.example/");
  EXPECT_EQ(received.app_name, "Quenmarta");
  // Zero asks for a new notification rather than replacing one.
  EXPECT_EQ(received.replaces_id, 0u);
  // The icon the installation puts in the icon theme.
  EXPECT_EQ(received.app_icon, "quenmarta");
  EXPECT_EQ(received.summary, "Opening Firefox");
  EXPECT_EQ(received.body, "URL: https://a.example/");
  EXPECT_TRUE(received.actions.empty());
  EXPECT_EQ(received.hint_count, 0u);
  // Under the notification spec, -1 leaves the expiry to the server.
  EXPECT_EQ(received.expire_timeout, -1);
}

TEST_F(LinuxNotifierTest, TheLaunchersLineBreakArrivesAsALineBreak) {
  // The launcher separates lines with a carriage return, and the notifier turns it into "\n"
  // before sending.
  const ReceivedNotification received =
      RoundTrip("Opening Firefox", "URL: https://a.example/\rApp: org.gnome.Terminal");
  EXPECT_EQ(received.body, "URL: https://a.example/\nApp: org.gnome.Terminal");
  // The log shows it as a backslash and "n", on one line.
  EXPECT_EQ(log_.LinesAt("debug").front(),
            "[debug] NotifyAsync(Opening Firefox, URL: https://a.example/\\nApp: "
            "org.gnome.Terminal)");
}

TEST_F(LinuxNotifierTest, QuotesBackslashesAndShellTextArriveAsData) {
  const std::string title = R"(-n "quoted" \back\slash 'single')";
  // The body mixes shell substitutions, separators and printf specifiers. The file check below
  // shows nothing ran it through a shell.
  const std::string body = R"($(touch /tmp/quenmarta-pwned) `id` ; | & < > %s %n \" \\)";
  const ReceivedNotification received = RoundTrip(title, body);
  EXPECT_EQ(received.summary, title);
  EXPECT_EQ(received.body, body);
  EXPECT_FALSE(std::filesystem::exists("/tmp/quenmarta-pwned"));
}

TEST_F(LinuxNotifierTest, TenKibibytesArriveWhole) {
  std::string body;
  // Numbered lines are appended until the text reaches 10 KiB. It must arrive unchanged, so the
  // body cap lies above this size.
  for (int i = 0; body.size() < 10 * 1024; ++i) body += "line " + std::to_string(i) + "\n";
  const ReceivedNotification received = RoundTrip("Long", body);
  EXPECT_EQ(received.body, body);
}

TEST_F(LinuxNotifierTest, LongerTextIsCutWithAnEllipsis) {
  // 100 KiB of 'x' is cut to exactly kMaxNotificationBodyBytes, including the three-byte ellipsis.
  const ReceivedNotification received = RoundTrip("Long", std::string(100 * 1024, 'x'));
  EXPECT_EQ(received.body.size(), kMaxNotificationBodyBytes);
  EXPECT_TRUE(received.body.ends_with("\u2026"));
}

TEST_F(LinuxNotifierTest, InvalidUtf8IsReplacedSoTheBusAcceptsIt) {
  const ReceivedNotification received =
      RoundTrip("Bad \xff title", std::string("caf\xe9 ") + "ok \xc3\xa9");
  EXPECT_EQ(received.summary, "Bad \uFFFD title");
  EXPECT_EQ(received.body, "caf\uFFFD ok \u00e9");
}

TEST(LinuxNotifierMarkupTest, ServersThatReadMarkupGetTheBodyEscaped) {
  TestSessionBus bus;
  // Advertising "body-markup" makes the notifier escape &, < and > in the body.
  FakeNotificationServer server(bus.address(), {"body", "body-markup"});
  CapturedLog log;
  LinuxNotifier notifier(log.logger(), {kDbusHelper, bus.address(), 1000ms, ""});
  notifier.Notify("A & <b>", "https://a.example/?x=1&y=<2>");
  const auto received = server.WaitFor(1);
  ASSERT_EQ(received.size(), 1u);
  // The summary is plain text for every server; only the body reads markup.
  EXPECT_EQ(received[0].summary, "A & <b>");
  EXPECT_EQ(received[0].body, "https://a.example/?x=1&amp;y=&lt;2&gt;");
}

TEST(LinuxNotifierNoBusTest, NoSessionBusDropsNotificationsWithOneWarning) {
  RecordingRunner runner;
  CapturedLog log;
  // With no bus address, the runner must never be called, and repeated calls add no further
  // warnings.
  LinuxNotifier notifier(log.logger(), {kDbusHelper, std::nullopt, 1000ms, ""}, runner.AsRunner());
  notifier.Notify("One", "1");
  notifier.Notify("Two", "2");
  EXPECT_TRUE(runner.runs().empty());
  const auto warnings = log.LinesAt("warning");
  ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
  EXPECT_EQ(warnings[0], "[warning] There is no D-Bus session bus: notifications are not shown");
}

TEST(LinuxNotifierNoBusTest, ABusAddressPointingNowhereWarnsOnceAndReturnsAtOnce) {
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quenmarta/bus");
  // ForCurrentProcess reads DBUS_SESSION_BUS_ADDRESS. The socket path here does not exist.
  LinuxNotifierOptions options = LinuxNotifierOptions::ForCurrentProcess();
  ASSERT_EQ(options.bus_address, "unix:path=/nonexistent/quenmarta/bus");
  options.helper = kDbusHelper;
  RecordingRunner runner;
  CapturedLog log;
  LinuxNotifier notifier(log.logger(), options, runner.AsRunner());
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) notifier.Notify("Title", "Body");
  // Three calls finishing quickly with no runs shows that the notifier finds the bus unreachable
  // itself, before starting any helper.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_TRUE(runner.runs().empty());
  const auto warnings = log.LinesAt("warning");
  ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
  EXPECT_NE(warnings[0].find("cannot be reached"), std::string::npos) << warnings[0];
}

TEST(LinuxNotifierNoBusTest, AMissingHelperWarnsOnce) {
  TestSessionBus bus;
  CapturedLog log;
  // No runner is passed, so the notifier really tries to start the missing file; the second call
  // must stay silent.
  LinuxNotifier notifier(log.logger(), {"/nonexistent/quenmarta-dbus", bus.address(), 1000ms, ""});
  notifier.Notify("One", "1");
  notifier.Notify("Two", "2");
  const auto warnings = log.LinesAt("warning");
  ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
  EXPECT_EQ(warnings[0],
            "[warning] Cannot start /nonexistent/quenmarta-dbus: notifications are not shown");
}

TEST(LinuxNotifierNoBusTest, HandsTheHelperItsArgumentsWithoutWaiting) {
  // The socket accepts connections but never replies, so the address counts as reachable and the
  // helper would hang, which Detached keeps from blocking.
  SilentUnixSocket socket;
  RecordingRunner runner;
  CapturedLog log;
  LinuxNotifier notifier(log.logger(), {"/opt/q/quenmarta-dbus", socket.address(), 1000ms, ""},
                         runner.AsRunner());
  notifier.Notify("T\xff", "a\rb");
  const auto runs = runner.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].file, "/opt/q/quenmarta-dbus");
  EXPECT_EQ(runs[0].args,
            (std::vector<std::string>{"notify", socket.address(), "1000", "T\uFFFD", "a\nb"}));
  EXPECT_EQ(runs[0].options, RunOptions::Detached());
}

// The lines of the log files in `folder` once they hold `count` lines, or
// what they hold after five seconds.
std::vector<std::string> WaitForLogLines(const std::filesystem::path& folder, std::size_t count) {
  // Every file is re-read on each poll, because the helper writes asynchronously and may add lines
  // between reads.
  std::vector<std::string> lines;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (true) {
    lines.clear();
    std::error_code error;
    // The error_code overload makes a missing folder yield no lines instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      std::ifstream file(entry.path());
      for (std::string line; std::getline(file, line);) lines.push_back(line);
    }
    // A count of 0 returns after one read, which gives the final recount below a single snapshot.
    if (lines.size() >= count || std::chrono::steady_clock::now() > deadline) return lines;
    std::this_thread::sleep_for(20ms);
  }
}

TEST(LinuxNotifierLogTest, ANotificationNobodyShowsIsLoggedOnceWithTheReason) {
  // A session bus without a notification service: the bus answers
  // ServiceUnknown to the helper, which the notifier does not wait for.
  struct Case {
    const char* name;
    bool hung;
    const char* reason;
  };
  const Case cases[] = {
      {"NoService", false, "org.freedesktop.DBus.Error.ServiceUnknown"},
      {"HungBus", true, "no answer on the session bus in time"},
  };
  for (const Case& c : cases) {
    TestSessionBus bus;
    SilentUnixSocket silent;
    TempFolder logs;
    CapturedLog log;
    // The hung case points the helper at the silent socket with a 300 ms timeout. The other case
    // uses a real bus with no notification server.
    LinuxNotifier notifier(log.logger(), {kDbusHelper, c.hung ? silent.address() : bus.address(),
                                          300ms, logs.path().string()});
    notifier.Notify("Opening Firefox", "URL: https://a.example/");
    const auto lines = WaitForLogLines(logs.path(), 1);
    ASSERT_EQ(lines.size(), 1u) << c.name << ::testing::PrintToString(lines);
    EXPECT_THAT(lines[0],
                ::testing::HasSubstr(" [WRN] The notification 'Opening Firefox' was not shown: "))
        << c.name;
    EXPECT_THAT(lines[0], ::testing::HasSubstr(c.reason)) << c.name;
    // Nothing more arrives later.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(WaitForLogLines(logs.path(), 0).size(), 1u) << c.name;
  }
}

TEST(LinuxNotifierLogTest, TheProcessesLogFolderIsHandedToTheHelper) {
  ScopedEnv data_home("XDG_DATA_HOME", "/tmp/quenmarta-data-home");
  const LinuxNotifierOptions options = LinuxNotifierOptions::ForCurrentProcess();
  // The log folder is XDG_DATA_HOME followed by "/Quenmarta/Logs".
  EXPECT_EQ(options.log_folder, "/tmp/quenmarta-data-home/Quenmarta/Logs");
  RecordingRunner runner;
  CapturedLog log;
  SilentUnixSocket socket;
  LinuxNotifier notifier(log.logger(), {"/opt/q/quenmarta-dbus", socket.address(), 1000ms, "/l"},
                         runner.AsRunner());
  notifier.Notify("T", "B");
  ASSERT_EQ(runner.runs().size(), 1u);
  EXPECT_EQ(runner.runs()[0].args,
            (std::vector<std::string>{"notify", socket.address(), "1000", "T", "B", "/l"}));
}

TEST(DbusHelperTest, AHungBusEndsTheHelperWithinItsTimeout) {
  SilentUnixSocket socket;
  const auto start = std::chrono::steady_clock::now();
  // Proc::Run waits for the helper, so elapsed measures how long it takes to give up on a bus that
  // never answers within 300 ms.
  const ProcResult result =
      Proc::Run(kDbusHelper, {"notify", socket.address(), "300", "Title", "Body"});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(result.Success);
  ASSERT_FALSE(result.Errors.empty());
  EXPECT_EQ(result.Errors[0], "quenmarta-dbus: no answer on the session bus in time");
  EXPECT_GE(elapsed, 250ms);
  EXPECT_LT(elapsed, 3s);
}

TEST(DbusHelperTest, RejectsWrongArguments) {
  // The helper rejects a zero timeout, a missing body, and a command other than "notify".
  EXPECT_FALSE(Proc::Run(kDbusHelper, {"notify", "unix:path=/x", "0", "T", "B"}).Success);
  EXPECT_FALSE(Proc::Run(kDbusHelper, {"notify", "unix:path=/x", "100", "T"}).Success);
  EXPECT_FALSE(Proc::Run(kDbusHelper, {"launch", "unix:path=/x", "100"}).Success);
}

TEST(DbusClientTest, EscapesMarkupCharactersOnly) {
  // Only &, < and > change; double and single quotes pass through.
  EXPECT_EQ(EscapeBodyMarkup(R"(a&b<c>d"e'f)"), R"(a&amp;b&lt;c&gt;d"e'f)");
}

TEST(DbusClientTest, NoServerIsAnErrorThatSaysSo) {
  TestSessionBus bus;
  try {
    // The bus has no org.freedesktop.Notifications owner, so the call must throw a DbusError that
    // reports the service as not offered.
    SendNotification(bus.address(), 1000ms, "T", "B");
    FAIL() << "no error";
  } catch (const DbusError& error) {
    EXPECT_TRUE(error.IsNotOffered()) << error.Name();
  }
}

}  // namespace
}  // namespace quenmarta
