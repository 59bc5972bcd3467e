#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenmarta {

// The longest notification title and body handed on, in bytes. Links can be
// long; a notification shows a few lines of them at most.
inline constexpr std::size_t kMaxNotificationTitleBytes = 1024;
inline constexpr std::size_t kMaxNotificationBodyBytes = 32 * 1024;

// `text` made fit for a D-Bus string and a program argument, with the same
// meaning: every byte that is not part of valid UTF-8, and every NUL, becomes
// U+FFFD; "\r\n" and a lone "\r" (the launcher's line break on Linux) become
// "\n". Text longer than `max_bytes` is cut at a character boundary and ends
// with "…", the whole staying within `max_bytes` (at least 3).
std::string NotificationText(std::string_view text, std::size_t max_bytes);

// `text` with each line break ("\n", "\r\n" or "\r") written as a backslash
// and "n", for one-line log entries.
std::string ShowLineBreaks(std::string_view text);

}  // namespace quenmarta
