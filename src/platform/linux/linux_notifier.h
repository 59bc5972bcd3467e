#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "application/contracts/roles.h"
#include "infrastructure/system/proc.h"

namespace spdlog {
class logger;
}

namespace quenmarta {

struct LinuxNotifierOptions {
  // The session-bus helper program (quenmarta-dbus).
  std::string helper;
  // The session bus's address; none when there is no session bus.
  std::optional<std::string> bus_address;
  // How long the helper may take to hand the notification over.
  std::chrono::milliseconds timeout{1000};
  // The folder of the log files, where the helper logs a notification it
  // could not show (this process does not wait for its answer); none: the
  // helper tells only its standard error.
  std::string log_folder;

  // The helper beside the running executable, this process's session bus
  // and the log folder in the data folder.
  static LinuxNotifierOptions ForCurrentProcess();
};

// Shows notifications through org.freedesktop.Notifications on the session
// bus. The D-Bus exchange runs in the helper program, started without
// waiting, so that a process that routes one link pays only for starting
// it. Without a reachable session bus, or without the helper, notifications
// are dropped with one warning per notifier (the composition keeps one per
// process).
class LinuxNotifier final : public INotifies {
 public:
  LinuxNotifier(std::shared_ptr<spdlog::logger> logger,
                LinuxNotifierOptions options = LinuxNotifierOptions::ForCurrentProcess(),
                ProcessRunner run = &Proc::Run);

  // Hands `title` and `body` to the helper as two arguments (made valid
  // UTF-8, line breaks as "\n", bounded in length) and completes once it
  // started.
  void Notify(std::string title, std::string body) override;

  // The helper's arguments for one notification.
  std::vector<std::string> HelperArguments(const std::string& title, const std::string& body) const;

 private:
  void WarnOnce(const std::string& message);

  std::shared_ptr<spdlog::logger> logger_;
  LinuxNotifierOptions options_;
  ProcessRunner run_;
  std::atomic<bool> warned_{false};
};

}  // namespace quenmarta
