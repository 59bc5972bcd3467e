#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/mac/case_name.h"
#include "platform/mac/mac_notifiers.h"

namespace quenmarta::mac {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

struct Started {
  std::string file;
  std::vector<std::string> args;
};

struct TextsCase {
  const char* name;
  std::string title;
  std::string subtitle;
  std::string body;
};

class AppleScriptArgumentsTest : public ::testing::TestWithParam<TextsCase> {};

TEST_P(AppleScriptArgumentsTest, TextsArriveAsSeparateUnchangedArgumentsAfterAConstantScript) {
  const TextsCase& texts = GetParam();
  std::vector<Started> started;
  AppleScriptNotifier notifier([&](const std::string& file, const std::vector<std::string>& args) {
    started.push_back({file, args});
  });

  notifier.Notify(texts.title, texts.subtitle, texts.body);

  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].file, "/usr/bin/osascript");
  const std::string_view script = texts.subtitle.empty() ? AppleScriptNotifier::kScript
                                                         : AppleScriptNotifier::kScriptWithSubtitle;
  EXPECT_THAT(started[0].args, ElementsAre("-e", std::string(script), "--", texts.title,
                                           texts.subtitle, texts.body));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AppleScriptArgumentsTest,
    ::testing::Values(TextsCase{"Plain", "Opened", "", "Firefox"},
                      TextsCase{"WithSubtitle", "Opened", "Work profile", "Firefox"},
                      TextsCase{"DoubleQuotes", "say \"hi\"", "\"",
                                "\" & (do shell script \"id\") & \""},
                      TextsCase{"Backslashes", "C:\\path\\", "\\", "ends with \\"},
                      TextsCase{"LineBreaks", "a\nb", "", "line 1\nline 2\r\nline 3"},
                      TextsCase{"ScriptWords", "end run", "on run argv", "display dialog \"x\""},
                      TextsCase{"OptionLike", "-e", "-l", "--"}, TextsCase{"Empty", "", "", ""},
                      TextsCase{"Unicode", "Übergang ✓", "日本語", "emoji 🚀"},
                      TextsCase{"Long", std::string(10240, 'x'), "", std::string(10240, '"')}),
    testing::CaseName());

TEST(AppleScriptNotifierTest, TheScriptsReadTheTextsFromTheRunHandlersArguments) {
  for (const std::string_view script :
       {AppleScriptNotifier::kScript, AppleScriptNotifier::kScriptWithSubtitle}) {
    EXPECT_TRUE(script.starts_with("on run argv\n")) << script;
    EXPECT_TRUE(script.ends_with("\nend run")) << script;
    EXPECT_THAT(std::string(script),
                HasSubstr("display notification (item 3 of argv) with title (\"Quenmarta: \" & "
                          "item 1 of argv)"));
  }
  EXPECT_THAT(std::string(AppleScriptNotifier::kScript), Not(HasSubstr("subtitle")));
  EXPECT_THAT(std::string(AppleScriptNotifier::kScriptWithSubtitle),
              HasSubstr(") subtitle (item 2 of argv)\n"));
}

TEST(AppleScriptNotifierTest, TheSubtitleChoosesTheScript) {
  EXPECT_EQ(AppleScriptNotifier::Arguments("t", "", "b")[1], AppleScriptNotifier::kScript);
  EXPECT_EQ(AppleScriptNotifier::Arguments("t", " ", "b")[1],
            AppleScriptNotifier::kScriptWithSubtitle);
}

// The default runner starts a real program with the argument vector,
// detached: here "touch" creating a file whose name holds a space and a
// quote.
TEST(DetachedProcessRunnerTest, StartsTheProgramWithTheArgumentsAndReturns) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("quenmarta-runner-" + std::to_string(::getpid()) + " \"x\"");
  std::filesystem::remove(file);

  DetachedProcessRunner()("touch", {file.string()});

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove(file);
}

TEST(DetachedProcessRunnerTest, AProgramThatCannotStartIsIgnored) {
  const std::filesystem::path missing =
      std::filesystem::temp_directory_path() / ("quenmarta-missing-" + std::to_string(::getpid()));
  std::filesystem::remove(missing);
  AppleScriptNotifier notifier(DetachedProcessRunner());

  EXPECT_NO_THROW(DetachedProcessRunner()(missing.string(), {"-e", "x"}));
  EXPECT_NO_THROW(notifier.Notify("title", "", "body"));  // no osascript on this machine
}

}  // namespace
}  // namespace quenmarta::mac
