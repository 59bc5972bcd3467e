// quenmarta-dbus: the session-bus exchanges of the Linux desktop adapters,
// in a process of their own so that the route process loads no D-Bus
// library.
//
//   quenmarta-dbus notify <address> <timeout-ms> <summary> <body> [<log-folder>]
//       Shows one notification. Nothing on standard output. A notification
//       that cannot be shown is also logged, with the reason, in the log
//       files of <log-folder>: the process that asked for it does not wait
//       for the answer.
//   quenmarta-dbus windows <address> <timeout-ms>
//       Writes the GNOME Shell "Windows" extension's window list (JSON) to
//       standard output.
//
// Exit status: 0 done, 1 failed, 2 wrong arguments, 3 the bus answered
// that nobody offers the call. Failures are one line on standard error.

#include <spdlog/logger.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "application/log_text.h"
#include "host/logging/log_formats.h"
#include "host/logging/log_sinks.h"
#include "platform/linux/dbus_client.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kNotOffered = 3;

// The longest window list passed on; a real desktop's is a few KiB.
constexpr std::size_t kMaxWindowListBytes = 4u << 20;

bool ParseTimeout(std::string_view text, std::chrono::milliseconds& timeout) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 60000) {
    return false;
  }
  timeout = std::chrono::milliseconds(value);
  return true;
}

// Where a failure is told: one line on standard error, and, for a
// notification, one warning in the log files when a log folder was given.
// Only the first failure is told; the process ends right after it.
class Failures {
 public:
  void SetLogFolder(std::string folder) { log_folder_ = std::move(folder); }
  void SetSubject(std::string subject) { subject_ = std::move(subject); }

  // Tells `message` unless a failure was told or the work ended; true when
  // it did.
  bool Tell(const std::string& command, const std::string& message) {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    ended_ = true;
    std::fprintf(stderr, "quenmarta-dbus%s%s: %s\n", command.empty() ? "" : " ", command.c_str(),
                 message.c_str());
    std::fflush(stderr);
    if (!log_folder_.empty()) Log(message);
    return true;
  }

  // Marks the work as done: a deadline that passes afterwards tells nothing.
  bool End() {
    std::lock_guard lock(mutex_);
    const bool first = !ended_;
    ended_ = true;
    return first;
  }

 private:
  void Log(const std::string& message) const {
    std::error_code error;
    std::filesystem::create_directories(log_folder_, error);
    auto sink = std::make_shared<quenmarta::RollingLogFileSink>(
        log_folder_, quenmarta::RollingLogFileSink::kDefaultSizeLimit,
        quenmarta::RollingLogFileSink::kDefaultRetainedFiles, [](const std::string& problem) {
          std::fprintf(stderr, "quenmarta-dbus: %s\n", problem.c_str());
        });
    sink->set_formatter(quenmarta::LogFormats::Make(quenmarta::LogFormats::kFilePattern));
    spdlog::logger logger("LinuxNotifier", sink);
    logger.warn("The notification '{title}' was not shown: {reason}",
                fmt::arg("title", quenmarta::LogText(subject_)),
                fmt::arg("reason", quenmarta::LogText(message)));
  }

  std::mutex mutex_;
  bool ended_ = false;
  std::string log_folder_;
  std::string subject_;
};

// Never destroyed: the deadline's thread may still reach it while the
// process exits.
Failures& TheFailures() {
  static Failures* const failures = new Failures;
  return *failures;
}

// Ends the process when `timeout` has passed, whatever it is waiting for:
// sd-bus finishes its handshake with a timeout of its own (90 seconds) that
// no call can shorten. A thread of its own, not a signal, so that the
// failure can be logged.
void ArmDeadline(std::chrono::milliseconds timeout) {
  std::thread([timeout] {
    std::this_thread::sleep_for(timeout);
    if (TheFailures().Tell("", "no answer on the session bus in time")) ::_exit(kFailed);
  }).detach();
}

int Usage() {
  std::fputs(
      "usage: quenmarta-dbus notify <address> <timeout-ms> <summary> <body> [<log-folder>]\n"
      "       quenmarta-dbus windows <address> <timeout-ms>\n",
      stderr);
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string_view command = argv[1];
  const std::string address = argv[2];
  std::chrono::milliseconds timeout{};
  if (!ParseTimeout(argv[3], timeout)) return Usage();
  const bool notify = command == "notify" && (argc == 6 || argc == 7);
  if (notify) {
    TheFailures().SetSubject(argv[4]);
    if (argc == 7) TheFailures().SetLogFolder(argv[6]);
  }
  ArmDeadline(timeout);
  const auto done = [](int status) {
    // A deadline that passed meanwhile has ended the process already.
    return TheFailures().End() ? status : kFailed;
  };
  try {
    if (notify) {
      quenmarta::SendNotification(address, timeout, argv[4], argv[5]);
      return done(kDone);
    }
    if (command == "windows" && argc == 4) {
      quenmarta::SessionBusClient client(address, timeout);
      std::string json = client.ListWindows(kMaxWindowListBytes);
      json += '\n';
      return done(std::fwrite(json.data(), 1, json.size(), stdout) == json.size() &&
                          std::fflush(stdout) == 0
                      ? kDone
                      : kFailed);
    }
    TheFailures().End();
    return Usage();
  } catch (const quenmarta::DbusError& error) {
    const std::string name = error.Name().empty() ? "" : " - " + error.Name();
    TheFailures().Tell(argv[1], error.what() + name);
    return error.IsNotOffered() ? kNotOffered : kFailed;
  } catch (const std::exception& error) {
    TheFailures().Tell(argv[1], error.what());
    return kFailed;
  }
}
