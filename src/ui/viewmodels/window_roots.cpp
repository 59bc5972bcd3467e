#include "ui/viewmodels/window_roots.h"

#include "host/composition/linux_composition.h"
#include "ui/viewmodels/window_graph.h"

namespace quenmarta::ui {

void AddWindowRoots() {
  LinuxComposition::AddRoot(typeid(ISetsDefaultBrowser), [](LinuxComposition& c) {
    return std::static_pointer_cast<void>(c.NewDefaultBrowserService());
  });
  LinuxComposition::AddRoot(typeid(IMainViewModel), [](LinuxComposition& c) {
    c.EnsureLoggerFactory();
    WindowServices services;
    services.events = c.EnsureEvents();
    services.repo = c.EnsureRepo();
    c.EnsureNotifier();
    services.launcher = [&c] { return c.Resolve<ILaunchesUrls>(); };
    services.default_browser = [&c] { return c.Resolve<ISetsDefaultBrowser>(); };
    services.system_sync = [&c] { return c.Resolve<ISyncsSystem>(); };
    services.default_browser_question = c.EnsureDefaultBrowserQuestion();
    std::shared_ptr<IMainViewModel> root = BuildMainViewModel(services);
    return std::static_pointer_cast<void>(root);
  });
}

}  // namespace quenmarta::ui
