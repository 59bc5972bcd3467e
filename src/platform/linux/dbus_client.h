#pragma once

// The two session-bus exchanges of the desktop adapters, over sdbus-c++.
// Only the helper program (quenmarta-dbus) and the tests link this: the
// route process never loads a D-Bus library itself.

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sdbus {
class IConnection;
}

namespace quenmarta {

// A D-Bus exchange that failed: no bus, no answer in time, or an error
// reply. `Name` is the D-Bus error name when the bus gave one.
class DbusError : public std::runtime_error {
 public:
  DbusError(std::string name, const std::string& message)
      : std::runtime_error(message), name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  // True when the error says that nobody offers the called method: the
  // name has no owner, or the object, interface or method is unknown.
  bool IsNotOffered() const;

 private:
  std::string name_;
};

// One connection to a session bus. Every exchange, connecting included,
// ends within the time given to the constructor.
class SessionBusClient {
 public:
  // Connects to `address` (a D-Bus address such as
  // "unix:path=/run/user/1000/bus"). Throws DbusError.
  SessionBusClient(const std::string& address, std::chrono::milliseconds timeout);
  ~SessionBusClient();
  SessionBusClient(const SessionBusClient&) = delete;
  SessionBusClient& operator=(const SessionBusClient&) = delete;

  // org.freedesktop.Notifications.GetCapabilities.
  std::vector<std::string> NotificationCapabilities();

  static constexpr std::string_view kIconName = "quenmarta";

  // org.freedesktop.Notifications.Notify with the application name
  // "Quenmarta", no replaced notification, the installed icon kIconName
  // (the theme's "quenmarta", as the desktop entry names it), no actions,
  // no hints
  // and the server's default expiry. `summary` and `body` must be valid
  // UTF-8 without NUL characters. Yields the server's notification id.
  std::uint32_t Notify(const std::string& summary, const std::string& body);

  // The JSON text that the GNOME Shell "Windows" extension gives for
  // org.gnome.Shell.Extensions.Windows.List, at most `max_bytes` long.
  std::string ListWindows(std::size_t max_bytes);

 private:
  std::chrono::microseconds Remaining() const;

  std::unique_ptr<sdbus::IConnection> connection_;
  std::chrono::steady_clock::time_point deadline_;
};

// `body` with "&", "<" and ">" written as the markup entities, for servers
// that read markup in notification bodies.
std::string EscapeBodyMarkup(std::string_view body);

// Sends one notification over the session bus at `address`: asks the
// server's capabilities and, when it reads markup in bodies, escapes
// `body` so that it is shown as written. Throws DbusError.
std::uint32_t SendNotification(const std::string& address, std::chrono::milliseconds timeout,
                               const std::string& summary, const std::string& body);

}  // namespace quenmarta
