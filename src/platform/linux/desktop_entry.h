#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmarta {

// Reading and writing the parts of freedesktop.org desktop entries that the
// default-browser service needs.
struct DesktopEntry {
  // The keys of the [Desktop Entry] group, with their values as written
  // (escapes not undone; localised keys such as Name[de] kept apart).
  std::map<std::string, std::string, std::less<>> keys;

  // The value of `key`, or "" when absent.
  std::string Get(std::string_view key) const;
  // The ";"-separated list value of `key`, without empty items.
  std::vector<std::string> GetList(std::string_view key) const;

  // Reads the [Desktop Entry] group of the file at `path`; none when it
  // cannot be read, is larger than kMaxBytes or has no such group.
  static std::optional<DesktopEntry> Read(const std::string& path);
  static constexpr std::size_t kMaxBytes = 1u << 20;
  // The keys of the first group headed `header` (such as "[Desktop Entry]")
  // in the lines of a file of the same syntax (mimeapps.list), read as Read
  // reads its group; none when there is no such group.
  static std::optional<DesktopEntry> FromLines(const std::vector<std::string>& lines,
                                               std::string_view header);

  // `argument` written as one argument of an Exec key: as it is when it
  // holds no reserved character, else in double quotes with '"', '`', '$'
  // and '\' escaped by a backslash; then '%' doubled. The result still has
  // to go through EscapeValue to become the key's value.
  static std::string QuoteExecArgument(std::string_view argument);
  // `value` written as a string value: '\' doubled, newline, tab and
  // carriage return as \n, \t, \r, and a leading space as \s.
  static std::string EscapeValue(std::string_view value);
};

// One desktop entry found in the applications folders, by its desktop-file
// id (its path below the folder, with "/" written as "-").
struct InstalledDesktopEntry {
  std::string id;
  std::string path;
  DesktopEntry entry;
};

// The desktop entries of `folders` (searched in order, subfolders included;
// for an id found twice the first one counts), in folder order and by id
// within a folder. Entries marked Hidden=true are left out, and so are ids
// hidden by an earlier folder.
std::vector<InstalledDesktopEntry> FindDesktopEntries(const std::vector<std::string>& folders);

}  // namespace quenmarta
