/*
 * Reads a whole file as UTF-8 text and splits text into lines. ReadUtf8File checks the file's type
 * and size before opening it and reads no more than the checked size. It drops a leading
 * byte-order mark and passes the rest through ReplaceInvalidBytes only when it is not valid UTF-8.
 * SplitLines cuts at "\r\n", "\n" and a lone "\r".
 */
#include "infrastructure/ini/text_file.h"

#include <filesystem>
#include <fstream>

#include "domain/utf8.h"

namespace quenmarta {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::string ReadUtf8File(const std::string& path, std::uintmax_t max_bytes) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::is_regular_file(status)) {
    // Opening a pipe or a device could block or never end.
    throw FileReadError("'" + path + "' is not a regular file");
  }
  // A file removed after the status call fails here with the system's message.
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) throw FileReadError("Cannot read '" + path + "': " + error.message());
  if (size > max_bytes) {
    throw FileReadError("'" + path + "' holds " + std::to_string(size) + " bytes, more than the " +
                        std::to_string(max_bytes) + " bytes accepted");
  }
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw FileReadError("Cannot open '" + path + "'");
  // The buffer is sized from the checked size, so the read can never go past max_bytes.
  std::string bytes(static_cast<std::size_t>(size), '\0');
  stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (stream.bad()) throw FileReadError("Cannot read '" + path + "'");
  // The file may have shrunk since its size was taken; it may also have
  // grown, but nothing past the size checked above is read.
  bytes.resize(static_cast<std::size_t>(stream.gcount()));

  std::string_view text = bytes;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  if (IsValidUtf8(text)) {
    // When no mark was removed, the buffer itself is returned, avoiding a second copy.
    return text.size() == bytes.size() ? bytes : std::string(text);
  }
  return ReplaceInvalidBytes(text);
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Stopping when start reaches the end means a final end mark adds no empty line.
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    // "\r\n" counts as one end mark; "a\r\r\nb" gives "a", "" and "b".
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

}  // namespace quenmarta
