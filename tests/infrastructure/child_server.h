/*
 * Runs a program for a test with its standard output on a pipe, so the test can read what it
 * prints line by line. The constructor spawns it and keeps the pipe's read end. ReadLine pulls
 * chunks from that end into a buffer and hands out one line per call. The destructor closes the
 * pipe and stops the process; copying is deleted because each object owns one process and one
 * descriptor.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quenmarta::testing {

// A program started by the test with its standard output on a pipe and its
// standard error thrown away; stopped (SIGTERM, then SIGKILL) at the end.
class ChildServer {
 public:
  // Both pipe ends are close-on-exec, so the child keeps only the copy that dup2 puts on its
  // standard output. The parent then closes its write end, so once the child exits, reads see end
  // of file and ReadLine throws instead of waiting. argv[0] is looked up on PATH.
  explicit ChildServer(const std::vector<std::string>& argv) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int error = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (error != 0) {
      close(out[0]);
      throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
    out_ = out[0];
  }
  // Sends SIGTERM and checks up to 200 times, 10 ms apart (about 2 s), then sends SIGKILL and
  // waits with no limit, so no unreaped child is left.
  ~ChildServer() {
    if (out_ >= 0) close(out_);
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  ChildServer(const ChildServer&) = delete;
  ChildServer& operator=(const ChildServer&) = delete;

  // The next line of the program's standard output, without the line break.
  std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // The deadline is fixed once, so all reads in one call share the timeout. A chunk may hold
    // more than one line: "a\nb" returns "a" now and keeps "b" until its line break arrives.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
        throw std::runtime_error("no output in time");
      }
      char chunk[4096];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("the program ended");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace quenmarta::testing
