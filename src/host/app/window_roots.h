#pragma once

namespace quenmarta {

// Adds the roots that only the window's program has to the Linux
// composition: the updater (AutoUpdater over the event bus, the notifier and
// its logger). Call once, before the composition's first resolution.
void AddWindowModeRoots();

}  // namespace quenmarta
