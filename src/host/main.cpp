// Quenmarta's process entry on Linux: links arrive as arguments (the desktop
// entry's "%u"), the browser extension starts it as its native-messaging
// host, and "--ui" (or no argument at all) asks for the window, whose own
// program, quenmarta-ui, then takes the process over.

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "host/app/program.h"
#include "host/app/ui_hand_over.h"
#include "host/composition/linux_composition.h"
#include "host/update/update_startup.h"
#include "platform/linux/program_paths.h"

int main(int argc, char** argv) {
  using namespace quenmarta;
  // A peer that closes its end of a pipe must not end this process.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    auto composition = std::make_shared<LinuxComposition>();
    HostPlatform platform;
    // Applies an update staged by the window's updater, restarting into it.
    platform.update_startup = [argc, argv] {
      UpdateStartup::Run(argc, argv);
      return false;
    };
    // The window is a program of its own, started before the database is
    // touched.
    platform.hand_over_ui = [](const std::vector<std::string>& ui_args) {
      return ExecProgram(UiProgramPath(CurrentExecutablePath()), ui_args);
    };
    return Program::Main(args, std::make_shared<LinuxResolver>(composition), platform);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quenmarta: %s\n", e.what());
    return 1;
  }
}
