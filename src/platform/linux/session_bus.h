#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenmarta {

// Finding the user's D-Bus session bus without loading a D-Bus library.
struct SessionBus {
  // The session bus's address: `bus_address_variable` (the value of
  // DBUS_SESSION_BUS_ADDRESS) when set, else "unix:path=<runtime_dir>/bus"
  // when that socket exists; none when there is no session bus.
  static std::optional<std::string> AddressFrom(const char* bus_address_variable,
                                                const char* runtime_dir);
  // The same from this process's environment.
  static std::optional<std::string> Address();

  // Whether something listens at `address`, a ";"-separated list of D-Bus
  // addresses. Unix sockets (path= and abstract=) are tried with a
  // connection attempt, which costs microseconds and never waits; other
  // transports count as reachable, their exchanges are bounded by the
  // caller's timeout. When nothing listens, `reason` says why.
  static bool Reachable(std::string_view address, std::string& reason);

  // `path` written as the value of a D-Bus address key: bytes other than
  // letters, digits and "-_/.\*" as "%" and two hexadecimal digits.
  static std::string EscapeValue(std::string_view value);
  // The inverse; none when a "%" is not followed by two hexadecimal digits.
  static std::optional<std::string> UnescapeValue(std::string_view value);
};

}  // namespace quenmarta
