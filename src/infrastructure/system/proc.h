#pragma once

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "core/unique_fd.h"

namespace quenmarta {

// The outcome of one child-process run: whether it succeeded, the
// non-blank lines it wrote to standard output and standard error, trimmed,
// and its exit code.
struct ProcResult {
  bool Success = false;
  std::vector<std::string> Output;
  std::vector<std::string> Errors;
  // 128 + the signal when it was killed; -1 when it could not be started
  // or was not waited for.
  int ExitCode = -1;
  // The error number when the child could not be started at all (ENOENT
  // for a missing program, E2BIG for arguments too long, ...), else 0.
  int StartError = 0;

  bool operator==(const ProcResult&) const = default;
  std::string ToString() const;
};

// A child process started from an argument vector: each element is exactly
// one argument, never split or read by a shell.
class ChildProcess {
 public:
  ChildProcess(std::string file, std::vector<std::string> args, bool redirect_output)
      : file_(std::move(file)), args_(std::move(args)), redirect_output_(redirect_output) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the child (searching PATH for a bare name). Throws
  // std::system_error when it cannot be started.
  void Start();
  // The child's process id; throws InvalidOperationError before Start.
  int Handle() const;
  // Reads both redirected streams to their end, side by side.
  void ReadOutput(std::vector<std::string>& output, std::vector<std::string>& errors);
  // Waits for the child to exit; its exit code (128 + signal when killed).
  int WaitForExit();
  // Leaves the child running on its own; it is reaped when it exits, by
  // one thread that reaps every detached child.
  void Detach();

 private:
  std::string file_;
  std::vector<std::string> args_;
  bool redirect_output_;
  int pid_ = -1;
  UniqueFd stdout_fd_;
  UniqueFd stderr_fd_;
  bool waited_ = false;
};

struct ProcessExtensions {
  // True when starting threw nothing.
  static bool TryStart(ChildProcess& process);
  // True when the process has an operating-system handle (it was started).
  static bool TryGetHandle(const ChildProcess& process);
};

// How Proc::Run treats the child it starts.
struct RunOptions {
  // Wait for the child to exit (success = exit code 0). Without, Run
  // returns once the child started (success = it started), leaves it running
  // on its own and reads nothing.
  bool wait = true;
  // While waiting, collect the non-blank lines the child writes to standard
  // output and standard error; without, the child writes to this process's
  // own streams.
  bool read_output = true;

  bool operator==(const RunOptions&) const = default;

  // Waits for the exit and collects the output.
  static constexpr RunOptions WaitForOutput() { return {}; }
  // Starts the child and returns at once.
  static constexpr RunOptions Detached() { return {.wait = false, .read_output = false}; }
};

struct Proc {
  // Runs `file` with `args` as `options` say.
  static ProcResult Run(const std::string& file, const std::vector<std::string>& args,
                        RunOptions options = RunOptions::WaitForOutput());
  // Run with output, on the worker pool.
  static std::future<ProcResult> RunAsync(std::string file, std::vector<std::string> args);
};

// How services start programs: Proc::Run in production, a recording
// stand-in in tests.
using ProcessRunner = std::function<ProcResult(
    const std::string& file, const std::vector<std::string>& args, RunOptions options)>;

// Runs constant shell text through "/bin/bash" "-c": the command in double
// quotes, then each argument after a space, parsed by the shell. Never give
// it outside text.
struct Bash {
  static std::future<ProcResult> RunAsync(const std::string& command,
                                          const std::vector<std::string>& args);
  static bool Run(const std::string& command, const std::vector<std::string>& args);
  static std::string Script(const std::string& command, const std::vector<std::string>& args);
};

}  // namespace quenmarta
