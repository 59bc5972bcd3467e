#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenmarta {

// The longest value, in bytes, a log entry shows whole.
inline constexpr std::size_t kLogValueLimit = 4096;

// A value as a log entry shows it. Control characters (C0, DEL and the C1
// code points) and the line and paragraph separators U+2028 and U+2029 are
// escaped, "\n", "\r" and "\t" by those names, the others as "\xHH",
// "\u00HH" or "\u20HH", as is a byte that is not valid UTF-8: one value can
// neither start a new entry nor drive a terminal. A value longer than
// kLogValueLimit bytes is cut at a character boundary and followed by
// "… [cut, N bytes in all]".
std::string LogText(std::string_view value);

}  // namespace quenmarta
