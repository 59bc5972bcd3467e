#include "platform/linux/last_resort_browser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>

namespace quenmarta {
namespace {

using ::testing::ElementsAre;
using Words = std::vector<std::string>;

TEST(LastResortBrowserTest, AnExecLineBecomesTheCommandForTheLink) {
  const std::string url = "https://a.example/?q=1&r=%20";
  struct Case {
    std::string exec;
    std::optional<Words> words;
  };
  for (const Case& c : {
           Case{"firefox-esr %u", Words{"firefox-esr", url}},
           Case{"/usr/bin/chromium --new-window %U",
                Words{"/usr/bin/chromium", "--new-window", url}},
           // The link is added when the line names no place for it.
           Case{"epiphany", Words{"epiphany", url}},
           Case{"\"/opt/My Browser/run\" --name=\"a \\\"b\\\"\" %f",
                Words{"/opt/My Browser/run", "--name=a \"b\"", url}},
           // Other field codes are dropped, %% is a percent sign.
           Case{"browser %i %c --x=100%% %k %u", Words{"browser", "--x=100%", url}},
           Case{"", std::nullopt},
           Case{"\"unclosed %u", std::nullopt},
       }) {
    SCOPED_TRACE(c.exec);
    EXPECT_EQ(LastResortBrowser::CommandLine(c.exec, url), c.words);
  }
  // A link that would read as an option does not.
  EXPECT_EQ(LastResortBrowser::CommandLine("b %u", "--evil"), (Words{"b", "https://--evil"}));
}

// The earlier default's entry is found in the applications folders and
// started with the link; an entry that starts this program is refused.
TEST(LastResortBrowserTest, StartsTheEarlierDefaultsEntryButNeverThisProgram) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto root = std::filesystem::temp_directory_path() /
                    ("quenmarta-" + std::to_string(::getpid()) + "-" + test->name());
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "data");
  std::filesystem::create_directories(root / "apps");
  std::ofstream(root / "apps" / "web.desktop")
      << "[Desktop Entry]\nName=Web\\sBrowser\nExec=/usr/bin/true --tab %u\n";
  std::ofstream(root / "apps" / "self.desktop")
      << "[Desktop Entry]\nName=Self\nExec=" << (root / "bin" / "quenmarta").string() << " %u\n";
  auto logger = std::make_shared<spdlog::logger>("LastResortBrowser");
  struct Started {
    std::string file;
    Words args;
  };
  std::vector<Started> started;
  const ProcessRunner run = [&](const std::string& file, const Words& args, RunOptions options) {
    EXPECT_EQ(options, RunOptions::Detached());
    started.push_back({file, args});
    ProcResult result;
    result.Success = true;
    return result;
  };
  struct Case {
    std::string previous;
    std::optional<std::string> name;
  };
  for (const Case& c : {Case{"web.desktop", "Web Browser"}, Case{"self.desktop", std::nullopt},
                        Case{"gone.desktop", std::nullopt}, Case{"", std::nullopt}}) {
    SCOPED_TRACE(c.previous);
    started.clear();
    std::filesystem::remove(root / "data" / "previous-default-browser");
    if (!c.previous.empty())
      std::ofstream(root / "data" / "previous-default-browser") << c.previous;
    LastResortBrowser browser((root / "data").string(), {(root / "apps").string()},
                              {"/nonexistent/quenmarta"}, run, logger);
    EXPECT_EQ(browser.BrowserName(), c.name);
    EXPECT_EQ(browser.Open("https://a.example/"), c.name.has_value());
    if (c.name) {
      ASSERT_EQ(started.size(), 1u);
      EXPECT_EQ(started[0].file, "/usr/bin/true");
      EXPECT_THAT(started[0].args, ElementsAre("--tab", "https://a.example/"));
    } else {
      EXPECT_TRUE(started.empty());
    }
  }
  std::filesystem::remove_all(root);
}

// This program under another name (a symbolic link, a hard link, a copy
// renamed by a package) is still this program: an entry that starts it is
// refused, whatever the file is called, so the route never starts itself.
TEST(LastResortBrowserTest, AnEntryStartingThisProgramUnderAnotherNameIsRefused) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto root = std::filesystem::temp_directory_path() /
                    ("quenmarta-" + std::to_string(::getpid()) + "-" + test->name());
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "data");
  std::filesystem::create_directories(root / "apps");
  std::filesystem::create_directories(root / "bin");
  const auto own = root / "bin" / "router";
  std::ofstream(own) << "#!/bin/sh\n";
  // Programs are found only when they can run, as on a real machine.
  constexpr auto kRunnable = std::filesystem::perms::owner_all;
  std::filesystem::permissions(own, kRunnable);
  std::filesystem::create_symlink(own, root / "bin" / "web-browser");
  std::filesystem::create_hard_link(own, root / "bin" / "browser");
  std::ofstream(root / "data" / "previous-default-browser") << "web.desktop";
  auto logger = std::make_shared<spdlog::logger>("LastResortBrowser");
  std::vector<std::string> started;
  const ProcessRunner run = [&](const std::string& file, const Words&, RunOptions) {
    started.push_back(file);
    ProcResult result;
    result.Success = true;
    return result;
  };
  for (const std::string name : {"router", "web-browser", "browser"}) {
    SCOPED_TRACE(name);
    std::ofstream(root / "apps" / "web.desktop")
        << "[Desktop Entry]\nName=Web\nExec=" << (root / "bin" / name).string() << " %u\n";
    LastResortBrowser browser((root / "data").string(), {(root / "apps").string()}, {own.string()},
                              run, logger);
    EXPECT_EQ(browser.BrowserName(), std::nullopt);
    EXPECT_FALSE(browser.Open("https://a.example/"));
  }
  EXPECT_TRUE(started.empty()) << ::testing::PrintToString(started);
  // Another program in the same folder is used.
  std::ofstream(root / "bin" / "other") << "#!/bin/sh\n";
  std::filesystem::permissions(root / "bin" / "other", kRunnable);
  std::ofstream(root / "apps" / "web.desktop")
      << "[Desktop Entry]\nName=Web\nExec=" << (root / "bin" / "other").string() << " %u\n";
  LastResortBrowser browser((root / "data").string(), {(root / "apps").string()}, {own.string()},
                            run, logger);
  EXPECT_EQ(browser.BrowserName(), "Web");
  EXPECT_TRUE(browser.Open("https://a.example/"));
  EXPECT_THAT(started, ElementsAre((root / "bin" / "other").string()));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace quenmarta
