// Quenmarta's process entry on Linux: links arrive as arguments (the desktop
// entry's "%u"), the browser extension starts it as its native-messaging
// host, and "--ui" (or no argument at all) asks for the window, whose own
// program, quenmarta-ui, then takes the process over. "--version" prints the
// version, "--help" the run modes and options.

#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "application/env.h"
#include "application/tasks.h"
#include "host/app/program.h"
#include "host/app/quenmarta_app.h"
#include "host/app/ui_hand_over.h"
#include "host/composition/linux_composition.h"
#include "host/update/update_startup.h"
#include "platform/linux/program_paths.h"

namespace {

// Blocks from this size up are mapped on their own (glibc's starting
// threshold, kept fixed).
constexpr int kOwnMappingBytes = 128 * 1024;

constexpr const char* kHelp =
    "Usage: quenmarta [URL...]\n"
    "       quenmarta --ui\n"
    "       quenmarta --version | --help\n"
    "\n"
    "Quenmarta is a link router: it opens each link in the browser and profile\n"
    "that the first matching rule names, after the filters have rewritten it.\n"
    "\n"
    "Run modes:\n"
    "  quenmarta URL...   open each URL by the rules, one after another; arguments\n"
    "                     that begin with \"-\" are not URLs and are left out\n"
    "  quenmarta          open the settings window (browsers, profiles, rules,\n"
    "                     filters, settings)\n"
    "  quenmarta --ui     the same, also when URLs are given (they are not opened)\n"
    "  (the browser extension starts quenmarta as its native-messaging host,\n"
    "   with the path of its manifest or its chrome-extension:// origin)\n"
    "\n"
    "Options:\n"
    "  --ui        open the settings window\n"
    "  --version   print the version and exit\n"
    "  --help      print this help and exit\n"
    "\n"
    "Environment:\n"
    "  QUENMARTA_DEBUG=true   write Debug entries (SQL statements included) to the\n"
    "                         log in $XDG_DATA_HOME/Quenmarta/Logs\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace quenmarta;
  // A peer that closes its end of a pipe must not end this process, nor
  // must a write past a file-size limit: the write fails (EFBIG) and the
  // link still goes to its browser, as on a full disk.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The version query: the updater asks a new release's program before it
  // makes that release the one in use. It touches nothing else.
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("%s\n", Env::Version().c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (args.size() == 1 && args[0] == "--help") {
    std::fputs(kHelp, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // A routed link (or the extension's host) waits for each step anyway: it
  // runs on this one thread. The window's program takes the process over.
  if (!QuenmartaApp::IsUiCommandLine(args)) {
    Tasks::RunOnCallingThread();
    // A native message may be tens of MiB, and passes through strings of its
    // size: each such block gets a mapping of its own, returned to the
    // system when freed. (glibc would otherwise raise this threshold to the
    // size of the first such block freed, up to 32 MiB, and keep the later
    // ones in a heap that cannot shrink below the blocks still in use.)
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  }
  int code = 1;
  try {
    // A routed link (or the extension's host) only reads the database, on
    // this one thread.
    auto composition = std::make_shared<LinuxComposition>(!QuenmartaApp::IsUiCommandLine(args));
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
    code = Program::Main(args, std::make_shared<LinuxResolver>(composition), platform);
    // Log files are written line by line; disposing the composition closes
    // the database (so its journal is folded back) once the launcher, which
    // Program::Main held, is gone.
    composition->Dispose();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quenmarta: %s\n", e.what());
    code = 1;
  }
  // What is left (caches of compiled patterns, the logger registry) is only
  // memory: leave without tearing it down, after the standard streams.
  std::fflush(nullptr);
  std::_Exit(code);
}
