#pragma once

#include <optional>
#include <string>

namespace quenmarta {

// The class (the second string of WM_CLASS, converted from Latin-1 to
// UTF-8) of the window that the root window's _NET_ACTIVE_WINDOW names on
// the X display `display`. None when there is no X library, the display
// cannot be opened, or no window is active or it has no class.
//
// libxcb is loaded at the first call, so that programs that never ask pay
// nothing; only the statically linked route binary links it (a static
// program cannot load it). The call blocks while the X server does not answer:
// callers that must not wait run it on a thread of its own.
std::optional<std::string> X11FocusedWindowClass(const std::string& display);

}  // namespace quenmarta
