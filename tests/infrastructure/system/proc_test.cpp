/*
 * Tests Proc::Run and its variants by running small /bin/sh scripts and checking the returned
 * ProcResult: the trimmed, non-blank lines of standard output and standard error, the exit code,
 * the success flag and the errno of a failed start. Arguments are checked to reach the program
 * unchanged and unexpanded. Other tests count this process's threads under /proc/self/task and
 * watch /proc/<pid> entries to show that detached children are reaped without one thread per
 * child. One of these runs in one-shot mode, set by Tasks::RunOnCallingThread inside a child test
 * process. The last tests cover RunAsync, the Bash wrappers and ProcessExtensions.
 */
#include "infrastructure/system/proc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "application/tasks.h"
#include "infrastructure/data/child_process.h"

namespace quenmarta {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ProcTest, CollectsTrimmedNonBlankLinesOfBothStreamsAndTheExitCode) {
  const ProcResult result = Proc::Run(
      "/bin/sh", {"-c", "printf '  one  \\n\\n   \\ntwo'; printf ' err \\n' >&2; exit 0"});
  EXPECT_TRUE(result.Success);
  EXPECT_THAT(result.Output, ElementsAre("one", "two"));
  EXPECT_THAT(result.Errors, ElementsAre("err"));
  EXPECT_EQ(result.ExitCode, 0);

  const ProcResult failed = Proc::Run("/bin/sh", {"-c", "echo out; exit 3"});
  // A nonzero exit code makes Success false, but the output is still collected.
  EXPECT_FALSE(failed.Success);
  EXPECT_THAT(failed.Output, ElementsAre("out"));
  EXPECT_EQ(failed.ExitCode, 3);
  // A child killed by signal 9 reports 128 + 9 = 137, the same number a shell would give.
  EXPECT_EQ(Proc::Run("/bin/sh", {"-c", "kill -9 $$"}).ExitCode, 128 + 9);
}

TEST(ProcTest, PassesEveryArgumentUnchangedAndRunsNothingInIt) {
  const std::vector<std::string> tricky = {"https://example.org/?a=1&b=2;c",
                                           "$(touch /tmp/quenmarta-pwned)",
                                           "`id`",
                                           "'single'",
                                           "\"double\"",
                                           "with space",
                                           "-not-an-option",
                                           "$HOME"};
  // The "sh" after the script becomes $0, so "$@" holds only the tricky strings. The script prints
  // each one between brackets, one per line.
  std::vector<std::string> args = {"-c", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done", "sh"};
  args.insert(args.end(), tricky.begin(), tricky.end());
  const ProcResult result = Proc::Run("/bin/sh", args);
  ASSERT_TRUE(result.Success);
  // A count other than eight means some string was split, joined or dropped on the way.
  ASSERT_EQ(result.Output.size(), tricky.size());
  for (std::size_t i = 0; i < tricky.size(); ++i) {
    EXPECT_EQ(result.Output[i], "[" + tricky[i] + "]");
  }
}

TEST(ProcTest, AProgramThatCannotStartFails) {
  // The waiting path and the detached path must both report the failed start in the same way.
  for (bool wait : {true, false}) {
    const ProcResult result =
        Proc::Run("/nonexistent/quenmarta-no-such-program", {"x"}, {.wait = wait});
    EXPECT_FALSE(result.Success) << "wait=" << wait;
    EXPECT_THAT(result.Output, IsEmpty());
    EXPECT_THAT(result.Errors, IsEmpty());
    EXPECT_EQ(result.StartError, ENOENT);
    // ExitCode is -1 when no process ran at all.
    EXPECT_EQ(result.ExitCode, -1);
  }
  // An argument longer than the kernel takes fails the start with its reason.
  const ProcResult too_long =
      Proc::Run("/bin/true", {std::string(200 * 1024, 'a')}, RunOptions::Detached());
  EXPECT_FALSE(too_long.Success);
  EXPECT_EQ(too_long.StartError, E2BIG);
  // A start that succeeds leaves StartError at 0.
  EXPECT_EQ(Proc::Run("/bin/true", {}).StartError, 0);
}

// Each thread of this process has one entry under /proc/self/task, so counting the entries counts
// the threads.
std::size_t ThreadCount() {
  namespace fs = std::filesystem;
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

TEST(ProcTest, DetachedChildrenAreReapedWithoutAThreadEach) {
  namespace fs = std::filesystem;
  // Whatever reaps detached children is set up by the first one.
  Proc::Run("/bin/true", {}, RunOptions::Detached());
  // Counted only after the first detached run, so whatever that run set up is already part of the
  // baseline.
  const std::size_t before = ThreadCount();

  constexpr int kChildren = 40;
  std::vector<int> pids;
  for (int i = 0; i < kChildren; ++i) {
    ChildProcess child("/bin/sleep", {"30"}, false);
    child.Start();
    pids.push_back(child.Handle());
    child.Detach();
  }
  // A slack of two allows for a few helper threads, but not one for each of the forty children.
  EXPECT_LE(ThreadCount(), before + 2) << "threads grow with the detached children";

  // Killing the sleeps makes them end. Until something reaps them, they stay as zombies that keep
  // their /proc entries.
  for (int pid : pids) ::kill(pid, SIGKILL);
  // Reaped children leave no zombie: their /proc entries go.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::size_t left = pids.size();
  // Polls every 20 ms, for at most 10 seconds, until no pid still has a /proc entry.
  while (left > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    left = 0;
    for (int pid : pids) left += fs::exists("/proc/" + std::to_string(pid)) ? 1 : 0;
  }
  EXPECT_EQ(left, 0u) << "children not reaped";
}

// A one-shot run (a routed link) starts no thread to reap the browsers it
// leaves running: a child that has ended is reaped when the next one is
// started, and those still running at the end go to the init process.
TEST(ProcTest, AOneShotRunReapsDetachedChildrenWithoutAThread) {
  namespace fs = std::filesystem;
  // In the parent process this test only starts a copy of itself in a child and checks that the
  // copy passes. The body below runs in that child.
  if (!test_support::IsChildOfThisTest()) {
    // The one-shot mode holds for the whole process: a process of its own.
    test_support::ExpectPassesInChild({});
    return;
  }
  // Switches the process to one-shot mode before any child is started, so no reaper thread exists
  // yet.
  Tasks::RunOnCallingThread();
  const std::size_t before = ThreadCount();
  ChildProcess ended("/bin/true", {}, false);
  ended.Start();
  const std::string ended_proc = "/proc/" + std::to_string(ended.Handle());
  ended.Detach();
  // Ended, and then a zombie until the next start reaps it (unless it had
  // ended already when it was detached, which reaps it at once).
  const auto state = [&] {
    std::ifstream stat(ended_proc + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The state letter comes one space after the last ')' of /proc/<pid>/stat, because the command
    // name in parentheses may itself hold spaces or ')'. The value '?' stands for an entry that is
    // gone or cannot be read.
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits up to 10 seconds, 1 ms at a time, for the ended child to become a zombie or to have been
  // reaped already.
  while (state() != 'Z' && fs::exists(ended_proc) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(ThreadCount(), before) << "a thread was started";
  EXPECT_TRUE(state() == 'Z' || !fs::exists(ended_proc)) << state();
  ChildProcess running("/bin/sleep", {"30"}, false);
  running.Start();
  const int running_pid = running.Handle();
  running.Detach();
  // Starting the second child is what reaps the first, so the first child's /proc entry must be
  // gone right after that start.
  EXPECT_FALSE(fs::exists(ended_proc)) << "the ended child was not reaped";
  EXPECT_EQ(ThreadCount(), before) << "a thread was started";
  ::kill(running_pid, SIGKILL);
}

TEST(ProcTest, WithoutOutputReturnsOnceStartedWhateverTheExitCode) {
  const auto start = std::chrono::steady_clock::now();
  // The child sleeps 3 seconds and exits with 7. A detached run still returns within 2 seconds and
  // counts only the start, so Success is true.
  const ProcResult result = Proc::Run("/bin/sh", {"-c", "sleep 3; exit 7"}, RunOptions::Detached());
  EXPECT_TRUE(result.Success);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(ProcTest, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // More than a pipe buffer on each stream, written alternately.
  const ProcResult result = Proc::Run(
      "/bin/sh",
      {"-c", "i=0; while [ $i -lt 20000 ]; do echo out$i; echo err$i >&2; i=$((i+1)); done"});
  EXPECT_TRUE(result.Success);
  // Getting 20,000 lines from each stream shows that both pipes were drained together. Reading one
  // stream to its end first would leave the child blocked writing to the other.
  ASSERT_EQ(result.Output.size(), 20000u);
  ASSERT_EQ(result.Errors.size(), 20000u);
  EXPECT_EQ(result.Output.back(), "out19999");
  // The error lines keep their order too, with the first line first.
  EXPECT_EQ(result.Errors.front(), "err0");
}

TEST(ProcTest, RunAsyncRunsOnThePool) {
  // get() blocks until the pool has finished running the command.
  const ProcResult result = Proc::RunAsync("/bin/echo", {"hello"}).get();
  EXPECT_TRUE(result.Success);
  EXPECT_THAT(result.Output, ElementsAre("hello"));
}

TEST(BashTest, QuotesTheCommandAndAppendsArgumentsAsShellText) {
  // Only the command is put in double quotes. The argument is appended as written, so the shell
  // still expands ~ and splits it into words.
  EXPECT_EQ(Bash::Script("find", {"/a ~/b -name '*.app'"}), "\"find\" /a ~/b -name '*.app'");
  const ProcResult result = Bash::RunAsync("echo", {"one", "'two  three'"}).get();
  EXPECT_TRUE(result.Success);
  // The shell turns 'two  three' into one word that keeps both spaces, and echo joins its words
  // with single spaces.
  EXPECT_THAT(result.Output, ElementsAre("one two  three"));
  // Bash::Run returns a value that tests true when the command succeeds.
  EXPECT_TRUE(Bash::Run("true", {}));
}

TEST(ProcessExtensionsTest, HandleOnlyAfterStart) {
  ChildProcess process("/bin/true", {}, false);
  // Before Start there is no handle to get.
  EXPECT_FALSE(ProcessExtensions::TryGetHandle(process));
  EXPECT_TRUE(ProcessExtensions::TryStart(process));
  EXPECT_TRUE(ProcessExtensions::TryGetHandle(process));
  // WaitForExit returns the exit code, which is 0 for /bin/true.
  EXPECT_EQ(process.WaitForExit(), 0);
}

}  // namespace
}  // namespace quenmarta
