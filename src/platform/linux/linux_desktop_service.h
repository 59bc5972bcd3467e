#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "application/contracts/roles.h"
#include "infrastructure/system/proc.h"

namespace spdlog {
class logger;
}

namespace quenmarta {

struct LinuxDesktopOptions {
  // $XDG_CURRENT_DESKTOP: the window list is asked for on GNOME only.
  std::string desktop;
  // $DISPLAY; "" when there is no X display.
  std::string display;
  // The session-bus helper program (quenmarta-dbus); "" to skip the window
  // list.
  std::string helper;
  // The session bus's address; none when there is no session bus.
  std::optional<std::string> bus_address;
  // The longest a lookup may hold its caller.
  std::chrono::milliseconds timeout{200};

  static LinuxDesktopOptions ForCurrentProcess();
};

// Tells which application the user was in when the link arrived: the class
// of the window that has the focus. It asks the desktop's window list on the
// session bus (GNOME Shell with the "Windows" extension), else the X server
// (_NET_ACTIVE_WINDOW and its WM_CLASS); "" when neither knows.
//
// Each GetLastActiveAppName looks up anew, on a thread of its own (nothing
// is asked before: a link that no application rule sees needs no lookup,
// which on GNOME starts a helper program). A caller is never held longer
// than the timeout:
// a lookup that takes longer (a hung bus or X server) is abandoned and
// yields "". At most a few lookups are left running per process; past that
// the answer is "" at once.
class LinuxDesktopService final : public IDesktopService {
 public:
  LinuxDesktopService(std::shared_ptr<spdlog::logger> logger,
                      LinuxDesktopOptions options = LinuxDesktopOptions::ForCurrentProcess(),
                      ProcessRunner run = &Proc::Run);
  ~LinuxDesktopService() override;

  // Completes before it returns, within the timeout.
  std::string GetLastActiveAppName() override;

  // The "wm_class" of the window with "focus" true in a window list of the
  // "Windows" extension; "" when no window has the focus; none when the text
  // is not such a list.
  static std::optional<std::string> FocusedClassFromWindowList(std::string_view json);
  // Whether `desktop` (a ":"-separated $XDG_CURRENT_DESKTOP) names GNOME.
  static bool OffersWindowList(std::string_view desktop);
  // Lookups started and not yet finished in this process.
  static int LookupsRunning();

  // How many abandoned lookups may be left running at once.
  static constexpr int kMaxLookupsRunning = 4;

 private:
  struct Lookup;
  std::shared_ptr<Lookup> StartLookup();

  std::shared_ptr<spdlog::logger> logger_;
  LinuxDesktopOptions options_;
  ProcessRunner run_;
};

}  // namespace quenmarta
