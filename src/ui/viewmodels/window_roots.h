#pragma once

namespace quenmarta::ui {

// Adds the window's roots to LinuxComposition: IMainViewModel (a new graph
// of view models per resolution, over the composition's event bus,
// repository and notifier) and ISetsDefaultBrowser. Call once, before the
// composition's first resolution, in the window's program only: the route
// program links no Qt.
void AddWindowRoots();

}  // namespace quenmarta::ui
