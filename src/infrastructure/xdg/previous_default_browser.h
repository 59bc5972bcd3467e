#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenmarta {

// The desktop-file id ("firefox-esr.desktop") of the web browser that was the
// system's default before Quenmarta took the link types, kept as one line in
// a file of the program's data folder. Registering as the default writes it;
// giving the link types back, discovery's order of browsers and the route's
// last resort read it.
inline constexpr std::string_view kPreviousDefaultBrowserFileName = "previous-default-browser";

// The id stored in `data_folder`; nothing when there is none or it is not a
// plain desktop-file id (a bare file name ending in ".desktop").
std::optional<std::string> ReadPreviousDefaultBrowser(const std::string& data_folder);

// Stores `desktop_id` in `data_folder` (created when missing), replacing the
// file atomically. Refuses (returns false) an id that is not a plain
// desktop-file id; throws std::system_error when the file cannot be written.
bool RememberPreviousDefaultBrowser(const std::string& data_folder, std::string_view desktop_id);

// Whether `id` is a plain desktop-file id: a non-empty file name ending in
// ".desktop" with no "/" and no control characters.
bool IsDesktopFileId(std::string_view id);

}  // namespace quenmarta
