/*
 * Tests for how LinuxDesktopService finds the focused application's name. They parse GNOME
 * window-list JSON, decide which desktops get asked, query a fake window list through the helper
 * program on a private session bus, and read WM_CLASS of the X11 active window on an Xvfb child
 * server. The bound tests pass a runner lambda that hangs, or point the service at sockets and
 * servers that never answer, to check the timeout and the cap on abandoned lookups. LookupsRunning
 * is a count shared across the process, so each bound test first waits for lookups left over from
 * earlier tests.
 */
#include "platform/linux/linux_desktop_service.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <mutex>

#include "application/event_service.h"
#include "application/url_launcher.h"
#include "infrastructure/data/sqlite_repo.h"
#include "infrastructure/services/browser_service_test_support.h"
#include "linux_test_support.h"

namespace quenmarta {
namespace {

using linux_testing::CapturedLog;
using linux_testing::ChildServer;
using linux_testing::FakeWindowListServer;
using linux_testing::SilentUnixSocket;
using linux_testing::SilentXServer;
using linux_testing::TestSessionBus;
using quenmarta::testing::RecordingRunner;
using namespace std::chrono_literals;

// Path of the helper program, supplied by the build through QUENMARTA_DBUS_HELPER.
constexpr const char* kHelper = QUENMARTA_DBUS_HELPER;

// Builds one window-list entry in which only wm_class and focus vary. The id 9007199254740993 is
// 2^53+1, which a double cannot hold exactly, yet the entry must still parse.
std::string Window(const std::string& wm_class, bool focus) {
  return R"({"in_current_workspace":true,"wm_class":")" + wm_class +
         R"(","wm_class_instance":"x","title":"T","pid":42,"id":9007199254740993,)"
         R"("frame_type":0,"window_type":0,"focus":)" +
         (focus ? "true" : "false") + "}";
}

// Waits until the lookups that tests abandoned have ended.
void WaitForLookups(int count = 0) {
  // Polls every 10 ms, at most 500 times (about 5 s), until no more than count lookups remain. It
  // returns quietly on timeout, leaving the caller's EXPECT to catch a lookup that never ended.
  for (int i = 0; i < 500 && LinuxDesktopService::LookupsRunning() > count; ++i) {
    std::this_thread::sleep_for(10ms);
  }
}

std::string AppName(LinuxDesktopService& service) { return service.GetLastActiveAppName(); }

// Only the entry whose focus is true counts, not the first in the array.
TEST(FocusedClassFromWindowListTest, TakesTheClassOfTheFocusedWindow) {
  const std::string json =
      "[" + Window("org.gnome.Nautilus", false) + "," + Window("firefox", true) + "]";
  EXPECT_EQ(LinuxDesktopService::FocusedClassFromWindowList(json), "firefox");
}

// A well-formed list with no focused window gives empty text rather than nullopt, so "nothing
// focused" stays distinct from "unreadable".
TEST(FocusedClassFromWindowListTest, NoFocusedWindowGivesEmptyText) {
  EXPECT_EQ(LinuxDesktopService::FocusedClassFromWindowList("[" + Window("a", false) + "]"), "");
  EXPECT_EQ(LinuxDesktopService::FocusedClassFromWindowList("[]"), "");
}

// Keys match regardless of letter case. Unknown members, including nested objects and arrays, are
// skipped, and absent fields such as title or pid do not matter.
TEST(FocusedClassFromWindowListTest, IgnoresUnknownMembersAndLetterCase) {
  EXPECT_EQ(LinuxDesktopService::FocusedClassFromWindowList(
                R"([{"WM_CLASS":"kitty","FOCUS":true,"extra":{"a":[1,2]}}])"),
            "kitty");
}

// nullopt covers non-JSON text, a top-level object instead of an array, a focus that is not a
// boolean, and empty input.
TEST(FocusedClassFromWindowListTest, TextThatIsNoWindowListGivesNothing) {
  EXPECT_EQ(LinuxDesktopService::FocusedClassFromWindowList("not json"), std::nullopt);
  EXPECT_EQ(LinuxDesktopService::FocusedClassFromWindowList(R"({"wm_class":"a"})"), std::nullopt);
  EXPECT_EQ(LinuxDesktopService::FocusedClassFromWindowList(R"([{"focus":"yes"}])"), std::nullopt);
  EXPECT_EQ(LinuxDesktopService::FocusedClassFromWindowList(""), std::nullopt);
}

// The desktop value is a colon-separated list. Any element equal to GNOME, ignoring case,
// qualifies, while a name that only begins with GNOME does not.
TEST(OffersWindowListTest, OnlyGnomeDesktops) {
  EXPECT_TRUE(LinuxDesktopService::OffersWindowList("GNOME"));
  EXPECT_TRUE(LinuxDesktopService::OffersWindowList("ubuntu:GNOME"));
  EXPECT_TRUE(LinuxDesktopService::OffersWindowList("gnome-classic:GNOME"));
  EXPECT_TRUE(LinuxDesktopService::OffersWindowList("gnome"));
  EXPECT_FALSE(LinuxDesktopService::OffersWindowList("KDE"));
  EXPECT_FALSE(LinuxDesktopService::OffersWindowList("X-Cinnamon"));
  EXPECT_FALSE(LinuxDesktopService::OffersWindowList("GNOME-Flashback-ish"));
  EXPECT_FALSE(LinuxDesktopService::OffersWindowList(""));
}

class WindowListTest : public ::testing::Test {
 protected:
  // Positional fields are desktop, X display, helper path, bus address and timeout. The empty
  // display keeps these tests on the window-list path only.
  LinuxDesktopOptions Options(std::string desktop = "ubuntu:GNOME") const {
    return {std::move(desktop), "", kHelper, bus_.address(), 200ms};
  }
  // bus_ must be declared before windows_, because members initialise in declaration order and
  // windows_ needs bus_.address().
  TestSessionBus bus_;
  FakeWindowListServer windows_{bus_.address()};
  CapturedLog log_{"LinuxDesktopService"};
};

TEST_F(WindowListTest, AsksTheGnomeWindowListThroughTheHelper) {
  windows_.SetJson("[" + Window("org.gnome.Terminal", false) + "," + Window("firefox", true) + "]");
  // The helper starts in a few milliseconds; a loaded machine may need more
  // than the production bound.
  LinuxDesktopOptions options = Options();
  // 5000ms replaces the 200ms default from Options.
  options.timeout = 5000ms;
  LinuxDesktopService service(log_.logger(), options);
  EXPECT_EQ(AppName(service), "firefox");
  EXPECT_EQ(windows_.calls(), 1);
}

// Results are not cached: the second call sees the changed JSON and asks the bus again, giving two
// calls.
TEST_F(WindowListTest, EachLaterCallLooksAgain) {
  windows_.SetJson("[" + Window("firefox", true) + "]");
  LinuxDesktopOptions options = Options();
  options.timeout = 5000ms;
  LinuxDesktopService service(log_.logger(), options);
  EXPECT_EQ(AppName(service), "firefox");
  windows_.SetJson("[" + Window("firefox", false) + "," + Window("Slack", true) + "]");
  EXPECT_EQ(AppName(service), "Slack");
  EXPECT_EQ(windows_.calls(), 2);
}

TEST_F(WindowListTest, NoFocusedWindowInTheListIsEmptyText) {
  windows_.SetJson("[" + Window("firefox", false) + "]");
  LinuxDesktopOptions options = Options();
  options.timeout = 5000ms;
  LinuxDesktopService service(log_.logger(), options);
  EXPECT_EQ(AppName(service), "");
  EXPECT_EQ(windows_.calls(), 1);
}

// A KDE desktop never reaches the bus. With no display either, the result is empty.
TEST_F(WindowListTest, OtherDesktopsAreNotAsked) {
  windows_.SetJson("[" + Window("firefox", true) + "]");
  LinuxDesktopOptions options = Options("KDE");
  options.timeout = 5000ms;
  LinuxDesktopService service(log_.logger(), options);
  EXPECT_EQ(AppName(service), "");
  EXPECT_EQ(windows_.calls(), 0);
}

class NoNotifier final : public INotifies {
 public:
  void Notify(std::string, std::string) override {}
};

// Records the CosmeticName of each launched browser. The lock serialises appends in case launches
// come from several threads.
class OpenedBrowsers final : public ILaunchesBrowsers {
 public:
  bool LaunchBrowser(BrowserPtr browser, std::string, ProfilePtr, bool) override {
    std::lock_guard lock(mutex_);
    opened.push_back(browser->CosmeticName);
    return true;
  }
  std::mutex mutex_;
  std::vector<std::string> opened;
};

// A routed link asks the desktop for its window list only when a rule on
// the application's name is reached: the helper program is not started for
// a link that no such rule sees.
TEST_F(WindowListTest, ALinkAsksForTheWindowListOnlyWhenAnApplicationRuleIsReached) {
  windows_.SetJson("[" + Window("Slack", true) + "]");
  quenmarta::testing::TempFolder folder;
  struct {
    std::shared_ptr<EventService> events = std::make_shared<EventService>();
    std::shared_ptr<SqliteRepo> repo;
  } db;
  db.repo = std::make_shared<SqliteRepo>(db.events, log_.logger());
  db.repo->Init(folder.PathOf("app.db"));
  // Blocks until the repository has finished initialising, so the Add calls below see a ready
  // store.
  db.repo->Ready().get();
  auto firefox = std::make_shared<Browser>("Firefox", BrowserType::Firefox, "/usr/bin/firefox");
  auto chrome = std::make_shared<Browser>("Chrome", BrowserType::Chrome, "/usr/bin/chrome");
  db.repo->Add(std::vector<BrowserPtr>{firefox, chrome});
  ASSERT_TRUE(db.repo->Add(std::make_shared<Rule>(0, 9, "work.example", PatternType::Contains,
                                                  RuleType::Url, firefox->Id(), std::nullopt)));
  ASSERT_TRUE(db.repo->Add(std::make_shared<Rule>(0, 5, "Slack", PatternType::Contains,
                                                  RuleType::App, chrome->Id(), std::nullopt)));
  ASSERT_TRUE(db.repo->Add(std::make_shared<Rule>(0, 1, ".*", PatternType::Regex, RuleType::Url,
                                                  firefox->Id(), std::nullopt)));
  LinuxDesktopOptions options = Options();
  options.timeout = 5000ms;
  auto browsers = std::make_shared<OpenedBrowsers>();
  UrlLauncher launcher(db.repo, std::make_shared<NoNotifier>(), browsers,
                       std::make_shared<LinuxDesktopService>(log_.logger(), options), db.events,
                       log_.logger());

  // The get() waits for the launch to finish before the call count is checked.
  launcher.LaunchAsync({"https://work.example/a"}).get();
  EXPECT_EQ(windows_.calls(), 0);
  launcher.LaunchAsync({"https://other.example/b", "https://other.example/c"}).get();
  EXPECT_EQ(windows_.calls(), 1);
  EXPECT_EQ(browsers->opened, (std::vector<std::string>{"Firefox", "Chrome", "Chrome"}));
}

// Runs the helper directly against a bus with no window-list service. It must fail, and its first
// error line must carry the D-Bus ServiceUnknown name.
TEST(WindowListHelperTest, ReportsWhenTheDesktopOffersNoList) {
  TestSessionBus bus;
  const ProcResult result = Proc::Run(kHelper, {"windows", bus.address(), "1000"});
  EXPECT_FALSE(result.Success);
  ASSERT_FALSE(result.Errors.empty());
  EXPECT_NE(result.Errors[0].find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos)
      << result.Errors[0];
}

// The runner blocks until released, standing in for a helper that never exits. AppName must give
// up after about 200 ms; the 190–450 ms window allows for timer slack. It leaves exactly one
// lookup running, which ends once released.
TEST(LinuxDesktopServiceBoundTest, AHungWindowListIsAbandonedAfterTheTimeout) {
  WaitForLookups();
  std::atomic<bool> release{false};
  auto hanging = [&release](const std::string&, const std::vector<std::string>&, RunOptions) {
    while (!release) std::this_thread::sleep_for(5ms);
    // This result arrives after AppName has already returned empty text.
    return ProcResult{true, {"[]"}, {}};
  };
  SilentUnixSocket socket;  // the bus is reachable, its answer never comes
  CapturedLog log;
  const auto start = std::chrono::steady_clock::now();
  LinuxDesktopService service(
      log.logger(), {"GNOME", "", "/opt/q/quenmarta-dbus", socket.address(), 200ms}, hanging);
  EXPECT_EQ(AppName(service), "");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 190ms);
  EXPECT_LT(elapsed, 450ms);
  EXPECT_EQ(LinuxDesktopService::LookupsRunning(), 1);
  release = true;
  WaitForLookups();
  EXPECT_EQ(LinuxDesktopService::LookupsRunning(), 0);
}

// Uses the real helper against a socket that never answers. No release is needed, because the
// helper's own bound ends the abandoned lookup.
TEST(LinuxDesktopServiceBoundTest, AHungBusEndsWithinTheBound) {
  WaitForLookups();
  SilentUnixSocket socket;
  CapturedLog log;
  const auto start = std::chrono::steady_clock::now();
  LinuxDesktopService service(log.logger(), {"GNOME", "", kHelper, socket.address(), 200ms});
  EXPECT_EQ(AppName(service), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 450ms);
  // The helper gives up by itself, so the abandoned lookup ends too.
  WaitForLookups();
  EXPECT_EQ(LinuxDesktopService::LookupsRunning(), 0);
}

// The X11 path alone: no desktop and no helper. The lookup stays blocked in the silent server
// until the server is destroyed. It is held in a unique_ptr so it can be reset mid-test.
TEST(LinuxDesktopServiceBoundTest, AHungXServerEndsWithinTheBound) {
  WaitForLookups();
  auto server = std::make_unique<SilentXServer>();
  CapturedLog log;
  const auto start = std::chrono::steady_clock::now();
  LinuxDesktopService service(log.logger(), {"", server->display(), "", std::nullopt, 200ms});
  EXPECT_EQ(AppName(service), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 450ms);
  EXPECT_EQ(LinuxDesktopService::LookupsRunning(), 1);
  server.reset();  // the connection breaks; the stuck lookup ends
  WaitForLookups();
  EXPECT_EQ(LinuxDesktopService::LookupsRunning(), 0);
}

// Each service abandons its hung lookup after 50 ms. Once kMaxLookupsRunning are stuck, the two
// extra services start no runner at all (started equals the cap) and still return empty text
// promptly.
TEST(LinuxDesktopServiceBoundTest, AtMostAFewLookupsAreLeftRunning) {
  WaitForLookups();
  std::atomic<bool> release{false};
  std::atomic<int> started{0};
  auto hanging = [&](const std::string&, const std::vector<std::string>&, RunOptions) {
    ++started;
    while (!release) std::this_thread::sleep_for(5ms);
    return ProcResult{false, {}, {}};
  };
  SilentUnixSocket socket;
  CapturedLog log;
  const LinuxDesktopOptions options{"GNOME", "", "/opt/q/quenmarta-dbus", socket.address(), 50ms};
  std::vector<std::unique_ptr<LinuxDesktopService>> services;
  for (int i = 0; i < LinuxDesktopService::kMaxLookupsRunning + 2; ++i) {
    services.push_back(std::make_unique<LinuxDesktopService>(log.logger(), options, hanging));
    EXPECT_EQ(AppName(*services.back()), "");
  }
  EXPECT_EQ(LinuxDesktopService::LookupsRunning(), LinuxDesktopService::kMaxLookupsRunning);
  release = true;
  WaitForLookups();
  EXPECT_EQ(started.load(), LinuxDesktopService::kMaxLookupsRunning);
  EXPECT_EQ(LinuxDesktopService::LookupsRunning(), 0);
}

// A virtual X server with one client window whose class the test sets.
class X11Test : public ::testing::Test {
 protected:
  // With -displayfd 1, Xvfb writes its display number to stdout, read here as the first line.
  // There is no window manager, so the fixture sets _NET_ACTIVE_WINDOW itself.
  void SetUp() override {
    xvfb_ = std::make_unique<ChildServer>(std::vector<std::string>{
        "Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"});
    display_ = ":" + xvfb_->ReadLine();
    connection_ = xcb_connect(display_.c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection_), 0);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
    xcb_map_window(connection_, window_);
    xcb_flush(connection_);
  }
  void TearDown() override {
    if (connection_ != nullptr) xcb_disconnect(connection_);
  }

  // WM_CLASS is the instance then the class, each NUL-terminated, as 8-bit STRING. Callers pass
  // explicit lengths so the embedded NULs survive in the string_view.
  void SetClass(std::string_view instance_and_class) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(instance_and_class.size()),
                        instance_and_class.data());
    // The round trip makes sure the server has applied the change before the service reads it over
    // its own connection.
    Sync();
  }
  // Writes the given window, which may be XCB_WINDOW_NONE, into the root window's
  // _NET_ACTIVE_WINDOW. The interned-atom reply is malloc'd by xcb, hence free.
  void SetActive(xcb_window_t window) {
    const char name[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, screen_->root, atom->atom,
                        XCB_ATOM_WINDOW, 32, 1, &window);
    free(atom);
    Sync();
  }
  void Sync() {
    // The GetInputFocus reply is wanted only as a round trip and is freed at once.
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  // A new service per call, with no desktop and no helper, so only the X11 display is asked.
  std::string AppNameOnDisplay() {
    CapturedLog log;
    LinuxDesktopService service(log.logger(), {"", display_, "", std::nullopt, 5000ms});
    return AppName(service);
  }

  std::unique_ptr<ChildServer> xvfb_;
  std::string display_;
  xcb_connection_t* connection_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_window_t window_ = 0;
};

TEST_F(X11Test, ReadsTheClassOfTheActiveWindow) {
  // 22 bytes: "Navigator" (9) + NUL + "firefox-esr" (11) + NUL. The class, the second string, is
  // expected, not the instance.
  SetClass(std::string_view("Navigator\0firefox-esr\0", 22));
  SetActive(window_);
  EXPECT_EQ(AppNameOnDisplay(), "firefox-esr");
}

TEST_F(X11Test, ConvertsLatin1ClassesToUtf8) {
  // 7 bytes: x, NUL, C, a, f, 0xE9, NUL. Latin-1 0xE9 must come out as the two-byte UTF-8 é.
  SetClass(std::string_view("x\0Caf\xe9\0", 7));
  SetActive(window_);
  EXPECT_EQ(AppNameOnDisplay(), "Caf\u00e9");
}

// Nothing is written to _NET_ACTIVE_WINDOW, so there is no active window to read.
TEST_F(X11Test, NoActiveWindowIsEmptyText) { EXPECT_EQ(AppNameOnDisplay(), ""); }

// Both an active window lacking WM_CLASS and an active window of none give empty text.
TEST_F(X11Test, AnActiveWindowWithoutClassIsEmptyText) {
  SetActive(window_);
  EXPECT_EQ(AppNameOnDisplay(), "");
  SetActive(XCB_WINDOW_NONE);
  EXPECT_EQ(AppNameOnDisplay(), "");
}

// The helper fails on this bus, and the service then reads the X11 display, returning the class
// XTerm.
TEST_F(X11Test, AGnomeDesktopWithoutTheWindowListFallsBackToX11) {
  SetClass(std::string_view("term\0XTerm\0", 11));
  SetActive(window_);
  TestSessionBus bus;  // nobody offers the window list on it
  CapturedLog log;
  LinuxDesktopService service(log.logger(), {"GNOME", display_, kHelper, bus.address(), 5000ms});
  EXPECT_EQ(AppName(service), "XTerm");
}

TEST(X11NoServerTest, ADisplayWithNoServerIsEmptyText) {
  CapturedLog log;
  const auto start = std::chrono::steady_clock::now();
  // :4711 is expected to have no server, so the connection fails and the call returns within the
  // bound.
  LinuxDesktopService service(log.logger(), {"", ":4711", "", std::nullopt, 200ms});
  EXPECT_EQ(AppName(service), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 450ms);
}

// With no desktop, display, helper or bus, there is nothing to ask and the result is empty.
TEST(LinuxDesktopServiceTest, NothingToAskIsEmptyText) {
  CapturedLog log;
  LinuxDesktopService service(log.logger(), {"", "", "", std::nullopt, 200ms});
  EXPECT_EQ(AppName(service), "");
}

}  // namespace
}  // namespace quenmarta
