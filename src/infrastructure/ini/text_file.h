#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quenmarta {

// A file that cannot be read: not a regular file, unreadable, or larger than
// the reader accepts.
class FileReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole file as UTF-8 text: a byte-order mark at the start is removed and
// every byte that is not part of a valid UTF-8 sequence becomes U+FFFD. Fails
// with FileReadError, before reading anything, when the file is not a regular
// file or holds more than `max_bytes` bytes; reading stops at that size even
// when the file grows meanwhile.
std::string ReadUtf8File(const std::string& path, std::uintmax_t max_bytes);

// The lines of `text`, ended by "\r\n", "\n" or a lone "\r"; the end marks
// are not part of the lines. A last line without an end mark counts; an end
// mark at the very end adds no empty line.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace quenmarta
