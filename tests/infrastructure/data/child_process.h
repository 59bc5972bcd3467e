#pragma once

// Real child processes for the storage tests: this test program run again
// for one test with a changed environment (for process-wide state such as
// Env::Debug, which is read once per process), and the sqlite3 shell holding
// a lock on a database file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace quenmarta::test_support {

// The variable that tells a test program started by RunThisTestInChild which
// test it runs as the child.
inline constexpr const char* kChildVariable = "QUENMARTA_TEST_CHILD";

struct ChildResult {
  // The exit code, or 128 + the signal that ended the process.
  int exit_code = -1;
  bool timed_out = false;
  // Standard output and standard error together.
  std::string output;
};

// This process's environment with `changes` applied: "NAME=value" sets a
// variable, a bare "NAME" removes it.
inline std::vector<std::string> ChangedEnvironment(const std::vector<std::string>& changes) {
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    bool replaced = false;
    for (const std::string& change : changes)
      replaced = replaced || name_of(change) == name_of(text);
    if (!replaced) environment.push_back(text);
  }
  for (const std::string& change : changes) {
    if (change.find('=') != std::string::npos) environment.push_back(change);
  }
  return environment;
}

inline std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

inline int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for `pid` up to `limit`; kills it when the limit has passed.
inline ChildResult WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  ChildResult result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done == -1 && errno != EINTR)
      throw std::system_error(errno, std::generic_category(), "waitpid");
    if (std::chrono::steady_clock::now() > deadline) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.exit_code = ExitCodeOf(status);
  return result;
}

// Runs `argv` (argv[0] a path) with the environment changed by
// `environment_changes` and collects its output; killed after `limit`.
inline ChildResult RunProcess(std::vector<std::string> argv,
                              const std::vector<std::string>& environment_changes,
                              std::chrono::milliseconds limit = std::chrono::seconds(120)) {
  const std::string output_path =
      (std::filesystem::temp_directory_path() /
       ("quenmarta-child-" + std::to_string(::getpid()) + "-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".log"))
          .string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  auto environment = ChangedEnvironment(environment_changes);
  auto argument_pointers = Pointers(argv);
  auto environment_pointers = Pointers(environment);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr,
                                  argument_pointers.data(), environment_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::system_error(error, std::generic_category(), "posix_spawn " + argv[0]);
  ChildResult result = WaitFor(pid, limit);
  std::ifstream file(output_path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  result.output = text.str();
  std::filesystem::remove(output_path);
  return result;
}

inline std::string CurrentTestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

// True in the process that RunThisTestInChild started for the current test.
inline bool IsChildOfThisTest() {
  const char* child = std::getenv(kChildVariable);
  return child != nullptr && CurrentTestName() == child;
}

// Runs the current test alone in a new process of this test program, with
// the environment changed as RunProcess describes, and expects it to pass
// there. The child finds itself with IsChildOfThisTest.
inline void ExpectPassesInChild(const std::vector<std::string>& environment_changes) {
  const std::string name = CurrentTestName();
  std::vector<std::string> changes = environment_changes;
  changes.push_back(std::string(kChildVariable) + "=" + name);
  // The child runs this one test whatever share of the cases its parent ran.
  changes.push_back("GTEST_TOTAL_SHARDS");
  changes.push_back("GTEST_SHARD_INDEX");
  const ChildResult child =
      RunProcess({"/proc/self/exe", "--gtest_filter=" + name, "--gtest_color=no"}, changes);
  EXPECT_FALSE(child.timed_out) << child.output;
  EXPECT_EQ(child.exit_code, 0) << child.output;
  // A filter that matched nothing would pass as well.
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test."), std::string::npos) << child.output;
}

// The sqlite3 shell, started on a database file, running statements that
// take a lock and keeping it until Release (or destruction).
class ShellLock {
 public:
  // Returns once the shell ran `statements` and printed "locked"; throws
  // when it does not within a few seconds.
  ShellLock(const std::string& database, const std::string& statements) {
    std::signal(SIGPIPE, SIG_IGN);
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
      throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    std::vector<std::string> argv = {"sqlite3", "-batch", database};
    auto argument_pointers = Pointers(argv);
    const int error =
        ::posix_spawnp(&pid_, "sqlite3", &actions, nullptr, argument_pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    output_ = output[0];
    if (error != 0) {
      pid_ = -1;
      throw std::system_error(error, std::generic_category(), "cannot start the sqlite3 shell");
    }
    const std::string script = statements + "\nSELECT 'locked';\n";
    const bool written =
        ::write(input_, script.data(), script.size()) == static_cast<ssize_t>(script.size());
    if (!written || !WaitForOutput("locked\n", std::chrono::seconds(10))) {
      // The destructor does not run for a constructor that throws.
      Release();
      ::close(output_);
      throw std::runtime_error("the sqlite3 shell did not take the lock: " + printed_);
    }
  }

  ShellLock(const ShellLock&) = delete;
  ShellLock& operator=(const ShellLock&) = delete;

  ~ShellLock() {
    try {
      Release();
    } catch (...) {
    }
    if (output_ != -1) ::close(output_);
  }

  // Ends the shell (its input closes), which gives the lock back. Its exit
  // code.
  int Release() {
    if (input_ != -1) {
      ::close(input_);
      input_ = -1;
    }
    if (pid_ == -1) return exit_code_;
    const ChildResult result = WaitFor(pid_, std::chrono::seconds(10));
    pid_ = -1;
    exit_code_ = result.timed_out ? -1 : result.exit_code;
    return exit_code_;
  }

  const std::string& Printed() const { return printed_; }

 private:
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (printed_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{output_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[256];
      const ssize_t read = ::read(output_, buffer, sizeof buffer);
      if (read <= 0) return false;
      printed_.append(buffer, static_cast<std::size_t>(read));
    }
    return true;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int exit_code_ = -1;
  std::string printed_;
};

}  // namespace quenmarta::test_support
