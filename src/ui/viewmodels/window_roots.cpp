#include "ui/viewmodels/window_roots.h"

#include "host/composition/linux_composition.h"
#include "host/update/release_feed_checker.h"
#include "ui/viewmodels/window_graph.h"

#ifndef QUENMARTA_WEB_SITE
#define QUENMARTA_WEB_SITE ""
#endif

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
    services.web_site = QUENMARTA_WEB_SITE;
    // The feed the updater reads: none when the build names no update site
    // (and QUENMARTA_UPDATE_FEED does not name one).
    services.updates_built_in = !DefaultReleaseFeedAddress().empty();
    std::shared_ptr<IMainViewModel> root = BuildMainViewModel(services);
    return std::static_pointer_cast<void>(root);
  });
}

}  // namespace quenmarta::ui
