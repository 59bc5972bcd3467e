/*
 * Runs the logging probe as a child process with a controlled environment, then checks its
 * standard output, its standard error and the day's log file. RunProbe spawns the probe with both
 * output streams redirected into pipes. It drains the pipes with poll until both reach end of
 * file, then waits for the exit status. The probe stamps entries with the real clock, so the tests
 * match time stamps by pattern and find the file through the current local day.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "host/logging/log_sinks.h"
#include "infrastructure/temp_folder.h"
#include "logging_test_support.h"

namespace quenmarta {
namespace {

using logging_testing::Lines;
using logging_testing::ReadFile;
using quenmarta::testing::TempFolder;

struct ProbeRun {
  // Stays -1 until waitpid stores the child's exit status.
  int status = -1;
  std::string output;
  std::string errors;
};

// Runs the probe with only the given environment, collecting both streams.
ProbeRun RunProbe(const std::vector<std::string>& environment) {
  int out[2];
  int err[2];
  // O_CLOEXEC keeps the original pipe descriptors from surviving into the probe. The dup2 copies
  // on descriptors 1 and 2 do not carry the flag, so they remain.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<char*> env;
  for (const std::string& variable : environment)
    env.push_back(const_cast<char*>(variable.c_str()));
  env.push_back(nullptr);
  char* argv[] = {const_cast<char*>(QUENMARTA_LOGGING_PROBE), nullptr};
  pid_t pid = -1;
  // posix_spawn uses the path as given, with no PATH search. env replaces the whole environment,
  // so the probe sees only the listed variables.
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must be closed, or the reads below would never see end of file while
  // this process still holds them.
  close(out[1]);
  close(err[1]);
  ProbeRun run;
  if (error != 0) throw std::runtime_error("cannot start the probe");
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&run.output, &run.errors};
  int open = 2;
  // Stops once both streams are closed, or when poll fails or ten seconds pass with nothing to
  // read.
  while (open > 0 && poll(fds, 2, 10000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        texts[i]->append(chunk, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  waitpid(pid, &run.status, 0);
  return run;
}

std::string TodaysLogFile(const TempFolder& data) {
  // The probe uses the real clock, so today's name is taken from the current time. HOME and
  // XDG_DATA_HOME both point at the temporary folder.
  const int day = RollingLogFileSink::LocalDay(std::chrono::system_clock::now());
  return data.PathOf("Quenmarta/Logs/" + LogFileName{day, 0}.ToString());
}

// What reached the log file, messages only.
std::vector<std::string> Messages(const std::string& text) {
  std::vector<std::string> messages;
  for (const std::string& line : Lines(text)) {
    EXPECT_TRUE(std::regex_match(
        line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d\d:\d\d \[[A-Z]{3}\] .*)")))
        << line;
    // Keeps everything from the level tag on, dropping the time stamp and offset.
    messages.push_back(line.substr(line.find('[')));
  }
  return messages;
}

TEST(LoggingProcessTest, DebugTrueWritesDebugEntriesToStandardErrorAndTheFile) {
  TempFolder data;
  const ProbeRun run = RunProbe({"HOME=" + data.path().string(),
                                 "XDG_DATA_HOME=" + data.path().string(), "QUENMARTA_DEBUG=TRUE"});
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  EXPECT_EQ(run.output, "");  // standard output belongs to the extension's messages
  const auto lines = Lines(run.errors);
  // With the switch on, stderr shows the probe's debug and info entries and the platform warning.
  // The platform info entry stays out.
  ASSERT_EQ(lines.size(), 3u) << run.errors;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[\d\d:\d\d:\d\d DBG\] probe debug entry)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\[\d\d:\d\d:\d\d INF\] probe info entry)")))
      << lines[1];
  EXPECT_TRUE(
      std::regex_match(lines[2], std::regex(R"(\[\d\d:\d\d:\d\d WRN\] platform warning entry)")))
      << lines[2];
  EXPECT_EQ(Messages(ReadFile(TodaysLogFile(data))),
            (std::vector<std::string>{"[DBG] probe debug entry", "[INF] probe info entry",
                                      "[WRN] platform warning entry"}));
}

TEST(LoggingProcessTest, DebugOneLeavesDebugEntriesOut) {
  TempFolder data;
  const ProbeRun run = RunProbe({"HOME=" + data.path().string(),
                                 "XDG_DATA_HOME=" + data.path().string(), "QUENMARTA_DEBUG=1"});
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  EXPECT_EQ(run.output, "");
  // "1" is not true, so the floor stays at information, leaving the probe info entry and the
  // platform warning.
  EXPECT_EQ(Lines(run.errors).size(), 2u) << run.errors;
  EXPECT_EQ(Messages(ReadFile(TodaysLogFile(data))),
            (std::vector<std::string>{"[INF] probe info entry", "[WRN] platform warning entry"}));
}

TEST(LoggingProcessTest, AnUnusableDataFolderStillRunsWithOneWarning) {
  TempFolder data;
  // A file takes the data folder's place. With no debug variable the floor is information, so
  // stderr shows the warning, the probe info entry and the platform warning.
  data.Write("Quenmarta", "a file where the data folder should be");
  const ProbeRun run =
      RunProbe({"HOME=" + data.path().string(), "XDG_DATA_HOME=" + data.path().string()});
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  EXPECT_EQ(run.output, "");
  const auto lines = Lines(run.errors);
  ASSERT_EQ(lines.size(), 3u) << run.errors;
  EXPECT_NE(lines[0].find(" WRN] Cannot write log files in "), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" INF] probe info entry"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace quenmarta
