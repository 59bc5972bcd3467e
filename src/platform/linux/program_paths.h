#pragma once

#include <string>
#include <string_view>

namespace quenmarta {

// The absolute path of the running executable; "" when the system does not
// say.
std::string CurrentExecutablePath();

// `name` in the folder of `executable`; "" when `executable` is "".
std::string BesideExecutable(const std::string& executable, std::string_view name);

// The file name of the session-bus helper program.
inline constexpr std::string_view kDbusHelperName = "quenmarta-dbus";

// The session-bus helper that is installed beside the running executable.
std::string DbusHelperPath();

}  // namespace quenmarta
