/*
 * Talks to the session bus through sdbus-c++: SessionBusClient opens one connection and fixes a
 * single deadline when built, and each call gets only the time left until then, so all calls on
 * one client share one timeout. Each call builds a proxy, calls one method and turns an
 * sdbus::Error into a DbusError. SendNotification uses a fresh client to ask the notification
 * server for its capabilities first and escapes the body only when the server reads markup.
 */
#include "platform/linux/dbus_client.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <map>

namespace quenmarta {

namespace {

constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kNotificationsInterface = "org.freedesktop.Notifications";

constexpr const char* kShellName = "org.gnome.Shell";
constexpr const char* kWindowsPath = "/org/gnome/Shell/Extensions/Windows";
constexpr const char* kWindowsInterface = "org.gnome.Shell.Extensions.Windows";

// Some errors carry no message; what() supplies the text then.
DbusError Translate(const sdbus::Error& error) {
  std::string message = error.getMessage();
  if (message.empty()) message = error.what();
  return DbusError(error.getName(), message);
}

}  // namespace

bool DbusError::IsNotOffered() const {
  // True for the bus errors meaning nobody offers the name, object, interface or method, as
  // against a call that was answered with a failure.
  static constexpr std::string_view kNames[] = {
      "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
      "org.freedesktop.DBus.Error.UnknownObject",  "org.freedesktop.DBus.Error.UnknownInterface",
      "org.freedesktop.DBus.Error.UnknownMethod",
  };
  return std::find(std::begin(kNames), std::end(kNames), name_) != std::end(kNames);
}

SessionBusClient::SessionBusClient(const std::string& address, std::chrono::milliseconds timeout)
    : deadline_(std::chrono::steady_clock::now() + timeout) {
  try {
    // sd-bus connects without blocking; authentication and the bus's Hello
    // finish inside the first call, under that call's timeout.
    connection_ = sdbus::createSessionBusConnectionWithAddress(address);
  } catch (const sdbus::Error& error) {
    // Connection failures leave as DbusError too, so callers catch one type.
    throw Translate(error);
  }
}

SessionBusClient::~SessionBusClient() = default;

std::chrono::microseconds SessionBusClient::Remaining() const {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
      deadline_ - std::chrono::steady_clock::now());
  // A zero timeout would mean sd-bus's default of 25 seconds.
  if (left.count() <= 0) {
    // Example: a client made with 500 ms that reaches its second call after 600 ms throws here
    // before any message is sent.
    throw DbusError("org.freedesktop.DBus.Error.Timeout", "No answer on the session bus in time");
  }
  return left;
}

std::vector<std::string> SessionBusClient::NotificationCapabilities() {
  std::vector<std::string> capabilities;
  try {
    auto proxy = sdbus::createProxy(*connection_, kNotificationsName, kNotificationsPath);
    proxy->callMethod("GetCapabilities")
        .onInterface(kNotificationsInterface)
        .withTimeout(Remaining())
        .storeResultsTo(capabilities);
  } catch (const sdbus::Error& error) {
    throw Translate(error);
  }
  return capabilities;
}

std::uint32_t SessionBusClient::Notify(const std::string& summary, const std::string& body) {
  std::uint32_t id = 0;
  try {
    auto proxy = sdbus::createProxy(*connection_, kNotificationsName, kNotificationsPath);
    // Notify's arguments: app name, replaces-id 0 for a new notification, icon, summary, body, no
    // actions, no hints, and expire timeout -1 for the server's default.
    proxy->callMethod("Notify")
        .onInterface(kNotificationsInterface)
        .withTimeout(Remaining())
        .withArguments(std::string("Quenmarta"), std::uint32_t{0}, std::string(kIconName), summary,
                       body, std::vector<std::string>{}, std::map<std::string, sdbus::Variant>{},
                       std::int32_t{-1})
        .storeResultsTo(id);
  } catch (const sdbus::Error& error) {
    throw Translate(error);
  }
  return id;
}

std::string SessionBusClient::ListWindows(std::size_t max_bytes) {
  std::string json;
  try {
    auto proxy = sdbus::createProxy(*connection_, kShellName, kWindowsPath);
    proxy->callMethod("List")
        .onInterface(kWindowsInterface)
        .withTimeout(Remaining())
        .storeResultsTo(json);
  } catch (const sdbus::Error& error) {
    throw Translate(error);
  }
  // The size is checked only after the whole reply has arrived; the empty error name marks this as
  // no bus error, so IsNotOffered is false for it.
  if (json.size() > max_bytes) {
    throw DbusError("", "The window list is larger than " + std::to_string(max_bytes) + " bytes");
  }
  return json;
}

// Only '&', '<' and '>' are replaced; quotes are left as they are.
std::string EscapeBodyMarkup(std::string_view body) {
  std::string escaped;
  escaped.reserve(body.size());
  for (char c : body) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::uint32_t SendNotification(const std::string& address, std::chrono::milliseconds timeout,
                               const std::string& summary, const std::string& body) {
  SessionBusClient client(address, timeout);
  const std::vector<std::string> capabilities = client.NotificationCapabilities();
  // A server without the "body-markup" capability shows the body as plain text, so the body is
  // sent unescaped then.
  const bool markup =
      std::find(capabilities.begin(), capabilities.end(), "body-markup") != capabilities.end();
  return client.Notify(summary, markup ? EscapeBodyMarkup(body) : body);
}

}  // namespace quenmarta
