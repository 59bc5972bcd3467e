// quenmarta-dbus: the session-bus exchanges of the Linux desktop adapters,
// in a process of their own so that the route process loads no D-Bus
// library.
//
//   quenmarta-dbus notify <address> <timeout-ms> <summary> <body>
//       Shows one notification. Nothing on standard output.
//   quenmarta-dbus windows <address> <timeout-ms>
//       Writes the GNOME Shell "Windows" extension's window list (JSON) to
//       standard output.
//
// Exit status: 0 done, 1 failed, 2 wrong arguments, 3 the bus answered
// that nobody offers the call. Failures are one line on standard error.

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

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

void OnDeadline(int) {
  static constexpr char kMessage[] = "quenmarta-dbus: no answer on the session bus in time\n";
  (void)!::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  ::_exit(kFailed);
}

// Ends the process when `timeout` has passed, whatever it is waiting for:
// sd-bus finishes its handshake with a timeout of its own (90 seconds) that
// no call can shorten.
void ArmDeadline(std::chrono::milliseconds timeout) {
  struct sigaction action {};
  action.sa_handler = OnDeadline;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, nullptr);
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  timer.it_value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setitimer(ITIMER_REAL, &timer, nullptr);
}

int Usage() {
  std::fputs(
      "usage: quenmarta-dbus notify <address> <timeout-ms> <summary> <body>\n"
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
  ArmDeadline(timeout);
  try {
    if (command == "notify" && argc == 6) {
      quenmarta::SendNotification(address, timeout, argv[4], argv[5]);
      return kDone;
    }
    if (command == "windows" && argc == 4) {
      quenmarta::SessionBusClient client(address, timeout);
      std::string json = client.ListWindows(kMaxWindowListBytes);
      json += '\n';
      return std::fwrite(json.data(), 1, json.size(), stdout) == json.size() &&
                     std::fflush(stdout) == 0
                 ? kDone
                 : kFailed;
    }
    return Usage();
  } catch (const quenmarta::DbusError& error) {
    std::fprintf(stderr, "quenmarta-dbus %s: %s%s%s\n", argv[1], error.what(),
                 error.Name().empty() ? "" : " - ", error.Name().c_str());
    return error.IsNotOffered() ? kNotOffered : kFailed;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quenmarta-dbus %s: %s\n", argv[1], error.what());
    return kFailed;
  }
}
