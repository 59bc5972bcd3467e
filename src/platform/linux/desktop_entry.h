#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quenmarta {

// Reading and writing the parts of freedesktop.org desktop entries that the
// default-browser service and browser discovery need.
struct DesktopEntry {
  // The keys of the [Desktop Entry] group, with their values as written
  // (escapes not undone; localised keys such as Name[de] kept apart).
  std::map<std::string, std::string, std::less<>> keys;

  // The value of `key`, or "" when absent.
  std::string Get(std::string_view key) const;
  // The ";"-separated list value of `key`, without empty items.
  std::vector<std::string> GetList(std::string_view key) const;
  // The program the Exec key starts: its first argument, with the string
  // escapes and the quoting undone; none when there is no Exec key or it
  // starts with nothing.
  std::optional<std::string> Program() const;

  // Reads the [Desktop Entry] group of the file at `path`; none when it
  // cannot be read, is larger than kMaxBytes or has no such group.
  static std::optional<DesktopEntry> Read(const std::string& path);
  // The keys of the first group headed `header` in the file at `path`, read
  // as Read reads its group; none when the file cannot be read, is larger
  // than kMaxBytes or has no such group.
  static std::optional<DesktopEntry> ReadGroup(const std::string& path, std::string_view header);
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

// The mimeapps.list files that name default applications, the one that
// counts most first: those of `config_home`, then of each of `config_dirs`,
// then of each applications folder; in every folder the desktop-specific
// lists ("<desktop>-mimeapps.list", in the order of `desktops`) before its
// mimeapps.list. Paths only: the files need not exist.
std::vector<std::string> MimeappsLists(const std::string& config_home,
                                       const std::vector<std::string>& config_dirs,
                                       const std::vector<std::string>& applications,
                                       const std::vector<std::string>& desktops);

// The desktop-file id of the default application for `mime_type` that
// `lists` name: in the first list that names an installed one (an id in
// `installed`), the first such id of its [Default Applications] group. None
// when no list names one; lists that are missing or cannot be read are
// passed over.
std::optional<std::string> DefaultApplication(const std::vector<std::string>& lists,
                                              std::string_view mime_type,
                                              const std::set<std::string, std::less<>>& installed);

}  // namespace quenmarta
