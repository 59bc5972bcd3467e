#include "application/env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quenmarta {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Sets an environment variable for the life of the object and puts the
// previous value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (previous_) {
      setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

TEST(EnvIsTrueTest, OnlyTheWordTrueInAnyCase) {
  struct Case {
    const char* text;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"true", true},   {"TRUE", true}, {"True", true},   {" True ", true}, {"\ttRuE\n", true},
      {"1", false},     {"yes", false}, {"on", false},    {"", false},      {"   ", false},
      {"false", false}, {"tru", false}, {"true1", false}, {"t rue", false}, {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "(unset)" : std::string("\"") + c.text + "\"");
    EXPECT_EQ(Env::IsTrue(c.text), c.expected);
  }
}

TEST(EnvVersionTest, TextUpToTheFirstPlus) {
  struct Case {
    const char* informational;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"1.4.2+abc123", "1.4.2"},
      {"1.4.2", "1.4.2"},
      {"2.0.0-beta.1+sha.5114f85+dirty", "2.0.0-beta.1"},
      {"", "Unknown Version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.informational);
    EXPECT_EQ(Env::VersionFrom(c.informational), c.expected);
  }
}

TEST(EnvVersionTest, ShowsTheBuildsReleaseNumber) {
  EXPECT_EQ(Env::Version(), QUENMARTA_TEST_PROJECT_VERSION);
}

TEST(EnvAppDataPathTest, FolderPerPlatform) {
  struct Case {
    const char* name;
    Platform platform;
    const char* home;
    const char* xdg_data_home;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"linux default", Platform::Linux, "/home/ana", nullptr, "/home/ana/.local/share/Quenmarta"},
      {"linux xdg", Platform::Linux, "/home/ana", "/data/ana", "/data/ana/Quenmarta"},
      {"linux xdg with slash", Platform::Linux, "/home/ana", "/data/ana/", "/data/ana/Quenmarta"},
      {"linux empty xdg", Platform::Linux, "/home/ana", "", "/home/ana/.local/share/Quenmarta"},
      {"linux relative xdg", Platform::Linux, "/home/ana", "data/ana",
       "/home/ana/.local/share/Quenmarta"},
      {"mac", Platform::Mac, "/Users/ana", nullptr,
       "/Users/ana/Library/Application Support/Quenmarta"},
      {"mac ignores xdg", Platform::Mac, "/Users/ana", "/data/ana",
       "/Users/ana/Library/Application Support/Quenmarta"},
      {"backslashes", Platform::Linux, "\\home\\ana", nullptr, "/home/ana/.local/share/Quenmarta"},
      {"backslashes in xdg", Platform::Linux, "/home/ana", "/data\\ana", "/data/ana/Quenmarta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Env::AppDataPathFor(c.platform, c.home, c.xdg_data_home);
    EXPECT_EQ(path, c.expected);
    EXPECT_THAT(path, Not(HasSubstr("\\")));
  }
}

TEST(EnvAppDataPathTest, ReadsHomeAndXdgDataHomeOfTheProcess) {
  ScopedEnv home("HOME", "/tmp/quenmarta-home");
  {
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(Env::AppDataPath(), "/tmp/quenmarta-home/.local/share/Quenmarta");
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/tmp/quenmarta-data");
    EXPECT_EQ(Env::AppDataPath(), "/tmp/quenmarta-data/Quenmarta");
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(Env::AppDataPath(), "/tmp/quenmarta-home/.local/share/Quenmarta");
  }
}

TEST(EnvAppDataPathTest, WithoutHomeTheUserDatabaseNamesTheHomeFolder) {
  // The user's own line of /etc/passwd, as the C library reads it.
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  const std::string expected = std::string(user->pw_dir) + "/.local/share/Quenmarta";
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv unset("HOME", home);
    EXPECT_EQ(Env::AppDataPath(), expected);
  }
}

TEST(EnvPlatformTest, IsLinuxHere) { EXPECT_EQ(Env::Platform(), Platform::Linux); }

// Env::Debug reads the variable once per process, so each case runs in a
// fresh process of this test program.
TEST(EnvDebugDeathTest, ReadsTheVariableAtFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* value;
    bool expected;
  };
  const std::vector<Case> cases = {
      {" TRUE ", true}, {"true", true}, {"1", false}, {"yes", false}, {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    EXPECT_EXIT(
        {
          ScopedEnv debug(std::string(Env::kDebugVariable).c_str(), c.value);
          std::exit(Env::Debug() ? 3 : 4);
        },
        ::testing::ExitedWithCode(c.expected ? 3 : 4), "");
  }
}

TEST(EnvDebugTest, LaterChangesOfTheVariableAreNotSeen) {
  const bool first = Env::Debug();
  ScopedEnv debug(std::string(Env::kDebugVariable).c_str(), first ? "false" : "true");
  EXPECT_EQ(Env::Debug(), first);
}

class EnvLogDebugTest : public ::testing::Test {
 protected:
  void TearDown() override { Env::SetLogger(nullptr); }

  std::shared_ptr<spdlog::logger> LoggerAt(spdlog::level::level_enum level) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(output_);
    sink->set_pattern("%l|%v");
    auto logger = std::make_shared<spdlog::logger>("Env", std::move(sink));
    logger->set_level(level);
    return logger;
  }

  std::ostringstream output_;
};

TEST_F(EnvLogDebugTest, WithoutALoggerNothingHappens) {
  Env::SetLogger(nullptr);
  EXPECT_EQ(Env::Logger(), nullptr);
  EXPECT_NO_THROW(Env::LogDebug("no logger {0}"));
}

TEST_F(EnvLogDebugTest, WritesTheMessageAsItIsAtDebugLevel) {
  auto logger = LoggerAt(spdlog::level::debug);
  Env::SetLogger(logger);
  EXPECT_EQ(Env::Logger(), logger);

  Env::LogDebug("Ready { Created = {0}, IsExpired = {} }");
  Env::LogDebug("unbalanced { brace and 100% sure");
  logger->flush();
  EXPECT_EQ(output_.str(),
            "debug|Ready { Created = {0}, IsExpired = {} }\n"
            "debug|unbalanced { brace and 100% sure\n");
}

TEST_F(EnvLogDebugTest, RespectsTheLoggersLevel) {
  Env::SetLogger(LoggerAt(spdlog::level::info));
  Env::LogDebug("hidden");
  Env::Logger()->flush();
  EXPECT_EQ(output_.str(), "");
}

}  // namespace
}  // namespace quenmarta
