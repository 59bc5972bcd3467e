// The window's program, quenmarta-ui. The route program hands window-mode
// starts over to it ("quenmarta --ui", and "quenmarta" alone on Linux);
// it runs the same host over the same composition, with Qt as the UI
// toolkit and the window's roots added.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "application/tasks.h"
#include "host/app/program.h"
#include "host/app/quenmarta_app.h"
#include "host/app/ui_hand_over.h"
#include "host/app/window_roots.h"
#include "host/composition/linux_composition.h"
#include "ui/app/qt_ui_toolkit.h"
#include "ui/viewmodels/window_roots.h"

namespace {

constexpr std::chrono::milliseconds kExitGrace{500};

}  // namespace

int main(int argc, char** argv) {
  using namespace quenmarta;
  // The route program starts this one with a malloc tunable meant for this
  // process alone.
  DropWindowTunable();
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    AddWindowModeRoots();
    ui::AddWindowRoots();
    auto composition = std::make_shared<LinuxComposition>();
    ui::QtUiToolkit toolkit(argc, argv, [composition](std::string_view category) {
      return composition->LoggerFor(category);
    });
    HostPlatform platform;
    platform.ui_toolkit = &toolkit;
    platform.run_ui = [](QuenmartaApp& app) { return app.RunUi(); };
    const int exit_code =
        Program::Main(args, std::make_shared<LinuxResolver>(composition), platform);
    // The window has closed and the updater is stopped. Work still on the
    // worker pool (a link being opened, the synchronisation) has a moment to
    // end; then the process ends without waiting for the rest, because the
    // pool's own end drops queued work, and work waiting for it would hold
    // the exit for ever. The log files are written unbuffered; the database
    // is closed, so that its write-ahead log is folded back into app.db
    // (SQLite's journal would keep it whole anyway, but app.db alone would
    // not hold it).
    Tasks::WaitForIdle(kExitGrace);
    composition->CloseDatabase();
    std::fflush(nullptr);
    std::_Exit(exit_code);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quenmarta-ui: %s\n", e.what());
    return 1;
  }
}
