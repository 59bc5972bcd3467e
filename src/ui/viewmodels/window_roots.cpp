#include "ui/viewmodels/window_roots.h"

#include "host/composition/linux_composition.h"
#include "platform/linux/linux_default_browser_service.h"
#include "ui/viewmodels/window_graph.h"

namespace quenmarta::ui {

void AddWindowRoots() {
  LinuxComposition::AddRoot(typeid(ISetsDefaultBrowser), [](LinuxComposition& c) {
    std::shared_ptr<ISetsDefaultBrowser> service =
        std::make_shared<LinuxDefaultBrowserService>(c.LoggerFor("LinuxDefaultBrowserService"));
    return std::static_pointer_cast<void>(service);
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
    std::shared_ptr<IMainViewModel> root = BuildMainViewModel(services);
    return std::static_pointer_cast<void>(root);
  });
}

}  // namespace quenmarta::ui
