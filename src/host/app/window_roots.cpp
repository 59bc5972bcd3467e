/*
 * Registers a root for AutoUpdater in the composition's static table; each resolution builds a new
 * updater over the singleton event bus and notifier.
 */
#include "host/app/window_roots.h"

#include "host/composition/linux_composition.h"
#include "host/update/auto_updater.h"

namespace quenmarta {

void AddWindowModeRoots() {
  LinuxComposition::AddRoot(typeid(AutoUpdater), [](LinuxComposition& c) {
    auto events = c.EnsureEvents();
    auto notifier = c.EnsureNotifier();
    c.EnsureLoggerFactory();
    return std::static_pointer_cast<void>(
        std::make_shared<AutoUpdater>(events, notifier, c.LoggerFor("AutoUpdater")));
  });
}

}  // namespace quenmarta
