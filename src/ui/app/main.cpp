// The window's program, quenmarta-ui. The route program hands window-mode
// starts over to it ("quenmarta --ui", and "quenmarta" alone on Linux);
// it runs the same host over the same composition, with Qt as the UI
// toolkit and the window's roots added.

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "host/app/program.h"
#include "host/app/quenmarta_app.h"
#include "host/app/window_roots.h"
#include "host/composition/linux_composition.h"
#include "ui/app/qt_ui_toolkit.h"
#include "ui/viewmodels/window_roots.h"

int main(int argc, char** argv) {
  using namespace quenmarta;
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
    return Program::Main(args, std::make_shared<LinuxResolver>(composition), platform);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quenmarta-ui: %s\n", e.what());
    return 1;
  }
}
