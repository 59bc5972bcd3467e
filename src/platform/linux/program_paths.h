#pragma once

#include <string>
#include <string_view>

namespace quenmarta {

// The absolute path of the running executable; "" when the system does not
// say.
std::string CurrentExecutablePath();

// `name` in the folder of `executable`; "" when `executable` is "".
std::string BesideExecutable(const std::string& executable, std::string_view name);

// The file names of the route program (every link starts it) and of the
// window's program, installed side by side.
inline constexpr std::string_view kRouteProgramName = "quenmarta";
inline constexpr std::string_view kUiProgramName = "quenmarta-ui";

// The program that routes links, for the desktop entry and the browsers'
// native-messaging manifests: the running executable, or the route program
// beside it when the running one is the window's program.
std::string RouteProgramPath();
std::string RouteProgramPathFor(const std::string& executable);

// The file name of the session-bus helper program.
inline constexpr std::string_view kDbusHelperName = "quenmarta-dbus";

// The session-bus helper that is installed beside the running executable.
std::string DbusHelperPath();

}  // namespace quenmarta
