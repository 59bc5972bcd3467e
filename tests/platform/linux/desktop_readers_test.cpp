// Browser discovery, the default-browser service and the route's last
// resort read the same desktop entries, mimeapps.list files and search path;
// where their readers once differed, they now give one answer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "infrastructure/services/browser_service_test_support.h"
#include "infrastructure/services/linux/linux_browser_service.h"
#include "infrastructure/xdg/previous_default_browser.h"
#include "linux_test_support.h"
#include "platform/linux/last_resort_browser.h"
#include "platform/linux/linux_default_browser_service.h"

namespace quenmarta::readers_test {
namespace {

namespace fs = std::filesystem;
using linux_testing::CapturedLog;
using quenmarta::testing::Found;
using quenmarta::testing::RecordingRunner;
using quenmarta::testing::ScopedEnv;
using quenmarta::testing::Started;
using quenmarta::testing::TempFolder;
using Words = std::vector<std::string>;

constexpr std::string_view kBrowserTypes =
    "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n";

struct Case {
  std::string what;
  // Files below the temporary root: path, text, executable.
  std::vector<std::tuple<std::string, std::string, bool>> files;
  // Links below the temporary root: path, target below the root.
  std::vector<std::pair<std::string, std::string>> links;
  // The https handlers the user's mimeapps.list names, "" for no list.
  std::string https_handlers;
  // The remembered previous default browser.
  std::string previous;

  // What discovery finds.
  std::vector<Found> found;
  // The desktop's default browser, for the service; whether it had to ask
  // xdg-settings because the lists could not tell.
  std::optional<std::string> current_default;
  bool asks_xdg_settings;
  // What the last resort starts for https://a.example/, none when it
  // refuses.
  std::optional<Started> last_resort;
};

TEST(DesktopReadersTest, DiscoveryTheDefaultBrowserServiceAndTheLastResortAgree) {
  TempFolder root;
  const auto at = [&](std::string_view relative) { return root.PathOf(relative); };
  const std::string url = "https://a.example/";
  const std::vector<Case> cases = {
      {"a quote inside the program's word",
       {{"apps/web.desktop",
         "[Desktop Entry]\nType=Application\nName=Web\nExec=fire\"fox\" %u\n" +
             std::string(kBrowserTypes),
         false},
        {"bin/firefox", "#!/bin/sh\n", true}},
       {},
       "web.desktop;",
       "web.desktop",
       {{"Web", BrowserType::Firefox, at("bin/firefox")}},
       "web.desktop",
       false,
       Started{"firefox", {url}, RunOptions::Detached()}},
      {"a hidden entry named as the default is a removed one",
       {{"home-apps/chromium.desktop", "[Desktop Entry]\nHidden=true\n", false},
        {"apps/chromium.desktop",
         "[Desktop Entry]\nType=Application\nName=Chromium\nExec=chromium %U\n" +
             std::string(kBrowserTypes),
         false},
        {"apps/firefox.desktop",
         "[Desktop Entry]\nType=Application\nName=Firefox\nExec=firefox %u\n" +
             std::string(kBrowserTypes),
         false},
        {"bin/chromium", "#!/bin/sh\n", true},
        {"bin/firefox", "#!/bin/sh\n", true}},
       {},
       "chromium.desktop;firefox.desktop;",
       "chromium.desktop",
       {{"Firefox", BrowserType::Firefox, at("bin/firefox")},
        {"Chromium", BrowserType::Chromium, at("bin/chromium")}},
       "firefox.desktop",
       false,
       std::nullopt},
      {"a file on the search path that may not be executed",
       {{"apps/chromium.desktop",
         "[Desktop Entry]\nType=Application\nName=Chromium\nExec=chromium %U\n" +
             std::string(kBrowserTypes),
         false},
        {"bin/chromium", "#!/bin/sh\n", false},
        {"own/quenmarta", "#!/bin/sh\n", true}},
       // The executable one further on is this program, under a browser's
       // name: the last resort must not start it.
       {{"bin2/chromium", "own/quenmarta"}},
       "",
       "chromium.desktop",
       {{"Chromium", BrowserType::Chromium, at("bin2/chromium")}},
       std::nullopt,
       true,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root.path());
    fs::create_directories(root.path());
    for (const auto& [path, text, executable] : c.files) {
      root.Write(path, text);
      fs::permissions(at(path), executable ? fs::perms::owner_all
                                           : fs::perms::owner_read | fs::perms::owner_write);
    }
    for (const auto& [path, target] : c.links) {
      fs::create_directories(fs::path(at(path)).parent_path());
      fs::create_symlink(at(target), at(path));
    }
    if (!c.https_handlers.empty()) {
      root.Write("config/mimeapps.list",
                 "[Default Applications]\nx-scheme-handler/https=" + c.https_handlers + "\n");
    }
    RememberPreviousDefaultBrowser(at("data"), c.previous);
    const ScopedEnv path("PATH", (at("bin") + ":" + at("bin2")).c_str());
    LinuxFolders folders;
    folders.executables = {at("bin"), at("bin2")};
    folders.applications = {at("home-apps"), at("apps")};
    folders.config = at("config");
    folders.home = at("home");
    folders.data_folder = at("data");

    LinuxBrowserService discovery(nullptr, folders, nullptr);
    std::vector<Found> found;
    for (const BrowserPtr& browser : discovery.FindBrowsersInOrder()) {
      found.push_back({browser->CosmeticName, browser->Type, browser->Command});
    }
    EXPECT_EQ(found, c.found);

    RecordingRunner tools;
    CapturedLog log("LinuxDefaultBrowserService");
    const LinuxDefaultBrowserService service(log.logger(), folders, at("own/quenmarta"),
                                             tools.AsRunner(), at("data"));
    EXPECT_EQ(service.CurrentDefaultEntry(), c.current_default);
    EXPECT_EQ(!tools.runs().empty(), c.asks_xdg_settings);

    RecordingRunner starts;
    LastResortBrowser last_resort(at("data"), folders.applications, {at("own/quenmarta")},
                                  starts.AsRunner(),
                                  std::make_shared<spdlog::logger>("LastResortBrowser"));
    EXPECT_EQ(last_resort.Open(url), c.last_resort.has_value());
    if (c.last_resort) {
      ASSERT_EQ(starts.runs().size(), 1u);
      EXPECT_EQ(starts.runs()[0].file, c.last_resort->file);
      EXPECT_EQ(starts.runs()[0].args, c.last_resort->args);
    } else {
      EXPECT_TRUE(starts.runs().empty());
    }
  }
}

}  // namespace
}  // namespace quenmarta::readers_test
