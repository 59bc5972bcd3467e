#include "infrastructure/system/proc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "application/effect.h"
#include "application/string_extensions.h"
#include "application/tasks.h"
#include "domain/errors.h"
#include "domain/record_text.h"
#include "domain/text.h"

extern char** environ;

namespace quenmarta {

namespace {

// Splits `buffer` into complete lines, keeping a partial last line in it.
void TakeLines(std::string& buffer, std::vector<std::string>& lines, bool at_end) {
  std::size_t start = 0;
  for (std::size_t end = buffer.find('\n'); end != std::string::npos;
       end = buffer.find('\n', start)) {
    const std::string_view line =
        TrimWhiteSpace(std::string_view(buffer).substr(start, end - start));
    if (!line.empty()) lines.emplace_back(line);
    start = end + 1;
  }
  buffer.erase(0, start);
  if (at_end) {
    const std::string_view line = TrimWhiteSpace(buffer);
    if (!line.empty()) lines.emplace_back(line);
    buffer.clear();
  }
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

void ThrowErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// Reaps detached children when they exit, all of them on one thread: it
// waits on a process file descriptor for each child (or, where the kernel
// has none, looks again every 100 ms) and on a pipe that announces new ones.
class ChildReaper {
 public:
  static ChildReaper& Instance() {
    // Never destroyed: the thread may outlive static destruction.
    static ChildReaper* reaper = new ChildReaper();
    return *reaper;
  }

  void Add(pid_t pid) {
    if (Tasks::RunsOnCallingThread()) {
      // A one-shot run (a routed link, the extension's host) starts no
      // thread: the children that have ended are reaped at the next start,
      // and those still running when the process ends are the init
      // process's to reap.
      std::lock_guard lock(mutex_);
      children_.push_back({pid, UniqueFd()});
      ReapExitedLocked();
      return;
    }
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    {
      std::lock_guard lock(mutex_);
      children_.push_back({pid, std::move(pidfd)});
      if (!started_) {
        started_ = true;
        std::thread([this] { Run(); }).detach();
      }
    }
    // A full pipe already holds a wake-up: the failure needs no handling.
    (void)WriteAll(wake_[1], std::string_view("\1", 1));
  }

 private:
  struct Child {
    pid_t pid;
    UniqueFd pidfd;  // none where the kernel gave none
  };

  ChildReaper() {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
      ThrowErrno(errno, "Cannot create the reaper's pipe");
  }

  void Run() {
    std::vector<pollfd> fds;
    while (true) {
      fds.clear();
      fds.push_back({wake_[0], POLLIN, 0});
      bool polling = false;
      {
        std::lock_guard lock(mutex_);
        for (const Child& child : children_) {
          if (child.pidfd) {
            fds.push_back({child.pidfd.Get(), POLLIN, 0});
          } else {
            polling = true;
          }
        }
      }
      if (::poll(fds.data(), fds.size(), polling ? 100 : -1) < 0 && errno != EINTR) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (fds[0].revents != 0) {
        char drained[64];
        while (::read(wake_[0], drained, sizeof drained) > 0) {
        }
      }
      ReapExited();
    }
  }

  void ReapExited() {
    std::lock_guard lock(mutex_);
    ReapExitedLocked();
  }

  void ReapExitedLocked() {
    std::erase_if(children_, [](const Child& child) {
      const pid_t done = ::waitpid(child.pid, nullptr, WNOHANG);
      if (done == 0 || (done < 0 && errno == EINTR)) return false;
      // Reaped, or no longer ours to reap (erasing closes the pidfd).
      return true;
    });
  }

  std::mutex mutex_;
  std::vector<Child> children_;
  bool started_ = false;
  int wake_[2] = {-1, -1};
};

}  // namespace

std::string ProcResult::ToString() const {
  auto join = [](const std::vector<std::string>& lines) {
    std::string text = "[";
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? ", " : "") + lines[i];
    return text + "]";
  };
  return RecordText("ProcResult")
      .Add("Success", Success)
      .Add("Output", join(Output))
      .Add("Errors", join(Errors))
      .Add("ExitCode", std::to_string(ExitCode))
      .Build();
}

ChildProcess::~ChildProcess() {
  // Releasing the object never stops the child.
  if (pid_ > 0 && !waited_) Detach();
}

void ChildProcess::Start() {
  if (pid_ > 0) throw InvalidOperationError("The process was already started");
  // Read and write ends of the two pipes.
  UniqueFd out[2];
  UniqueFd err[2];
  SpawnActions actions;
  SpawnAttributes attributes;
  // The child starts with no blocked signals and the default SIGPIPE and
  // SIGXFSZ.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigmask(attributes.get(), &none);
  posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;

  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (redirect_output_) {
    for (UniqueFd* ends : {out, err}) {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) != 0) {
        const int error = errno;
        ThrowErrno(error, "Cannot create pipes for " + file_);
      }
      ends[0].Reset(fds[0]);
      ends[1].Reset(fds[1]);
    }
    posix_spawn_file_actions_adddup2(actions.get(), out[1].Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), err[1].Get(), STDERR_FILENO);
  } else {
    // This process's standard output may be a message stream (the browser
    // extension's): a child that is not read writes its output to standard
    // error instead. It gets a session of its own, so closing our terminal
    // does not end it.
    posix_spawn_file_actions_adddup2(actions.get(), STDERR_FILENO, STDOUT_FILENO);
    flags |= POSIX_SPAWN_SETSID;
  }
  posix_spawnattr_setflags(attributes.get(), flags);

  std::vector<char*> argv;
  argv.reserve(args_.size() + 2);
  argv.push_back(file_.data());
  for (std::string& arg : args_) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int error =
      posix_spawnp(&pid, file_.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  // The child holds the write ends now; the read ends see the end of its
  // output once it closes them.
  out[1].Reset();
  err[1].Reset();
  if (error != 0) ThrowErrno(error, "Cannot start " + file_);
  pid_ = pid;
  stdout_fd_ = std::move(out[0]);
  stderr_fd_ = std::move(err[0]);
}

int ChildProcess::Handle() const {
  if (pid_ <= 0) throw InvalidOperationError("No process is associated with this object");
  return pid_;
}

void ChildProcess::ReadOutput(std::vector<std::string>& output, std::vector<std::string>& errors) {
  std::string buffers[2];
  std::vector<std::string>* lists[2] = {&output, &errors};
  UniqueFd* streams[2] = {&stdout_fd_, &stderr_fd_};
  pollfd fds[2] = {{stdout_fd_.Get(), POLLIN, 0}, {stderr_fd_.Get(), POLLIN, 0}};
  char chunk[16384];
  int open = stdout_fd_.IsOpen() + stderr_fd_.IsOpen();
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, "Cannot read the output of " + file_);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        buffers[i].append(chunk, static_cast<std::size_t>(n));
        TakeLines(buffers[i], *lists[i], false);
      } else if (n == 0 || errno != EINTR) {
        TakeLines(buffers[i], *lists[i], true);
        streams[i]->Reset();
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

int ChildProcess::WaitForExit() {
  int status = 0;
  while (waitpid(Handle(), &status, 0) < 0) {
    if (errno != EINTR) ThrowErrno(errno, "Cannot wait for " + file_);
  }
  waited_ = true;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void ChildProcess::Detach() {
  if (pid_ <= 0 || waited_) return;
  waited_ = true;
  ChildReaper::Instance().Add(pid_);
}

bool ProcessExtensions::TryStart(ChildProcess& process) {
  return Effect::Try([&] { process.Start(); });
}

bool ProcessExtensions::TryGetHandle(const ChildProcess& process) {
  return Effect::Try([&] { (void)process.Handle(); });
}

ProcResult Proc::Run(const std::string& file, const std::vector<std::string>& args,
                     RunOptions options) {
  ChildProcess process(file, args, options.wait && options.read_output);
  int start_error = 0;
  const bool started = Effect::Try([&] {
    try {
      process.Start();
    } catch (const std::system_error& error) {
      start_error = error.code().value();
      throw;
    }
  });
  if (!ProcessExtensions::TryGetHandle(process)) return {started, {}, {}, -1, start_error};
  if (!started) return {false, {}, {}, -1, start_error};
  if (!options.wait) {
    process.Detach();
    return {true, {}, {}};
  }
  ProcResult result;
  if (options.read_output) process.ReadOutput(result.Output, result.Errors);
  result.ExitCode = process.WaitForExit();
  result.Success = result.ExitCode == 0;
  return result;
}

std::future<ProcResult> Proc::RunAsync(std::string file, std::vector<std::string> args) {
  return Tasks::Long::RunAsync(
      [file = std::move(file), args = std::move(args)] { return Run(file, args); });
}

std::string Bash::Script(const std::string& command, const std::vector<std::string>& args) {
  std::string script = StringExtensions::Quote(command);
  for (const std::string& arg : args) {
    script += ' ';
    script += arg;
  }
  return script;
}

std::future<ProcResult> Bash::RunAsync(const std::string& command,
                                       const std::vector<std::string>& args) {
  return Proc::RunAsync("/bin/bash", {"-c", Script(command, args)});
}

bool Bash::Run(const std::string& command, const std::vector<std::string>& args) {
  return Proc::Run("/bin/bash", {"-c", Script(command, args)}, RunOptions::Detached()).Success;
}

}  // namespace quenmarta
